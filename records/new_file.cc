// The replace-whole step: making, finishing, placing and discarding a new
// file, through the Os.
#include "records/new_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "records/halt.h"

namespace tsf {

namespace {

constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::string_view kNewFileMark = ".tsf-";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 100;

// The folder part of `path`, with its slash ("" for a bare name).
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::uint64_t Mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27U)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31U);
}

}  // namespace

int ResolveLinks(Os& os, const std::string& path, std::string* resolved) {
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
    const long length =
        Retried([&] { return os.ReadLink(current.c_str(), target.data(), target.size()); });
    if (length < 0) return static_cast<int>(-length);
    if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
    const std::string_view held(target.data(), static_cast<std::size_t>(length));
    current = held.starts_with('/') ? std::string(held) : std::string(FolderOf(current)) += held;
  }
  return ELOOP;
}

std::string NewFileName(std::string_view target, std::uint64_t seed) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string_view folder = FolderOf(target);
  std::string_view base = target.substr(folder.size());
  const std::size_t room = kMaxNameLength - 1 - kNewFileMark.size() - kRandomLength;
  base = base.substr(0, std::min(base.size(), room));
  std::string name(folder);
  name += '.';
  name += base;
  name += kNewFileMark;
  std::uint64_t bits = Mix(seed);
  for (std::size_t i = 0; i < kRandomLength; ++i) {
    name += kLetters[bits % kLetters.size()];
    bits /= kLetters.size();
  }
  return name;
}

int MakeNewFile(Os& os, const std::string& target, std::string* new_path, int* fd) {
  const std::uint64_t seed = os.Entropy();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *new_path = NewFileName(target, seed + static_cast<std::uint64_t>(attempt));
    *fd = os.Open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
    if (*fd >= 0) return 0;
    if (*fd != -EEXIST && *fd != -EINTR) return -*fd;
    if (*fd == -EINTR && internal::halt_requested != 0) return EINTR;
  }
  return EEXIST;
}

int NewFile::Make(const std::string& path, const struct stat* existing, bool* in_place) {
  *in_place = false;
  if (existing != nullptr && existing->st_nlink > 1) {
    *in_place = true;
    return 0;
  }
  std::string resolved;
  if (const int error = ResolveLinks(os_, path, &resolved); error != 0) return error;
  int fd = -1;
  std::string new_path;
  if (const int error = MakeNewFile(os_, resolved, &new_path, &fd); error != 0) {
    const bool folder_closed = error == EACCES || error == EPERM || error == EROFS;
    *in_place = existing != nullptr && folder_closed;
    return *in_place ? 0 : error;
  }
  if (existing != nullptr) {
    // The owner first: a change of owner may clear permission bits. Only a
    // privileged process may give a file away, so a refusal is no failure.
    (void)Retried([&] { return os_.Fchown(fd, existing->st_uid, existing->st_gid); });
    if (const int result = Retried([&] { return os_.Fchmod(fd, existing->st_mode & 07777); });
        result < 0) {
      os_.Close(fd);
      (void)RetriedToTheEnd([&] { return os_.Unlink(new_path.c_str()); });
      return -result;
    }
  }
  fd_ = fd;
  path_ = std::move(new_path);
  target_ = std::move(resolved);
  return 0;
}

int NewFile::MakeDurable() {
  const int result = Retried([&] { return os_.Fsync(fd_); });
  return result < 0 ? -result : 0;
}

int NewFile::Close() {
  if (fd_ < 0) return 0;
  const int closed = os_.Close(fd_);
  fd_ = -1;
  return closed < 0 && closed != -EINTR ? -closed : 0;
}

int NewFile::Finish() {
  const int synced = MakeDurable();
  const int closed = Close();
  return synced != 0 ? synced : closed;
}

int NewFile::Place() {
  // Once every new file is complete, putting them in place is not halted.
  const int result = RetriedToTheEnd([&] { return os_.Rename(path_.c_str(), target_.c_str()); });
  if (result < 0) return -result;
  path_.clear();
  target_.clear();
  return 0;
}

void NewFile::Discard() {
  (void)Close();
  if (!pending()) return;
  (void)RetriedToTheEnd([&] { return os_.Unlink(path_.c_str()); });
  path_.clear();
  target_.clear();
}

}  // namespace tsf
