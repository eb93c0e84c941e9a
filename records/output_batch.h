// The new files of many groups made durable together, with one sync per
// file system where that is sound, and then put in place group by group in
// the order the groups joined, each group all-or-nothing (OutputGroup).
#ifndef TSF_RECORDS_OUTPUT_BATCH_H_
#define TSF_RECORDS_OUTPUT_BATCH_H_

#include <pthread.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "records/new_file.h"
#include "records/os.h"
#include "records/output_group.h"
#include "records/status.h"

namespace tsf {

// A group joins the batch in three steps: each of its outputs is staged
// while its new file is still open (Stage), then the outputs are finished
// (NewFile::Finish, which leaves the flush to the batch where the batch
// flushes the file system), and then the group joins (JoinStaged), or is
// given up (DropStaged). A group may hold no outputs: it is placed all the
// same, in its turn.
//
// Place makes every new file durable first: on a file system whose sync
// flushes every file and reports any write-back failure (Os::
// CanSyncFileSystem), one sync of the whole file system, through a
// descriptor of the batch's first new file there (Linux reports through it
// every write-back failure that no one has seen yet); elsewhere, and where
// that file cannot be opened, each file was flushed by Finish. The sync may
// begin early on a thread of its own (StartSync). Only then is any
// file renamed: group by group, and each folder whose names changed is
// flushed once, after the last group. The batch holds names: each pending
// output keeps its lock (one descriptor), an output to be copied in place
// also its unnamed file, and the batch one descriptor per file system.
// When a batch is due: it holds this many groups, or its first group joined
// this long ago.
struct BatchLimits {
  std::size_t groups = 256;
  long long nanoseconds = 2'000'000'000;
};

class OutputBatch {
 public:
  struct Result {
    int error = 0;  // 0 when the group is in place; EINTR after a halt
    int tag = 0;    // the tag of the output that failed
  };

  explicit OutputBatch(Os& os, BatchLimits limits = BatchLimits());
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
  ~OutputBatch() { Discard(); }

  // Stages a pending output of the next group, still open for writing;
  // `tag` names it in the group's result (the caller's number for it).
  // 0 or the errno.
  int Stage(NewFile& file, int tag);
  // The staged outputs, finished, join the batch as one group; the NewFiles
  // staged are left with nothing pending.
  void JoinStaged();
  // Forgets the staged outputs: their group was given up.
  void DropStaged() { staged_count_ = 0; }

  std::size_t groups() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  std::size_t files() const { return files_.size(); }  // new files held
  // True when a new file of the batch is to replace the file at `path`
  // (its links followed, as NewFile::Make follows them): a later output
  // there must wait until the batch is in place.
  bool Holds(const std::string& path) const;
  // True when the batch is to be placed: it holds as many groups as it may,
  // or as many descriptors (half of what the process may open, less some
  // for the run), or its first group joined long enough ago.
  bool Due() const;

  // Begins the batch's sync on a thread of its own, so that the run goes on
  // with the next FILEs while the disk writes; Place (or Discard) waits for
  // it to end. The thread holds every signal, so that halt requests and the
  // tick reach the run's own thread. Where no thread can be made, Place
  // syncs as it would have.
  void StartSync();

  // Makes the batch durable and puts it in place (see above); the results,
  // one a group in the order they joined, stay until the next Place. After
  // a failed sync every group fails with it and no file is renamed; a halt
  // request noted between groups ends the placing, and the groups not yet
  // placed are discarded (EINTR). The batch is empty afterwards.
  const std::vector<Result>& Place();
  // What a group's result means for its run: a halt, or a failure to close
  // its output `tag`.
  static Status StatusOf(const Result& result);

  // Removes every new file that the batch holds.
  void Discard();

 private:
  struct Group {
    std::size_t first = 0;  // in files_
    std::size_t count = 0;
    std::array<int, OutputGroup::kMaxOutputs> tags{};
  };
  struct FileSystem {
    dev_t device = 0;
    int fd = -1;  // the first new file there, opened for reading
  };

  int SyncAll();
  // Waits for the sync begun by StartSync: its result.
  int JoinSync();
  static void* SyncOnItsOwn(void* batch);
  void PutGroupsInPlace(std::vector<OutputGroup>* placing);
  void FlushFolders(std::vector<OutputGroup>* placing);
  void Clear();

  Os& os_;
  BatchLimits limits_;
  long descriptor_budget_;
  long descriptors_ = 0;  // held by the files of the batch
  std::array<NewFile*, OutputGroup::kMaxOutputs> staged_{};
  std::array<int, OutputGroup::kMaxOutputs> staged_tags_{};
  std::size_t staged_count_ = 0;
  std::vector<std::unique_ptr<NewFile>> files_;
  std::vector<Group> groups_;
  std::vector<FileSystem> file_systems_;
  long long first_joined_ = 0;
  std::vector<Result> results_;
  pthread_t sync_thread_{};
  bool syncing_ = false;  // a sync thread runs, or has ended and is not joined
  int sync_error_ = 0;    // its result, once joined
};

}  // namespace tsf

#endif  // TSF_RECORDS_OUTPUT_BATCH_H_
