// The units of a run, and how each unit is connected to its file (the
// console, a standard stream, a file of status old, unknown or replace) and
// how its connection ends: completed, disconnected or discarded.
#include "records/units.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "records/file_identity.h"
#include "records/file_name.h"
#include "records/new_file.h"
#include "records/output_group.h"

namespace tsf {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// What an errno of a replacement step means for the run: a halt request
// that ended a wait for another run's lock, that lock itself (kNoWait), or
// a system failure.
Status ReplacementStatus(int error, Statement statement, int unit) {
  if (error == 0) return {};
  if (error == EINTR && internal::halt_requested != 0) return Status::Halt();
  if (error == EWOULDBLOCK) return Failure::Layer(kFileLocked, statement, unit);
  return Failure::System(error, statement, unit);
}

}  // namespace

RecordUnit::~RecordUnit() {
  if (connected_ && !console_) Discard();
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

Status RecordUnit::Connect(int number, std::string_view name, OpenStatus status, Locking locking) {
  number_ = number;
  std::string_view trimmed;
  if (!NameToPath(name, &trimmed)) {
    return Failure::Layer(kBadFileName, Statement::kOpen, number);
  }
  return ConnectPath(number, trimmed, status, locking);
}

Status RecordUnit::ConnectPath(int number, std::string_view path_text, OpenStatus status,
                               Locking locking) {
  number_ = number;
  if (path_text.empty() || path_text.find('\0') != std::string_view::npos) {
    return Failure::Layer(kBadFileName, Statement::kOpen, number);
  }
  const std::string path(path_text);
  writable_ = status != OpenStatus::kOld;
  if (status == OpenStatus::kReplace) return ConnectReplacing(path, locking);
  if (writable_) {
    // A name for one of the process's own descriptors is written through it.
    std::string resolved;
    int descriptor = -1;
    if (const int error = ResolveLinks(os_, path, &resolved, &descriptor); error != 0) {
      return SystemFailure(error, Statement::kOpen);
    }
    if (descriptor >= 0) return ConnectStandard(number, descriptor, status);
  }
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
    if (Status made = StartNewFile(path, &info, locking); !made.ok()) {
      os_.Close(fd);
      return made;
    }
  }
  connected_ = true;
  return {};
}

