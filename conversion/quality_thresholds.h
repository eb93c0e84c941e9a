// The thresholds of the quality checks over a station's values, in one
// place to read and tune. Each is explained where the README describes
// the checks.
#ifndef TSF_CONVERSION_QUALITY_THRESHOLDS_H_
#define TSF_CONVERSION_QUALITY_THRESHOLDS_H_

#include <iterator>

namespace tsf::quality {

// Q1: two years are one block pasted twice when every month that both have
// holds the same three values, in at least this many months.
inline constexpr int kDuplicateMonths = 6;

// Q3: a year is one column copied into the others when the values of each
// of its months with two or more values agree, in at least this many months.
inline constexpr int kCopiedMonths = 1;

// Q4: a kind that holds one value in this many months with data in a row.
// Months without data in between neither end a streak nor count in it;
// this many months without data in a row end it.
inline constexpr int kStreakMonths = 6;
inline constexpr int kStreakBreakMonths = 12;
// ... and that is that long although the station's other months repeat
// their predecessor's value as often as they do: with r the share of the
// station's other pairs of neighbouring months of that kind whose values
// are equal and P the number of such pairs, a streak of n months is
// reported when P * r^(n-1), the streaks of that length that chance would
// give the station, stays below this.
inline constexpr double kStreakChance = 1e-4;

// Q5: a value at least this many degrees above or below every other value
// of its calendar month and kind, where at least kGapOtherYears other
// years have a value there.
inline constexpr double kGapDegrees = 10.0;
inline constexpr int kGapOtherYears = 10;

// Q6: a value at least kOutlierDeviations sample standard deviations from
// the mean of the other years of its calendar month and kind, where at
// least kOutlierOtherYears other years have a value there. With fewer than
// kOutlierFullYears other years, the mean and the deviation are less sure:
// the distance needed is widened to kOutlierWidened[n - kOutlierOtherYears]
// deviations for n other years, the distance that normal noise passes no
// more often than 6 deviations with kOutlierFullYears other years (about
// once in 6 million values; bench/outlier_thresholds.py computes the table
// from Student's t distribution and checks it).
inline constexpr double kOutlierDeviations = 6.0;
inline constexpr int kOutlierOtherYears = 10;
inline constexpr int kOutlierFullYears = 60;
inline constexpr double kOutlierWidened[] = {
    15.15, 13.39, 12.14, 11.20, 10.48, 9.91, 9.44, 9.06, 8.74, 8.47, 8.24, 8.03, 7.86,
    7.70,  7.56,  7.44,  7.32,  7.22,  7.13, 7.05, 6.97, 6.90, 6.84, 6.78, 6.72, 6.67,
    6.62,  6.57,  6.53,  6.49,  6.45,  6.42, 6.39, 6.35, 6.32, 6.30, 6.27, 6.24, 6.22,
    6.20,  6.17,  6.15,  6.13,  6.11,  6.10, 6.08, 6.06, 6.05, 6.03, 6.01,
};
static_assert(std::size(kOutlierWidened) == kOutlierFullYears - kOutlierOtherYears);

// Distances compare as the values are written: 4-byte reals hold 12.2 as
// 12.1999998, so a difference within this many degrees of a threshold
// counts as reaching it.
inline constexpr double kTolerance = 1e-4;

}  // namespace tsf::quality

#endif  // TSF_CONVERSION_QUALITY_THRESHOLDS_H_
