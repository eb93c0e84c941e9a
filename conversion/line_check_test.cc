// The line checks, run through the real reading of small station files.
#include "conversion/line_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "conversion/station_reader.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

class Collect : public FindingSink {
 public:
  void Report(const LineFinding& finding) override {
    found.push_back(finding);
    lines.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": W" +
                    std::to_string(static_cast<int>(finding.code)) + " " + finding.message);
  }
  std::vector<LineFinding> found;
  std::vector<std::string> lines;  // "LINE:COLUMN: Wn message"
};

// What one reading of a station file gave.
struct Reading {
  std::vector<std::string> findings;
  std::vector<LineFinding> found;
  std::string console;
  bool ok = false;
  ReadEnd end = ReadEnd::kEndOfFile;
  StationSummary summary;
};

// Reads `station` as the run does, with a checker or without one. With
// `max_read`, the file comes in pieces of that many bytes.
Reading Read(const std::string& station, bool check = true, std::size_t max_read = 0,
             bool quick = true) {
  testing::TempFolder folder;
  const std::string path = folder / "st.txt";
  testing::WriteFile(path, station);
  testing::FakeOs os;
  os.max_read = max_read;
  Units units(os);
  Reading reading;
  if (!units.console().AttachConsole().ok() ||
      !units.Connect(kStationUnit, path, OpenStatus::kOld).ok()) {
    ADD_FAILURE() << "cannot read " << path;
    return reading;
  }
  FillGrid();
  Collect sink;
  LineChecker checker(sink);
  checker.set_quick(quick);
  ErrorExit exit;
  reading.ok =
      ReadStation(units, &reading.summary, &reading.end, &exit, check ? &checker : nullptr).ok();
  (void)units.DisconnectAll();
  reading.findings = sink.lines;
  reading.found = sink.found;
  reading.console = os.console_output;
  EXPECT_EQ(checker.findings(), static_cast<std::int64_t>(sink.found.size()));
  return reading;
}

const std::string kOct = "Oct   12.3  18.9   5.1\n";
const std::string kNov = "Nov    7.4  13.0  -0.6\n";
const std::string kDec = "Dec    3.2   9.8  -3.9\n";
const std::string kBlock = "1996\n" + kOct + kNov + kDec;

const std::string kValuesHint = "; values are probably not in columns 5-10, 11-16 and 17-22";
const std::string kFractionHint = "; without a point its last digit is the fraction";

