// The replace-whole step: a new file made beside the file that it is to
// replace (beside a link's target), made durable, renamed over that file or
// removed; with the link walk and the hidden names that it needs.
#ifndef TSF_RECORDS_NEW_FILE_H_
#define TSF_RECORDS_NEW_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "records/os.h"

namespace tsf {

// The permissions that a file made by the program gets: rw-rw-r--, less the
// umask.
inline constexpr mode_t kNewFileMode = 0664;

// Follows links from `path` to the file that they name (which may not
// exist): 0, or the errno of the failure.
int ResolveLinks(Os& os, const std::string& path, std::string* resolved);

// The hidden name of a new file beside `target`: ".NAME.tsf-" and six
// letters or digits drawn from `seed`, NAME cut where the whole name would
// pass 255 bytes.
std::string NewFileName(std::string_view target, std::uint64_t seed);

// Creates a new, empty file beside `target` under a fresh hidden name, with
// permissions kNewFileMode: 0, or the errno of the failure.
int MakeNewFile(Os& os, const std::string& target, std::string* new_path, int* fd);

// One new file on its way to replacing a file whole. Each step is its own
// call, so that callers can group them (write out and make durable every new
// file first, then put them all in place): Make, then whatever writes to
// fd(), then MakeDurable and Close (or Finish for both), then Place; Discard
// at any point instead removes the new file, and the file that it was to
// replace keeps its old content. Every call goes through the Os; interrupted
// calls are made again, until a halt request is noted (EINTR is then given,
// see Retried); the rename and the removal are made whatever is noted.
class NewFile {
 public:
  explicit NewFile(Os& os) : os_(os) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Discard(); }  // a new file never put in place goes

  // Makes the new file that is to replace the file that `path` names,
  // beside it or beside a link's target, and opens it for writing.
  // `existing` is the status of the file at `path`, null when there is none:
  // the new file gets its permissions and, where the process may give it
  // away, its owner. Where an existing file may not be replaced whole (it
  // has other names, hard links, or its folder may not be written: EACCES,
  // EPERM, EROFS), nothing is made and `*in_place` is set: the output is to
  // go to the file itself. Returns 0, or the errno of the failure.
  int Make(const std::string& path, const struct stat* existing, bool* in_place);

  // True from Make until Place or Discard: the new file exists under its
  // hidden name.
  bool pending() const { return !path_.empty(); }
  // The new file's descriptor for writing; -1 when closed.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }      // its hidden name
  const std::string& target() const { return target_; }  // the file it replaces

  // Flushes what was written to the new file to disk: 0 or the errno.
  int MakeDurable();
  // Closes the new file: 0 or the errno (an interrupted close has closed).
  int Close();
  // MakeDurable, then Close whatever it gave: the first failure's errno.
  int Finish();
  // Renames the new file over its target: 0 or the errno. After a failure
  // the new file is still pending, for Discard.
  int Place();
  // Closes the new file if it is open and removes it; nothing when none is
  // pending.
  void Discard();

 private:
  Os& os_;
  int fd_ = -1;
  std::string path_;
  std::string target_;
};

}  // namespace tsf

#endif  // TSF_RECORDS_NEW_FILE_H_
