// Checking a station file for what is probably misread: lines that read
// without failure, but probably not as their writer meant, and what holds
// for the whole file. The reading itself does not change; each finding
// names the line and the column and says how the line is read there.
#ifndef TSF_CONVERSION_LINE_CHECK_H_
#define TSF_CONVERSION_LINE_CHECK_H_

#include <cstdint>
#include <span>

#include "conversion/line_finding.h"
#include "conversion/month_line_check.h"
#include "conversion/read_observer.h"
#include "conversion/year_line_check.h"

namespace tsf {

// Follows the reading of one station file: the reader tells it each line it
// takes and what it reads the line as. Each line is checked once, although
// the first monthly line of a block is read twice. The findings of one line
// are reported together, ordered by column; those about the whole file come
// at its end. The checks of year lines and of monthly lines are in rooms of
// their own (year_line_check, month_line_check); the whole file's are here.
class LineChecker final : public ReadObserver {
 public:
  explicit LineChecker(FindingSink& sink) : findings_(sink) {}

  void YearLine(const StationLine& line, std::int32_t year) override;
  void FirstMonthLine(const StationLine& line, int month) override;
  void MonthLine(const StationLine& line, std::int32_t year, int month,
                 std::span<const float, 3> values) override;
  void EndAfterYearLine() override;
  void ByteOrderMark() override;
  void EndOfFile() override;

  std::int64_t findings() const { return findings_.reported(); }

  // Whether lines in the common form are passed by a quick test that finds
  // them plain, instead of by every check (on by default; tests compare).
  void set_quick(bool quick) { month_lines_.set_quick(quick); }

 private:
  // Every check of a monthly line that is not plain.
  [[gnu::noinline]] void CheckMonthLine(const StationLine& line, int month,
                                        std::span<const float, 3> values);

  LineFindings findings_;
  YearLineCheck year_lines_;
  MonthLineCheck month_lines_;
  std::int64_t blank_year_line_ = 0;  // the last year line, when it was blank
};

}  // namespace tsf

#endif  // TSF_CONVERSION_LINE_CHECK_H_
