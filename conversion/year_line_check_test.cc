// The checks of year lines and of the order of the blocks, run through the
// real reading of small station files.
#include "conversion/year_line_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/check_reading.h"

namespace tsf {
namespace {

using testing::FindingsOf;

// A December line whose values are in range and in order (mean 3.2 between minimum -3.9 and
// maximum 9.8), so the expected findings come from the year lines alone.
const std::string kDec = "Dec    3.2   9.8  -3.9\n";

// One block of one line for each year.
std::string Blocks(const std::vector<std::string>& years) {
  std::string station;
  for (const std::string& year : years) station += year + "\n" + kDec;
  return station;
}

// Each finding reads line:column: code words, with a 1-based column; a W2 at column 5 is the digit
// just past column 4, as in " 1996" read as 199 from columns 1-4.
TEST(YearLineCheckTest, EachFindingAtItsLineAndColumn) {
  // The cases fix the row arithmetic: three year lines from 2001 count rows 2001 to 2003, so 2003
  // lies beyond the repeated 2001 and the highest year 2002 and is named, while for 2000, 2010,
  // 2005 the counted last row 2002 is below 2010 and no row words follow.
  const struct {
    const char* what;
    std::string station;
    std::vector<std::string> findings;
  } cases[] = {
      {"W1 a tab in the year",
       "19\t96\n" + kDec,
       {"1:3: W1 tab at column 3 is read as blanks up to column 8; what follows it starts at "
        "column 9: the year is read as 19"}},
      {"W2 a year with two leading blanks",
       "  2000\n" + kDec,
       {"1:5: W2 year continues past column 4: read as 20 from columns 1-4"}},
      {"W2 a year with one leading blank",
       " 1996\n" + kDec,
       {"1:5: W2 year continues past column 4: read as 199 from columns 1-4"}},
      {"W13 a year given twice: a row counted beyond the years",
       Blocks({"2001", "2002", "2001"}),
       {"5:1: W13 year 2001 was given before, at line 1: the months that follow replace its "
        "values; the tables get a row 2003 without values unless a later block gives them"}},
      {"W13 the same year in two blocks in a row",
       Blocks({"2001", "2001"}),
       {"3:1: W13 year 2001 was given before, at line 1: the months that follow replace its "
        "values; the tables get a row 2002 without values unless a later block gives them"}},
      {"W13 names the last block of the year",
       Blocks({"2001", "2001", "2001"}),
       {"3:1: W13 year 2001 was given before, at line 1: the months that follow replace its "
        "values; the tables get a row 2002 without values unless a later block gives them",
        "5:1: W13 year 2001 was given before, at line 3: the months that follow replace its "
        "values; the tables get a row 2003 without values unless a later block gives them"}},
      {"W14 years going down",
       Blocks({"2003", "2002", "2001"}),
       {"3:1: W14 year 2002 comes after 2003: blocks out of order; the tables get a row 2004 "
        "without values unless a later block gives them",
        "5:1: W14 year 2001 comes after 2002: blocks out of order; the tables get a row 2005 "
        "without values unless a later block gives them"}},
      {"W14 within the years given: no row comes of it",
       Blocks({"2000", "2010", "2005"}),
       {"5:1: W14 year 2005 comes after 2010: blocks out of order"}},
      {"W15 a two-digit year",
       "  03\n" + kDec,
       {"1:3: W15 year read as 3, below 1000: probably a year of two digits or cut short (write "
        "all four digits)"}},
      {"W15 a later block's two-digit year moves the tables' first row",
       "2002\n" + kDec + "  03\n" + kDec,
       {"3:1: W14 year 3 comes after 2002: blocks out of order; the tables get a row 2003 "
        "without values unless a later block gives them",
        "3:3: W15 year read as 3, below 1000: probably a year of two digits or cut short (write "
        "all four digits); the tables then begin with row 3"}},
      {"W15 a year cut to three digits",
       "199\n" + kDec,
       {"1:1: W15 year read as 199, below 1000: probably a year of two digits or cut short "
        "(write all four digits)"}},
      {"W16 a remark after the year",
       "2003 provisional\n" + kDec,
       {"1:6: W16 text after the year is not read: \"provisional\" (the year is read as 2003)"}},
      {"W16 a comma after the year",
       "2003,x\n" + kDec,
       {"1:5: W16 text after the year is not read: \",x\" (the year is read as 2003)"}},
      {"W16 after a year ended by a comma",
       "203, x\n" + kDec,
       {"1:1: W15 year read as 203, below 1000: probably a year of two digits or cut short "
        "(write all four digits)",
        "1:6: W16 text after the year is not read: \"x\" (the year is read as 203)"}},
      {"W16 a long remark is cut",
       "2003  measured at the old site until May\n" + kDec,
       {"1:7: W16 text after the year is not read: \"measured at the old ...\" (the year is "
        "read as 2003)"}},
      {"W16 after a tab that moved nothing that is read",
       "2003\tx\n" + kDec,
       {"1:9: W16 text after the year is not read: \"x\" (the year is read as 2003)"}},
      {"W15 and W16 together",
       "  03 est.\n" + kDec,
       {"1:3: W15 year read as 3, below 1000: probably a year of two digits or cut short (write "
        "all four digits)",
        "1:6: W16 text after the year is not read: \"est.\" (the year is read as 3)"}},
  };
  // SCOPED_TRACE labels a failure with the case's words, since every case runs inside this one
  // test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindingsOf(c.station), c.findings);
  }
}

// Year lines as careful writers make them give nothing: gaps between the
// years, trailing blanks or a tab after the year, a last block that ends
// with its year line.
TEST(YearLineCheckTest, YearsInOrderGiveNothing) {
  // The last station ends with a year line that has no months; three year lines from 2001 make
  // 2003 a counted row without values, yet nothing is to be reported for it.
  for (const std::string& station : {
           Blocks({"1950", "1960", "1961", "2010"}),
           Blocks({"1000", "9999"}),
           Blocks({"1996  ", "1997\t", "1998 \t "}),
           Blocks({"2001", "2002"}) + "2003\n",
       }) {
    SCOPED_TRACE(station);
    EXPECT_EQ(FindingsOf(station), std::vector<std::string>{});
  }
}

// The rows that the words name are rows of the tables without values; and
// where the tables end with such rows, a finding names one.
TEST(YearLineCheckTest, TheRowsNamedAreRowsOfTheTablesWithoutValues) {
  // Each order repeats a year or goes back, so some blocks draw W13 or W14 findings whose words
  // may name a row.
  const std::vector<std::vector<std::string>> orders = {
      {"2003", "2002", "2001"}, {"2001", "2001", "2001", "2001"}, {"2005", "2001", "2002"},
      {"2001", "2003", "2002"}, {"2010", "2000", "2001", "2002"}, {"2010", "2000", "2020"},
  };
  for (const auto& years : orders) {
    const std::string station = Blocks(years);
    SCOPED_TRACE(station);
    const testing::Reading reading = testing::ReadChecked(station);
    int highest = 0;
    for (const std::string& year : years) highest = std::max(highest, std::stoi(year));
    // The tables' last row is the larger of the row counted from the year lines and the highest
    // year given; for 2003, 2002, 2001 the findings name rows 2004 and 2005, which must lie within
    // it.
    const long long last_row =
        std::max<long long>(reading.summary.iyr + reading.summary.yrcnt - 1, highest);
    std::vector<long long> named;
    for (const std::string& finding : reading.findings) {
      // The number is read just past "a row ", whose six characters give the offset; std::stoll
      // stops at the blank after the digits.
      const std::size_t at = finding.find("a row ");
      if (at != std::string::npos) named.push_back(std::stoll(finding.substr(at + 6)));
    }
    // Each named row must be a row of the tables and none of the years given, since only the given
    // years' blocks carry values.
    for (const long long row : named) {
      EXPECT_LE(row, last_row);
      EXPECT_EQ(std::ranges::count(years, std::to_string(row)), 0) << row;
    }
    // When the tables run past every year given, their last rows have no values, and at least one
    // finding must name such a row.
    if (last_row > highest) {
      EXPECT_FALSE(named.empty());
    }
  }
}

}  // namespace
}  // namespace tsf
