#include "records/record_unit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tsf {

namespace {

constexpr std::size_t kFirstRecordSpace = 1024;
constexpr std::size_t kRecordSpaceStep = 8192;
constexpr std::size_t kDoublingSpace = std::size_t{1} << 20;
constexpr mode_t kNewFileMode = 0664;  // rw-rw-r--, less the umask
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::string_view kNewFileMark = ".tsf-";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 100;

// The folder part of `path`, with its slash ("" for a bare name).
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto Retried(Call call) {
  auto result = call();
  while (result == -EINTR) result = call();
  return result;
}

std::uint64_t Mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27U)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31U);
}

}  // namespace

int ResolveLinks(Os& os, const std::string& path, std::string* resolved) {
  std::string current = path;
  std::string target(PATH_MAX, '\0');
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info {};
    const int looked = Retried([&] { return os.LinkStat(current.c_str(), &info); });
    if (looked == -ENOENT || (looked == 0 && !S_ISLNK(info.st_mode))) {
      *resolved = std::move(current);
      return 0;
    }
    if (looked < 0) return -looked;
    const long length =
        Retried([&] { return os.ReadLink(current.c_str(), target.data(), target.size()); });
    if (length < 0) return static_cast<int>(-length);
    if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
    const std::string_view held(target.data(), static_cast<std::size_t>(length));
    current = held.starts_with('/') ? std::string(held) : std::string(FolderOf(current)) += held;
  }
  return ELOOP;
}

std::string NewFileName(std::string_view target, std::uint64_t seed) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string_view folder = FolderOf(target);
  std::string_view base = target.substr(folder.size());
  const std::size_t room = kMaxNameLength - 1 - kNewFileMark.size() - kRandomLength;
  base = base.substr(0, std::min(base.size(), room));
  std::string name(folder);
  name += '.';
  name += base;
  name += kNewFileMark;
  std::uint64_t bits = Mix(seed);
  for (std::size_t i = 0; i < kRandomLength; ++i) {
    name += kLetters[bits % kLetters.size()];
    bits /= kLetters.size();
  }
  return name;
}

int MakeNewFile(Os& os, const std::string& target, std::string* new_path, int* fd) {
  const std::uint64_t seed = os.Entropy();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *new_path = NewFileName(target, seed + static_cast<std::uint64_t>(attempt));
    *fd = os.Open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
    if (*fd >= 0) return 0;
    if (*fd != -EEXIST && *fd != -EINTR) return -*fd;
    if (*fd == -EINTR && internal::halt_requested != 0) return EINTR;
  }
  return EEXIST;
}

RecordBuffer::~RecordBuffer() { std::free(data_); }

bool RecordBuffer::Grow(std::size_t size) {
  std::size_t capacity = capacity_ == 0 ? kFirstRecordSpace : capacity_;
  // Doubling stops at the longest record that a read delivers.
  if (capacity >= kDoublingSpace) size = std::max(size, std::min(2 * capacity, kMaxRecordLength));
  while (capacity < size) {
    if (capacity > SIZE_MAX - kRecordSpaceStep) return false;
    capacity += kRecordSpaceStep;
  }
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

bool NameToPath(std::string_view name, std::string_view* path) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = name.find_last_not_of(' ');
  const std::string_view trimmed = name.substr(first, last - first + 1);
  // A NUL would end the path early and name another file than the one typed.
  if (trimmed.find('\0') != std::string_view::npos) return false;
  *path = trimmed;
  return true;
}

bool NameToPath(std::string_view name, std::string* path) {
  std::string_view trimmed;
  if (!NameToPath(name, &trimmed)) return false;
  path->assign(trimmed);
  return true;
}

RecordUnit::~RecordUnit() {
  if (connected_ && !console_) Discard();
}

Status RecordUnit::Allocate() {
  block_.reset(static_cast<char*>(std::malloc(kBlockSize)));
  output_.reset(static_cast<char*>(std::malloc(kBlockSize)));
  if (!block_ || !output_ || !record_.Reserve(kFirstRecordSpace) ||
      !line_.Reserve(kFirstRecordSpace)) {
    return Failure::Layer(kBufferAllocationFailed, Statement::kOpen, number_);
  }
  return {};
}

