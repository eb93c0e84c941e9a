// Putting outputs in place together: each output's reversible step (a swap
// of names, a backup name, a rename that never replaces, a copy in place),
// taking the steps back after a failure, flushing the folders, and dropping
// the old content at the end. Once begun, a group is finished whatever halt
// request is noted: its calls are made again after every interruption.
#include "records/output_group.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace tsf {

namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kCopyBlock = 16384;

// A file system that cannot take this kind of step.
bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// A folder where this name may not be changed (a folder with the sticky
// bit, where the file is another user's).
bool NameRefused(int error) { return error == EPERM || error == EACCES; }

// Copies the whole content of `from` to the start of `to`: 0 or the errno;
// `*size` is the number of bytes copied.
int CopyContent(Os& os, int from, int to, off_t* size) {
  *size = 0;
  for (const int fd : {from, to}) {
    const long moved = RetriedToTheEnd([&] { return os.Seek(fd, 0); });
    if (moved < 0) return static_cast<int>(-moved);
  }
  std::array<char, kCopyBlock> block{};
  for (;;) {
    const long got = RetriedToTheEnd([&] { return os.Read(from, block.data(), block.size()); });
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) return 0;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      const long wrote = RetriedToTheEnd(
          [&] { return os.Write(to, block.data() + done, static_cast<std::size_t>(got) - done); });
      if (wrote < 0) return static_cast<int>(-wrote);
      if (wrote == 0) return EIO;
      done += static_cast<std::size_t>(wrote);
    }
    *size += got;
  }
}

// Ends the file at `size` and flushes it to disk: 0 or the errno.
int CutAndFlush(Os& os, int fd, off_t size) {
  if (const int cut = RetriedToTheEnd([&] { return os.Truncate(fd, size); }); cut < 0) return -cut;
  const int flushed = RetriedToTheEnd([&] { return os.Fsync(fd); });
  return flushed < 0 ? -flushed : 0;
}

// Puts the content of `from` into the file `to` whole: 0 or the errno.
int CopyWhole(Os& os, int from, int to) {
  off_t size = 0;
  const int copied = CopyContent(os, from, to, &size);
  return copied != 0 ? copied : CutAndFlush(os, to, size);
}

// Gives the file at `target` a second, hidden name beside it: 0 or errno.
int LinkUnderNewName(Os& os, const std::string& target, std::string* name) {
  const std::uint64_t seed = os.Entropy();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *name = NewFileName(target, seed + static_cast<std::uint64_t>(attempt));
    const int linked = RetriedToTheEnd([&] { return os.Link(target.c_str(), name->c_str()); });
    if (linked != -EEXIST) return -linked;
  }
  return EEXIST;
}

// A hidden name beside `target` that no file has: 0 or the errno.
int UnusedName(Os& os, const std::string& target, std::string* name) {
  const std::uint64_t seed = os.Entropy();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *name = NewFileName(target, seed + static_cast<std::uint64_t>(attempt));
    struct stat info {};
    const int looked = RetriedToTheEnd([&] { return os.LinkStat(name->c_str(), &info); });
    if (looked == -ENOENT) return 0;
    if (looked < 0) return -looked;
  }
  return EEXIST;
}

}  // namespace

int NewFile::PutInPlace() {
  if (in_place()) return CopyIn(fd_);
  return target_existed_ ? Swap() : Create();
}

// The new file and the file it replaces swap names: the old content stays
// under the hidden name until the group is settled.
int NewFile::Swap() {
  // A run that comes after this one finds the new file at the name: it
  // holds the lock before it gets there.
  if (const int error = lock_.AdoptPath(path_); error != 0) return error;
  const int swapped = RetriedToTheEnd([&] { return os_.Exchange(path_.c_str(), target_.c_str()); });
  if (swapped == 0) {
    step_ = Step::kExchanged;
    return 0;
  }
  struct stat info {};
  if (swapped == -ENOENT &&
      RetriedToTheEnd([&] { return os_.LinkStat(target_.c_str(), &info); }) == -ENOENT) {
    return Create();  // the file has gone since
  }
  if (NameRefused(-swapped)) return InPlaceInstead(-swapped);
  return Unsupported(-swapped) ? SwapByLink() : -swapped;
}

