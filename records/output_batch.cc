// Making a batch of new files durable with one sync per file system, then
// putting its groups in place in order and flushing each folder once.
#include "records/output_batch.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "records/file_identity.h"

namespace tsf {

namespace {

// Descriptors kept free for the run itself (its station file, outputs,
// standard streams, the run's CSV file) beside those of its batches.
constexpr long kSpareDescriptors = 64;
// The fewest descriptors that a batch may hold before it is due.
constexpr long kLeastDescriptors = 8;

// The descriptors that one batch may hold while it waits: half of what the
// process may open beyond the spare ones, as two batches wait at a time.
long DescriptorBudget(Os& os) {
  const long limit = os.OpenFileLimit();
  if (limit <= 0) return kLeastDescriptors;
  return std::max(kLeastDescriptors, (limit - kSpareDescriptors) / 2);
}

}  // namespace

OutputBatch::OutputBatch(Os& os, BatchLimits limits)
    : os_(os), limits_(limits), descriptor_budget_(DescriptorBudget(os)) {}

int OutputBatch::Stage(NewFile& file, int tag) {
  if (staged_count_ == staged_.size()) return EINVAL;
  if (!file.in_place() && file.fd() >= 0) {
    struct stat info {};
    if (const int stated = os_.Stat(file.fd(), &info); stated < 0) return -stated;
    const auto known = std::find_if(file_systems_.begin(), file_systems_.end(),
                                    [&](const FileSystem& fs) { return fs.device == info.st_dev; });
    bool whole = known != file_systems_.end();
    if (!whole && os_.CanSyncFileSystem(file.fd())) {
      // A file of its own (a second descriptor of the new file would share
      // its lock, and keep it after the file is in place). A write-back
      // failure that no one has seen yet is seen through a file opened
      // after it.
      const int fd = Retried(
          [&] { return os_.Open(file.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK, 0); });
      if (fd >= 0) {
        file_systems_.push_back({info.st_dev, fd});
        whole = true;
      } else if (fd == -EINTR) {
        return EINTR;
      }
    }
    // Elsewhere the new file is flushed on its own when it is finished.
    if (whole) file.LeaveFlushToBatch();
  }
  staged_[staged_count_] = &file;
  staged_tags_[staged_count_] = tag;
  ++staged_count_;
  return 0;
}

void OutputBatch::JoinStaged() {
  if (groups_.empty()) first_joined_ = os_.Clock();
  Group group;
  group.first = files_.size();
  for (std::size_t i = 0; i < staged_count_; ++i) {
    if (!staged_[i]->pending()) continue;
    auto file = std::make_unique<NewFile>(os_);
    file->TakeFrom(*staged_[i]);
    descriptors_ += file->descriptors();
    files_.push_back(std::move(file));
    group.tags[group.count++] = staged_tags_[i];
  }
  groups_.push_back(group);
  staged_count_ = 0;
}

bool OutputBatch::Holds(const std::string& path) const {
  if (files_.empty()) return false;
  std::string resolved;
  if (ResolveLinks(os_, path, &resolved) != 0) resolved = path;
  return std::any_of(files_.begin(), files_.end(), [&](const std::unique_ptr<NewFile>& file) {
    return file->target() == resolved;
  });
}

bool OutputBatch::Due() const {
  if (groups_.empty()) return false;
  return groups_.size() >= limits_.groups || descriptors_ >= descriptor_budget_ ||
         os_.Clock() - first_joined_ >= limits_.nanoseconds;
}

int OutputBatch::SyncAll() {
  for (const FileSystem& fs : file_systems_) {
    const int synced = Retried([&] { return os_.SyncFileSystem(fs.fd); });
    if (synced < 0) return -synced;
  }
  return 0;
}

void* OutputBatch::SyncOnItsOwn(void* batch) {
  auto* self = static_cast<OutputBatch*>(batch);
  self->sync_error_ = self->SyncAll();
  return nullptr;
}

void OutputBatch::StartSync() {
  if (syncing_ || file_systems_.empty()) return;
  // The thread starts with the signal mask of its maker: every signal held.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  syncing_ = pthread_create(&sync_thread_, nullptr, &OutputBatch::SyncOnItsOwn, this) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int OutputBatch::JoinSync() {
  if (!syncing_) return SyncAll();
  pthread_join(sync_thread_, nullptr);
  syncing_ = false;
  return sync_error_;
}

const std::vector<OutputBatch::Result>& OutputBatch::Place() {
  results_.assign(groups_.size(), Result{});
  if (const int error = JoinSync(); error != 0) {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      results_[g] = {error, groups_[g].count > 0 ? groups_[g].tags[0] : 0};
    }
    Discard();
    return results_;
  }
  std::vector<OutputGroup> placing;
  placing.reserve(groups_.size());
  PutGroupsInPlace(&placing);
  FlushFolders(&placing);
  Clear();
  return results_;
}

// Each group in turn, until a halt request is noted; the groups that failed
// have taken their steps back, those not reached are discarded.
void OutputBatch::PutGroupsInPlace(std::vector<OutputGroup>* placing) {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    OutputGroup& outputs = placing->emplace_back(os_);
    for (std::size_t i = 0; i < group.count; ++i) (void)outputs.Add(*files_[group.first + i]);
    if (internal::halt_requested != 0) {
      results_[g] = {EINTR, group.count > 0 ? group.tags[0] : 0};
      outputs.TakeBack();  // nothing was put in place: each new file goes
      continue;
    }
    const OutputGroup::Result put = outputs.PutInPlace();
    if (put.error != 0) {
      results_[g] = {put.error, group.tags[put.member]};
      continue;
    }
    // A run waiting for one of these files goes on now: holding no lock
    // while placing the next groups, this one never waits on a run that
    // waits on it.
    for (std::size_t i = 0; i < group.count; ++i) files_[group.first + i]->LetGoOfLock();
  }
}

// Each folder whose names changed, once; where that fails, the groups that
// changed names there are taken back, last first. The others are settled.
void OutputBatch::FlushFolders(std::vector<OutputGroup>* placing) {
  std::vector<std::string> folders;
  for (std::size_t g = 0; g < placing->size(); ++g) {
    if (results_[g].error == 0) (*placing)[g].NoteFolders(&folders);
  }
  for (const std::string& folder : folders) {
    const int error = SyncFolder(os_, folder);
    if (error == 0) continue;
    for (std::size_t g = placing->size(); g-- > 0;) {
      OutputGroup& outputs = (*placing)[g];
      if (results_[g].error != 0) continue;
      const std::size_t member = outputs.MemberIn(folder);
      if (member == groups_[g].count) continue;
      outputs.TakeBack();
      results_[g] = {error, groups_[g].tags[member]};
    }
  }
  for (std::size_t g = 0; g < placing->size(); ++g) {
    if (results_[g].error == 0) (*placing)[g].Settle();
  }
}

Status OutputBatch::StatusOf(const Result& result) {
  if (result.error == 0) return {};
  if (result.error == EINTR && internal::halt_requested != 0) return Status::Halt();
  return Failure::System(result.error, Statement::kClose, result.tag);
}

void OutputBatch::Clear() {
  files_.clear();
  descriptors_ = 0;
  groups_.clear();
  for (const FileSystem& fs : file_systems_) (void)os_.Close(fs.fd);
  file_systems_.clear();
  staged_count_ = 0;
}

void OutputBatch::Discard() {
  // The sync must end before the files that it flushes go.
  if (syncing_) (void)JoinSync();
  for (auto& file : files_) file->Discard();
  Clear();
}

}  // namespace tsf
