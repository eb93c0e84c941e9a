#include "conversion/table_writer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tsf {
namespace {

StationSummary Summary(std::int32_t iyr, std::int32_t yrcnt) {
  StationSummary summary;
  summary.iyr = iyr;
  summary.yrcnt = yrcnt;
  return summary;
}

StationSummary Summary(std::int32_t iyr, std::int32_t yrcnt, std::int32_t lowest,
                       std::int32_t highest) {
  StationSummary summary = Summary(iyr, yrcnt);
  summary.lowest = lowest;
  summary.highest = highest;
  return summary;
}

TEST(TableRowsTest, FollowTheYearLinesAndTheYearsWithValues) {
  struct Case {
    const char* name;
    StationSummary summary;
    long long first;
    long long last;
  };
  const Case cases[] = {
      {"no year line", Summary(0, 0), 0, -1},
      {"one block", Summary(1996, 1, 1996, 1996), 1996, 1996},
      {"a lone year line", Summary(1996, 1), 1996, 1996},
      {"a gap: rows by count", Summary(1996, 2, 1996, 1998), 1996, 1998},
      {"descending blocks reach down", Summary(1998, 2, 1996, 1998), 1996, 1999},
      {"values above the counted rows", Summary(1, 2, 1, 9999), 1, 9999},
      {"count beyond the last year", Summary(9999, 2, 9999, 9999), 9999, 10000},
      {"a negative first year", Summary(-5, 1), -5, -5},
      {"the largest count", Summary(INT32_MAX, INT32_MAX), INT32_MAX, 2LL * INT32_MAX - 1},
      {"the lowest first year", Summary(INT32_MIN, 1), INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RowRange rows = TableRows(c.summary);
    EXPECT_EQ(rows.first, c.first);
    EXPECT_EQ(rows.last, c.last);
  }
}

}  // namespace
}  // namespace tsf
