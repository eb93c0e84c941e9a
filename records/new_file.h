// The replace-whole step: a new file made beside the file that it is to
// replace (beside a link's target), or, where it may not be made there, an
// unnamed file elsewhere whose content is copied into the file; made
// durable, put in place with the other outputs of its group, or removed.
#ifndef TSF_RECORDS_NEW_FILE_H_
#define TSF_RECORDS_NEW_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "records/file_identity.h"
#include "records/os.h"
#include "records/output_lock.h"

namespace tsf {

// The permissions that a file made by the program gets: rw-rw-r--, less the
// umask.
inline constexpr mode_t kNewFileMode = 0664;

// The hidden name of a new file beside `target`: ".NAME.tsf-" and six
// letters or digits drawn from `seed`, NAME cut where the whole name would
// pass 255 bytes.
std::string NewFileName(std::string_view target, std::uint64_t seed);

// Creates a new, empty file beside `target` under a fresh hidden name that
// no file has (never an existing file), with permissions `mode`: 0, or the
// errno of the failure.
int MakeNewFile(Os& os, const std::string& target, std::string* new_path, int* fd,
                mode_t mode = kNewFileMode);

// Opens an unnamed file for reading and writing in the temporary folder
// ($TMPDIR, else /tmp); it goes when it is closed: 0 or the errno.
int MakeUnnamedFile(Os& os, int* fd);

// One output on its way to replacing a file whole. Each step is its own
// call, so that callers can group them (write out and make durable every new
// file first, then put them all in place together, see OutputGroup): Make,
// then whatever writes to fd(), then MakeDurable and Close (or Finish for
// both), then PutInPlace and Settle (or TakeBack); Discard at any point
// instead removes the new file, and the file that it was to replace keeps
// its old content. Every call goes through the Os. Interrupted calls are
// made again until a halt request is noted (EINTR is then given, see
// Retried); putting in place, taking back and removing are made whatever is
// noted, so that a group, once begun, is finished (RetriedToTheEnd).
//
// The new file is made beside the file. Where it may not be made there (the
// file has other names, hard links, or its folder may not be written:
// EACCES, EPERM, EROFS), the new content goes to an unnamed file in the
// temporary folder instead and is copied into the file itself when it is
// put in place ("in place"): nothing reaches the file before that.
class NewFile {
 public:
  explicit NewFile(Os& os) : os_(os), lock_(os) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }  // an output never put in place goes

  // Makes the new file that is to replace the file that `path` names.
  // `existing` is the status of the file at `path`, null when there is none:
  // the new file gets its permissions and, where the process may give it
  // away, its owner. A file that the process may not write by its
  // permissions is not replaced (EACCES; root may write any). With
  // `locking`, the output lock (OutputLock) is taken first, and held until
  // the new file is settled or discarded. Returns 0 or the errno; EINTR
  // when a halt request ended the wait for the lock, EWOULDBLOCK when
  // another run holds it and `locking` is kNoWait.
  int Make(const std::string& path, const struct stat* existing, Locking locking = Locking::kNone);

  // True from Make until Settle or Discard.
  bool pending() const { return kind_ != Kind::kNone; }
  // True when the new content is to be copied into the file itself.
  bool in_place() const { return kind_ == Kind::kInPlace; }
  // The descriptor to write the new content to; -1 once closed.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }      // its hidden name; "" in place
  const std::string& target() const { return target_; }  // the file it replaces

  // Flushes what was written to the new file to disk: 0 or the errno;
  // nothing when the file is left to the flush of a whole batch.
  int MakeDurable();
  // Leaves the flush to disk to the batch that the file joins (see
  // OutputBatch), which flushes its whole file system at once.
  void LeaveFlushToBatch() { flushed_by_batch_ = true; }
  bool flushed_by_batch() const { return flushed_by_batch_; }
  // Closes the new file: 0 or the errno (an interrupted close has closed).
  // In place, the unnamed file stays open until it is put in place.
  int Close();
  // MakeDurable, then Close whatever it gave: the first failure's errno.
  int Finish();

  // Putting in place (defined in output_group.cc). PutInPlace gives the
  // file its new content, keeping the old content (under a hidden name, or
  // in an unnamed file) so that TakeBack can give it back, until Settle
  // drops it for good. Both return 0 or the errno.
  int PutInPlace();
  int TakeBack();
  void Settle();
  // True once PutInPlace has changed names in the file's folder.
  bool renamed() const;

  // Closes the new file if it is open and removes it; nothing when none is
  // pending.
  void Discard();

  // Takes over the pending output of `other` (finished, not yet put in
  // place), with its descriptors and its lock; `other` is left with none,
  // and its files stay. An output pending here first is discarded.
  void TakeFrom(NewFile& other);
  // How putting the file in place waits for another run's lock on a file
  // made at the name since Make (see OutputLock).
  void set_locking(Locking locking) { lock_.set_locking(locking); }
  // Lets go of the lock once the new file is at the name (in a batch, where
  // its old content is kept until the batch's folders are flushed): taking
  // back then leaves a file that another run has put there since.
  void LetGoOfLock() {
    lock_.Release();
    lock_let_go_ = true;
  }

  // How many descriptors the output holds (its file, its lock).
  int descriptors() const { return (fd_ >= 0 ? 1 : 0) + lock_.descriptors(); }

 private:
  enum class Kind : unsigned char { kNone, kBeside, kInPlace };
  enum class Step : unsigned char { kNone, kExchanged, kBackedUp, kCreated, kCopied };

  int MakeBeside(const struct stat* existing);
  bool ReplacedSince();
  int MakeInPlace();
  // The ways of putting in place (output_group.cc).
  int Swap();
  int SwapByLink();
  int SwapAside();
  int Create();
  int CreateByLink();
  int InPlaceInstead(int error);
  int CopyIn(int from);
  void CloseCopy();

  Os& os_;
  Kind kind_ = Kind::kNone;
  int fd_ = -1;         // beside: the new file until closed; in place: the unnamed file
  std::string path_;    // beside: the new file's hidden name, while it has it
  std::string target_;  // the file replaced, its links followed
  bool target_existed_ = false;
  bool flushed_by_batch_ = false;
  dev_t made_device_ = 0;  // beside: the new file, to know it at the name
  ino_t made_inode_ = 0;
  bool lock_let_go_ = false;
  OutputLock lock_;
  Step step_ = Step::kNone;
  std::string backup_;  // kBackedUp: the hidden name of the old content
  int keep_fd_ = -1;    // kCopied: an unnamed file holding the old content
  int target_fd_ = -1;  // kCopied: the file itself
  off_t old_size_ = 0;  // kCopied: the length of the old content
};

}  // namespace tsf

#endif  // TSF_RECORDS_NEW_FILE_H_