Status RecordUnit::AttachConsole() {
  number_ = kConsoleUnit;
  console_ = true;
  device_ = true;
  writable_ = true;
  read_fd_ = kStandardInput;
  write_fd_ = kStandardOutput;
  // The console is always there. Without memory for its buffers it writes
  // each piece at once, and its reads fail with kBufferAllocationFailed.
  (void)Allocate();
  connected_ = true;
  return {};
}

Status RecordUnit::Connect(int number, std::string_view name, OpenStatus status) {
  number_ = number;
  std::string_view trimmed;
  if (!NameToPath(name, &trimmed)) {
    return Failure::Layer(kBadFileName, Statement::kOpen, number);
  }
  return ConnectPath(number, trimmed, status);
}

Status RecordUnit::ConnectPath(int number, std::string_view path_text, OpenStatus status) {
  number_ = number;
  if (path_text.empty() || path_text.find('\0') != std::string_view::npos) {
    return Failure::Layer(kBadFileName, Statement::kOpen, number);
  }
  const std::string path(path_text);
  writable_ = status != OpenStatus::kOld;
  if (status == OpenStatus::kReplace) return ConnectReplacing(path);
  // Create-or-open in one call: an existing file is opened without change,
  // and a link to a missing file creates the file that it names.
  const int flags = writable_ ? O_RDWR | O_CREAT : O_RDONLY;
  int fd = 0;
  TSF_RETURN_IF_ERROR(OpenPath(path, flags, &fd));
  struct stat info {};
  if (const int result = os_.Stat(fd, &info); result < 0) {
    os_.Close(fd);
    return SystemFailure(-result, Statement::kOpen);
  }
  // A folder opens for reading, but it holds no records.
  if (S_ISDIR(info.st_mode)) {
    os_.Close(fd);
    return SystemFailure(EISDIR, Statement::kOpen);
  }
  if (Status started = Start(fd, info); !started.ok()) {
    os_.Close(fd);
    return started;
  }
  if (writable_ && !device_) {
    if (Status made = StartNewFile(path, &info); !made.ok()) {
      os_.Close(fd);
      return made;
    }
  }
  connected_ = true;
  return {};
}

Status RecordUnit::ConnectReplacing(const std::string& path) {
  struct stat info {};
  const int looked = Retried([&] { return os_.PathStat(path.c_str(), &info); });
  if (looked < 0 && looked != -ENOENT) return SystemFailure(-looked, Statement::kOpen);
  const bool exists = looked == 0;
  if (exists && S_ISDIR(info.st_mode)) return SystemFailure(EISDIR, Statement::kOpen);
  int fd = -1;
  // A device or other special file is written directly and never cut.
  if (exists && !S_ISREG(info.st_mode)) TSF_RETURN_IF_ERROR(OpenPath(path, O_WRONLY, &fd));
  if (Status started = Start(fd, info); !started.ok()) {
    if (fd >= 0) os_.Close(fd);
    return started;
  }
  identity_known_ = exists;
  device_ = exists && !S_ISREG(info.st_mode);
  if (!device_) TSF_RETURN_IF_ERROR(StartNewFile(path, exists ? &info : nullptr));
  connected_ = true;
  return {};
}

Status RecordUnit::ConnectStandard(int number, int fd, OpenStatus status) {
  number_ = number;
  writable_ = status != OpenStatus::kOld;
  struct stat info {};
  if (const int result = Retried([&] { return os_.Stat(fd, &info); }); result < 0) {
    return SystemFailure(-result, Statement::kOpen);
  }
  TSF_RETURN_IF_ERROR(Start(fd, info));
  standard_ = true;
  // Standard streams get each record as it ends and are never cut.
  device_ = true;
  cut_pending_ = false;
  connected_ = true;
  return {};
}

Status RecordUnit::OpenPath(const std::string& path, int flags, int* fd) {
  while ((*fd = os_.Open(path.c_str(), flags, kNewFileMode)) == -EINTR) {
    if (internal::halt_requested != 0) return Status::Halt();
  }
  if (*fd < 0) return SystemFailure(-*fd, Statement::kOpen);
  return {};
}

