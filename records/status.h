// Outcomes of record-layer operations.
//
// Every operation of the record layer returns a Status. A Status is ok, a
// halt (the user asked the run to stop), or a failure that stops the run. A
// failure carries everything that the failure report shows: its kind, its
// message (a fixed text or an errno), the statement and the unit.
#ifndef TSF_RECORDS_STATUS_H_
#define TSF_RECORDS_STATUS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tsf {

// The console's unit number; the report shows it as "*".
inline constexpr int kConsoleUnit = -1;

// The kind of statement that failed, as the report names it.
enum class Statement : std::uint8_t { kOpen, kRead, kWrite, kBackspace, kClose };

const char* StatementName(Statement statement);

// Fixed message texts of layer failures.
inline constexpr const char* kBadFileName = "Bad file specification";
inline constexpr const char* kReadPastEnd = "Attempt to read past end of file";
inline constexpr const char* kBufferAllocationFailed = "Buffer allocation failed";
inline constexpr const char* kIllegalCharacter = "Illegal character in numeric input";
inline constexpr const char* kUnableToTruncate =
    "Unable to truncate file after rewind, backspace, or endfile";

// The message text of a layer failure, held in place so that making a
// failure never needs memory (it may report that there is none). A text
// longer than kCapacity is cut.
class FailureText {
 public:
  static constexpr std::size_t kCapacity = 200;

  FailureText() = default;
  FailureText(std::string_view text) { Append(text); }                    // NOLINT: texts convert
  FailureText(const char* text) : FailureText(std::string_view(text)) {}  // NOLINT
  FailureText(const std::string& text) : FailureText(std::string_view(text)) {}  // NOLINT

  FailureText& Append(std::string_view more);
  FailureText& AppendNumber(long long value);
  FailureText& operator+=(std::string_view more) { return Append(more); }
  FailureText& operator+=(char c) { return Append(std::string_view(&c, 1)); }

  std::string_view view() const { return {chars_.data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: used as a text
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const FailureText& text, std::string_view other) {
    return text.view() == other;
  }

 private:
  std::array<char, kCapacity> chars_{};
  std::size_t size_ = 0;
};

struct Failure {
  enum class Kind : std::uint8_t { kLayer, kSystem };
  Kind kind = Kind::kLayer;
  FailureText text;  // layer failure: the message text
  int error = 0;     // system failure: the errno
  Statement statement = Statement::kOpen;
  int unit = kConsoleUnit;
  bool during_disconnection = false;
  // The line of the unit's file that the failure belongs to; 0 when none is
  // known. The report does not show it.
  std::int64_t line = 0;

  static Failure Layer(const FailureText& text, Statement statement, int unit) {
    return {Kind::kLayer, text, 0, statement, unit, false, 0};
  }
  static Failure System(int error, Statement statement, int unit) {
    return {Kind::kSystem, {}, error, statement, unit, false, 0};
  }

  // The message line's text: the fixed text, or the system's text.
  std::string Message() const;

  // The report's lines, each beginning with "? " and ending with a line end;
  // the statement line is left out for a failure during disconnection.
  std::string Report() const;
  // The header and message lines alone.
  std::string HeaderAndMessage() const;
  // The same lines written into `out` without any memory of their own (the
  // report of a run that has none left): the number of bytes, cut to fit.
  std::size_t FormatReport(std::span<char> out, bool with_statement = true) const;
};

// Room for every report that FormatReport writes.
inline constexpr std::size_t kReportSpace = 512;

class [[nodiscard]] Status {
 public:
  Status() = default;                                        // ok
  Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  static Status Halt() {
    Status status;
    status.halt_ = true;
    return status;
  }

  bool ok() const { return !halt_ && !failure_; }
  bool halted() const { return halt_; }
  bool failed() const { return failure_.has_value(); }
  const Failure& failure() const { return *failure_; }
  Failure& failure() { return *failure_; }

 private:
  bool halt_ = false;
  std::optional<Failure> failure_;
};

// The outcome of a read statement, for the outcomes that its caller routes.
enum class IoStatus : std::uint8_t { kOk, kEnd, kError };

}  // namespace tsf

// Returns from the calling function when `expr` is not ok.
#define TSF_RETURN_IF_ERROR(expr)              \
  do {                                         \
    ::tsf::Status tsf_status_ = (expr);        \
    if (!tsf_status_.ok()) return tsf_status_; \
  } while (false)

#endif  // TSF_RECORDS_STATUS_H_
