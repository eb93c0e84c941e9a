// An Os for tests: a console made of strings, and system calls that fail or
// come up short on request. File calls go to the real file system.
#ifndef TSF_TESTS_FAKE_OS_H_
#define TSF_TESTS_FAKE_OS_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "records/os.h"

namespace tsf::testing {

enum class Call : unsigned char {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kClose,
  kFsync,
  kRename,
  kUnlink,
  kFchmod,
  kFchown,
  kLinkStat,
  kPathStat,
  kReadLink,
  kExchange,
  kRenameNoReplace,
  kLink,
  kMayWrite,
  kTryLock,
  kDuplicate,
  kSyncFileSystem,
  kCount
};

class FakeOs : public Os {
 public:
  std::string console_input;
  std::string console_output;
  std::string error_output;
  std::size_t max_read = 0;   // when not 0, reads return at most this many bytes
  std::size_t max_write = 0;  // when not 0, writes take at most this many bytes
  int eintr_every = 0;        // when not 0, every such call first fails with EINTR
  // Every call of this kind fails with EINTR, as a call blocked on a reader
  // that takes nothing is interrupted again and again; after
  // kMaxInterruptions of them it fails with EIO instead, so that a loop that
  // never gives up fails its test instead of hanging it.
  Call always_interrupted = Call::kCount;
  static constexpr int kMaxInterruptions = 1000;
  // When set, writes to standard output fail with EPIPE: its reader has gone.
  bool output_closed = false;

  // Makes call number `nth` (counted from 1) of `kind` fail with `error`.
  // Up to four such failures may be set.
  void FailAt(Call kind, int nth, int error) {
    if (failures_ < kMaxFailures) plan_[failures_++] = {kind, nth, error};
  }
  // Makes every call of `kind` fail with `error` (a file system without
  // that call), after the failures planned by FailAt.
  void FailAll(Call kind, int error) { always_[static_cast<int>(kind)] = error; }
  // When set, called before each counted call with its kind and number
  // (counted from 1): a test acts at a chosen moment of a run.
  std::function<void(Call kind, int nth)> before_call;
  // When set, the value of every Entropy call: new files' names are known.
  bool fixed_entropy = false;
  unsigned long long entropy = 0;
  int calls(Call kind) const { return counts_[static_cast<int>(kind)]; }
  // Whether a sync of the whole file system is sound here (it is counted,
  // and only a planned failure happens, as for Fsync).
  bool can_sync_file_system = true;
  // When not 0, the clock starts at 0 and goes on by this much at each
  // reading.
  long long clock_step = 0;
  long long Clock() override { return clock_step == 0 ? Os::Clock() : clock_ += clock_step; }
  // When not 0, the number of descriptors that the process may open.
  long open_file_limit = 0;
  long OpenFileLimit() override {
    return open_file_limit == 0 ? Os::OpenFileLimit() : open_file_limit;
  }
  // Standard error is a terminal.
  bool error_terminal = false;
  // When set, each open, write, close, sync and change of names is written
  // to `log` as it succeeds: "open PATH FD", "write FD", "close FD",
  // "fsync FD", "syncfs FD", "rename FROM TO" (also for a swap and a rename
  // that never replaces), "unlink PATH".
  bool logging = false;
  std::vector<std::string> log;

