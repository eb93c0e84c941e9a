// The quality checks over whole months and years (Q1 to Q3), and the run of
// all six over one station.
#include "conversion/quality_check.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "conversion/line_check.h"
#include "conversion/quality_series.h"
#include "conversion/quality_thresholds.h"

namespace tsf {

namespace quality {

std::string_view KindWord(int kind) {
  constexpr std::string_view kWords[kKindCount] = {"mean", "maximum", "minimum"};
  return kWords[kind];
}

std::string MonthOfYear(int month, std::int32_t year) {
  return std::string(MonthName(month + 1)) + ' ' + std::to_string(year);
}

namespace {

constexpr std::uint16_t kAllMonths = (1U << kMonthCount) - 1;

using Month = std::array<float, kKindCount>;

// Q2: mean, maximum and minimum all 0.0, as where empty cells were filled
// with zeros. Such months are reported here and nowhere else.
void CheckZeroMonths(std::span<const QualityYear> years, std::span<std::uint16_t> reported,
                     std::vector<SuspectFinding>* findings) {
  for (std::size_t y = 0; y < years.size(); ++y) {
    const QualityYear& year = years[y];
    for (int m = 0; m < kMonthCount; ++m) {
      const Month& month = year.values[m];
      if (!std::ranges::all_of(month, [](float v) { return v == 0.0F; })) continue;
      reported[y] |= static_cast<std::uint16_t>(1U << m);
      findings->push_back({year.month_lines[m], year.columns[m][0], QualityCheck::kZeroMonth,
                           "the mean, maximum and minimum of " + MonthOfYear(m, year.year) +
                               " are all 0.0 (an empty month filled with zeros?)"});
    }
  }
}

// Q3: in every month with two or more values, those values are one value:
// one column copied into the others. Such a year is reported here, and its
// values take no part in the checks after it.
void CheckCopiedColumns(std::span<const QualityYear> years, std::span<std::uint16_t> reported,
                        std::vector<SuspectFinding>* findings) {
  for (std::size_t y = 0; y < years.size(); ++y) {
    const QualityYear& year = years[y];
    int copied = 0;
    bool differ = false;
    for (int m = 0; m < kMonthCount && !differ; ++m) {
      if (((reported[y] >> m) & 1U) != 0) continue;
      float first = kFillValue;
      int held = 0;
      for (const float v : year.values[m]) {
        if (!HasValue(v)) continue;
        if (held++ == 0) first = v;
        differ = differ || !SameValue(v, first);
      }
      if (held >= 2) ++copied;
    }
    if (differ || copied < kCopiedMonths) continue;
    reported[y] = kAllMonths;
    findings->push_back({year.year_line, 1, QualityCheck::kCopiedColumn,
                         "the mean, maximum and minimum of " + std::to_string(year.year) +
                             " are one value in each of its " + std::to_string(copied) +
                             (copied == 1 ? " month" : " months") +
                             " with data (one column copied into the others?)"});
  }
}

// The months of a year that take part in Q1: those with a value.
std::uint16_t HeldMonths(const QualityYear& year, std::uint16_t reported) {
  std::uint16_t held = 0;
  for (int m = 0; m < kMonthCount; ++m) {
    if (std::ranges::any_of(year.values[m], HasValue)) held |= static_cast<std::uint16_t>(1U << m);
  }
  return held & static_cast<std::uint16_t>(~reported);
}

bool SameMonth(const Month& a, const Month& b) {
  return SameValue(a[0], b[0]) && SameValue(a[1], b[1]) && SameValue(a[2], b[2]);
}

using MonthKey = std::array<std::uint32_t, kKindCount>;

MonthKey KeyOf(const Month& month) {
  return {ValueKey(month[0]), ValueKey(month[1]), ValueKey(month[2])};
}

// A year that holds a month, for sorting the years by that month's values.
struct MonthItem {
  MonthKey key;       // of the month's three values
  std::int64_t line;  // the year line: the file's order
  std::size_t year;
  MonthKey next;  // of the next month's values, where the year holds it

