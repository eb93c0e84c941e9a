// Quality checks over the whole grid of one station, after it is read: values
// that read exactly as written but are probably not real (a year pasted
// twice, a month filled with zeros, a column copied, a stuck value, a value
// far from all others of its calendar month).
#ifndef TSF_CONVERSION_QUALITY_CHECK_H_
#define TSF_CONVERSION_QUALITY_CHECK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/grid.h"

namespace tsf {

// What a finding is about, Q1 to Q6.
enum class QualityCheck : std::uint8_t {
  kDuplicateYear = 1,  // Q1 a year block repeats another one value for value
  kZeroMonth,          // Q2 a month's mean, maximum and minimum all 0.0
  kCopiedColumn,       // Q3 mean, maximum and minimum one value in every month of a year
  kStreak,             // Q4 one kind holds one value month after month
  kGap,                // Q5 a value far above or below every other of its calendar month
  kOutlier,            // Q6 a value many standard deviations from the other years
};

template <typename T>
using MonthTable = std::array<std::array<T, kKindCount>, kMonthCount>;

// Each month of a table holding `month`.
template <typename T>
constexpr MonthTable<T> EveryMonth(std::array<T, kKindCount> month) {
  MonthTable<T> table{};
  table.fill(month);
  return table;
}

// Where the value fields of a monthly line start, as most lines are.
inline constexpr std::array<std::uint8_t, kKindCount> kPlainColumns{5, 11, 17};

// One year of a station as the checks see it: its values and the lines that
// hold them. Where a year has several blocks, the lines are those that
// stored the values the grid holds: the later block's.
struct QualityYear {
  std::int32_t year = 0;
  std::int64_t year_line = 0;  // of the last block that stored a value in the year
  std::array<std::int64_t, kMonthCount> month_lines{};  // 0 where no line stored a value
  // Where each value's field starts in its line, from 1 (at most column 17).
  MonthTable<std::uint8_t> columns = EveryMonth(kPlainColumns);
  // The mean, the maximum and the minimum of each month; kFillValue for none.
  MonthTable<float> values = EveryMonth(std::array{kFillValue, kFillValue, kFillValue});
};

struct SuspectFinding {
  std::int64_t line = 0;
  std::size_t column = 0;  // from 1: the value's field, or 1 for a whole block
  QualityCheck check = QualityCheck::kDuplicateYear;
  std::string message;  // what is suspect and why
};

// Runs the six checks over `years` (each year once, in ascending order) and
// returns what they find, ordered by line and column. A value of -99.9 takes
// no part; a month that Q2 reports and a year that Q3 reports take no part in
// the checks after them; a value that Q5 reports is not reported again by Q6.
std::vector<SuspectFinding> CheckQuality(std::span<const QualityYear> years);

// The line that reports a finding about the station file `file` (its name
// as it is to be shown): "tsf: FILE:LINE:COLUMN: suspect: message", with LF.
std::string SuspectLine(std::string_view file, const SuspectFinding& finding);

}  // namespace tsf

#endif  // TSF_CONVERSION_QUALITY_CHECK_H_
