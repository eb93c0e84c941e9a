// The quality checks over each kind's values across the years: streaks,
// gaps and outliers.
#include "conversion/quality_series.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "conversion/quality_thresholds.h"
#include "conversion/value_text.h"

namespace tsf::quality {

namespace {

// A value that takes part: of year `year` (an index into the scope's years)
// and month `month` (from 0).
struct Point {
  std::size_t year = 0;
  int month = 0;
  float value = 0;
  std::int64_t time = 0;  // months since the start of year 0
};

// Calls `visit` with each value of `kind` that takes part, in calendar order.
template <typename Visit>
void EachValue(const QualityScope& scope, int kind, Visit visit) {
  for (std::size_t y = 0; y < scope.years.size(); ++y) {
    const QualityYear& year = scope.years[y];
    for (int m = 0; m < kMonthCount; ++m) {
      const float value = year.values[m][kind];
      if (!HasValue(value) || !scope.Takes(y, m)) continue;
      visit(Point{y, m, value, std::int64_t{year.year} * kMonthCount + m});
    }
  }
}

// Two values with data next to each other in a kind's calendar order: fewer
// than kStreakBreakMonths months without data lie between them.
bool Neighbours(const Point& a, const Point& b) { return b.time - a.time - 1 < kStreakBreakMonths; }

std::string OneDecimal(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string TwoDecimals(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Where a value stands, for a finding about it: its line and its field.
SuspectFinding At(const QualityScope& scope, std::size_t year, int month, int kind,
                  QualityCheck check) {
  const QualityYear& held = scope.years[year];
  return {held.month_lines[month], held.columns[month][kind], check, {}};
}

struct Streak {
  Point first;
  Point last;
  int length = 0;  // months with data
};

void ReportStreak(const QualityScope& scope, int kind, const Streak& streak,
                  std::vector<SuspectFinding>* findings) {
  const QualityYear& first = scope.years[streak.first.year];
  const QualityYear& last = scope.years[streak.last.year];
  SuspectFinding finding =
      At(scope, streak.first.year, streak.first.month, kind, QualityCheck::kStreak);
  finding.message = "the " + std::string(KindWord(kind)) + " is " + ValueText(streak.first.value) +
                    " in " + std::to_string(streak.length) + " months with data in a row, from " +
                    MonthOfYear(streak.first.month, first.year) + " to " +
                    MonthOfYear(streak.last.month, last.year) + " (line " +
                    std::to_string(last.month_lines[streak.last.month]) + ")";
  findings->push_back(std::move(finding));
}

void CheckKindStreaks(const QualityScope& scope, int kind, std::vector<SuspectFinding>* findings) {
  // How often the kind's values repeat their neighbour's: pairs of
  // neighbouring values, and those of them that are the same.
  std::int64_t pairs = 0;
  std::int64_t repeats = 0;
  bool started = false;
  Point previous;
  EachValue(scope, kind, [&](const Point& point) {
    if (started && Neighbours(previous, point)) {
      ++pairs;
      if (SameValue(previous.value, point.value)) ++repeats;
    }
    started = true;
    previous = point;
  });
  Streak streak;
  const auto close = [&] {
    if (streak.length < kStreakMonths) return;
    // As likely as the station's other pairs make it?
    const std::int64_t inside = streak.length - 1;
    const std::int64_t other_pairs = pairs - inside;
    const double share =
        other_pairs > 0 ? static_cast<double>(repeats - inside) / static_cast<double>(other_pairs)
                        : 0.0;
    const double chance = static_cast<double>(pairs) * std::pow(share, static_cast<double>(inside));
    if (chance < kStreakChance) ReportStreak(scope, kind, streak, findings);
  };
  EachValue(scope, kind, [&](const Point& point) {
    if (streak.length > 0 && Neighbours(streak.last, point) &&
        SameValue(streak.last.value, point.value)) {
      ++streak.length;
      streak.last = point;
      return;
    }
    close();
    streak = {point, point, 1};
  });
  close();
}

// A value of one calendar month and kind that takes part.
struct Entry {
  double value = 0;
  float shown = 0;  // as read
  std::size_t year = 0;
};

constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

// Q5 on one side: the entry beyond every other by kGapDegrees or more, or
// kNoEntry. `above` looks at the highest value, otherwise at the lowest.
std::size_t GapEntry(const std::vector<Entry>& entries, bool above, std::size_t* nearest) {
  const auto beyond = [above](double a, double b) { return above ? a > b : a < b; };
  std::size_t best = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (beyond(entries[i].value, entries[best].value)) best = i;
  }
  std::size_t next = best == 0 ? 1 : 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != best && beyond(entries[i].value, entries[next].value)) next = i;
  }
  *nearest = next;
  const double gap = std::abs(entries[best].value - entries[next].value);
  return gap >= kGapDegrees - kTolerance ? best : kNoEntry;
}

// The heading of a finding about a value: "the Jan 1996 mean 15.3".
std::string ValueHeading(const QualityScope& scope, const Entry& entry, int month, int kind) {
  return "the " + MonthOfYear(month, scope.years[entry.year].year) + " " +
         std::string(KindWord(kind)) + " " + ValueText(entry.shown);
}

void CheckGaps(const QualityScope& scope, const std::vector<Entry>& entries, int month, int kind,
               std::array<std::size_t, 2>* reported, std::vector<SuspectFinding>* findings) {
  if (entries.size() < 2 || static_cast<int>(entries.size()) - 1 < kGapOtherYears) return;
  for (const bool above : {true, false}) {
    std::size_t nearest = 0;
    const std::size_t gap = GapEntry(entries, above, &nearest);
    if (gap == kNoEntry) continue;
    (*reported)[above ? 0 : 1] = gap;
    const Entry& entry = entries[gap];
    SuspectFinding finding = At(scope, entry.year, month, kind, QualityCheck::kGap);
    finding.message = ValueHeading(scope, entry, month, kind) + " is " +
                      OneDecimal(std::abs(entry.value - entries[nearest].value)) + " degrees " +
                      (above ? "above" : "below") + " every other " +
                      std::string(MonthName(month + 1)) + " " + std::string(KindWord(kind)) +
                      " of the station (the nearest is " + ValueText(entries[nearest].shown) +
                      ", in " + std::to_string(scope.years[entries[nearest].year].year) + ")";
    findings->push_back(std::move(finding));
  }
}

// The distance in deviations that a value must reach with `others` other years.
double OutlierThreshold(int others) {
  if (others >= kOutlierFullYears) return kOutlierDeviations;
  return kOutlierWidened[others - kOutlierOtherYears];
}

void CheckOutliers(const QualityScope& scope, const std::vector<Entry>& entries, int month,
                   int kind, const std::array<std::size_t, 2>& reported,
                   std::vector<SuspectFinding>* findings) {
  const int others = static_cast<int>(entries.size()) - 1;
  if (others < kOutlierOtherYears) return;
  const auto n = static_cast<double>(entries.size());
  double sum = 0;
  for (const Entry& entry : entries) sum += entry.value;
  const double mean = sum / n;
  double squares = 0;  // of the departures from the mean
  for (const Entry& entry : entries) squares += (entry.value - mean) * (entry.value - mean);
  const double threshold = OutlierThreshold(others);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == reported[0] || i == reported[1]) continue;
    // The mean and the sample deviation of the other years.
    const double x = entries[i].value;
    const double other_mean = (sum - x) / (n - 1);
    const double other_squares = squares - (x - mean) * (x - other_mean);
    const double variance = other_squares / (n - 2);
    if (!(variance > 0)) continue;
    const double deviation = std::sqrt(variance);
    const double distance = std::abs(x - other_mean);
    if (distance <= kTolerance || distance < threshold * deviation - kTolerance) continue;
    SuspectFinding finding = At(scope, entries[i].year, month, kind, QualityCheck::kOutlier);
    finding.message =
        ValueHeading(scope, entries[i], month, kind) + " is " + OneDecimal(distance / deviation) +
        " standard deviations " + (x > other_mean ? "above" : "below") + " the " +
        std::string(MonthName(month + 1)) + " " + std::string(KindWord(kind)) + " of the " +
        std::to_string(others) + " other years (" + TwoDecimals(other_mean) +
        ", standard deviation " + TwoDecimals(deviation) + ")";
    findings->push_back(std::move(finding));
  }
}

}  // namespace

void CheckStreaks(const QualityScope& scope, std::vector<SuspectFinding>* findings) {
  for (int kind = 0; kind < kKindCount; ++kind) CheckKindStreaks(scope, kind, findings);
}

void CheckGapsAndOutliers(const QualityScope& scope, std::vector<SuspectFinding>* findings) {
  std::vector<Entry> entries;
  entries.reserve(scope.years.size());
  for (int month = 0; month < kMonthCount; ++month) {
    for (int kind = 0; kind < kKindCount; ++kind) {
      entries.clear();
      for (std::size_t y = 0; y < scope.years.size(); ++y) {
        const float value = scope.years[y].values[month][kind];
        if (!HasValue(value) || !std::isfinite(value) || !scope.Takes(y, month)) continue;
        entries.push_back({value, value, y});
      }
      std::array<std::size_t, 2> reported{kNoEntry, kNoEntry};  // by Q5, above and below
      CheckGaps(scope, entries, month, kind, &reported, findings);
      CheckOutliers(scope, entries, month, kind, reported, findings);
    }
  }
}

}  // namespace tsf::quality