// Takes `fd` (or none, -1) as the unit's file, with `info` its status.
Status RecordUnit::Start(int fd, const struct stat& info) {
  TSF_RETURN_IF_ERROR(Allocate());
  read_fd_ = write_fd_ = fd;
  standard_ = false;
  regular_ = fd >= 0 && S_ISREG(info.st_mode);
  device_ = !S_ISREG(info.st_mode);
  identity_known_ = true;
  device_id_ = info.st_dev;
  inode_ = info.st_ino;
  cut_pending_ = writable_ && !device_;
  new_path_.clear();
  target_path_.clear();
  block_length_ = block_position_ = 0;
  block_offset_ = record_start_ = 0;
  have_record_ = deliver_again_ = false;
  records_passed_ = line_number_ = 0;
  output_length_ = 0;
  reached_ = last_line_end_ = 0;
  write_failed_ = false;
  return {};
}

// Makes the new file that the output goes to, beside the file that `path`
// names (beside a link's target). `target` is the status of the existing
// file, null when there is none. Where the new file may not be made beside
// an existing file (the folder may not be written) or the file has other
// names (hard links), the output goes to the file itself, as the first
// write cuts it.
Status RecordUnit::StartNewFile(const std::string& path, const struct stat* target) {
  if (target != nullptr && target->st_nlink > 1) return WriteInPlace(path);
  std::string resolved;
  if (const int error = ResolveLinks(os_, path, &resolved); error != 0) {
    return SystemFailure(error, Statement::kOpen);
  }
  int fd = -1;
  std::string new_path;
  if (const int error = MakeNewFile(os_, resolved, &new_path, &fd); error != 0) {
    const bool folder_closed = error == EACCES || error == EPERM || error == EROFS;
    if (target != nullptr && folder_closed) return WriteInPlace(path);
    return SystemFailure(error, Statement::kOpen);
  }
  if (target != nullptr) {
    // The owner first: a change of owner may clear permission bits. Only a
    // privileged process may give a file away, so a refusal is no failure.
    (void)Retried([&] { return os_.Fchown(fd, target->st_uid, target->st_gid); });
    if (const int result = Retried([&] { return os_.Fchmod(fd, target->st_mode & 07777); });
        result < 0) {
      os_.Close(fd);
      (void)Retried([&] { return os_.Unlink(new_path.c_str()); });
      return SystemFailure(-result, Statement::kOpen);
    }
  }
  write_fd_ = fd;
  new_path_ = std::move(new_path);
  target_path_ = std::move(resolved);
  cut_pending_ = false;
  return {};
}

// The output goes to the file itself: opened here when the unit has not
// opened it yet.
Status RecordUnit::WriteInPlace(const std::string& path) {
  if (read_fd_ < 0) {
    int fd = -1;
    TSF_RETURN_IF_ERROR(OpenPath(path, O_RDWR, &fd));
    read_fd_ = write_fd_ = fd;
  }
  cut_pending_ = true;
  return {};
}

bool RecordUnit::SameFile(const RecordUnit& other) const {
  return connected_ && other.connected_ && identity_known_ && other.identity_known_ &&
         device_id_ == other.device_id_ && inode_ == other.inode_;
}

// Reads the next block. At the end of the input `*at_end` is set.
Status RecordUnit::Fill(Statement statement, bool* at_end) {
  for (;;) {
    // The console and pipes may keep the run waiting: a halt request ends
    // the wait (race-free, see WaitForInput).
    if (device_) {
      int error = 0;
      switch (halt_.WaitForInput(os_, read_fd_, take_halts_, &error)) {
        case HaltWatch::Wait::kHalt: return Status::Halt();
        case HaltWatch::Wait::kError: return SystemFailure(error, statement);
        case HaltWatch::Wait::kReadable: break;
      }
    }
    const long got = os_.Read(read_fd_, block_.get(), kBlockSize);
    if (got == -EINTR) continue;
    if (got < 0) return SystemFailure(static_cast<int>(-got), statement);
    // A halt request and the end of the input often come together (an
    // interrupted pipeline): the request noted by now wins over the end.
    if (got == 0 && device_ && take_halts_ && internal::halt_requested != 0) {
      return Status::Halt();
    }
    block_offset_ += static_cast<off_t>(block_length_);
    block_length_ = static_cast<std::size_t>(got);
    block_position_ = 0;
    *at_end = got == 0;
    return {};
  }
}

