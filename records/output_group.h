// The outputs of one group put in place together: every file gets its new
// content, or, after any failure that the program sees, every file keeps
// its old content; then the folders are flushed to disk.
#ifndef TSF_RECORDS_OUTPUT_GROUP_H_
#define TSF_RECORDS_OUTPUT_GROUP_H_

#include <array>
#include <cstddef>

#include "records/new_file.h"
#include "records/os.h"

namespace tsf {

// Each output in turn takes its place so that the step can be taken back:
// its new file and the file it replaces swap names in one step (the old
// content under the new file's hidden name), or, where the file system
// cannot swap names, the old file keeps a second hidden name (or, without
// second names, moves aside to one) before the new file is renamed over it;
// a file that there was not yet is made by a rename that never replaces
// one; in place, the old content is copied to an unnamed file first. When
// a step fails, the outputs already in place get their old content back,
// last first. When all are in place, each folder whose names changed is
// flushed to disk (a failure there takes them all back too), and only then
// is the old content dropped. A process killed between the first step and
// the last can still leave some outputs new and others old; the old
// content of those already replaced is then under their hidden names.
class OutputGroup {
 public:
  static constexpr std::size_t kMaxOutputs = 4;

  explicit OutputGroup(Os& os) : os_(os) {}

  // Adds a pending output, which must be finished (NewFile::Finish); false
  // when the group is full.
  bool Add(NewFile& file);

  struct Result {
    int error = 0;           // 0 when every output is in place
    std::size_t member = 0;  // the output that failed, in the order added
  };
  // Puts every output in place, or none; either way each NewFile is done
  // afterwards (no longer pending).
  Result Place();

 private:
  int SyncFolders(std::size_t* member);

  Os& os_;
  std::array<NewFile*, kMaxOutputs> files_{};
  std::size_t count_ = 0;
};

// Flushes the names in `folder` ("" for the working folder) to disk: 0 or
// the errno. A folder that may not be read cannot be flushed, and some file
// systems do not flush folders (EINVAL): neither is a failure.
int SyncFolder(Os& os, const std::string& folder);

}  // namespace tsf

#endif  // TSF_RECORDS_OUTPUT_GROUP_H_
