// What the checks of a station file find: the kinds of finding, a finding
// with its line and column, where findings go, one line's findings handed
// on by column, and the line that reports a finding.
#ifndef TSF_CONVERSION_LINE_FINDING_H_
#define TSF_CONVERSION_LINE_FINDING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsf {

// What a finding is about, W1 to W18.
enum class LineWarning : std::uint8_t {
  kTab = 1,          // W1 a tab moves what follows it
  kLongYear,         // W2 the year continues past column 4
  kBlankInValue,     // W3 blanks between a value field's characters
  kNoValue,          // W4 a value field lies beyond the end of the line
  kShortValue,       // W5 a value field cut short, its digits become the fraction; a decimal comma
  kOtherMonth,       // W6 a monthly line named for another month than it is read as
  kColumn4,          // W7 column 4 of a monthly line is not blank
  kTextAfterValues,  // W8 text after the values
  kBlankLastLine,    // W9 a blank last line counts as one more year line
  kUnknownMonth,     // W10 a later block's first month name is none of the twelve
  kBlankValue,       // W11 a value field of blanks, or empty, inside the line
  kNoPoint,          // W12 digits without a point among values with one
  kYearAgain,        // W13 a year that an earlier block had
  kYearBackwards,    // W14 a year below the previous block's
  kShortYear,        // W15 a year below 1000
  kTextAfterYear,    // W16 text after the year
  kNoTemperature,    // W17 values that no monthly temperatures can be
  kNoBlock,          // W18 a file without a year block
  kByteOrderMark,    // a UTF-8 byte-order mark, skipped
};

struct LineFinding {
  std::int64_t line = 0;   // 0 for a finding about the whole file
  std::size_t column = 0;  // from 1, in the line as it is read; 0 with line 0
  LineWarning code = LineWarning::kTab;
  std::string message;  // what was found and how it is read
};

// A line that reports something found at a line and column of the station
// file `file` (its name as it is to be shown): "tsf: FILE:LINE:COLUMN: what:
// message", or "tsf: FILE: what: message" for line 0 (the whole file), with
// LF.
std::string FindingLine(std::string_view file, std::int64_t line, std::size_t column,
                        std::string_view what, std::string_view message);

// The line that reports a finding of the station file `file`: "tsf:
// FILE:LINE:COLUMN: warning: message", or "tsf: FILE: warning: message"
// for the whole file.
std::string WarningLine(std::string_view file, const LineFinding& finding);

// Where findings go, one at a time, in line order.
class FindingSink {
 public:
  virtual void Report(const LineFinding& finding) = 0;

 protected:
  FindingSink() = default;
  FindingSink(const FindingSink&) = default;
  FindingSink& operator=(const FindingSink&) = default;
  ~FindingSink() = default;
};

// The findings of one line, gathered as the checks make them and handed to
// the sink together, ordered by column (findings in the same column keep
// their order).
class LineFindings {
 public:
  explicit LineFindings(FindingSink& sink);

  void Add(std::int64_t line, std::size_t column, LineWarning code, std::string message);
  void Report() {
    if (!findings_.empty()) ReportAll();
  }
  // Every finding handed to the sink so far.
  std::int64_t reported() const { return reported_; }

 private:
  void ReportAll();

  FindingSink& sink_;
  std::vector<LineFinding> findings_;
  std::int64_t reported_ = 0;
};

}  // namespace tsf

#endif  // TSF_CONVERSION_LINE_FINDING_H_
