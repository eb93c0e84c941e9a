// The lock that a run holds on a file that it replaces, from before its new
// file is made until the new file is in place, so that two runs writing the
// same file never mix their outputs: an advisory lock (flock) on the file
// at that name, which follows the name when a new file takes its place.
#ifndef TSF_RECORDS_OUTPUT_LOCK_H_
#define TSF_RECORDS_OUTPUT_LOCK_H_

#include <sys/stat.h>

#include <string>

#include "records/os.h"

namespace tsf {

// Whether a replacement takes the lock, and what it does while another run
// holds it.
enum class Locking : unsigned char { kNone, kWait, kNoWait };

// The message of a replacement that would have to wait (Locking::kNoWait).
inline constexpr const char* kFileLocked = "Locked by another run";

// Every run locks the file that is at the name when it starts; once it
// holds the lock it looks again, and when another run has put a new file
// there in the meantime it locks that one instead. A run locks its own new
// file too before it takes the name (Adopt), and holds both until it is
// done or has given up, so that whichever file the name holds meanwhile,
// the next run waits for it. One descriptor while the output is pending,
// two while it is being put in place. File systems without such locks
// (ENOLCK, EOPNOTSUPP, EINVAL) go unlocked.
class OutputLock {
 public:
  explicit OutputLock(Os& os) : os_(os) {}
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock() { Release(); }

  // Locks the file at `target` (a path without a link at its end) when one
  // is there, and sets `*exists`; `*info` is its status once locked. While
  // another run holds it, waits (a halt request ends the wait: EINTR), or
  // with kNoWait fails at once with EWOULDBLOCK. 0 or the errno.
  int Take(const std::string& target, Locking locking, struct stat* info, bool* exists);
  // Locks the new file open on `fd`, which has no other holder yet, through
  // a descriptor of its own: the lock outlives the closing of `fd`.
  int Adopt(int fd);
  // Locks the new file at `path` too (see Adopt), unless it is locked.
  int AdoptPath(const std::string& path);
  // Lets go of both files: once the new file is in place, or given up.
  void Release();
  // Takes over the lock that `other` holds (its descriptors), which is left
  // holding none; a lock held here first is let go.
  void TakeFrom(OutputLock& other);
  // How many descriptors the lock holds: 0 to 2.
  int descriptors() const { return (taken_fd_ >= 0 ? 1 : 0) + (adopted_fd_ >= 0 ? 1 : 0); }

  bool active() const { return locking_ != Locking::kNone; }
  // How a later Take of the file waits (when the new file is put in place
  // and another run has made the file meanwhile).
  void set_locking(Locking locking) {
    if (active() && locking != Locking::kNone) locking_ = locking;
  }
  Locking locking() const { return locking_; }

 private:
  int Wait(int fd);
  int HoldAdopted(int fd);

  Os& os_;
  Locking locking_ = Locking::kNone;
  int taken_fd_ = -1;    // the file at the name
  int adopted_fd_ = -1;  // the run's own new file
};

}  // namespace tsf

#endif  // TSF_RECORDS_OUTPUT_LOCK_H_