Status RecordUnit::RecordTooLong() const {
  return Failure::Layer(kBufferAllocationFailed, Statement::kRead, number_);
}

Status RecordUnit::ReadRecord(std::string_view* record, bool* end) {
  *end = false;
  Status read = TakeRecord(record, end);
  if (read.failed()) line_number_ = records_passed_ + 1;
  return read;
}

Status RecordUnit::TakeRecord(std::string_view* record, bool* end) {
  if (deliver_again_) {
    deliver_again_ = false;
    have_record_ = true;
    line_number_ = ++records_passed_;
    *record = std::string_view(record_.data(), record_length_);
    return {};
  }
  if (!block_) return RecordTooLong();  // a console without memory for its input
  const off_t start = block_offset_ + static_cast<off_t>(block_position_);
  std::size_t length = 0;
  first_tab_ = 0;
  for (;;) {
    if (block_position_ == block_length_) {
      bool at_end = false;
      TSF_RETURN_IF_ERROR(Fill(Statement::kRead, &at_end));
      if (at_end) {
        // A last line without LF is still a record, unless it held only CRs.
        if (length > 0) break;
        have_record_ = false;
        *end = true;
        return {};
      }
    }
    const char* bytes = block_.get() + block_position_;
    const std::size_t available = block_length_ - block_position_;
    const void* lf = std::memchr(bytes, '\n', available);
    const std::size_t span =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) : available;
    if (!record_.Reserve(std::min(length + span, kMaxRecordLength))) return RecordTooLong();
    char* out = record_.data();
    if (std::memchr(bytes, '\r', span) == nullptr && std::memchr(bytes, '\t', span) == nullptr) {
      if (length + span > kMaxRecordLength) return RecordTooLong();
      if (span > 0) std::memcpy(out + length, bytes, span);
      length += span;
    } else {
      for (std::size_t i = 0; i < span; ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c == '\t') {
          if (first_tab_ == 0) first_tab_ = length + 1;
          const std::size_t blanks = 8 - length % 8;
          if (length + blanks > kMaxRecordLength) return RecordTooLong();
          // The tab's blanks need room beyond the one place kept for the tab.
          if (!record_.Reserve(std::min(length + blanks + (span - i - 1), kMaxRecordLength))) {
            return RecordTooLong();
          }
          out = record_.data();
          std::memset(out + length, ' ', blanks);
          length += blanks;
          continue;
        }
        if (length == kMaxRecordLength) return RecordTooLong();
        out[length++] = c;
      }
    }
    block_position_ += span;
    if (lf != nullptr) {
      ++block_position_;
      break;
    }
  }
  record_start_ = start;
  record_length_ = length;
  have_record_ = true;
  line_number_ = ++records_passed_;
  *record = std::string_view(record_.data(), length);
  return {};
}

Status RecordUnit::StepBack() {
  if (halt_.Due()) return Status::Halt();
  if (writable_ && new_path_.empty()) cut_pending_ = !device_;
  // At the start of the file, or after the end was reported, nothing is
  // given back: the next read reports the end again.
  if (!have_record_) return {};
  have_record_ = false;
  --records_passed_;  // the record keeps its number when delivered again
  if (record_start_ >= block_offset_) {
    block_position_ = static_cast<std::size_t>(record_start_ - block_offset_);
    return {};
  }
  // A pipe cannot be read again: the record itself is delivered once more.
  if (device_) {
    deliver_again_ = true;
    return {};
  }
  // The record began in an earlier block: read the file again from there.
  long moved = 0;
  while ((moved = os_.Seek(read_fd_, record_start_)) == -EINTR) {
  }
  if (moved < 0) return SystemFailure(static_cast<int>(-moved), Statement::kBackspace);
  block_offset_ = record_start_;
  block_length_ = block_position_ = 0;
  bool at_end = false;
  return Fill(Statement::kBackspace, &at_end);
}

