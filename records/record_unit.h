// Record units: the console and the file units, and the line records that
// move between them and the program.
//
// A record is a line without its line end (LF). On input CR is dropped
// wherever it stands and TAB becomes blanks up to the next multiple of 8; on
// output CR is dropped and every record but a NoAdvance one gets its LF.
#ifndef TSF_RECORDS_RECORD_UNIT_H_
#define TSF_RECORDS_RECORD_UNIT_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "records/halt.h"
#include "records/numeric_read.h"
#include "records/numeric_write.h"
#include "records/os.h"
#include "records/status.h"

namespace tsf {

inline constexpr std::size_t kBlockSize = 8192;

// The record layer's memory comes from malloc and goes back with free: a
// failure to get it is a null pointer, never an exception (the library's
// nothrow new may still end the process when memory is short).
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};
using BlockMemory = std::unique_ptr<char, FreeMemory>;
// The longest record that a read delivers: a longer one fails with
// kBufferAllocationFailed as soon as it passes this length.
inline constexpr std::size_t kMaxRecordLength = std::size_t{64} * 1024 * 1024;

// The space for one record: it starts at 1024 characters and grows in steps
// of 8192; past 1 MiB it at least doubles at each step, so that a long record
// is not copied over and over where memory cannot grow in place. It is kept
// from one record to the next.
class RecordBuffer {
 public:
  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  ~RecordBuffer();

  // Makes room for `size` characters; false when no memory is left.
  bool Reserve(std::size_t size) { return size <= capacity_ || Grow(size); }
  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  bool Grow(std::size_t size);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// How Connect treats the file: "old" must exist and is read only; "unknown"
// is opened for reading and writing, and created when it is missing;
// "replace" is not touched at connection. Output to a regular file of status
// "unknown" or "replace" goes to a new file beside it (beside a link's
// target), which replaces the file whole when the unit is completed
// (Units::Complete, Units::CompleteAll) and is removed by every other
// disconnection. Where the new file may not be made because the folder may
// not be written, or the file has more than one hard link, the output goes
// to the file itself, which the first write cuts. Devices and other special
// files are written directly and never cut.
enum class OpenStatus : unsigned char { kOld, kUnknown, kReplace };

// Turns a 40-character name into a path: leading and trailing blanks go; an
// all-blank name, or one holding a NUL, is a bad file name (kBadFileName).
bool NameToPath(std::string_view name, std::string* path);
// The same, as the part of `name` that is the path.
bool NameToPath(std::string_view name, std::string_view* path);

// Follows links from `path` to the file that they name (which may not
// exist): 0, or the errno of the failure.
int ResolveLinks(Os& os, const std::string& path, std::string* resolved);

// The hidden name of a new file beside `target`: ".NAME.tsf-" and six
// letters or digits drawn from `seed`, NAME cut where the whole name would
// pass 255 bytes.
std::string NewFileName(std::string_view target, std::uint64_t seed);

// Creates a new, empty file beside `target` under a fresh hidden name, with
// permissions rw-rw-r-- less the umask: 0, or the errno of the failure.
int MakeNewFile(Os& os, const std::string& target, std::string* new_path, int* fd);

class RecordUnit {
 public:
  RecordUnit(Os& os, HaltWatch& halt) : os_(os), halt_(halt) {}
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

  // Makes this unit the console: standard input and standard output.
  Status AttachConsole();
  Status Connect(int number, std::string_view name, OpenStatus status);
  // Connects the file at `path`, taken whole: any bytes but NUL.
  Status ConnectPath(int number, std::string_view path, OpenStatus status);
  // Connects standard input (status "old") or standard output: never cut,
  // never closed, each record written as it ends.
  Status ConnectStandard(int number, int fd, OpenStatus status);

