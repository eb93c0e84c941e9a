// Checking a station file for what is probably misread: each line handed to
// the checks of its kind, and the checks of the whole file (a blank last
// line, a byte-order mark, no year block).
#include "conversion/line_check.h"

#include <string>
#include <string_view>

namespace tsf {

void LineChecker::YearLine(const StationLine& line, std::int32_t year) {
  if (year_lines_.year_lines() > 0) month_lines_.BlockEnd();
  blank_year_line_ = line.text.find_first_not_of(' ') == std::string_view::npos ? line.number : 0;
  year_lines_.Check(line, year, findings_);
  findings_.Report();
}

void LineChecker::FirstMonthLine(const StationLine& line, int month) {
  blank_year_line_ = 0;
  year_lines_.BlockHasMonths();
  month_lines_.FirstLine(line, month, year_lines_.year_lines() > 1, findings_);
  findings_.Report();
}

void LineChecker::MonthLine(const StationLine& line, std::int32_t /*year*/, int month,
                            std::span<const float, 3> values) {
  if (!month_lines_.Plain(line, month, values)) CheckMonthLine(line, month, values);
}

void LineChecker::CheckMonthLine(const StationLine& line, int month,
                                 std::span<const float, 3> values) {
  month_lines_.Check(line, month, values, findings_);
  findings_.Report();
}

// A blank last line after the blocks reads as a year line of year 0; with
// no block before it, the file has none (see EndOfFile).
void LineChecker::EndAfterYearLine() {
  if (blank_year_line_ == 0 || !year_lines_.has_values()) return;
  const std::int64_t row = year_lines_.CountedRowBeyond(0);
  findings_.Add(blank_year_line_, 1, LineWarning::kBlankLastLine,
                "blank line at the end of the file is read as one more year line (year 0)" +
                    (row != 0 ? CountedRowWords(row, false)
                              : std::string(", which adds no row to the tables")));
  blank_year_line_ = 0;
  findings_.Report();
}

void LineChecker::ByteOrderMark() {
  findings_.Add(1, 1, LineWarning::kByteOrderMark,
                "UTF-8 byte-order mark at the start of the file is skipped");
  findings_.Report();
}

void LineChecker::EndOfFile() {
  if (year_lines_.has_values()) return;
  findings_.Add(0, 0, LineWarning::kNoBlock,
                year_lines_.year_lines() == 0
                    ? "no year block: the file is empty, and the tables get their headers only"
                    : "no year block: no year line is followed by a monthly line, and the "
                      "tables get no values");
  findings_.Report();
}

}  // namespace tsf