Status RecordUnit::WriteRecord(std::string_view record, bool advance, bool keep_cr) {
  if (write_failed_ || silent_) return {};
  if (!output_) return WriteUnbuffered(record, advance);
  const char* bytes = record.data();
  std::size_t left = record.size();
  // A record without CR that fits the room left, line end included, goes in
  // with one copy.
  if (left < kBlockSize - output_length_ &&
      (keep_cr || left == 0 || std::memchr(bytes, '\r', left) == nullptr)) {
    char* out = output_.get() + output_length_;
    if (left > 0) std::memcpy(out, bytes, left);
    if (advance) out[left++] = '\n';
    output_length_ += left;
    left = 0;
    advance = false;
  }
  while (left > 0 || advance) {
    if (output_length_ == kBlockSize) TSF_RETURN_IF_ERROR(Flush());
    char* out = output_.get() + output_length_;
    const std::size_t room = kBlockSize - output_length_;
    if (left == 0) {
      *out = '\n';
      ++output_length_;
      advance = false;
      continue;
    }
    // Copy up to the next CR, which is dropped.
    std::size_t take = std::min(left, room);
    const void* cr = take > 0 && !keep_cr ? std::memchr(bytes, '\r', take) : nullptr;
    const bool at_cr = cr != nullptr;
    if (at_cr) take = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes);
    if (take > 0) std::memcpy(out, bytes, take);
    output_length_ += take;
    bytes += take + (at_cr ? 1 : 0);
    left -= take + (at_cr ? 1 : 0);
  }
  // A device unit, the console among them, gets each record as it ends.
  if (device_ && output_length_ > 0) return Flush();
  return {};
}

// A console without memory for its output buffer puts out each piece of a
// record as it comes: the characters between CRs, then the line end.
Status RecordUnit::WriteUnbuffered(std::string_view record, bool advance) {
  std::size_t start = 0;
  while (start < record.size()) {
    const std::size_t cr = std::min(record.find('\r', start), record.size());
    TSF_RETURN_IF_ERROR(WriteOut(record.data() + start, cr - start));
    start = cr + 1;
  }
  return advance ? WriteOut("\n", 1) : Status();
}