// Where names cannot be swapped in one step: the old file gets a second,
// hidden name, and the new file is renamed over the name.
int NewFile::SwapByLink() {
  std::string backup;
  const int linked = LinkUnderNewName(os_, target_, &backup);
  if (Unsupported(linked) || linked == EPERM || linked == EMLINK) return SwapAside();
  if (linked != 0) return linked;
  const int renamed = RetriedToTheEnd([&] { return os_.Rename(path_.c_str(), target_.c_str()); });
  if (renamed < 0) {
    (void)RetriedToTheEnd([&] { return os_.Unlink(backup.c_str()); });
    return NameRefused(-renamed) ? InPlaceInstead(-renamed) : -renamed;
  }
  backup_ = std::move(backup);
  path_.clear();
  step_ = Step::kBackedUp;
  return 0;
}

// Where files cannot have second names either: the old file moves aside to
// a hidden name, and the new file takes its name.
int NewFile::SwapAside() {
  std::string backup;
  if (const int error = UnusedName(os_, target_, &backup); error != 0) return error;
  const int moved = RetriedToTheEnd([&] { return os_.Rename(target_.c_str(), backup.c_str()); });
  if (moved < 0) return NameRefused(-moved) ? InPlaceInstead(-moved) : -moved;
  const int renamed = RetriedToTheEnd([&] { return os_.Rename(path_.c_str(), target_.c_str()); });
  if (renamed < 0) {
    (void)RetriedToTheEnd([&] { return os_.Rename(backup.c_str(), target_.c_str()); });
    return -renamed;
  }
  backup_ = std::move(backup);
  path_.clear();
  step_ = Step::kBackedUp;
  return 0;
}

// The new file takes a name where there was no file, never over a file that
// another run has put there since: once that run is done, this one
// replaces its file.
int NewFile::Create() {
  for (;;) {
    int placed =
        -RetriedToTheEnd([&] { return os_.RenameNoReplace(path_.c_str(), target_.c_str()); });
    if (Unsupported(placed)) placed = CreateByLink();
    if (placed == 0) {
      path_.clear();
      step_ = Step::kCreated;
      return 0;
    }
    if (placed != EEXIST) return placed;
    target_existed_ = true;
    if (!lock_.active()) return Swap();
    struct stat info {};
    bool exists = false;
    if (const int error = lock_.Take(target_, lock_.locking(), &info, &exists); error != 0) {
      return error;
    }
    if (exists) return Swap();
    target_existed_ = false;  // that run gave its file up
  }
}

// A rename that never replaces, where the file system has no such rename:
// a second name, which is never made over a file, then the hidden name
// goes (where it cannot, the second name goes again); without second names,
// a plain rename. 0 or the errno.
int NewFile::CreateByLink() {
  const int linked = RetriedToTheEnd([&] { return os_.Link(path_.c_str(), target_.c_str()); });
  if (linked == 0) {
    const int unlinked = RetriedToTheEnd([&] { return os_.Unlink(path_.c_str()); });
    if (unlinked == 0) return 0;
    (void)RetriedToTheEnd([&] { return os_.Unlink(target_.c_str()); });
    return -unlinked;
  }
  if (!Unsupported(-linked) && linked != -EPERM) return -linked;
  return -RetriedToTheEnd([&] { return os_.Rename(path_.c_str(), target_.c_str()); });
}

// A name that may not be changed, where the file itself may be written:
// the new content is copied into it.
int NewFile::InPlaceInstead(int error) {
  if (RetriedToTheEnd([&] { return os_.MayWrite(target_.c_str()); }) != 0) return error;
  const int from = RetriedToTheEnd([&] { return os_.Open(path_.c_str(), O_RDONLY | O_NOCTTY, 0); });
  if (from < 0) return -from;
  const int copied = CopyIn(from);
  (void)os_.Close(from);
  return copied;
}

// Copies the content of `from` into the file itself, its old content first
// kept in an unnamed file. A failure while the file is written gives it its
// old content back.
int NewFile::CopyIn(int from) {
  target_fd_ = RetriedToTheEnd([&] { return os_.Open(target_.c_str(), O_RDWR | O_NOCTTY, 0); });
  if (target_fd_ < 0) {
    const int error = -target_fd_;
    target_fd_ = -1;
    return error;
  }
  int error = MakeUnnamedFile(os_, &keep_fd_);
  if (error == 0) error = CopyContent(os_, target_fd_, keep_fd_, &old_size_);
  if (error == 0) {
    error = CopyWhole(os_, from, target_fd_);
    if (error != 0) (void)CopyWhole(os_, keep_fd_, target_fd_);
  }
  if (error != 0) {
    CloseCopy();
    return error;
  }
  step_ = Step::kCopied;
  return 0;
}

void NewFile::CloseCopy() {
  for (int* fd : {&keep_fd_, &target_fd_}) {
    if (*fd >= 0) (void)os_.Close(*fd);
    *fd = -1;
  }
}

