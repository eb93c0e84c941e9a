// Taking, following and letting go of the lock on a file that a run
// replaces.
#include "records/output_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "records/halt.h"

namespace tsf {

namespace {

// A waiting run looks again after 1 ms, then after twice as long each time,
// up to 50 ms.
constexpr long long kFirstPauseNs = 1'000'000;
constexpr long long kLongestPauseNs = 50'000'000;

// File systems that have no such locks.
bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Opens the file at `path` to lock it: any descriptor carries the lock, one
// for reading, or for writing where the file may not be read.
int OpenToLock(Os& os, const std::string& path) {
  const int fd =
      Retried([&] { return os.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0); });
  if (fd != -EACCES) return fd;
  return Retried([&] { return os.Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY, 0); });
}

}  // namespace

// Locks the open file `fd`: 0 once held (or where the file system has no
// such locks), EWOULDBLOCK for kNoWait, EINTR after a halt request.
int OutputLock::Wait(int fd) {
  long long pause = kFirstPauseNs;
  for (;;) {
    const int result = os_.TryLock(fd);
    if (result == 0 || LocksUnsupported(-result)) return 0;
    if (result == -EINTR) {
      if (internal::halt_requested != 0) return EINTR;
      continue;
    }
    if (result != -EWOULDBLOCK) return -result;
    if (locking_ == Locking::kNoWait) return EWOULDBLOCK;
    if (!PauseUnlessHalted(os_, pause)) return EINTR;
    pause = std::min(pause * 2, kLongestPauseNs);
  }
}

int OutputLock::Take(const std::string& target, Locking locking, struct stat* info, bool* exists) {
  locking_ = locking;
  *exists = false;
  for (;;) {
    const int fd = OpenToLock(os_, target);
    if (fd == -ENOENT) return 0;
    if (fd < 0) return -fd;
    if (const int error = Wait(fd); error != 0) {
      (void)os_.Close(fd);
      return error;
    }
    // The file locked must still be the one at the name: another run may
    // have put its new file there while this one waited.
    struct stat held {};
    struct stat now {};
    const int stated = os_.Stat(fd, &held);
    const int looked = Retried([&] { return os_.LinkStat(target.c_str(), &now); });
    if (stated == 0 && looked == 0 && SameFile(held, now)) {
      taken_fd_ = fd;
      *info = held;
      *exists = true;
      return 0;
    }
    (void)os_.Close(fd);
    if (stated < 0) return -stated;
    if (looked == -ENOENT) return 0;  // gone: nothing to lock
    if (looked < 0) return -looked;
  }
}

int OutputLock::Adopt(int fd) {
  if (!active() || adopted_fd_ >= 0) return 0;
  return HoldAdopted(Retried([&] { return os_.Duplicate(fd); }));
}

int OutputLock::AdoptPath(const std::string& path) {
  if (!active() || adopted_fd_ >= 0) return 0;
  return HoldAdopted(OpenToLock(os_, path));
}

// Locks the new file open on `fd` (or the negated errno of opening it) and
// keeps the descriptor.
int OutputLock::HoldAdopted(int fd) {
  if (fd < 0) return -fd;
  if (const int error = Wait(fd); error != 0) {
    (void)os_.Close(fd);
    return error;
  }
  adopted_fd_ = fd;
  return 0;
}

void OutputLock::Release() {
  if (taken_fd_ >= 0) (void)os_.Close(taken_fd_);
  taken_fd_ = -1;
  if (adopted_fd_ >= 0) (void)os_.Close(adopted_fd_);
  adopted_fd_ = -1;
  locking_ = Locking::kNone;
}

}  // namespace tsf