Status RecordUnit::WriteOut(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const long wrote = os_.Write(write_fd_, bytes + done, size - done);
    if (wrote == -EINTR) {
      if (internal::halt_requested == 0) continue;
      return take_halts_ ? Status::Halt() : Status();
    }
    if (wrote <= 0) return {};  // console writes never fail
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

Status RecordUnit::SkipRecord() {
  if (!block_) {
    // No block to read into: a small one of its own; the rest of what it
    // reads is not needed.
    std::array<char, 256> spare{};
    for (;;) {
      if (device_) {
        int error = 0;
        if (halt_.WaitForInput(os_, read_fd_, take_halts_, &error) != HaltWatch::Wait::kReadable) {
          return {};
        }
      }
      const long got = os_.Read(read_fd_, spare.data(), spare.size());
      if (got == -EINTR) continue;
      if (got <= 0 || std::memchr(spare.data(), '\n', static_cast<std::size_t>(got)) != nullptr) {
        return {};
      }
    }
  }
  for (;;) {
    if (block_position_ == block_length_) {
      bool at_end = false;
      TSF_RETURN_IF_ERROR(Fill(Statement::kRead, &at_end));
      if (at_end) return {};
    }
    const char* bytes = block_.get() + block_position_;
    const std::size_t available = block_length_ - block_position_;
    const void* lf = std::memchr(bytes, '\n', available);
    if (lf != nullptr) {
      block_position_ += static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
      return {};
    }
    block_position_ = block_length_;
  }
}

// Writes the whole output buffer, retrying interrupted and short writes.
Status RecordUnit::Flush() {
  // The first bytes to reach an existing file replace its old content whole.
  // The file is cut before they are written, so that a file that cannot be
  // cut keeps its old content untouched.
  if (cut_pending_) TSF_RETURN_IF_ERROR(Cut());
  const char* bytes = output_.get();
  std::size_t done = 0;
  int error = 0;
  bool halted = false;
  while (done < output_length_) {
    const long wrote = os_.Write(write_fd_, bytes + done, output_length_ - done);
    if (wrote == -EINTR) {
      // A console that takes nothing (a full pipe) must not keep a halt
      // request waiting: the run waits for the console here, as it does for
      // a typed line, so the request is taken at once; the record is dropped.
      if (console_ && internal::halt_requested != 0) {
        halted = take_halts_;
        break;
      }
      continue;
    }
    if (wrote <= 0) {
      error = wrote == 0 ? EIO : static_cast<int>(-wrote);
      break;
    }
    // Where the last whole record ends: a failed write cuts the file there.
    const void* lf =
        device_ ? nullptr : memrchr(bytes + done, '\n', static_cast<std::size_t>(wrote));
    if (lf != nullptr) {
      last_line_end_ = reached_ + static_cast<off_t>(static_cast<const char*>(lf) - bytes + 1);
    }
    done += static_cast<std::size_t>(wrote);
  }
  reached_ += static_cast<off_t>(done);
  output_length_ = 0;
  if (halted) return Status::Halt();
  // Console writes never fail: what the console does not take is dropped.
  if (console_ || error == 0) return {};
  write_failed_ = true;
  DropPartialRecord();
  return SystemFailure(error, Statement::kWrite);
}

Status RecordUnit::Cut() {
  cut_pending_ = false;
  if (TruncateTo(reached_) < 0) {
    write_failed_ = true;
    output_length_ = 0;
    return Failure::Layer(kUnableToTruncate, Statement::kWrite, number_);
  }
  return {};
}

int RecordUnit::TruncateTo(off_t length) {
  int result = 0;
  while ((result = os_.Truncate(write_fd_, length)) == -EINTR) {
  }
  return result;
}

// After a failed write the file ends with the last whole record that reached
// it: no partial record and no old content behind the new one.
void RecordUnit::DropPartialRecord() {
  if (!device_ && reached_ > last_line_end_) (void)TruncateTo(last_line_end_);
}

Status RecordUnit::Disconnect(bool during_disconnection) {
  if (!connected_ || console_) return {};
  if (!during_disconnection && halt_.Due()) return Status::Halt();
  // The new file of an output that was not completed goes: the file that
  // it was to replace keeps its old content.
  if (!new_path_.empty()) {
    Discard();
    return {};
  }
  return Close(during_disconnection);
}

// Writes the rest of the output and closes the file.
Status RecordUnit::Close(bool during_disconnection) {
  Status status;
  if (output_length_ > 0 && !write_failed_) status = Flush();
  const int closed = CloseFiles();
  if (status.failed()) {
    Failure& failure = status.failure();
    failure.statement = Statement::kClose;
    failure.during_disconnection = during_disconnection;
    return status;
  }
  if (closed < 0 && closed != -EINTR && !during_disconnection) {
    return SystemFailure(-closed, Statement::kClose);
  }
  return {};
}

// Closes the unit's files (never a standard stream) and frees the unit; the
// result is that of closing the written file.
int RecordUnit::CloseFiles() {
  int closed = 0;
  if (write_fd_ >= 0 && write_fd_ != read_fd_ && !standard_) closed = os_.Close(write_fd_);
  if (read_fd_ >= 0 && !standard_) {
    const int result = os_.Close(read_fd_);
    if (write_fd_ == read_fd_) closed = result;
  }
  read_fd_ = write_fd_ = -1;
  connected_ = false;
  block_.reset();
  output_.reset();
  return closed;
}

Status RecordUnit::Finish() {
  if (!connected_ || console_) return {};
  if (new_path_.empty()) return Close(/*during_disconnection=*/false);
  Status status;
  if (output_length_ > 0 && !write_failed_) status = Flush();
  int result = 0;
  if (status.ok()) {
    while ((result = os_.Fsync(write_fd_)) == -EINTR) {
    }
  }
  const int closed = os_.Close(write_fd_);
  write_fd_ = -1;
  if (status.ok() && result == 0 && closed < 0 && closed != -EINTR) result = closed;
  if (status.ok() && result < 0) status = SystemFailure(-result, Statement::kClose);
  if (status.failed()) status.failure().statement = Statement::kClose;
  return status;
}

Status RecordUnit::Place() {
  if (!connected_ || console_) return {};
  if (new_path_.empty()) return Close(/*during_disconnection=*/false);
  if (const int result =
          Retried([&] { return os_.Rename(new_path_.c_str(), target_path_.c_str()); });
      result < 0) {
    Discard();
    return SystemFailure(-result, Statement::kClose);
  }
  new_path_.clear();
  (void)CloseFiles();
  return {};
}

void RecordUnit::Discard() {
  const std::string new_path = std::move(new_path_);
  new_path_.clear();
  (void)CloseFiles();
  if (!new_path.empty()) (void)Retried([&] { return os_.Unlink(new_path.c_str()); });
}

Units::Units(Os& os) : os_(os), console_(os, halt_) {}

RecordUnit* Units::Find(int number) {
  for (auto& unit : files_) {
    if (unit && unit->number() == number) return unit.get();
  }
  return nullptr;
}

Status Units::Connect(int number, std::string_view name, OpenStatus status) {
  return ConnectWith(number, [&](RecordUnit& unit) { return unit.Connect(number, name, status); });
}

Status Units::ConnectPath(int number, std::string_view path, OpenStatus status) {
  return ConnectWith(number,
                     [&](RecordUnit& unit) { return unit.ConnectPath(number, path, status); });
}

Status Units::ConnectStandard(int number, OpenStatus status) {
  const int fd = status == OpenStatus::kOld ? kStandardInput : kStandardOutput;
  return ConnectWith(number,
                     [&](RecordUnit& unit) { return unit.ConnectStandard(number, fd, status); });
}

template <typename ConnectUnit>
Status Units::ConnectWith(int number, ConnectUnit connect) {
  if (halt_.Due()) return Status::Halt();
  TSF_RETURN_IF_ERROR(Disconnect(number));
  for (auto& slot : files_) {
    if (slot) continue;
    slot.reset(new (std::nothrow) RecordUnit(os_, halt_));
    if (!slot) return Failure::Layer(kBufferAllocationFailed, Statement::kOpen, number);
    Status connected = connect(*slot);
    if (!connected.ok()) slot.reset();
    return connected;
  }
  return Failure::Layer(kBufferAllocationFailed, Statement::kOpen, number);
}

Status Units::Disconnect(int number) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i] || files_[i]->number() != number) continue;
    Status status = files_[i]->Disconnect();
    if (status.halted()) return status;
    // Keep the connection order: later units move up one place.
    for (std::size_t j = i; j + 1 < files_.size(); ++j) files_[j] = std::move(files_[j + 1]);
    files_.back().reset();
    return status;
  }
  return {};
}

