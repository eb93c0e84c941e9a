// The replace-whole step: naming, making, finishing and discarding a new
// file, through the Os.
#include "records/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "records/halt.h"

namespace tsf {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::string_view kNewFileMark = ".tsf-";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 100;
constexpr mode_t kUnnamedFileMode = 0600;

std::uint64_t Mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27U)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31U);
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

}  // namespace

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

int MakeNewFile(Os& os, const std::string& target, std::string* new_path, int* fd, mode_t mode) {
  const std::uint64_t seed = os.Entropy();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *new_path = NewFileName(target, seed + static_cast<std::uint64_t>(attempt));
    *fd = os.Open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (*fd >= 0) return 0;
    if (*fd != -EEXIST && *fd != -EINTR) return -*fd;
    if (*fd == -EINTR && internal::halt_requested != 0) return EINTR;
  }
  return EEXIST;
}

int MakeUnnamedFile(Os& os, int* fd) {
  const std::string folder = TemporaryFolder();
  // Also while a group is put in place, which is not halted.
  *fd = RetriedToTheEnd(
      [&] { return os.Open(folder.c_str(), O_TMPFILE | O_RDWR, kUnnamedFileMode); });
  if (*fd >= 0) return 0;
  // A file system without unnamed files: a hidden one, its name removed at
  // once.
  if (*fd != -EOPNOTSUPP && *fd != -EISDIR && *fd != -EINVAL) return -*fd;
  std::string path;
  if (const int error = MakeNewFile(os, folder + "/tsf", &path, fd, kUnnamedFileMode); error != 0) {
    return error;
  }
  // Reading too: the descriptor of MakeNewFile is for writing only.
  const int both = RetriedToTheEnd([&] { return os.Open(path.c_str(), O_RDWR, 0); });
  (void)os.Close(*fd);
  *fd = both;
  (void)RetriedToTheEnd([&] { return os.Unlink(path.c_str()); });
  return both < 0 ? -both : 0;
}

int NewFile::Make(const std::string& path, const struct stat* existing, Locking locking) {
  Discard();
  std::string resolved;
  if (const int error = ResolveLinks(os_, path, &resolved); error != 0) return error;
  struct stat info {};
  bool exists = existing != nullptr;
  if (exists) info = *existing;
  // The lock first: another run may replace the file while this one waits.
  if (locking != Locking::kNone) {
    if (const int error = lock_.Take(resolved, locking, &info, &exists); error != 0) return error;
  }
  target_ = std::move(resolved);
  int error = 0;
  // A file that may not be written by its permissions is not replaced.
  if (exists) error = -Retried([&] { return os_.MayWrite(target_.c_str()); });
  if (error == ENOENT) {  // gone since it was looked at
    exists = false;
    error = 0;
  }
  target_existed_ = exists;
  if (error == 0) {
    if (exists && info.st_nlink > 1) {
      error = MakeInPlace();
    } else {
      error = MakeBeside(exists ? &info : nullptr);
      const bool folder_closed = error == EACCES || error == EPERM || error == EROFS;
      if (folder_closed && exists) error = MakeInPlace();
    }
  }
  // A new file that takes the place of a missing one carries the lock.
  if (error == 0 && !exists) error = lock_.Adopt(fd_);
  if (error != 0) {
    Discard();
    return error;
  }
  return 0;
}

int NewFile::MakeBeside(const struct stat* existing) {
  int fd = -1;
  std::string new_path;
  if (const int error = MakeNewFile(os_, target_, &new_path, &fd); error != 0) return error;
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
  struct stat made {};
  if (os_.Stat(fd, &made) == 0) {
    made_device_ = made.st_dev;
    made_inode_ = made.st_ino;
  }
  kind_ = Kind::kBeside;
  fd_ = fd;
  path_ = std::move(new_path);
  return 0;
}

int NewFile::MakeInPlace() {
  int fd = -1;
  if (const int error = MakeUnnamedFile(os_, &fd); error != 0) return error;
  kind_ = Kind::kInPlace;
  fd_ = fd;
  return 0;
}

int NewFile::MakeDurable() {
  // The copy into the file is flushed when it is made.
  if (in_place() || flushed_by_batch_) return 0;
  const int result = Retried([&] { return os_.Fsync(fd_); });
  return result < 0 ? -result : 0;
}

int NewFile::Close() {
  if (fd_ < 0 || in_place()) return 0;
  const int closed = os_.Close(fd_);
  fd_ = -1;
  return closed < 0 && closed != -EINTR ? -closed : 0;
}

int NewFile::Finish() {
  const int synced = MakeDurable();
  const int closed = Close();
  return synced != 0 ? synced : closed;
}

void NewFile::TakeFrom(NewFile& other) {
  Discard();
  kind_ = std::exchange(other.kind_, Kind::kNone);
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  target_ = std::move(other.target_);
  target_existed_ = std::exchange(other.target_existed_, false);
  flushed_by_batch_ = std::exchange(other.flushed_by_batch_, false);
  made_device_ = std::exchange(other.made_device_, 0);
  made_inode_ = std::exchange(other.made_inode_, 0);
  lock_let_go_ = std::exchange(other.lock_let_go_, false);
  lock_.TakeFrom(other.lock_);
  other.path_.clear();
  other.target_.clear();
}

void NewFile::Discard() {
  CloseCopy();
  if (fd_ >= 0) (void)os_.Close(fd_);
  fd_ = -1;
  if (!path_.empty()) (void)RetriedToTheEnd([&] { return os_.Unlink(path_.c_str()); });
  lock_.Release();
  kind_ = Kind::kNone;
  step_ = Step::kNone;
  path_.clear();
  target_.clear();
  backup_.clear();
  target_existed_ = false;
  flushed_by_batch_ = false;
  made_device_ = 0;
  made_inode_ = 0;
  lock_let_go_ = false;
}

}  // namespace tsf
