#include "conversion/run_csv.h"

#include <optional>

#include "conversion/csv_writer.h"
#include "conversion/station_format.h"
#include "records/file_identity.h"
#include "records/new_file.h"

namespace tsf {

namespace {

constexpr int kStandardOutput = 1;

std::optional<FileKey> KeyOfStream(Os& os, int fd) {
  FileKey key;
  if (!KeyOfDescriptor(os, fd, &key)) return std::nullopt;
  return key;
}

// The key of what `path` names: a file by any name or link, one not there
// yet by its folder and name, or the file open on one of the process's own
// descriptors (/dev/stdout, ...); none for a folder, a device or a stream.
std::optional<FileKey> KeyOfPath(Os& os, const std::string& path) {
  NamedFile named;
  if (LookUp(os, path, &named) != 0) return std::nullopt;
  if (named.kind == NamedFile::Kind::kDescriptor) return KeyOfStream(os, named.descriptor);
  FileKey key;
  if (!KeyOf(os, named, &key)) return std::nullopt;
  return key;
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