TEST(LineCheckTest, EachWarningAtItsLineAndColumn) {
  const struct {
    const char* what;
    std::string station;
    std::vector<std::string> findings;
  } cases[] = {
      {"W1 tab in a year line",
       "19\t96\n" + kOct,
       {"1:3: W1 tab at column 3 is read as blanks up to column 8; what follows it starts at "
        "column 9"}},
      {"W1 tab in a monthly line",
       "1996\nOct \t  12.3  18.9   5.1\n",
       {"2:5: W1 tab at column 5 is read as blanks up to column 8; what follows it starts at "
        "column 9",
        "2:24: W8 text after column 22 is not read"}},
      {"W2 year with two leading blanks",
       "  2000\n" + kOct,
       {"1:5: W2 year continues past column 4: read as 20 from columns 1-4"}},
      {"W2 year with one leading blank",
       " 1996\n" + kOct,
       {"1:5: W2 year continues past column 4: read as 199 from columns 1-4"}},
      {"W3 values separated by single blanks",
       "1996\nDec 12.3 18.9 5.1\n",
       {"2:5: W3 blank inside value field (columns 5-10 read as 12.31)" + kValuesHint,
        "2:11: W3 blank inside value field (columns 11-16 read as 8.95)" + kValuesHint,
        "2:17: W5 value field cut short by the end of the line (column 17 read as 0.1)" +
            kFractionHint}},
      {"W4 the minimum missing",
       "1996\nOct   12.3  18.9\n",
       {"2:17: W4 the line ends before the minimum: it is read as 0.0, not as a missing month"}},
      {"W4 all three values missing",
       "1996\nOct\n",
       {"2:4: W4 the line ends before the mean, the maximum and the minimum: they are read as "
        "0.0, not as a missing month"}},
      {"W5 a digit alone at the line's end",
       "1996\nOct   12.3  18.9    5\n",
       {"2:17: W5 value field cut short by the end of the line (columns 17-21 read as 0.5)" +
        kFractionHint}},
      {"W5 digits ended by a comma",
       "1996\nDec 12,18.9,5.1\n",
       {"2:5: W5 value field cut short by a comma (columns 5-6 read as 1.2)" + kFractionHint}},
      {"W6 a monthly line missing",
       "1996\n" + kOct + kDec,
       {"3:1: W6 line named Dec is read as Nov: a monthly line is probably missing before it"}},
      {"W6 a monthly line extra",
       "1996\n" + kOct + kOct + kNov,
       {"3:1: W6 line named Oct is read as Nov: this line or one before it is probably extra"}},
      {"W7 column 4 not blank",
       "1996\nOct.  12.3  18.9   5.1\n",
       {"2:4: W7 column 4 holds \".\", which is not read; the values start at column 5"}},
      {"W8 a remark after the values",
       "1996\nOct   12.3  18.9   5.1  estimated\n",
       {"2:25: W8 text after column 22 is not read"}},
      {"W8 after comma-separated values",
       "1996\nOct 12.3,18.9,5.1,6.0\n",
       {"2:19: W8 text after column 18 is not read"}},
      {"W9 a blank last line",
       kBlock + "\n",
       {"5:1: W9 blank line at the end of the file is read as one more year line (year 0)"}},
      {"W9 a last line of blanks and a tab",
       kBlock + "  \t\n",
       {"5:1: W9 blank line at the end of the file is read as one more year line (year 0)"}},
      {"W10 a lower-case name",
       kBlock + "1997\noct   1.0   2.0   3.0\n" + kNov + kDec,
       {"6:1: W10 no month name in columns 1-3 (\"oct\"): the block is read as starting in Oct, "
        "like the block before it"}},
      {"W10 a blank line after the year line",
       kBlock + "1997\n\n" + kOct + kNov,
       {"6:1: W10 no month name in columns 1-3 (\"\"): the block is read as starting in Oct, "
        "like the block before it",
        "6:1: W4 the line ends before the mean, the maximum and the minimum: they are read as "
        "0.0, not as a missing month",
        "7:1: W6 line named Oct is read as Nov: this line or one before it is probably extra"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading reading = Read(c.station);
    EXPECT_TRUE(reading.ok);
    EXPECT_EQ(reading.findings, c.findings);
  }
}

// Files that read as their writer meant give no finding.
TEST(LineCheckTest, WellFormedFilesGiveNone) {
  std::string january = "1996\n";
  for (int p = 1; p <= kMonthCount; ++p) {
    january += std::string(MonthName(p)) + " 12.3,18.9,5.1\n";
  }
  const struct {
    const char* what;
    std::string station;
  } cases[] = {
      {"the example block", kBlock},
      {"the bundled example", testing::ReadFile(TSF_SOURCE_DIR "/examples/station.txt")},
      {"full value fields", "1996\nDec -100.0-200.0-300.0\n"},
      {"the comma form", "1996\nDec 12.3,18.9,5.1\n"},
      {"a whole year in the comma form", january},
      {"CR LF line ends", "1996\r\nDec    3.2   9.8  -3.9\r\n"},
      {"trailing blanks", "1996  \nDec    3.2   9.8  -3.9   \n"},
      {"a remark after the year", "1996 station moved\n" + kOct},
      {"a tab after the values", "1996\t\nDec    3.2   9.8  -3.9\t\n"},
      {"values in the implied-point form", "1996\nDec    123   -99     5\n"},
      {"an empty file", ""},
      {"a year line and nothing else", "1996\n"},
      {"a file ending inside a block", "1996\n" + kOct + kNov},
      {"two blocks", kBlock + "1997\n" + kOct + kNov + kDec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading reading = Read(c.station);
    EXPECT_TRUE(reading.ok);
    EXPECT_EQ(reading.findings, std::vector<std::string>{});
  }
}

// A station file of `blocks` blocks as a careful writer makes it: each
// value right-justified in its six columns, or in the comma form.
std::string WellFormed(std::mt19937& random, int blocks, bool commas) {
  std::uniform_int_distribution<int> month(1, kMonthCount);
  std::uniform_int_distribution<int> tenths(-9999, 9999);
  std::string station;
  const int first_year = 1 + static_cast<int>(random() % 1900);
  for (int block = 0; block < blocks; ++block) {
    station += std::to_string(first_year + block) + "\n";
    for (int p = block == 0 ? month(random) : 1; p <= kMonthCount; ++p) {
      station += std::string(MonthName(p)) + " ";
      for (int k = 0; k < 3; ++k) {
        // Six columns each, -999.9 to 999.9; in the comma form a value
        // and its comma fit in them.
        std::array<char, 16> field{};
        const int value = commas ? tenths(random) / 10 : tenths(random);
        std::snprintf(field.data(), field.size(), commas ? "%.1f" : "%6.1f", value / 10.0);
        station += field.data();
        if (commas && k < 2) station += ",";
      }
      station += "\n";
    }
  }
  return station;
}

TEST(LineCheckTest, PropertyWellFormedFilesGiveNone) {
  std::mt19937 random(13);
  for (int trial = 0; trial < 200; ++trial) {
    const bool commas = trial % 2 == 1;
    const std::string station = WellFormed(random, 1 + trial % 5, commas);
    const Reading reading = Read(station);
    ASSERT_TRUE(reading.ok) << station;
    ASSERT_EQ(reading.findings, std::vector<std::string>{}) << station;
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
    const Reading reading = Read(station);
    EXPECT_TRUE(reading.ok);
    EXPECT_FALSE(station.empty());
    EXPECT_EQ(reading.findings, std::vector<std::string>{});
  }
}

TEST(LineCheckTest, SeveralFindingsComeInLineOrder) {
  const std::string station =
      " 1996\n"                     // W2
      "Oct\t 12.3 18.9  5.1\n"      // W1, W3 twice, W8
      "Dec   3.2   9.8  -3.9 ok\n"  // W6, W8
      "Dec    3.2   9.8  -3.9\n"    // read as Dec
      "1997\n"
      "sep  10.0  15.0   5.0\n"  // W10
      "Nov.  7.4  13.0  -0.6\n"  // W7; named as it is read: no W6
      "Dec    3.2   9.8  -3.9\n"
      "\n";  // W9
  const Reading reading = Read(station);
  EXPECT_TRUE(reading.ok);
  const std::vector<std::string> expected = {
      "1:5: W2 year continues past column 4: read as 199 from columns 1-4",
      "2:4: W1 tab at column 4 is read as blanks up to column 8; what follows it starts at "
      "column 9",
      "2:11: W3 blank inside value field (columns 11-16 read as 2.318)" + kValuesHint,
      "2:17: W3 blank inside value field (columns 17-22 read as 0.95)" + kValuesHint,
      "2:23: W8 text after column 22 is not read",
      "3:1: W6 line named Dec is read as Nov: a monthly line is probably missing before it",
      "3:23: W8 text after column 22 is not read",
      "6:1: W10 no month name in columns 1-3 (\"sep\"): the block is read as starting in Oct, "
      "like the block before it",
      "7:4: W7 column 4 holds \".\", which is not read; the values start at column 5",
      "9:1: W9 blank line at the end of the file is read as one more year line (year 0)",
  };
  EXPECT_EQ(reading.findings, expected);
}

TEST(LineCheckTest, WarningLinesInTheFormOfCompilers) {
  const LineFinding finding{3, 11, LineWarning::kBlankInValue, "what was found"};
  EXPECT_EQ(WarningLine("st.txt", finding), "tsf: st.txt:3:11: warning: what was found\n");
  EXPECT_EQ(WarningLine("a b/c.txt", finding), "tsf: a b/c.txt:3:11: warning: what was found\n");
}

// A line with control characters shows them escaped: a finding stays one line.
TEST(LineCheckTest, ControlCharactersInQuotedTextAreEscaped) {
  const Reading reading = Read(kBlock +
                               "1997\n\x01\x1b"
                               "c   1.0   2.0   3.0\n");
  ASSERT_EQ(reading.findings.size(), 1U);
  EXPECT_EQ(reading.findings[0],
            "6:1: W10 no month name in columns 1-3 (\"\\x01\\x1bc\"): the block is read as "
            "starting in Oct, like the block before it");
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
                                        "x",
                                        "\r",
                                        "\n",
                                        "\n",
                                        "\n",
                                        "   12.3  18.9   5.1",
                                        "   1.0   2.0   3.0",
                                        "Nov    7.4  13.0  -0.6"};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string station = "1996\n";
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
    std::string station = "1996\n";
    for (int p = 1; p <= kMonthCount; ++p) {
      std::string line = std::string(MonthName(random() % 4 == 0 ? 1 + random() % 12 : p)) + " ";
      for (int k = 0; k < 3; ++k) {
        std::array<char, 16> field{};
        std::snprintf(field.data(), field.size(), "%6.1f",
                      static_cast<int>(random() % 4000) / 10.0 - 200);
        line += field.data();
      }
      if (random() % 3 == 0) line[random() % line.size()] = odd[random() % odd.size()];
      station += line + "\n";
    }
    const Reading quick = Read(station, true, 0, true);
    const Reading thorough = Read(station, true, 0, false);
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
    const Reading plain = Read(station, false, max_read);
    const std::vector<std::uint32_t> plain_grid = GridBits();
    const Reading checked = Read(station, true, max_read);
    ASSERT_EQ(plain.ok, checked.ok) << station;
    ASSERT_EQ(plain.console, checked.console) << station;
    ASSERT_EQ(plain.summary.yrcnt, checked.summary.yrcnt) << station;
    ASSERT_TRUE(GridBits() == plain_grid) << station;
    // Findings come in line order, columns in order within a line, and
    // each line's findings together.
    for (std::size_t i = 1; i < checked.found.size(); ++i) {
      const LineFinding& before = checked.found[i - 1];
      const LineFinding& after = checked.found[i];
      ASSERT_TRUE(before.line < after.line ||
                  (before.line == after.line && before.column <= after.column))
          << station;
    }
    // Reading in pieces changes no finding.
    if (max_read != 0) {
      ASSERT_EQ(checked.findings, Read(station, true, 0).findings) << station;
    }
  }
}

}  // namespace
}  // namespace tsf
