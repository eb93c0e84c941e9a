// The checks of year lines and of the order of the blocks.
#include "conversion/year_line_check.h"

#include <algorithm>
#include <string_view>

#include "conversion/check_words.h"
#include "conversion/grid.h"
#include "conversion/line_tabs.h"
#include "conversion/station_format.h"
#include "records/layout.h"

namespace tsf {

namespace {

constexpr std::size_t kYearWidth = 4;
// Years below this are written with fewer than four digits.
constexpr std::int32_t kFourDigitYears = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The tab and the text after column 4: true when a finding says how the
// year is read.
bool CheckText(const StationLine& line, std::int32_t year, LineFindings& out) {
  const std::string_view text = line.text;
  FieldCut field;
  CutFields(text, kYearLineLayout, {&field, 1});
  if (TabMovesReadText(line, field.end)) {
    out.Add(line.number, line.first_tab, LineWarning::kTab,
            TabMessage(line.first_tab) + ": the year is read as " + std::to_string(year));
    return true;
  }
  if (!field.ended_by_comma() && text.size() > kYearWidth && IsDigit(text[kYearWidth])) {
    out.Add(line.number, kYearWidth + 1, LineWarning::kLongYear,
            "year continues past column 4: read as " + std::to_string(year) + " from columns 1-4");
    return true;
  }
  const std::size_t rest = text.find_first_not_of(' ', field.end);
  if (rest != std::string_view::npos) {
    out.Add(line.number, rest + 1, LineWarning::kTextAfterYear,
            "text after the year is not read: " + Quoted(Trimmed(text.substr(rest))) +
                " (the year is read as " + std::to_string(year) + ")");
  }
  return false;
}

}  // namespace

std::string CountedRowWords(std::int64_t row, bool later_blocks_may_come) {
  if (row == 0) return {};
  return "; the tables get a row " + std::to_string(row) + " without values" +
         (later_blocks_may_come ? " unless a later block gives them" : "");
}

std::int64_t YearLineCheck::CountedRowBeyond(std::int32_t year) const {
  const std::int64_t row = std::int64_t{first_year_} + year_lines_ - 1;
  return row > year && row > highest_ ? row : 0;
}

void YearLineCheck::Check(const StationLine& line, std::int32_t year, LineFindings& out) {
  if (++year_lines_ == 1) first_year_ = year;
  year_ = year;
  // Only a tab or what follows column 4 can make the year itself misread.
  bool explained = false;  // the findings so far say how the year is read
  if (line.first_tab != 0 || line.text.size() > kYearWidth) explained = CheckText(line, year, out);
  if (!explained && year >= kFirstYear && year < kFourDigitYears) {
    const std::string_view field = line.text.substr(0, kYearWidth);
    const std::size_t digit = field.find_first_not_of(' ');
    // A later block below every year so far moves the tables' first row.
    const bool first_row = year_lines_ > 1 && year < std::min(first_year_, lowest_);
    out.Add(line.number, digit == std::string_view::npos ? 1 : digit + 1, LineWarning::kShortYear,
            "year read as " + std::to_string(year) +
                ", below 1000: probably a year of two digits or cut short (write all four "
                "digits)" +
                (first_row ? "; the tables then begin with row " + std::to_string(year) : ""));
  }
  if (YearInGrid(year)) CheckOrder(line, year, out);
}

void YearLineCheck::CheckOrder(const StationLine& line, std::int32_t year, LineFindings& out) {
  if (!block_lines_) block_lines_ = std::make_unique<std::int64_t[]>(kLastYear + 1);
  std::int64_t& earlier = block_lines_[static_cast<std::size_t>(year)];
  if (earlier != 0) {
    out.Add(line.number, 1, LineWarning::kYearAgain,
            "year " + std::to_string(year) + " was given before, at line " +
                std::to_string(earlier) + ": the months that follow replace its values" +
                CountedRowWords(CountedRowBeyond(year), true));
  } else if (previous_year_ != kNone && year < previous_year_) {
    out.Add(line.number, 1, LineWarning::kYearBackwards,
            "year " + std::to_string(year) + " comes after " + std::to_string(previous_year_) +
                ": blocks out of order" + CountedRowWords(CountedRowBeyond(year), true));
  }
  earlier = line.number;
  previous_year_ = year;
}

}  // namespace tsf
