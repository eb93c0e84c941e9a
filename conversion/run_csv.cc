#include "conversion/run_csv.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "conversion/csv_writer.h"
#include "conversion/station_format.h"
#include "records/new_file.h"

namespace tsf {

namespace {

constexpr int kStandardOutput = 1;

// What tells one file from another: the file's device and inode, and for a
// file not there yet its name in the folder of that device and inode.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file
  bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> KeyOfStream(Os& os, int fd) {
  struct stat info {};
  if (os.Stat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileKey{info.st_dev, info.st_ino, {}};
}

std::optional<FileKey> KeyOfPath(Os& os, const std::string& path) {
  struct stat info {};
  const int looked = os.PathStat(path.c_str(), &info);
  if (looked == 0) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return FileKey{info.st_dev, info.st_ino, {}};
  }
  if (looked != -ENOENT) return std::nullopt;
  // Not there yet: where a link would make it, by its folder and name.
  std::string resolved;
  if (ResolveLinks(os, path, &resolved) != 0) return std::nullopt;
  const std::size_t slash = resolved.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : resolved.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (name.empty() || os.PathStat(folder.c_str(), &info) != 0) return std::nullopt;
  return FileKey{info.st_dev, info.st_ino, std::move(name)};
}

std::optional<FileKey> KeyOf(Os& os, const RunFile& file) {
  if (file.name == "-") return KeyOfStream(os, file.fd);
  return KeyOfPath(os, file.name);
}

}  // namespace

Status RunCsv::Open(std::string_view path) {
  path_ = path;
  if (path == "-") {
    TSF_RETURN_IF_ERROR(unit_.ConnectStandard(kRunCsvUnit, kStandardOutput, OpenStatus::kUnknown));
  } else {
    TSF_RETURN_IF_ERROR(unit_.ConnectPath(kRunCsvUnit, path, OpenStatus::kReplace));
  }
  const Status written = WriteCsvHeader(unit_);
  if (!written.ok()) unit_.Discard();
  return written;
}

Status RunCsv::Append(const StationSummary& summary, std::string_view station) {
  const Status written = WriteCsvLines(unit_, summary, station);
  if (!written.ok()) unit_.Discard();
  return written;
}

Status RunCsv::Complete() {
  if (!unit_.connected()) return {};
  const Status finished = unit_.Finish();
  if (!finished.ok() || HaltSignal() != 0) {
    unit_.Discard();
    return finished.ok() ? Status::Halt() : finished;
  }
  return unit_.Place();
}

const RunFile* SameFileAsCsv(Os& os, std::string_view path, std::span<const RunFile> files) {
  const std::optional<FileKey> csv =
      path == "-" ? KeyOfStream(os, kStandardOutput) : KeyOfPath(os, std::string(path));
  if (!csv) return nullptr;
  for (const RunFile& file : files) {
    if (KeyOf(os, file) == csv) return &file;
  }
  return nullptr;
}

}  // namespace tsf
