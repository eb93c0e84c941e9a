// Checking station-file lines for what is probably misread: a line that
// reads without failure, but probably not as its writer meant. The reading
// itself does not change; each finding names the line and the column and
// says how the line is read there.
#ifndef TSF_CONVERSION_LINE_CHECK_H_
#define TSF_CONVERSION_LINE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/read_observer.h"
#include "records/layout.h"

namespace tsf {

// What a finding is about, W1 to W10.
enum class LineWarning : std::uint8_t {
  kTab = 1,          // W1 a tab moves what follows it
  kLongYear,         // W2 the year continues past column 4
  kBlankInValue,     // W3 blanks between a value field's characters
  kNoValue,          // W4 a value field lies beyond the end of the line
  kShortValue,       // W5 a value field cut short, its digits become the fraction
  kOtherMonth,       // W6 a monthly line named for another month than it is read as
  kColumn4,          // W7 column 4 of a monthly line is not blank
  kTextAfterValues,  // W8 text after the values
  kBlankLastLine,    // W9 a blank last line counts as one more year line
  kUnknownMonth,     // W10 a later block's first month name is none of the twelve
};

struct LineFinding {
  std::int64_t line = 0;
  std::size_t column = 0;  // from 1, in the line as it is read
  LineWarning code = LineWarning::kTab;
  std::string message;  // what was found and how it is read
};

// The three value fields of a monthly line, as the read cuts them.
void CutMonthValues(std::string_view text, std::span<FieldCut, 3> fields);

// A line that reports something found at a line and column of the station
// file `file` (its name as it is to be shown): "tsf: FILE:LINE:COLUMN: what:
// message", with LF.
std::string FindingLine(std::string_view file, std::int64_t line, std::size_t column,
                        std::string_view what, std::string_view message);

// The line that reports a finding of the station file `file` (its name as
// it is to be shown): "tsf: FILE:LINE:COLUMN: warning: message", with LF.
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

// Follows the reading of one station file: the reader tells it each line it
// takes and what it reads the line as. Each line is checked once, although
// the first monthly line of a block is read twice. The findings of one line
// are reported together, ordered by column. The year and the values read
// are not needed: the checks read the line's fields again as they look.
class LineChecker final : public ReadObserver {
 public:
  explicit LineChecker(FindingSink& sink);

  void YearLine(const StationLine& line, std::int32_t year) override;
  void FirstMonthLine(const StationLine& line, int month) override;
  void MonthLine(const StationLine& line, std::int32_t year, int month,
                 std::span<const float, 3> values) override;
  void EndAfterYearLine() override;

  std::int64_t findings() const { return findings_; }

  // Whether lines in the common form are passed by a quick test that finds
  // them plain, instead of by every check (on by default; tests compare).
  void set_quick(bool quick) { quick_ = quick; }

 private:
  void CheckMonthLine(const StationLine& line, int month, bool first_of_block);
  void Add(std::int64_t line, std::size_t column, LineWarning code, std::string message);
  void ReportLine();

  FindingSink& sink_;
  std::vector<LineFinding> line_findings_;  // of the line being checked
  std::int64_t year_lines_ = 0;
  std::int64_t checked_month_line_ = 0;  // the monthly line checked last
  std::int64_t blank_year_line_ = 0;     // the last year line, when it was blank
  int month_shift_ = 0;  // named month less the month read as, of the block's last named line
  std::int64_t findings_ = 0;
  bool quick_ = true;
};

}  // namespace tsf

#endif  // TSF_CONVERSION_LINE_CHECK_H_
