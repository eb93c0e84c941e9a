// The seam between the record layer and the operating system.
//
// Every system call that the record layer makes goes through an Os. The
// default one calls the kernel; tests derive from it to fail any call or to
// stand in for the console. Calls return a count or 0 on success and the
// negated errno on failure; none of them retries.
#ifndef TSF_RECORDS_OS_H_
#define TSF_RECORDS_OS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

namespace tsf {

class Os {
 public:
  Os() = default;
  Os(const Os&) = delete;
  Os& operator=(const Os&) = delete;
  virtual ~Os() = default;

  virtual int Open(const char* path, int flags, mode_t mode);
  virtual long Read(int fd, char* buffer, std::size_t size);
  virtual long Write(int fd, const char* bytes, std::size_t size);
  virtual long Seek(int fd, off_t offset);  // to an absolute offset
  virtual int Truncate(int fd, off_t length);
  virtual int Close(int fd);
  virtual int Stat(int fd, struct stat* info);
  // Waits until `fd` can be read, with `mask` as the signal mask while it
  // waits: 0 when it can, -EINTR when a signal came first.
  virtual int WaitReadable(int fd, const sigset_t* mask);

  // Replacing a file whole: a new file is written beside it, flushed to
  // disk and renamed over it.
  virtual int Fsync(int fd);
  virtual int Rename(const char* from, const char* to);
  virtual int Unlink(const char* path);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t owner, gid_t group);
  // Putting several new files in place together (see OutputGroup): the two
  // names swapped in one step, a rename that never replaces a file (-EEXIST),
  // and a second name for a file.
  virtual int Exchange(const char* one, const char* other);
  virtual int RenameNoReplace(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  // 0 when the process may write the file at `path` by its permissions (as
  // its effective user: for root nearly always), else the negated errno.
  virtual int MayWrite(const char* path);
  // An exclusive advisory lock on the open file `fd` (flock), taken without
  // waiting: 0, or -EWOULDBLOCK while another open file holds it. Closing
  // the last descriptor of the open file releases it.
  virtual int TryLock(int fd);
  // A second descriptor of the open file `fd`.
  virtual int Duplicate(int fd);
  // Waits `nanoseconds` with `mask` as the signal mask: 0, or -EINTR when a
  // signal came first.
  virtual int Pause(long long nanoseconds, const sigset_t* mask);
  // The path's own status (a link is not followed) and what a link holds.
  virtual int LinkStat(const char* path, struct stat* info);
  virtual int PathStat(const char* path, struct stat* info);  // links followed
  virtual long ReadLink(const char* path, char* buffer, std::size_t size);
  // A value that differs from run to run and from call to call, for the
  // names of new files.
  virtual unsigned long long Entropy();
  // Ends the process by `signal` with its default action, as if the signal
  // had never been caught.
  virtual void EndBySignal(int signal);

  // The process-wide instance that calls the kernel.
  static Os& Default();
};

namespace internal {
// The signal of a halt request noted by the handlers of halt.h; 0 while none
// is noted.
extern volatile std::sig_atomic_t halt_requested;
}  // namespace internal

// Calls `call` (a call of an Os) again for as long as a signal interrupts
// it, and gives its last result. Once a halt request is noted an interrupted
// call is not made again: its -EINTR is given, and the caller takes it as
// the halt. (A call that blocks after the request was noted is interrupted
// all the same: see halt.h.)
template <typename Call>
auto Retried(Call call) {
  auto result = call();
  while (result == -EINTR && internal::halt_requested == 0) result = call();
  return result;
}

// The same for the calls that end a run after a halt (removing a new file):
// made again whatever is noted.
template <typename Call>
auto RetriedToTheEnd(Call call) {
  auto result = call();
  while (result == -EINTR) result = call();
  return result;
}

// Makes the folder that holds the running program the working folder, so
// that relative names are looked up there; false when it cannot.
bool ChangeToProgramFolder();

}  // namespace tsf

#endif  // TSF_RECORDS_OS_H_