  bool operator<(const MonthItem& other) const {
    return std::tie(key, line) < std::tie(other.key, other.line);
  }
};

// Q1: two year blocks whose months hold the same values, in every month
// that both have and at least kDuplicateMonths of them. The later block in
// the file is reported, naming the nearest earlier one that it repeats.
//
// Two such years hold the same values in the first month that both have,
// so each pair is looked at only among the years that share the values of
// that month: the years are sorted by each month's values in turn.
void CheckDuplicateYears(std::span<const QualityYear> years,
                         std::span<const std::uint16_t> reported,
                         std::vector<SuspectFinding>* findings) {
  const std::size_t count = years.size();
  std::vector<std::uint16_t> held(count);
  for (std::size_t y = 0; y < count; ++y) held[y] = HeldMonths(years[y], reported[y]);
  constexpr auto kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> repeats(count, kNone);  // the nearest earlier year repeated
  std::vector<MonthItem> items;
  items.reserve(count);
  for (int m = 0; m < kMonthCount; ++m) {
    items.clear();
    for (std::size_t y = 0; y < count; ++y) {
      if (((held[y] >> m) & 1U) == 0 || std::popcount(held[y]) < kDuplicateMonths) continue;
      const bool next = m + 1 < kMonthCount && ((held[y] >> (m + 1)) & 1U) != 0;
      items.push_back({KeyOf(years[y].values[m]), years[y].year_line, y,
                       next ? KeyOf(years[y].values[m + 1]) : MonthKey{}});
    }
    std::sort(items.begin(), items.end());
    std::size_t run = 0;  // where the run of years with this month's values starts
    for (std::size_t b = 1; b < items.size(); ++b) {
      if (items[b].key != items[run].key) {
        run = b;
        continue;
      }
      const std::size_t later = items[b].year;
      for (std::size_t a = b; a-- > run;) {
        const std::size_t other = items[a].year;
        const auto both = static_cast<std::uint16_t>(held[other] & held[later]);
        if (std::countr_zero(both) != m || std::popcount(both) < kDuplicateMonths) continue;
        // Most years that share one month differ in the next.
        if (((both >> (m + 1)) & 1U) != 0 && items[a].next != items[b].next) continue;
        bool same = true;
        for (int p = m + 1; p < kMonthCount && same; ++p) {
          same =
              ((both >> p) & 1U) == 0 || SameMonth(years[other].values[p], years[later].values[p]);
        }
        if (!same) continue;
        if (repeats[later] == kNone || years[repeats[later]].year_line < years[other].year_line) {
          repeats[later] = other;
        }
        break;
      }
    }
  }
  for (std::size_t y = 0; y < count; ++y) {
    if (repeats[y] == kNone) continue;
    const QualityYear& original = years[repeats[y]];
    const int both = std::popcount(static_cast<unsigned>(held[y] & held[repeats[y]]));
    std::string message = "the " + std::to_string(years[y].year) + " block repeats the " +
                          std::to_string(original.year) + " block value for value";
    if (both < kMonthCount) message += " in the " + std::to_string(both) + " months both have";
    message += " (line " + std::to_string(original.year_line) + ")";
    findings->push_back({years[y].year_line, 1, QualityCheck::kDuplicateYear, std::move(message)});
  }
}

}  // namespace

}  // namespace quality

std::vector<SuspectFinding> CheckQuality(std::span<const QualityYear> years) {
  std::vector<SuspectFinding> findings;
  std::vector<std::uint16_t> reported(years.size(), 0);
  quality::CheckZeroMonths(years, reported, &findings);
  quality::CheckCopiedColumns(years, reported, &findings);
  quality::CheckDuplicateYears(years, reported, &findings);
  const quality::QualityScope scope{years, reported};
  quality::CheckStreaks(scope, &findings);
  quality::CheckGapsAndOutliers(scope, &findings);
  std::ranges::stable_sort(findings, [](const SuspectFinding& a, const SuspectFinding& b) {
    return std::tie(a.line, a.column, a.check) < std::tie(b.line, b.column, b.check);
  });
  return findings;
}

std::string SuspectLine(std::string_view file, const SuspectFinding& finding) {
  return FindingLine(file, finding.line, finding.column, "suspect", finding.message);
}

}  // namespace tsf
