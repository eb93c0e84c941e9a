// Following links to what a path names, the process's own descriptors
// among them, and the keys that tell files apart.
#include "records/file_identity.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace tsf {

namespace {

constexpr int kMaxLinks = 40;
// The process's own descriptor folder, by the two names that the system
// gives it.
constexpr const char* kOwnDescriptorFolders[] = {"/proc/self/fd", "/proc/thread-self/fd"};

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The number that `name` spells in decimal digits; -1 when it is not one.
int DescriptorNumber(std::string_view name) {
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  int number = 0;
  for (const char c : name) number = number * 10 + (c - '0');
  return number;
}

// True when `folder` is the process's own descriptor folder, by whatever
// name. The two folders are compared while both are open, so that the
// system's own folders keep their identity for the comparison. A folder
// that cannot be looked at is taken for another.
bool IsOwnDescriptorFolder(Os& os, std::string_view folder) {
  const std::string name = folder.empty() ? std::string(".") : std::string(folder);
  const int fd = Retried([&] { return os.Open(name.c_str(), O_PATH | O_DIRECTORY, 0); });
  if (fd < 0) return false;
  struct stat info {};
  bool own = false;
  if (os.Stat(fd, &info) == 0) {
    for (const char* own_folder : kOwnDescriptorFolders) {
      const int own_fd = Retried([&] { return os.Open(own_folder, O_PATH | O_DIRECTORY, 0); });
      if (own_fd < 0) continue;
      struct stat own_info {};
      own = os.Stat(own_fd, &own_info) == 0 && SameFile(info, own_info);
      (void)os.Close(own_fd);
      if (own) break;
    }
  }
  (void)os.Close(fd);
  return own;
}

}  // namespace

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

int ResolveLinks(Os& os, const std::string& path, std::string* resolved, int* descriptor) {
  if (descriptor != nullptr) *descriptor = -1;
  std::string current = path;
  std::string target(PATH_MAX, '\0');
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info {};
    const int looked = Retried([&] { return os.LinkStat(current.c_str(), &info); });
    if (looked == -ENOENT || (looked == 0 && !S_ISLNK(info.st_mode))) {
      *resolved = std::move(current);
      return 0;
    }
    if (looked < 0) return -looked;
    // A link named by a number may be one of the process's own descriptors:
    // its target is no path to replace (a pipe, or the file that a stream
    // was opened on).
    const std::string_view folder = FolderOf(current);
    const int number = DescriptorNumber(std::string_view(current).substr(folder.size()));
    if (descriptor != nullptr && number >= 0 && IsOwnDescriptorFolder(os, folder)) {
      *descriptor = number;
      *resolved = std::move(current);
      return 0;
    }
    const long length =
        Retried([&] { return os.ReadLink(current.c_str(), target.data(), target.size()); });
    if (length < 0) return static_cast<int>(-length);
    if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
    const std::string_view held(target.data(), static_cast<std::size_t>(length));
    current = held.starts_with('/') ? std::string(held) : std::string(folder) += held;
  }
  return ELOOP;
}

int LookUp(Os& os, const std::string& path, NamedFile* named) {
  *named = NamedFile();
  if (const int error = ResolveLinks(os, path, &named->resolved, &named->descriptor); error != 0) {
    return error;
  }
  if (named->descriptor >= 0) {
    named->kind = NamedFile::Kind::kDescriptor;
    const int result = os.Stat(named->descriptor, &named->info);
    return result < 0 ? -result : 0;
  }
  const int looked = Retried([&] { return os.LinkStat(named->resolved.c_str(), &named->info); });
  if (looked == -ENOENT) return 0;
  if (looked < 0) return -looked;
  const mode_t type = named->info.st_mode;
  named->kind = S_ISREG(type)   ? NamedFile::Kind::kRegular
                : S_ISDIR(type) ? NamedFile::Kind::kFolder
                                : NamedFile::Kind::kOther;
  return 0;
}

bool KeyOf(Os& os, const NamedFile& named, FileKey* key) {
  switch (named.kind) {
    case NamedFile::Kind::kRegular: *key = {named.info.st_dev, named.info.st_ino, {}}; return true;
    case NamedFile::Kind::kDescriptor:
      if (!S_ISREG(named.info.st_mode)) return false;
      *key = {named.info.st_dev, named.info.st_ino, {}};
      return true;
    case NamedFile::Kind::kMissing: {
      // Not there yet: where it would be made.
      const std::string_view folder = FolderOf(named.resolved);
      const std::string folder_path = folder.empty() ? std::string(".") : std::string(folder);
      struct stat info {};
      if (Retried([&] { return os.PathStat(folder_path.c_str(), &info); }) != 0) return false;
      *key = {info.st_dev, info.st_ino, named.resolved.substr(folder.size())};
      return true;
    }
    case NamedFile::Kind::kFolder:
    case NamedFile::Kind::kOther: return false;
  }
  return false;
}

bool KeyOfDescriptor(Os& os, int fd, FileKey* key) {
  struct stat info {};
  if (os.Stat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *key = {info.st_dev, info.st_ino, {}};
  return true;
}

}  // namespace tsf
