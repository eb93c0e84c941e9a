/*
 * Implements the Os that calls the kernel: each method wraps one system call and passes its return
 * through Result, so a failure comes back as the negated errno and a success as the call's own
 * count or 0. Every descriptor it opens or duplicates is close-on-exec. The two waits use ppoll
 * with the caller's signal mask, so a signal delivered during the wait ends it with -EINTR. A
 * helper also moves the working folder to the running program's folder, and Default hands out one
 * process-wide instance.
 */
#include "records/os.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace tsf {

namespace {
// System calls report failure as -1 with errno set; any negative result becomes -errno, and other
// values pass through unchanged.
long Result(long value) { return value < 0 ? -errno : value; }
}  // namespace

int Os::Open(const char* path, int flags, mode_t mode) {
  // O_CLOEXEC is added to every open so the descriptor does not pass to a program this process
  // executes.
  return static_cast<int>(Result(::open(path, flags | O_CLOEXEC, mode)));
}

long Os::Read(int fd, char* buffer, std::size_t size) { return Result(::read(fd, buffer, size)); }

long Os::Write(int fd, const char* bytes, std::size_t size) {
  return Result(::write(fd, bytes, size));
}

long Os::Seek(int fd, off_t offset) { return Result(::lseek(fd, offset, SEEK_SET)); }

int Os::Truncate(int fd, off_t length) { return static_cast<int>(Result(::ftruncate(fd, length))); }

int Os::Close(int fd) { return static_cast<int>(Result(::close(fd))); }

int Os::Stat(int fd, struct stat* info) { return static_cast<int>(Result(::fstat(fd, info))); }

int Os::WaitReadable(int fd, const sigset_t* mask) {
  // A null timeout waits without limit; the ready count ppoll returns is folded to 0 before
  // Result, so success is always 0.
  pollfd entry{fd, POLLIN, 0};
  // POLLHUP and POLLERR also end the wait: the read that follows tells why.
  return static_cast<int>(Result(::ppoll(&entry, 1, nullptr, mask) < 0 ? -1 : 0));
}

int Os::Fsync(int fd) { return static_cast<int>(Result(::fsync(fd))); }

int Os::Rename(const char* from, const char* to) {
  return static_cast<int>(Result(::rename(from, to)));
}

int Os::Unlink(const char* path) { return static_cast<int>(Result(::unlink(path))); }

int Os::Fchmod(int fd, mode_t mode) { return static_cast<int>(Result(::fchmod(fd, mode))); }

int Os::Fchown(int fd, uid_t owner, gid_t group) {
  return static_cast<int>(Result(::fchown(fd, owner, group)));
}

int Os::SyncFileSystem(int fd) { return static_cast<int>(Result(::syncfs(fd))); }

namespace {

// True when the running kernel's release is `major`.`minor` or later.
bool KernelAtLeast(int major, int minor) {
  utsname name{};
  if (::uname(&name) != 0) return false;
  int got_major = 0;
  int got_minor = 0;
  // A release such as "6.1.0" gives 6 and 1; checked against 5.8 that is true, as 6 > 5. A release
  // that does not begin with two numbers gives false.
  if (std::sscanf(name.release, "%d.%d", &got_major, &got_minor) != 2) return false;
  return got_major > major || (got_major == major && got_minor >= minor);
}

}  // namespace

bool Os::CanSyncFileSystem(int fd) {
  // The file systems' magic numbers (statfs f_type).
  constexpr std::array<unsigned long, 6> kFlushedWhole = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0xF2F52010,  // F2FS
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
  };
  // Static, so the kernel is checked once per process; on an older kernel no file system
  // qualifies.
  static const bool reports_failures = KernelAtLeast(5, 8);
  if (!reports_failures) return false;
  struct statfs info {};
  // When fstatfs fails the answer is false, and the caller flushes each file on its own instead.
  if (::fstatfs(fd, &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type);
  return std::ranges::any_of(kFlushedWhole, [type](unsigned long known) { return type == known; });
}

long Os::OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -errno;
  // An unlimited limit is reported as LONG_MAX, so callers can compare it as a plain count.
  if (limit.rlim_cur == RLIM_INFINITY) return LONG_MAX;
  return static_cast<long>(limit.rlim_cur);
}

int Os::Exchange(const char* one, const char* other) {
  // RENAME_EXCHANGE swaps the two names in one step; both names must already exist.
  return static_cast<int>(Result(::renameat2(AT_FDCWD, one, AT_FDCWD, other, RENAME_EXCHANGE)));
}

int Os::RenameNoReplace(const char* from, const char* to) {
  return static_cast<int>(Result(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)));
}

int Os::Link(const char* from, const char* to) {
  return static_cast<int>(Result(::link(from, to)));
}

int Os::MayWrite(const char* path) {
  // AT_EACCESS checks with the effective user and group rather than the real ones.
  return static_cast<int>(Result(::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS)));
}

int Os::TryLock(int fd) { return static_cast<int>(Result(::flock(fd, LOCK_EX | LOCK_NB))); }

int Os::Duplicate(int fd) { return static_cast<int>(Result(::fcntl(fd, F_DUPFD_CLOEXEC, 0))); }

int Os::Pause(long long nanoseconds, const sigset_t* mask) {
  // Splits the count into seconds and the rest: 1'500'000'000 gives 1 s and 500'000'000 ns.
  const timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000),
                      static_cast<long>(nanoseconds % 1'000'000'000)};
  // With no descriptors to watch, only the timeout or a signal ends the wait.
  return static_cast<int>(Result(::ppoll(nullptr, 0, &wait, mask) < 0 ? -1 : 0));
}

int Os::LinkStat(const char* path, struct stat* info) {
  return static_cast<int>(Result(::lstat(path, info)));
}

int Os::PathStat(const char* path, struct stat* info) {
  return static_cast<int>(Result(::stat(path, info)));
}

long Os::ReadLink(const char* path, char* buffer, std::size_t size) {
  return Result(::readlink(path, buffer, size));
}

long long Os::Clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The monotonic clock, in nanoseconds, does not jump when the wall clock is set.
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

bool Os::IsTerminal(int fd) { return ::isatty(fd) == 1; }

unsigned long long Os::Entropy() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto pid = static_cast<unsigned long long>(::getpid());
  // The pid, shifted 40 bits, is XORed in so two processes started in the same nanosecond still
  // differ.
  return (static_cast<unsigned long long>(now.tv_sec) * 1'000'000'000ULL +
          static_cast<unsigned long long>(now.tv_nsec)) ^
         (pid << 40U);
}

void Os::EndBySignal(int signal) {
  struct sigaction action {};
  // The default action is restored before the signal is unblocked, so once unblocked it cannot
  // reach a handler.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(signal);
}

bool ChangeToProgramFolder() {
  // On the stack: this runs before anything else and needs no memory.
  std::array<char, PATH_MAX> path{};
  // readlink writes no terminating NUL; a length that fills the buffer may be cut short, so it is
  // rejected.
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return false;
  const std::string_view program(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  if (slash == std::string_view::npos) return false;
  // The path is cut at the last slash; for a program directly in "/", slash is 0 and the cut falls
  // after it, keeping "/".
  path[slash == 0 ? 1 : slash] = '\0';
  return ::chdir(path.data()) == 0;
}

Os& Os::Default() {
  // A function-local static is built once, on the first call.
  static Os os;
  return os;
}

}  // namespace tsf