// True when the name no longer holds the new file: once the lock was let
// go, another run may have put its own file there.
bool NewFile::ReplacedSince() {
  if (!lock_let_go_ || step_ == Step::kCopied || step_ == Step::kNone) return false;
  struct stat now {};
  if (RetriedToTheEnd([&] { return os_.LinkStat(target_.c_str(), &now); }) != 0) return true;
  return now.st_dev != made_device_ || now.st_ino != made_inode_;
}

int NewFile::TakeBack() {
  int result = 0;
  // That run's file stays; the old content under the hidden name goes.
  if (ReplacedSince()) step_ = Step::kNone;
  switch (step_) {
    case Step::kNone: break;
    case Step::kExchanged:
      result = RetriedToTheEnd([&] { return os_.Exchange(path_.c_str(), target_.c_str()); });
      // Where it stays, the hidden name holds the old content: it is kept.
      if (result != 0) path_.clear();
      break;
    case Step::kBackedUp:
      result = RetriedToTheEnd([&] { return os_.Rename(backup_.c_str(), target_.c_str()); });
      if (result == 0) backup_.clear();
      break;
    case Step::kCreated:
      result = RetriedToTheEnd([&] { return os_.Unlink(target_.c_str()); });
      break;
    case Step::kCopied: {
      off_t size = 0;
      result = -CopyContent(os_, keep_fd_, target_fd_, &size);
      if (result == 0) result = -CutAndFlush(os_, target_fd_, old_size_);
      CloseCopy();
      break;
    }
  }
  step_ = Step::kNone;
  return -result;
}

bool NewFile::renamed() const {
  return step_ == Step::kExchanged || step_ == Step::kBackedUp || step_ == Step::kCreated;
}

void NewFile::Settle() {
  // The old content goes (under the hidden name after a swap, which Discard
  // removes with the new file's name); a failure to remove it leaves a
  // hidden file that may be deleted.
  if (step_ == Step::kBackedUp) (void)RetriedToTheEnd([&] { return os_.Unlink(backup_.c_str()); });
  backup_.clear();
  Discard();
}

bool OutputGroup::Add(NewFile& file) {
  if (count_ == files_.size()) return false;
  files_[count_++] = &file;
  return true;
}

OutputGroup::Result OutputGroup::PutInPlace() {
  std::size_t placed = 0;
  for (; placed < count_; ++placed) {
    if (const int error = files_[placed]->PutInPlace(); error != 0) {
      // Last first; a failure here leaves that output new, and its FILE's
      // failure is still the first one.
      for (std::size_t i = placed; i-- > 0;) (void)files_[i]->TakeBack();
      for (std::size_t i = 0; i < count_; ++i) files_[i]->Discard();
      return {error, placed};
    }
  }
  return {};
}

void OutputGroup::Settle() {
  for (std::size_t i = 0; i < count_; ++i) files_[i]->Settle();
}

void OutputGroup::TakeBack() {
  for (std::size_t i = count_; i-- > 0;) (void)files_[i]->TakeBack();
  for (std::size_t i = 0; i < count_; ++i) files_[i]->Discard();
}

OutputGroup::Result OutputGroup::Place() {
  Result result = PutInPlace();
  if (result.error != 0) return result;
  std::vector<std::string> folders;
  NoteFolders(&folders);
  for (const std::string& folder : folders) {
    if (const int error = SyncFolder(os_, folder); error != 0) {
      TakeBack();
      return {error, MemberIn(folder)};
    }
  }
  Settle();
  return result;
}

void OutputGroup::NoteFolders(std::vector<std::string>* folders) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (!files_[i]->renamed()) continue;
    const std::string_view folder = FolderOf(files_[i]->target());
    if (std::find(folders->begin(), folders->end(), folder) == folders->end()) {
      folders->emplace_back(folder);
    }
  }
}

std::size_t OutputGroup::MemberIn(std::string_view folder) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (files_[i]->renamed() && FolderOf(files_[i]->target()) == folder) return i;
  }
  return count_;
}

int SyncFolder(Os& os, const std::string& folder) {
  const char* name = folder.empty() ? "." : folder.c_str();
  const int fd = RetriedToTheEnd([&] { return os.Open(name, O_RDONLY | O_DIRECTORY, 0); });
  if (fd == -EACCES) return 0;
  if (fd < 0) return -fd;
  int flushed = RetriedToTheEnd([&] { return os.Fsync(fd); });
  (void)os.Close(fd);
  if (flushed == -EINVAL) flushed = 0;
  return -flushed;
}

}  // namespace tsf
