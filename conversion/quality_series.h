// The quality checks over each kind's values across a station's years:
// streaks of one value (Q4), gaps (Q5) and outliers (Q6); and what they
// share with the checks over whole months and years.
#ifndef TSF_CONVERSION_QUALITY_SERIES_H_
#define TSF_CONVERSION_QUALITY_SERIES_H_

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/grid.h"
#include "conversion/quality_check.h"

namespace tsf::quality {

// -99.9 stands for no value.
inline bool HasValue(float value) { return value != kFillValue; }

// The same value, as written: 0.0 and -0.0 are one value, and two NaNs of
// the same bits are too. Equal keys are the same value.
inline std::uint32_t ValueKey(float value) {
  return value == 0.0F ? 0U : std::bit_cast<std::uint32_t>(value);
}
inline bool SameValue(float a, float b) { return ValueKey(a) == ValueKey(b); }

// "mean", "maximum", "minimum", for kinds 0 to 2.
std::string_view KindWord(int kind);

// "Mar 1996", for months 0 to 11.
std::string MonthOfYear(int month, std::int32_t year);

// The station's years and the months of each that earlier checks have
// reported (bit m for month m, from 0): the values of those take no part.
struct QualityScope {
  std::span<const QualityYear> years;
  std::span<const std::uint16_t> reported;
  bool Takes(std::size_t year, int month) const { return ((reported[year] >> month) & 1U) == 0; }
};

// Q4: one kind holding one value in consecutive months with data.
void CheckStreaks(const QualityScope& scope, std::vector<SuspectFinding>* findings);

// Q5 and Q6: a value far from the other years of its calendar month and kind.
void CheckGapsAndOutliers(const QualityScope& scope, std::vector<SuspectFinding>* findings);

}  // namespace tsf::quality

#endif  // TSF_CONVERSION_QUALITY_SERIES_H_
