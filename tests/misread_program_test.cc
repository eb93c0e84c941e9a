// The common mistakes of hand-made station files, run as a user runs the
// program: each finding by --check on its line, a UTF-8 byte-order mark
// skipped on the command line only, and failures that name what they found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

const std::string kMark = "\xEF\xBB\xBF";
const std::string kBlock =
    "1996\n"
    "Oct   12.3  18.9   5.1\n"
    "Nov    7.4  13.0  -0.6\n"
    "Dec    3.2   9.8  -3.9\n";

class MisreadProgramTest : public ProgramTest {
 protected:
  // The tables of `station` as the command line writes them, with `options`.
  std::string Tables(const std::string& station, const std::vector<std::string>& options = {}) {
    Put("tables.txt", station);
    std::vector<std::string> args = options;
    args.emplace_back("tables.txt");
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string tables = Contents("tables.txt_tsf");
    std::filesystem::remove(program_.Here("tables.txt_tsf"));
    return tables;
  }
};

// Each mistake that used to pass without a word: --check names it on its
// line and exits 1; the tables are those that the file gives with -w.
TEST_F(MisreadProgramTest, CheckNamesEachMistakeOnItsLine) {
  const struct {
    const char* what;
    std::string station;
    std::string err;
  } cases[] = {
      {"an empty maximum", "1996\nJul   19.6        13.4\n",
       "tsf: st.txt:2:11: warning: blank value field (columns 11-16): the maximum is read as "
       "0.0, not as a missing month (write -99.9 for that)\n"},
      {"a dash for a missing mean", "1996\nNov      -  13.0  -0.6\n",
       "tsf: st.txt:2:5: warning: value field without a digit (columns 5-10 hold \"-\"): the "
       "mean is read as -0.0, not as a missing month (write -99.9 for that)\n"},
      {"whole degrees among values with a point",
       "1996\nJul   19.6  25.8  13.4\nAug     19    25    13\n",
       "tsf: st.txt:3:5: warning: values without a point where the values before have one: the "
       "mean is read as 1.9, the maximum as 2.5 and the minimum as 1.3 (without a point the last "
       "digit is the fraction)\n"},
      {"the same year twice", kBlock + kBlock,
       "tsf: st.txt:5:1: warning: year 1996 was given before, at line 1: the months that follow "
       "replace its values; the tables get a row 1997 without values unless a later block gives "
       "them\n"},
      {"years out of order", "2003\nDec    3.2   9.8  -3.9\n2002\nDec    3.2   9.8  -3.9\n",
       "tsf: st.txt:3:1: warning: year 2002 comes after 2003: blocks out of order; the tables "
       "get a row 2004 without values unless a later block gives them\n"},
      {"a two-digit year", "  03\nDec    3.2   9.8  -3.9\n",
       "tsf: st.txt:1:3: warning: year read as 3, below 1000: probably a year of two digits or "
       "cut short (write all four digits)\n"},
      {"text after the year", "2003 provisional\nDec    3.2   9.8  -3.9\n",
       "tsf: st.txt:1:6: warning: text after the year is not read: \"provisional\" (the year is "
       "read as 2003)\n"},
      {"a mean above the maximum", "1996\nApr   30.0  20.0  10.0\n",
       "tsf: st.txt:2:5: warning: the mean is above the maximum: the mean is read as 30.0 and "
       "the maximum as 20.0\n"},
      {"196 degrees", "1996\nJun  196.0 200.0 190.0\n",
       "tsf: st.txt:2:5: warning: the mean is read as 196.0, the maximum as 200.0 and the "
       "minimum as 190.0: monthly temperatures in degrees Celsius lie within -90 to 60\n"},
      {"an empty file", "",
       "tsf: st.txt: warning: no year block: the file is empty, and the tables get their headers "
       "only\n"},
      {"a byte-order mark", kMark + kBlock,
       "tsf: st.txt:1:1: warning: UTF-8 byte-order mark at the start of the file is skipped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("st.txt", c.station);
    const RunResult checked = Run({"--check", "st.txt"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.err, c.err);
    // Converted, the file gives the same warnings and the tables of -w.
    const RunResult converted = Run({"st.txt"});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.err, c.err);
    EXPECT_EQ(Contents("st.txt_tsf"), Tables(c.station, {"-w"}));
    std::filesystem::remove(program_.Here("st.txt_tsf"));
  }
}

// With the mark skipped, the tables are those of the file without it, from
// a file and from standard input; -w converts it without a word, and
// --strict refuses it for its warning.
TEST_F(MisreadProgramTest, AByteOrderMarkIsSkippedOnTheCommandLine) {
  const std::string tables = Tables(kBlock);
  EXPECT_NE(tables, kNoFile);
  EXPECT_EQ(Tables(kMark + kBlock, {"-w"}), tables);
  // A tab in the first line counts its columns from after the mark.
  EXPECT_EQ(Tables(kMark + "1996\t\n" + kBlock.substr(5), {"-w"}), tables);

  const std::string warning =
      "tsf: standard input:1:1: warning: UTF-8 byte-order mark at the start of the file is "
      "skipped\n";
  const RunResult piped = Run({"-"}, kMark + kBlock);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, tables);
  EXPECT_EQ(piped.err, warning);

  Put("st.txt", kMark + kBlock);
  Put("st.txt_tsf", "old tables\n");
  const RunResult strict = Run({"--strict", "st.txt"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err,
            "tsf: st.txt:1:1: warning: UTF-8 byte-order mark at the start of the file is "
            "skipped\n"
            "tsf: st.txt: not converted: 1 warning (--strict)\n");
  EXPECT_EQ(Contents("st.txt_tsf"), "old tables\n");
}

// The dialogue reads the file as it always has: the mark is part of the
// first year line, which does not read.
TEST_F(MisreadProgramTest, TheDialogueKeepsTheMark) {
  WriteFile(program_ / "st.txt", kMark + kBlock);
  const RunResult run = program_.Run("st.txt\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, std::string(kPrompt) +
                         "? Record I/O run-time error:\n? Illegal character in numeric input\n"
                         "? READ(UNIT=69,...\nPress RETURN to quit the program.");
  EXPECT_EQ(run.err, "");
}

// A line that does not read names what it holds where the reading failed.
TEST_F(MisreadProgramTest, FailuresNameWhatTheyFound) {
  const struct {
    const char* what;
    std::string station;
    std::string err;
  } cases[] = {
      {"a header line", "Station: Paro\n" + kBlock,
       "tsf: st.txt:1: Illegal character in numeric input: \"Stat\" is not a year\n"},
      {"a monthly line where a year is due", kBlock + "Jan    1.0   2.0   0.5\n",
       "tsf: st.txt:5: Illegal character in numeric input: \"Jan\" is not a year\n"},
      {"a letter in a year", "19x6\n",
       "tsf: st.txt:1: Illegal character in numeric input: \"19x6\" is not a year\n"},
      {"a control character",
       "1\x01"
       "96\n",
       "tsf: st.txt:1: Illegal character in numeric input: \"1\\x0196\" is not a year\n"},
      {"a letter in the minimum", "1996\nOct   12.3  18.9   5.x\n",
       "tsf: st.txt:2: Illegal character in numeric input: \"5.x\" is not a number (the minimum "
       "of Oct 1996)\n"},
      {"a question mark for a missing mean",
       "1996\nOct   12.3  18.9   5.1\nNov      ?  13.0  -0.6\n",
       "tsf: st.txt:3: Illegal character in numeric input: \"?\" is not a number (the mean of "
       "Nov 1996)\n"},
      {"NaN is a number, and no monthly temperature",
       "1996\nOct   12.3  18.9   5.1\nNov     na  13.0  -0.6\n",
       "tsf: st.txt:3:5: warning: the mean is read as nan: monthly temperatures in degrees "
       "Celsius lie within -90 to 60\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("st.txt", c.station);
    const RunResult run = Run({"--check", "st.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace tsf::testing
