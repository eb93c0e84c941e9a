// The line checks, run through the real reading of small station files.
#include "conversion/line_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "tests/check_reading.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::FindingsOf;
using testing::ReadChecked;
using testing::Reading;

const std::string kOct = "Oct   12.3  18.9   5.1\n";
const std::string kNov = "Nov    7.4  13.0  -0.6\n";
const std::string kDec = "Dec    3.2   9.8  -3.9\n";
const std::string kBlock = "1996\n" + kOct + kNov + kDec;
const std::string kMark = "\xEF\xBB\xBF";

// The findings about the whole file and its start and end: a blank last
// line, a byte-order mark, a file without a year block.
TEST(LineCheckTest, FindingsAboutTheWholeFile) {
  const std::string no_block =
      "0:0: W18 no year block: no year line is followed by a monthly line, and the tables get "
      "no values";
  const std::string empty =
      "0:0: W18 no year block: the file is empty, and the tables get their headers only";
  const std::string mark = "1:1: W19 UTF-8 byte-order mark at the start of the file is skipped";
  const struct {
    const char* what;
    std::string station;
    std::vector<std::string> findings;
  } cases[] = {
      {"W9 a blank last line: the row that the tables get",
       kBlock + "\n",
       {"5:1: W9 blank line at the end of the file is read as one more year line (year 0); the "
        "tables get a row 1997 without values"}},
      {"W9 a last line of blanks and a tab",
       kBlock + "  \t\n",
       {"5:1: W9 blank line at the end of the file is read as one more year line (year 0); the "
        "tables get a row 1997 without values"}},
      {"W9 after years with gaps: no row comes of it",
       kBlock + "2005\n" + kDec + "\n",
       {"7:1: W9 blank line at the end of the file is read as one more year line (year 0), "
        "which adds no row to the tables"}},
      {"W18 an empty file", "", {empty}},
      {"W18 a year line alone", "1996\n", {no_block}},
      {"W18 a blank line alone", "\n", {no_block}},
      {"W18 after the findings of its lines",
       " 1996\n",
       {"1:5: W2 year continues past column 4: read as 199 from columns 1-4", no_block}},
      {"a byte-order mark", kMark + kBlock, {mark}},
      {"a byte-order mark before the findings of line 1",
       kMark + "1996 x\n" + kDec,
       {mark, "1:6: W16 text after the year is not read: \"x\" (the year is read as 1996)"}},
      {"a file of only a byte-order mark", kMark, {mark, empty}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading reading = ReadChecked(c.station);
    EXPECT_TRUE(reading.ok);
    EXPECT_EQ(reading.findings, c.findings);
  }
}

// The mark is skipped only where the unit was asked to: the dialogue's
// reading keeps it, and its first line does not read as a year.
TEST(LineCheckTest, AByteOrderMarkThatIsNotSkippedFailsTheFirstYear) {
  const Reading skipped = ReadChecked(kMark + kBlock);
  const Reading kept = ReadChecked(kMark + kBlock, {.skip_mark = false});
  EXPECT_TRUE(skipped.ok);
  EXPECT_EQ(skipped.summary.iyr, 1996);
  EXPECT_FALSE(kept.ok);
  EXPECT_EQ(kept.findings, std::vector<std::string>{});
}

// Files that read as their writer meant give no finding.
TEST(LineCheckTest, WellFormedFilesGiveNone) {
  std::string january = "1996\n";
  for (int p = 1; p <= kMonthCount; ++p) {
    january += std::string(MonthName(p)) + " 12.3,18.9,5.1\n";
  }
  std::string polar = "1996\n";
  for (int p = 1; p <= kMonthCount; ++p) {
    polar += std::string(MonthName(p)) +
             (p < 4 || p > 9 ? "  -55.3 -48.1 -61.9\n" : "  -30.2 -25.0 -36.4\n");
  }
  const struct {
    const char* what;
    std::string station;
  } cases[] = {
      {"the example block", kBlock},
      {"the bundled example", testing::ReadFile(TSF_SOURCE_DIR "/examples/station.txt")},
      {"a record with two and three decimals in full fields", testing::Fixture("elnino.txt")},
      {"a station record", testing::Fixture("paro.txt")},
      {"full value fields", "1996\nDec -20.25-10.50-30.75\n"},
      {"the comma form", "1996\nDec 12.3,18.9,5.1\n"},
      {"a whole year in the comma form", january},
      {"a polar station", polar},
      {"CR LF line ends", "1996\r\nDec    3.2   9.8  -3.9\r\n"},
      {"trailing blanks", "1996  \nDec    3.2   9.8  -3.9   \n"},
      {"a tab after the values", "1996\t\nDec    3.2   9.8  -3.9\t\n"},
      {"values in tenths without a point", "1996\nDec     33    98   -39\n"},
      {"months of -99.9", "1996\n" + kOct + "Nov  -99.9 -99.9 -99.9\nDec  -99.9   9.8 -99.9\n"},
      {"a value at each end of the range", "1996\nDec  -60.0  60.0 -90.0\n"},
      {"the mean equal to the maximum and the minimum", "1996\nDec    3.2   3.2   3.2\n"},
      {"gaps between the years", kBlock + "2001\n" + kDec + "2010\n" + kNov + kDec},
      {"a file ending inside a block", "1996\n" + kOct + kNov},
      {"a file ending after a year line", kBlock + "1997\n"},
      {"two blocks", kBlock + "1997\n" + kOct + kNov + kDec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading reading = ReadChecked(c.station);
    EXPECT_TRUE(reading.ok);
    EXPECT_EQ(reading.findings, std::vector<std::string>{});
  }
}

// A station file of `blocks` blocks as a careful writer makes it, in one of
// the ways of writing values: right-justified in six columns with one or
// two decimals, in tenths without a point, or in the comma form. Years
// rise, with gaps; the values can be a month's (the mean between the
// minimum and the maximum, all within -90 to 60), some months missing; the
// first block may start late and the last end early; CR LF at times.
std::string WellFormed(std::mt19937& random, int blocks) {
  enum Way { kTenths, kHundredths, kNoPoint, kCommas, kWays };
  const auto way = static_cast<Way>(random() % kWays);
  const bool crlf = random() % 4 == 0;
  std::uniform_int_distribution<int> low(-9000, 5000);
  std::string station;
  int year = 1000 + static_cast<int>(random() % 7000);
  for (int block = 0; block < blocks; ++block) {
    station += std::to_string(year) + (crlf ? "\r\n" : "\n");
    year += 1 + static_cast<int>(random() % 3);
    const int first = block == 0 ? 1 + static_cast<int>(random() % kMonthCount) : 1;
    const int last = block + 1 == blocks ? first + static_cast<int>(random() % (13 - first)) : 12;
    for (int p = first; p <= last; ++p) {
      // Hundredths: the minimum, then the maximum and the mean between them.
      const int minimum = low(random);
      const int maximum = minimum + static_cast<int>(random() % (6001 - minimum));
      const int mean = minimum + static_cast<int>(random() % (maximum - minimum + 1));
      const bool missing = random() % 10 == 0;
      station += std::string(MonthName(p)) + " ";
      const int values[] = {mean, maximum, minimum};
      for (int k = 0; k < 3; ++k) {
        std::array<char, 16> field{};
        const double value = missing ? -99.9 : values[k] / 100.0;
        const char* format = way == kTenths       ? "%6.1f"
                             : way == kHundredths ? "%6.2f"
                             : k < 2              ? "%.1f,"
                                                  : "%.1f";
        if (way == kNoPoint) {
          std::snprintf(field.data(), field.size(), "%6ld", std::lround(value * 10));
        } else {
          std::snprintf(field.data(), field.size(), format, value);
        }
        station += field.data();
      }
      station += crlf ? "\r\n" : "\n";
    }
  }
  return station;
}

TEST(LineCheckTest, PropertyWellFormedFilesGiveNone) {
  std::mt19937 random(13);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string station = WellFormed(random, 1 + trial % 6);
    for (const bool quick : {true, false}) {
      const Reading reading = ReadChecked(station, {.quick = quick});
      ASSERT_TRUE(reading.ok) << station;
      ASSERT_EQ(reading.findings, std::vector<std::string>{}) << station;
    }
  }
}

// The benchmark generator's files, when a Python interpreter is at hand.
TEST(LineCheckTest, GeneratedBenchmarkFilesGiveNone) {
  for (const char* arguments : {"40", "3 --start-month 7 --seed 5", "30 --first 1990"}) {
    const std::string command =
        std::string("python3 " TSF_SOURCE_DIR "/bench/make_station.py ") + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string station;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
      station.append(chunk.data(), got);
    if (pclose(pipe) != 0) GTEST_SKIP() << "no python3 to run the generator";
    SCOPED_TRACE(arguments);
    const Reading reading = ReadChecked(station);
    EXPECT_TRUE(reading.ok);
    EXPECT_FALSE(station.empty());
    EXPECT_EQ(reading.findings, std::vector<std::string>{});
  }
}

TEST(LineCheckTest, SeveralFindingsComeInLineOrder) {
  const std::string station =
      " 1996\n"                     // W2
      "Oct\t 12.3 18.9  5.1\n"      // W1 for all three values, W8
      "Dec   3.2   9.8  -3.9 ok\n"  // W6, W8
      "Dec    3.2   9.8  -3.9\n"    // read as Dec
      "1997\n"
      "sep  10.0  15.0   5.0\n"  // W10
      "Nov.  7.4  13.0  -0.6\n"  // W7; named as it is read: no W6
      "Dec    3.2   9.8  -3.9\n"
      "\n";  // W9
  const Reading reading = ReadChecked(station);
  EXPECT_TRUE(reading.ok);
  const std::vector<std::string> expected = {
      "1:5: W2 year continues past column 4: read as 199 from columns 1-4",
      "2:4: W1 tab at column 4 is read as blanks up to column 8; what follows it starts at "
      "column 9: the mean is read as 0.1, the maximum as 2.318 and the minimum as 0.95",
      "2:23: W8 text after column 22 is not read",
      "3:1: W6 line named Dec is read as Nov: a monthly line is probably missing before it",
      "3:23: W8 text after column 22 is not read: the mean is read as 3.2, the maximum as 9.8 "
      "and the minimum as -3.9",
      "6:1: W10 no month name in columns 1-3 (\"sep\"): the block is read as starting in Oct, "
      "like the block before it",
      "7:4: W7 column 4 holds \".\", which is not read; the values start at column 5: the mean "
      "is read as 7.4, the maximum as 13.0 and the minimum as -0.6",
      "9:1: W9 blank line at the end of the file is read as one more year line (year 0), which "
      "adds no row to the tables",
  };
  EXPECT_EQ(reading.findings, expected);
}

TEST(LineCheckTest, WarningLinesInTheFormOfCompilers) {
  const LineFinding finding{3, 11, LineWarning::kBlankInValue, "what was found"};
  EXPECT_EQ(WarningLine("st.txt", finding), "tsf: st.txt:3:11: warning: what was found\n");
  EXPECT_EQ(WarningLine("a b/c.txt", finding), "tsf: a b/c.txt:3:11: warning: what was found\n");
  const LineFinding whole_file{0, 0, LineWarning::kNoBlock, "about the file"};
  EXPECT_EQ(WarningLine("st.txt", whole_file), "tsf: st.txt: warning: about the file\n");
}

// A line with control characters shows them escaped: a finding stays one line.
TEST(LineCheckTest, ControlCharactersInQuotedTextAreEscaped) {
  const Reading reading = ReadChecked(kBlock +
                                      "1997\n\x01\x1b"
                                      "c   1.0   2.0   0.5\n");
  ASSERT_EQ(reading.findings.size(), 1U);
  EXPECT_EQ(reading.findings[0],
            "6:1: W10 no month name in columns 1-3 (\"\\x01\\x1bc\"): the block is read as "
            "starting in Oct, like the block before it");
  // Bytes outside ASCII too, a character of UTF-8 among them.
  EXPECT_EQ(FindingsOf("1996 \xc3\xa9t\x7f\n" + kDec),
            std::vector<std::string>{"1:6: W16 text after the year is not read: "
                                     "\"\\xc3\\xa9t\\x7f\" (the year is read as 1996)"});
}

// Random lines of the pieces that misreadings are made of.
std::string RandomStation(std::mt19937& random) {
  static const char* const kPieces[] = {"1996",
                                        "2001",
                                        " 1996",
                                        "  2000",
                                        "Jan",
                                        "Oct",
                                        "Dec",
                                        "oct",
                                        "Sept",
                                        " ",
                                        "  ",
                                        "\t",
                                        ",",
                                        "12.3",
                                        "5",
                                        "-0.6",
                                        "1e2",
                                        "Inf",
                                        "NaN",
                                        "-99.9",
                                        "196",
                                        "19,6",
                                        "1995",
                                        "  03",
                                        "x",
                                        "\r",
                                        "\n",
                                        "\n",
                                        "\n",
                                        "   12.3  18.9   5.1",
                                        "   1.0   2.0   3.0",
                                        "Nov    7.4  13.0  -0.6"};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string station = random() % 8 == 0 ? kMark + "1996\n" : "1996\n";
  const std::size_t count = random() % 60;
  for (std::size_t i = 0; i < count; ++i) station += kPieces[piece(random)];
  if (random() % 2 == 0) station += "\n";
  return station;
}

// Monthly lines of 22 characters, most of them plain, some with a blank, a
// comma, a point or another name where they do not belong.
TEST(LineCheckTest, PropertyTheQuickTestForPlainLinesMissesNothing) {
  std::mt19937 random(2222);
  const std::string odd = " ,.-x\t";
  for (int trial = 0; trial < 150; ++trial) {
    std::string station;
    for (int year = 1996; year < 1996 + 1 + trial % 3; ++year) {
      station += std::to_string(year) + "\n";
      for (int p = 1; p <= kMonthCount; ++p) {
        std::string line = std::string(MonthName(random() % 4 == 0 ? 1 + random() % 12 : p)) + " ";
        for (int k = 0; k < 3; ++k) {
          // Values within the range and beyond it, missing months, and
          // tenths without a point among values with one.
          std::array<char, 16> field{};
          const int tenths = static_cast<int>(random() % 1600) - 1000;
          if (random() % 8 == 0) {
            std::snprintf(field.data(), field.size(), "%6d", tenths);
          } else {
            std::snprintf(field.data(), field.size(), "%6.1f",
                          random() % 10 == 0 ? -99.9 : tenths / 10.0);
          }
          line += field.data();
        }
        if (random() % 3 == 0) line[random() % line.size()] = odd[random() % odd.size()];
        station += line + "\n";
      }
    }
    const Reading quick = ReadChecked(station, {.quick = true});
    const Reading thorough = ReadChecked(station, {.quick = false});
    ASSERT_EQ(quick.findings, thorough.findings) << station;
  }
}

// Every cell of the grid, bit for bit: the years stored into and their
// cells (the others read the fill value throughout).
std::vector<std::uint32_t> GridBits() {
  std::vector<std::uint32_t> bits;
  for (int year = kFirstYear; year <= kLastYear; ++year) {
    if (!YearStored(year)) continue;
    bits.push_back(static_cast<std::uint32_t>(year));
    for (int month = 1; month <= kMonthCount; ++month) {
      for (int kind = 1; kind <= kKindCount; ++kind) {
        bits.push_back(std::bit_cast<std::uint32_t>(GridValue(year, month, kind)));
      }
    }
  }
  return bits;
}

TEST(LineCheckTest, PropertyCheckingChangesNothingThatIsRead) {
  std::mt19937 random(1313);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string station = RandomStation(random);
    const std::size_t max_read = trial % 3 == 0 ? 7 : 0;
    const Reading plain = ReadChecked(station, {.check = false, .max_read = max_read});
    const std::vector<std::uint32_t> plain_grid = GridBits();
    const Reading checked = ReadChecked(station, {.max_read = max_read});
    ASSERT_EQ(plain.ok, checked.ok) << station;
    ASSERT_EQ(plain.console, checked.console) << station;
    ASSERT_EQ(plain.summary.yrcnt, checked.summary.yrcnt) << station;
    ASSERT_TRUE(GridBits() == plain_grid) << station;
    // Findings come in line order, columns in order within a line, each
    // line's findings together, and those about the whole file last.
    for (std::size_t i = 1; i < checked.found.size(); ++i) {
      const LineFinding& before = checked.found[i - 1];
      const LineFinding& after = checked.found[i];
      ASSERT_GT(before.line, 0) << station;
      ASSERT_TRUE(after.line == 0 || before.line < after.line ||
                  (before.line == after.line && before.column <= after.column))
          << station;
    }
    // Reading in pieces changes no finding.
    if (max_read != 0) {
      ASSERT_EQ(checked.findings, ReadChecked(station).findings) << station;
    }
  }
}

}  // namespace
}  // namespace tsf
