// One record unit: the console or a file unit, and the line records that
// move between it and the program, buffered in blocks (fill, take, step
// back, write, flush, cut). Connecting a unit and ending its connection are
// with the units of a run, in units.cc.
//
// A record is a line without its line end (LF). On input CR is dropped
// wherever it stands and TAB becomes blanks up to the next multiple of 8; on
// output CR is dropped and every record but a NoAdvance one gets its LF.
#ifndef TSF_RECORDS_RECORD_UNIT_H_
#define TSF_RECORDS_RECORD_UNIT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "records/halt.h"
#include "records/new_file.h"
#include "records/numeric_read.h"
#include "records/numeric_write.h"
#include "records/os.h"
#include "records/record_buffer.h"
#include "records/status.h"

namespace tsf {

inline constexpr std::size_t kBlockSize = 8192;

// How Connect treats the file: "old" must exist and is read only; "unknown"
// is opened for reading and writing, and created when it is missing;
// "replace" is not touched at connection. Output to a regular file of status
// "unknown" or "replace" goes to a new file (NewFile: beside it, or in
// place through an unnamed file elsewhere), which replaces the file whole
// when the unit is completed (Units::Complete, Units::CompleteAll) and is
// removed by every other disconnection. Devices and other special files
// are written directly and never cut, and so is a name for one of the
// process's own descriptors (/dev/stdout, /dev/fd/N, ...), which is
// written through that descriptor.
enum class OpenStatus : unsigned char { kOld, kUnknown, kReplace };

class RecordUnit {
 public:
  RecordUnit(Os& os, HaltWatch& halt) : os_(os), halt_(halt), new_file_(os) {}
  RecordUnit(const RecordUnit&) = delete;
  RecordUnit& operator=(const RecordUnit&) = delete;
  ~RecordUnit();

  // Units are made with `new (std::nothrow)`, which gives null when memory
  // is short (see FreeMemory).
  static void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return std::malloc(size);
  }
  // NOLINTNEXTLINE(misc-new-delete-overloads): it pairs with the nothrow new
  static void operator delete(void* unit) noexcept { std::free(unit); }
  static void* operator new(std::size_t size) = delete;  // only the nothrow form

  // Connecting the unit and ending its connection (defined in units.cc).
  // Makes this unit the console: standard input and standard output.
  Status AttachConsole();
  // With `locking`, a file that is written takes the output lock (see
  // OutputLock) before its new file is made.
  Status Connect(int number, std::string_view name, OpenStatus status,
                 Locking locking = Locking::kNone);
  // Connects the file at `path`, taken whole: any bytes but NUL.
  Status ConnectPath(int number, std::string_view path, OpenStatus status,
                     Locking locking = Locking::kNone);
  // Connects standard input (status "old") or standard output: never cut,
  // never closed, each record written as it ends.
  Status ConnectStandard(int number, int fd, OpenStatus status);
  // Writes what is left of the output, closes the file and frees the unit.
  // Inside DisconnectAll a failure is marked as during disconnection and a
  // failed close is not reported. A new file is removed instead.
  Status Disconnect(bool during_disconnection = false);
  // The two steps of completing the output (see Units::CompleteAll):
  // Finish writes what is left, flushes a new file to disk and closes it;
  // Place renames it over the file that it replaces. Failures are CLOSE
  // failures. Units that write no new file are disconnected by either.
  Status Finish();
  Status Place();
  // Closes the unit's files and removes its new file, if any.
  void Discard();
  // True when the output goes to a new file that is not in place yet.
  bool writes_new_file() const { return new_file_.pending(); }
  const std::string& new_file() const { return new_file_.path(); }
  // The new file, for putting it in place with others (Units::CompleteAll).
  NewFile& pending_output() { return new_file_; }

  // The records (defined in record_unit.cc).