Status RecordUnit::ConnectReplacing(const std::string& path, Locking locking) {
  NamedFile named;
  if (const int error = LookUp(os_, path, &named); error != 0) {
    return SystemFailure(error, Statement::kOpen);
  }
  using Kind = NamedFile::Kind;
  if (named.kind == Kind::kDescriptor) {
    return ConnectStandard(number_, named.descriptor, OpenStatus::kReplace);
  }
  if (named.kind == Kind::kFolder) return SystemFailure(EISDIR, Statement::kOpen);
  const bool exists = named.kind != Kind::kMissing;
  int fd = -1;
  // A device or other special file is written directly and never cut.
  if (named.kind == Kind::kOther) TSF_RETURN_IF_ERROR(OpenPath(path, O_WRONLY, &fd));
  if (Status started = Start(fd, named.info); !started.ok()) {
    if (fd >= 0) os_.Close(fd);
    return started;
  }
  identity_known_ = exists;
  device_ = named.kind == Kind::kOther;
  if (!device_) {
    TSF_RETURN_IF_ERROR(StartNewFile(path, exists ? &named.info : nullptr, locking));
  }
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

// The open of a FIFO waits for its other end: a halt request ends the wait.
Status RecordUnit::OpenPath(const std::string& path, int flags, int* fd) {
  *fd = Retried([&] { return os_.Open(path.c_str(), flags, kNewFileMode); });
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
  block_length_ = block_position_ = 0;
  next_cr_ = next_tab_ = next_comma_ = 0;
  block_offset_ = record_start_ = 0;
  record_length_ = 0;
  have_record_ = deliver_again_ = false;
  records_passed_ = line_number_ = 0;
  mark_ = Mark::kKept;
  output_length_ = 0;
  reached_ = last_line_end_ = 0;
  write_failed_ = false;
  return {};
}

// Makes the new file that the output goes to (see NewFile::Make), for the
// file that `path` names. `existing` is the status of the existing file,
// null when there is none.
Status RecordUnit::StartNewFile(const std::string& path, const struct stat* existing,
                                Locking locking) {
  TSF_RETURN_IF_ERROR(
      ReplacementStatus(new_file_.Make(path, existing, locking), Statement::kOpen, number_));
  write_fd_ = new_file_.fd();
  cut_pending_ = false;
  return {};
}

bool RecordUnit::SameFile(const RecordUnit& other) const {
  return connected_ && other.connected_ && identity_known_ && other.identity_known_ &&
         device_id_ == other.device_id_ && inode_ == other.inode_;
}

Status RecordUnit::Disconnect(bool during_disconnection) {
  if (!connected_ || console_) return {};
  if (!during_disconnection && halt_.Due()) return Status::Halt();
  // The new file of an output that was not completed goes: the file that
  // it was to replace keeps its old content.
  if (new_file_.pending()) {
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
  if (status.halted()) return status;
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
  if (write_fd_ >= 0 && write_fd_ == new_file_.fd()) {
    closed = -new_file_.Close();  // the new file's descriptor is the new file's own
  } else if (write_fd_ >= 0 && write_fd_ != read_fd_ && !standard_) {
    closed = os_.Close(write_fd_);
  }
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
  if (!new_file_.pending()) return Close(/*during_disconnection=*/false);
  // The unit writes out what is left; the new file is made durable and
  // closed (only closed after a failed write).
  Status status;
  if (output_length_ > 0 && !write_failed_) status = Flush();
  if (status.ok()) {
    if (const int error = new_file_.Finish(); error != 0) {
      status = SystemFailure(error, Statement::kClose);
    }
  } else {
    (void)new_file_.Close();
  }
  write_fd_ = -1;
  if (status.failed()) status.failure().statement = Statement::kClose;
  return status;
}

Status RecordUnit::Place() {
  if (!connected_ || console_) return {};
  if (!new_file_.pending()) return Close(/*during_disconnection=*/false);
  OutputGroup group(os_);
  (void)group.Add(new_file_);
  const OutputGroup::Result placed = group.Place();
  (void)CloseFiles();
  return ReplacementStatus(placed.error, Statement::kClose, number_);
}

void RecordUnit::Discard() {
  (void)CloseFiles();
  new_file_.Discard();
}

Units::Units(Os& os) : os_(os), console_(os, halt_) {}

RecordUnit* Units::Find(int number) {
  for (auto& unit : files_) {
    if (unit && unit->number() == number) return unit.get();
  }
  return nullptr;
}

Status Units::Connect(int number, std::string_view name, OpenStatus status, Locking locking) {
  return ConnectWith(number,
                     [&](RecordUnit& unit) { return unit.Connect(number, name, status, locking); });
}

Status Units::ConnectPath(int number, std::string_view path, OpenStatus status, Locking locking) {
  return ConnectWith(
      number, [&](RecordUnit& unit) { return unit.ConnectPath(number, path, status, locking); });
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

Status Units::Complete(int number) { return CompleteUnits(number, nullptr); }

Status Units::CompleteAll(OutputBatch* batch) { return CompleteUnits(0, batch); }

// Completes unit `number`, or every unit for 0: first every new file is
// written out, flushed to disk and closed; only when all of that succeeded
// are they put in place, as one group. After a failure every new file is
// removed. With a batch, each new file is staged in it while still open,
// and the group joins the batch instead of being put in place.
Status Units::CompleteUnits(int number, OutputBatch* batch) {
  const auto chosen = [number](const std::unique_ptr<RecordUnit>& unit) {
    return unit && (number == 0 || unit->number() == number);
  };
  Status first;
  for (auto& unit : files_) {
    if (batch == nullptr || !chosen(unit) || !unit->writes_new_file() || !first.ok()) continue;
    const int error = batch->Stage(unit->pending_output(), unit->number());
    first = ReplacementStatus(error, Statement::kClose, unit->number());
  }
  for (auto& unit : files_) {
    if (!chosen(unit)) continue;
    Status finished = unit->Finish();
    if (!finished.ok() && first.ok()) first = finished;
  }
  if (batch != nullptr && first.ok()) {
    batch->JoinStaged();
  } else if (batch != nullptr) {
    batch->DropStaged();
  } else if (first.ok()) {
    first = PlaceTogether(chosen);
  }
  for (auto& unit : files_) {
    if (chosen(unit)) unit->Discard();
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

template <typename Chosen>
Status Units::PlaceTogether(Chosen chosen) {
  OutputGroup group(os_);
  std::array<int, kMaxFileUnits> numbers{};
  std::size_t count = 0;
  for (auto& unit : files_) {
    if (!chosen(unit) || !unit->writes_new_file()) continue;
    (void)group.Add(unit->pending_output());
    numbers[count++] = unit->number();
  }
  const OutputGroup::Result placed = group.Place();
  return ReplacementStatus(placed.error, Statement::kClose, numbers[placed.member]);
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
