// The floor for timing a batch of FILEs: only the I/O of a durable batch,
// and no conversion.
//
//   tsf_batch_floor [--sync-each] [--csv] [--svg] FILE...
//
// For each FILE it reads the file in 8192-byte blocks and, for each of its
// outputs (FILE_tsf, and with --csv and --svg FILE_tsf.csv and
// FILE_tsf.svg), writes as many bytes as the output holds (the station
// file's bytes again where there is none yet), in 8192-byte writes, to a
// new hidden file beside it; then it makes every new file durable with one
// syncfs of the file system, renames each into place in FILE order, and
// flushes each folder once.
// With --sync-each, each new file is flushed to the disk with its own fsync
// before it is closed instead, as a run that syncs file by file does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 8192;

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string HiddenBeside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, base) + "." + target.substr(base) + ".floor-new";
}

// Reads `file` whole: false on a failure.
bool ReadWhole(const std::string& file, std::vector<char>* read) {
  const int in = open(file.c_str(), O_RDONLY);
  if (in < 0) return false;
  read->clear();
  char block[kBlock];
  for (;;) {
    const ssize_t got = ::read(in, block, sizeof block);
    if (got < 0) return false;
    if (got == 0) break;
    read->insert(read->end(), block, block + got);
  }
  return close(in) == 0;
}

// Writes as many bytes as `target` holds, taken from `read`, to a new file
// beside it: false on any failure.
bool WriteNewFile(const std::string& target, const std::string& hidden, bool sync_each,
                  const std::vector<char>* read) {
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  const std::size_t size = exists ? static_cast<std::size_t>(old.st_size) : read->size();
  const int out = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
  if (out < 0) return false;
  if (exists && fchmod(out, old.st_mode & 07777) != 0) return false;
  for (std::size_t done = 0; done < size;) {
    const std::size_t take = std::min({kBlock, size - done, read->size()});
    if (take == 0 || !WriteAll(out, read->data(), take)) return false;
    done += take;
  }
  if (sync_each && fsync(out) != 0) return false;
  return close(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool sync_each = false;
  std::vector<std::string> endings = {"_tsf"};
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--sync-each") == 0) sync_each = true;
    if (std::strcmp(argv[first], "--csv") == 0) endings.emplace_back("_tsf.csv");
    if (std::strcmp(argv[first], "--svg") == 0) endings.emplace_back("_tsf.svg");
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: tsf_batch_floor [--sync-each] [--csv] [--svg] FILE...\n");
    return 2;
  }
  std::vector<std::string> targets;
  std::vector<std::string> hidden;
  std::vector<char> bytes;
  // Opened before the first new file is written, so that syncfs reports
  // any write-back error of the batch.
  const int fs = open(FolderOf(argv[first]).c_str(), O_RDONLY | O_DIRECTORY);
  if (fs < 0) return 1;
  for (int i = first; i < argc; ++i) {
    bool done = ReadWhole(argv[i], &bytes);
    for (const std::string& ending : endings) {
      if (!done) break;
      targets.push_back(std::string(argv[i]) + ending);
      hidden.push_back(HiddenBeside(targets.back()));
      done = WriteNewFile(targets.back(), hidden.back(), sync_each, &bytes);
    }
    if (!done) {
      std::fprintf(stderr, "tsf_batch_floor: %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
  }
  if (!sync_each && syncfs(fs) != 0) return 1;
  close(fs);
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (rename(hidden[i].c_str(), targets[i].c_str()) != 0) return 1;
    const std::string folder = FolderOf(targets[i]);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  for (const std::string& folder : folders) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || (fsync(fd) != 0 && errno != EINVAL)) return 1;
    close(fd);
  }
  return 0;
}