Status Units::Complete(int number) { return CompleteUnits(number); }

Status Units::CompleteAll() { return CompleteUnits(0); }

// Completes unit `number`, or every unit for 0: first every new file is
// written out, flushed to disk and closed; only when all of that succeeded
// are they renamed into place, one after the other. After a failure every
// new file not yet in place is removed.
Status Units::CompleteUnits(int number) {
  const auto chosen = [number](const std::unique_ptr<RecordUnit>& unit) {
    return unit && (number == 0 || unit->number() == number);
  };
  Status first;
  for (auto& unit : files_) {
    if (!chosen(unit)) continue;
    Status finished = unit->Finish();
    if (finished.failed() && first.ok()) first = finished;
  }
  for (auto& unit : files_) {
    if (!chosen(unit)) continue;
    if (first.failed()) {
      unit->Discard();
    } else {
      first = unit->Place();
    }
  }
  // Keep the connection order of the units that stay.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (chosen(files_[i])) files_[i].reset();
    if (!files_[i]) continue;
    if (i != kept) files_[kept] = std::move(files_[i]);
    ++kept;
  }
  return first;
}

Status Units::DisconnectAll() {
  Status first;
  for (auto& unit : files_) {
    if (!unit) continue;
    Status status = unit->Disconnect(/*during_disconnection=*/true);
    if (status.failed() && first.ok()) first = status;
    unit.reset();
  }
  return first;
}

}  // namespace tsf