  // Takes the next record. At the end of the input `*end` is set instead;
  // every read after the end reports the end again. The record stays valid
  // until the next operation on this unit: it may lie in the unit's block.
  Status ReadRecord(std::string_view* record, bool* end) {
    if (ReadWholeRecord(record)) {
      *end = false;
      return {};
    }
    return ReadRecordCopied(record, end);
  }
  // The common read: when the next record lies whole in the block and holds
  // no CR, tab or comma, delivers it where it lies, as ReadRecord does.
  // False, with nothing taken, otherwise.
  bool ReadWholeRecord(std::string_view* record) {
    if (deliver_again_ || block_position_ >= block_length_) return false;
    const char* block = block_.get();
    const char* bytes = block + block_position_;
    const void* lf = std::memchr(bytes, '\n', block_length_ - block_position_);
    if (lf == nullptr) return false;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - block);
    if (at >= next_cr_ || at >= next_tab_ || at >= next_comma_) return false;
    record_start_ = block_offset_ + static_cast<off_t>(block_position_);
    first_tab_ = 0;
    Deliver(bytes, at - block_position_, record);
    block_position_ = at + 1;
    return true;
  }
  // The record last delivered by ReadRecord, as it was delivered; valid
  // until the next read (a step back keeps it). Empty after a read that
  // delivered nothing.
  std::string_view last_record() const { return {record_data_, record_length_}; }
  // The 1-based column at which the first tab of that record stood before it
  // became blanks; 0 when the record held no tab.
  std::size_t last_record_tab() const { return first_tab_; }
  // Moves back to the start of the record just read, so that the next read
  // delivers it again.
  Status StepBack();
  // Asks, before the first read, that a UTF-8 byte-order mark at the very
  // start of the input be skipped: the records, their columns and tabs are
  // then those of the input without it. A partial mark is no mark: its
  // bytes stay in the first record. Defined in byte_order_mark.cc.
  void SkipByteOrderMark();
  // True when the input began with the mark and it was skipped.
  bool skipped_byte_order_mark() const { return mark_ == Mark::kSkipped; }
  // Takes the next record without keeping it (the wait for the closing
  // prompt's line): it ends at the line end, at the end of the input, or
  // once kMaxRecordLength characters have been taken without a line end.
  Status SkipRecord();
  // Puts out one record, followed by a line end when `advance` is set. Its
  // CRs are dropped unless `keep_cr` is set.
  Status WriteRecord(std::string_view record, bool advance, bool keep_cr = false);
  // Room for a record of `size` bytes and its line end in the output block,
  // for building a record in place: null when the unit has no room for it
  // there (then the record goes through WriteRecord). The record must hold
  // no CR; PutRecordInRoom puts it out.
  char* RecordRoom(std::size_t size) {
    if (!output_ || write_failed_ || size >= kBlockSize - output_length_) return nullptr;
    return output_.get() + output_length_;
  }
  // Puts out the record of `size` bytes built in the room that RecordRoom
  // gave, as WriteRecord would.
  Status PutRecordInRoom(std::size_t size, bool advance) {
    if (advance) output_.get()[output_length_ + size++] = '\n';
    output_length_ += size;
    // A device unit, the console among them, gets each record as it ends:
    // commonly with one write that takes it whole.
    if (!device_ || output_length_ == 0) return {};
    if (cut_pending_) return Flush();
    const long wrote = os_.Write(write_fd_, output_.get(), output_length_);
    if (wrote != static_cast<long>(output_length_)) return FlushAfter(wrote);
    reached_ += static_cast<off_t>(wrote);
    output_length_ = 0;
    return {};
  }

  // The 1-based line number in the file of the record last delivered by
  // ReadRecord: 0 before any record; a record delivered again after a step
  // back keeps its number. After a read that failed (a record too long for
  // memory, a system failure), the number of the line that it was reading.
  std::int64_t line_number() const { return line_number_; }

  bool connected() const { return connected_; }
  bool is_console() const { return console_; }
  bool is_device() const { return device_; }
  // True when the unit's file is a regular file (also on a standard stream).
  bool is_regular_file() const { return regular_; }
  int number() const { return number_; }
  // True when both units hold the same file (device and inode); for a
  // unit of status "replace", the file that it replaces, if one exists.
  bool SameFile(const RecordUnit& other) const;
  // While false, console waits ignore halt requests.
  void set_take_halts(bool take) { take_halts_ = take; }
  // While true, records written to the unit are dropped (a console whose
  // echo nobody asked for).
  void set_silent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }

  HaltWatch& halt() { return halt_; }
  RecordBuffer& line() { return line_; }  // space to build written records in
  // Remembered conversions of the Dec fields read and written on this unit.
  DecReadCache& dec_reads() { return dec_reads_; }
  DecWriteCache& dec_writes() { return dec_writes_; }

 private:
  // Connecting and ending the connection (units.cc).
  Status ConnectReplacing(const std::string& path, Locking locking);
  Status OpenPath(const std::string& path, int flags, int* fd);
  Status Start(int fd, const struct stat& info);
  Status StartNewFile(const std::string& path, const struct stat* existing, Locking locking);
  Status Close(bool during_disconnection);
  int CloseFiles();
  // The records (record_unit.cc).
  Status Allocate();
  Status Fill(Statement statement, bool* at_end);
  Status Flush();
  Status FlushAfter(long wrote);
  Status WriteUnbuffered(std::string_view record, bool advance);
  Status WriteOut(const char* bytes, std::size_t size);
  Status Cut();
  int TruncateTo(off_t length);
  // The read of a record that does not lie whole in the block without CR or
  // tab: the record is copied, or looked at more closely.
  Status ReadRecordCopied(std::string_view* record, bool* end);
  Status TakeRecord(std::string_view* record, bool* end);
  bool TakeLaidOutRecord(std::string_view* record);
  void Deliver(const char* data, std::size_t length, std::string_view* record) {
    record_data_ = data;
    record_length_ = length;
    have_record_ = true;
    line_number_ = ++records_passed_;
    *record = {data, length};
  }
  Status TakeByteOrderMark(std::size_t* kept);
  Status RecordTooLong() const;
  void DropPartialRecord();
  // True when a halt request is noted and this unit takes it.
  bool HaltToTake() const { return take_halts_ && internal::halt_requested != 0; }
  // The failure of a system call. An interrupted call comes back only when
  // a halt request ended its retries (see Retried): that is the halt.
  Status SystemFailure(int error, Statement statement) const {
    if (error == EINTR) return Status::Halt();
    return Failure::System(error, statement, number_);
  }

  Os& os_;
  HaltWatch& halt_;
  int number_ = 0;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool connected_ = false;
  bool console_ = false;
  bool device_ = false;
  bool standard_ = false;  // a standard stream: never closed
  bool regular_ = false;
  bool writable_ = false;
  bool identity_known_ = false;  // device_id_ and inode_ name a file
  bool take_halts_ = true;
  bool silent_ = false;
  dev_t device_id_ = 0;
  ino_t inode_ = 0;

  // Input: the block last read, where it lies in the file, and the record.
  BlockMemory block_;
  std::size_t block_length_ = 0;
  std::size_t block_position_ = 0;
  off_t block_offset_ = 0;
  off_t record_start_ = 0;
  // A record was delivered and not stepped back over. A read at the end
  // clears it, so that a step back there gives nothing back.
  bool have_record_ = false;
  bool deliver_again_ = false;  // a device's record stepped back over
  // Where the next CR, tab and comma lie in the block: the first ones at or
  // after the start of the record being taken when they were looked for,
  // block_length_ when there is none; 0 until looked for in this block.
  std::size_t next_cr_ = 0;
  std::size_t next_tab_ = 0;
  std::size_t next_comma_ = 0;
  // The record delivered: in the block, or in record_.
  const char* record_data_ = nullptr;
  std::size_t record_length_ = 0;
  std::size_t first_tab_ = 0;
  std::int64_t records_passed_ = 0;  // records before the read position
  // A byte-order mark at the input's start: kept as a record's bytes, to be
  // looked for at the first read, or skipped.
  enum class Mark : unsigned char { kKept, kPending, kSkipped };
  Mark mark_ = Mark::kKept;
  std::int64_t line_number_ = 0;
  RecordBuffer record_;

  // Output: bytes not yet written, and what has reached the file.
  BlockMemory output_;
  std::size_t output_length_ = 0;
  off_t reached_ = 0;        // bytes written to the file so far
  off_t last_line_end_ = 0;  // offset just after the last LF written
  bool cut_pending_ = false;
  bool write_failed_ = false;  // output is dropped after a failed write
  NewFile new_file_;           // the new file that replaces the file, if any
  RecordBuffer line_;
  DecReadCache dec_reads_;
  DecWriteCache dec_writes_;
};

}  // namespace tsf

#endif  // TSF_RECORDS_RECORD_UNIT_H_