  // Takes the next record. At the end of the input `*end` is set instead;
  // every read after the end reports the end again. The record stays valid
  // until the next operation on this unit.
  Status ReadRecord(std::string_view* record, bool* end);
  // The record last delivered by ReadRecord, as it was delivered.
  std::string_view last_record() const { return {record_.data(), record_length_}; }
  // The 1-based column at which the first tab of that record stood before it
  // became blanks; 0 when the record held no tab.
  std::size_t last_record_tab() const { return first_tab_; }
  // Moves back to the start of the record just read, so that the next read
  // delivers it again.
  Status StepBack();
  // Takes the next record without keeping it, however long it is (the wait
  // for the closing prompt's line); the end of the input ends it too.
  Status SkipRecord();
  // Puts out one record, followed by a line end when `advance` is set. Its
  // CRs are dropped unless `keep_cr` is set.
  Status WriteRecord(std::string_view record, bool advance, bool keep_cr = false);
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
  bool writes_new_file() const { return !new_path_.empty(); }
  const std::string& new_file() const { return new_path_; }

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
  Status Allocate();
  Status ConnectReplacing(const std::string& path);
  Status OpenPath(const std::string& path, int flags, int* fd);
  Status Start(int fd, const struct stat& info);
  Status StartNewFile(const std::string& path, const struct stat* target);
  Status WriteInPlace(const std::string& path);
  Status Close(bool during_disconnection);
  int CloseFiles();
  Status Fill(Statement statement, bool* at_end);
  Status Flush();
  Status WriteUnbuffered(std::string_view record, bool advance);
  Status WriteOut(const char* bytes, std::size_t size);
  Status Cut();
  int TruncateTo(off_t length);
  Status TakeRecord(std::string_view* record, bool* end);
  Status RecordTooLong() const;
  void DropPartialRecord();
  Failure SystemFailure(int error, Statement statement) const {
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
  std::size_t record_length_ = 0;
  std::size_t first_tab_ = 0;
  std::int64_t records_passed_ = 0;  // records before the read position
  std::int64_t line_number_ = 0;
  RecordBuffer record_;

  // Output: bytes not yet written, and what has reached the file.
  BlockMemory output_;
  std::size_t output_length_ = 0;
  off_t reached_ = 0;        // bytes written to the file so far
  off_t last_line_end_ = 0;  // offset just after the last LF written
  bool cut_pending_ = false;
  bool write_failed_ = false;  // output is dropped after a failed write
  std::string new_path_;       // the new file being written, if any
  std::string target_path_;    // the file that it replaces
  RecordBuffer line_;
  DecReadCache dec_reads_;
  DecWriteCache dec_writes_;
};

// The console and the file units of a run.
class Units {
 public:
  explicit Units(Os& os = Os::Default());

  Os& os() { return os_; }
  HaltWatch& halt() { return halt_; }
  RecordUnit& console() { return console_; }
  // The file unit with this number; null when none is connected under it.
  RecordUnit* Find(int number);

  Status Connect(int number, std::string_view name, OpenStatus status);
  // Connects the file at `path`, taken whole: any bytes but NUL.
  Status ConnectPath(int number, std::string_view path, OpenStatus status);
  // Standard input for status "old", standard output otherwise.
  Status ConnectStandard(int number, OpenStatus status);
  // Disconnects the unit; a new file that it wrote is removed.
  Status Disconnect(int number);
  // The run's own end of its file units after its writing is complete; no
  // halt request is taken. CompleteAll puts all the new files in place
  // together: each is written out, flushed to disk and closed, and only when
  // all of them are is each renamed over the file that it replaces. Any
  // failure (a CLOSE failure) removes every new file not yet in place, so
  // that those files keep their old content. Complete does the same for
  // one unit. Both disconnect the units.
  Status Complete(int number);
  Status CompleteAll();
  // Disconnects every connected file unit in the order of connection. The
  // first failure to write is returned; failed closes are not reported.
  Status DisconnectAll();

 private:
  template <typename ConnectUnit>
  Status ConnectWith(int number, ConnectUnit connect);
  Status CompleteUnits(int number);

  static constexpr std::size_t kMaxFileUnits = 4;
  Os& os_;
  HaltWatch halt_;
  RecordUnit console_;
  std::array<std::unique_ptr<RecordUnit>, kMaxFileUnits> files_;  // in connection order
};

}  // namespace tsf

#endif  // TSF_RECORDS_RECORD_UNIT_H_