  int Open(const char* path, int flags, mode_t mode) override {
    if (const int error = Count(Call::kOpen)) return -error;
    const int fd = Os::Open(path, flags, mode);
    if (fd >= 0) Log("open " + std::string(path) + ' ' + std::to_string(fd));
    return fd;
  }
  long Read(int fd, char* buffer, std::size_t size) override {
    if (const int error = Count(Call::kRead)) return -error;
    if (max_read != 0 && size > max_read) size = max_read;
    if (fd == 0) {
      const std::size_t n = std::min(size, console_input.size() - console_read_);
      std::memcpy(buffer, console_input.data() + console_read_, n);
      console_read_ += n;
      return static_cast<long>(n);
    }
    return Os::Read(fd, buffer, size);
  }
  long Write(int fd, const char* bytes, std::size_t size) override {
    if (const int error = Count(Call::kWrite)) return -error;
    if (max_write != 0 && size > max_write) size = max_write;
    if (fd == 1 && output_closed) return -EPIPE;
    if (fd == 1 || fd == 2) {
      (fd == 1 ? console_output : error_output).append(bytes, size);
      return static_cast<long>(size);
    }
    Log("write " + std::to_string(fd));
    return Os::Write(fd, bytes, size);
  }
  long Seek(int fd, off_t offset) override {
    if (const int error = Count(Call::kSeek)) return -error;
    return Os::Seek(fd, offset);
  }
  int Truncate(int fd, off_t length) override {
    if (const int error = Count(Call::kTruncate)) return -error;
    return Os::Truncate(fd, length);
  }
  int Close(int fd) override {
    if (const int error = Count(Call::kClose)) {
      Os::Close(fd);  // the descriptor is gone all the same, as on Linux
      Log("close " + std::to_string(fd));
      return -error;
    }
    Log("close " + std::to_string(fd));
    return Os::Close(fd);
  }
  int WaitReadable(int /*fd*/, const sigset_t* /*mask*/) override { return 0; }
  // Flushing to disk is not observable in a test: counted, and only a
  // planned failure happens (the walks stay fast).
  int Fsync(int fd) override {
    if (const int error = Count(Call::kFsync)) return -error;
    Log("fsync " + std::to_string(fd));
    return 0;
  }
  int SyncFileSystem(int fd) override {
    if (const int error = Count(Call::kSyncFileSystem)) return -error;
    Log("syncfs " + std::to_string(fd));
    return 0;
  }
  bool CanSyncFileSystem(int /*fd*/) override { return can_sync_file_system; }
  bool IsTerminal(int fd) override { return fd == 2 && error_terminal; }
  int Rename(const char* from, const char* to) override {
    if (const int error = Count(Call::kRename)) return -error;
    return Logged(Os::Rename(from, to), from, to);
  }
  int Unlink(const char* path) override {
    if (const int error = Count(Call::kUnlink)) return -error;
    const int result = Os::Unlink(path);
    if (result == 0) Log("unlink " + std::string(path));
    return result;
  }
  int Fchmod(int fd, mode_t mode) override {
    if (const int error = Count(Call::kFchmod)) return -error;
    return Os::Fchmod(fd, mode);
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    if (const int error = Count(Call::kFchown)) return -error;
    return Os::Fchown(fd, owner, group);
  }
  int LinkStat(const char* path, struct stat* info) override {
    if (const int error = Count(Call::kLinkStat)) return -error;
    return Os::LinkStat(path, info);
  }
  int PathStat(const char* path, struct stat* info) override {
    if (const int error = Count(Call::kPathStat)) return -error;
    return Os::PathStat(path, info);
  }
  long ReadLink(const char* path, char* buffer, std::size_t size) override {
    if (const int error = Count(Call::kReadLink)) return -error;
    return Os::ReadLink(path, buffer, size);
  }
  int Exchange(const char* one, const char* other) override {
    if (const int error = Count(Call::kExchange)) return -error;
    return Logged(Os::Exchange(one, other), one, other);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    if (const int error = Count(Call::kRenameNoReplace)) return -error;
    return Logged(Os::RenameNoReplace(from, to), from, to);
  }
  int Link(const char* from, const char* to) override {
    if (const int error = Count(Call::kLink)) return -error;
    return Os::Link(from, to);
  }
  int MayWrite(const char* path) override {
    if (const int error = Count(Call::kMayWrite)) return -error;
    return Os::MayWrite(path);
  }
  int TryLock(int fd) override {
    if (const int error = Count(Call::kTryLock)) return -error;
    return Os::TryLock(fd);
  }
  int Duplicate(int fd) override {
    if (const int error = Count(Call::kDuplicate)) return -error;
    return Os::Duplicate(fd);
  }
  unsigned long long Entropy() override { return fixed_entropy ? entropy : Os::Entropy(); }
  // The process is not ended: the signal is noted instead.
  void EndBySignal(int signal) override { ended_by_signal = signal; }
  int ended_by_signal = 0;

 private:
  void Log(std::string entry) {
    const std::lock_guard<std::recursive_mutex> held(mutex_);
    if (logging) log.push_back(std::move(entry));
  }
  int Logged(int result, const char* from, const char* to) {
    if (result == 0) Log("rename " + std::string(from) + ' ' + to);
    return result;
  }
  // The error that this call is to fail with, or 0.
  int Count(Call kind) {
    // A batch syncs on a thread of its own.
    const std::lock_guard<std::recursive_mutex> held(mutex_);
    const int count = ++counts_[static_cast<int>(kind)];
    if (before_call) before_call(kind, count);
    if (kind == always_interrupted) return count > kMaxInterruptions ? EIO : EINTR;
    for (int i = 0; i < failures_; ++i) {
      if (plan_[i].kind == kind && plan_[i].nth == count) return plan_[i].error;
    }
    if (always_[static_cast<int>(kind)] != 0) return always_[static_cast<int>(kind)];
    if (eintr_every != 0 && ++eintr_counter_ % eintr_every == 0) return EINTR;
    return 0;
  }

  std::recursive_mutex mutex_;
  long long clock_ = 0;
  std::size_t console_read_ = 0;
  int counts_[static_cast<int>(Call::kCount)] = {};
  int always_[static_cast<int>(Call::kCount)] = {};
  struct Planned {
    Call kind;
    int nth;
    int error;
  };
  static constexpr int kMaxFailures = 4;
  Planned plan_[kMaxFailures] = {};
  int failures_ = 0;
  int eintr_counter_ = 0;
};

// The entries of a FakeOs log that rename a new file (one written through a
// descriptor opened at its name) before a sync that follows its last write:
// a sync of the file system, or of the file itself. `*renames` counts the
// renames of new files.
inline std::vector<std::string> RenamesBeforeTheirSync(const std::vector<std::string>& log,
                                                       int* renames) {
  std::vector<std::string> early;
  std::map<int, std::string> open;             // descriptor: path
  std::map<std::string, std::size_t> written;  // path: its last write
  std::map<std::string, std::size_t> synced;   // path: its last sync
  std::size_t whole = 0;                       // the last sync of the file system
  *renames = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    std::istringstream entry(log[i]);
    std::string what;
    std::string one;
    std::string other;
    entry >> what >> one >> other;
    if (what == "open") open[std::stoi(other)] = one;
    if (what == "write" && open.contains(std::stoi(one))) written[open[std::stoi(one)]] = i;
    if (what == "fsync" && open.contains(std::stoi(one))) synced[open[std::stoi(one)]] = i;
    if (what == "syncfs") whole = i;
    if (what != "rename" || !written.contains(one)) continue;
    ++*renames;
    const std::size_t sync = std::max(whole, synced.contains(one) ? synced[one] : 0);
    if (sync < written[one]) early.push_back(log[i]);
  }
  return early;
}

}  // namespace tsf::testing

#endif  // TSF_TESTS_FAKE_OS_H_
