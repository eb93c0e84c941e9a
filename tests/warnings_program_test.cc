// Warnings about station-file lines that are probably misread, --check,
// --strict and -w, run as a user runs the program.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// Runs the built tsf program through the ProgramTest fixture on small station files and checks the
// warnings it writes about lines that are probably misread. Each test writes input with Put, runs
// the program with Run, and compares exit status, standard output, standard error and the table
// files read back with Contents. QuietTables gives reference tables from a -w run, so a test can
// show that warnings leave the written tables unchanged. ForFile rewrites expected warning text
// for other file names, so one set of expected lines serves several files and standard input.
const std::string kBlock =
    "1996\n"
    "Oct   12.3  18.9   5.1\n"
    "Nov    7.4  13.0  -0.6\n"
    "Dec    3.2   9.8  -3.9\n";
// The same block with the values of its first line separated by single blanks.
const std::string kBlankSeparated =
    "1996\n"
    "Oct 12.3 18.9 5.1\n"
    "Nov    7.4  13.0  -0.6\n"
    "Dec    3.2   9.8  -3.9\n";
// Expected standard error for kBlankSeparated: all three warnings are about its second line, at
// columns 5, 11 and 17, where the three value fields start.
const std::string kBlankSeparatedWarnings =
    "tsf: st.txt:2:5: warning: blank inside value field (columns 5-10 read as 12.31); values are "
    "probably not in columns 5-10, 11-16 and 17-22\n"
    "tsf: st.txt:2:11: warning: blank inside value field (columns 11-16 read as 8.95); values "
    "are probably not in columns 5-10, 11-16 and 17-22\n"
    "tsf: st.txt:2:17: warning: value field cut short by the end of the line (column 17 read as "
    "0.1); without a point its last digit is the fraction\n";

// Warning lines about st.txt, made about another file.
std::string ForFile(std::string lines, const std::string& name) {
  // Only the prefix up to the colon is replaced, so the line, column and message of each warning
  // stay as they are.
  const std::string from = "tsf: st.txt:";
  const std::string to = "tsf: " + name + ":";
  // The search resumes past the inserted text, so a name that itself contains the pattern is not
  // rewritten again; e.g. name "warned.txt" turns "tsf: st.txt:2:5:" into "tsf: warned.txt:2:5:".
  for (std::size_t at = 0; (at = lines.find(from, at)) != std::string::npos; at += to.size()) {
    lines.replace(at, from.size(), to);
  }
  return lines;
}

// Tests that run the program as a user would, in the fixture's working directory.
class WarningsProgramTest : public ProgramTest {
 protected:
  // The tables of `station` as the program writes them without warnings.
  std::string QuietTables(const std::string& station) {
    // A separate file name keeps the caller's st.txt and its table file untouched.
    Put("quiet.txt", station);
    const RunResult run = Run({"-w", "quiet.txt"});
    // With -w no warning may reach standard error, and the input must convert without an error.
    EXPECT_EQ(run.err, "");
    const std::string tables = Contents("quiet.txt_tsf");
    // Removed so the next call, or a later Contents on this name, sees no leftover tables.
    std::filesystem::remove(program_.Here("quiet.txt_tsf"));
    return tables;
  }
};

// Each kind of finding through the program: one line each on standard
// error, in line order; the file is converted as it would be without them.
TEST_F(WarningsProgramTest, WarningsGoToStandardErrorAndTheTablesStayTheSame) {
  // Each case pairs a station file with the exact standard error expected for it.
  const struct {
    const char* what;
    std::string station;
    std::string err;
  } cases[] = {
      {"values separated by single blanks", kBlankSeparated, kBlankSeparatedWarnings},
      {"a tab, and a year starting in column 2", " 1996\nOct\t12.3  18.9   5.1\n",
       "tsf: st.txt:1:5: warning: year continues past column 4: read as 199 from columns 1-4\n"
       "tsf: st.txt:2:4: warning: tab at column 4 is read as blanks up to column 8; what follows "
       "it starts at column 9: the mean is read as 1.2, the maximum as 0.318 and the minimum as "
       "0.95\n"
       "tsf: st.txt:2:23: warning: text after column 22 is not read\n"},
      {"a missing monthly line: the blank line after it is read as December",
       "1996\nOct   12.3  18.9   5.1\nDec    3.2   9.8  -3.9 (est.)\n\n",
       "tsf: st.txt:3:1: warning: line named Dec is read as Nov: a monthly line is probably "
       "missing before it\n"
       "tsf: st.txt:3:24: warning: text after column 22 is not read: the mean is read as 3.2, "
       "the maximum as 9.8 and the minimum as -3.9\n"
       "tsf: st.txt:4:1: warning: the line ends before the mean, the maximum and the minimum: "
       "they are read as 0.0, not as a missing month\n"},
      {"a blank last line", kBlock + "\n",
       "tsf: st.txt:5:1: warning: blank line at the end of the file is read as one more year "
       "line (year 0); the tables get a row 1997 without values\n"},
      {"a decimal comma", "1996\nDec   3,2   9,8   1,5\n",
       "tsf: st.txt:2:8: warning: probable decimal comma at column 8 (\"3,2\"): a comma ends a "
       "value, so the mean is read as 0.3, the maximum as 2.9 and the minimum as 8.1; write a "
       "point instead\n"},
  };
  // Every case must exit 0 with empty standard output, since warnings alone do not stop a
  // conversion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("st.txt", c.station);
    const RunResult run = Run({"st.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // The tables written with warnings on must match the ones written with -w.
    EXPECT_EQ(Contents("st.txt_tsf"), QuietTables(c.station));
    // Removed so the next case starts without a table file from this one.
    std::filesystem::remove(program_.Here("st.txt_tsf"));
  }
}

TEST_F(WarningsProgramTest, WellFormedFilesGiveNoWarning) {
  // Files that must give no warning: fields that touch, comma separators, CRLF line ends, integer
  // values and a year line after December.
  std::vector<std::string> stations = {
      kBlock,
      ReadFile(std::string(TSF_SOURCE_DIR) + "/examples/station.txt"),
      Fixture("elnino.txt"),
      Fixture("paro.txt"),
      "1996\nDec -20.25-10.50-30.75\n",
      "1996\nDec 12.3,18.9,5.1\n",
      "1996\r\nNov  -55.3 -48.1 -61.9\r\nDec  -99.9 -99.9 -99.9\r\n",
      "1996\nNov    -12    34   -56\nDec      4    50   -41\n",
      kBlock + "2005\n" + "Jan    1.0   2.0   0.5\n",
  };
  // The benchmark generator's files, when a Python interpreter is at hand.
  FILE* pipe = popen("python3 " TSF_SOURCE_DIR "/bench/make_station.py 500 --start-month 4", "r");
  // popen fails here only if the shell cannot be started; a missing interpreter or script shows up
  // as a nonzero pclose status and that input is then skipped.
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  std::array<char, 4096> chunk{};
  // Reads the generator's output in 4096-byte chunks until fread returns 0 at end of output.
  for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
    generated.append(chunk.data(), got);
  }
  if (pclose(pipe) == 0) stations.push_back(generated);
  for (const std::string& station : stations) {
    // Only the first 200 characters go into the trace, enough to tell the inputs apart.
    SCOPED_TRACE(station.substr(0, 200));
    Put("st.txt", station);
    // Each mode runs on its own; both must exit 0 with empty standard error.
    for (const char* mode : {"--strict", "--check"}) {
      const RunResult run = Run({mode, "st.txt"});
      EXPECT_EQ(run.status, 0) << mode;
      EXPECT_EQ(run.err, "") << mode;
    }
  }
}

// A FILE that cannot be converted: its warnings first, in line order, then
// its error line.
TEST_F(WarningsProgramTest, WarningsComeBeforeTheErrorOfTheirFile) {
  Put("st.txt", "1996\nOct 12.3 18.9 5.1\nNov    7.4  13.0  -0.6\nDec    3.2   9.x  -3.9\n");
  const RunResult run = Run({"st.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kBlankSeparatedWarnings +
                         "tsf: st.txt:4: Illegal character in numeric input: \"9.x\" is not a "
                         "number (the maximum of Dec 1996)\n");
  // The failed file leaves no table file behind.
  EXPECT_EQ(Contents("st.txt_tsf"), kNoFile);
}

TEST_F(WarningsProgramTest, CheckReadsAndWritesNoTableFile) {
  Put("clean.txt", kBlock);
  Put("warned.txt", kBlankSeparated);
  // A table file that already exists shows that --check never overwrites one.
  Put("warned.txt_tsf", "old tables\n");
  Put("bad.txt", "1996\nOct   12.3  18.x   5.1\n");
  // The same three warnings, named for warned.txt.
  const std::string warned_err = ForFile(kBlankSeparatedWarnings, "warned.txt");
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--check", "clean.txt"}, "", 0, "", ""},
      {{"--check", "warned.txt"}, "", 1, "", warned_err},
      {{"--check", "-w", "warned.txt"}, "", 0, "", ""},
      {{"--check", "bad.txt"},
       "",
       1,
       "",
       "tsf: bad.txt:2: Illegal character in numeric input: \"18.x\" is not a number (the "
       "maximum of Oct 1996)\n"},
      {{"--check", "clean.txt", "warned.txt", "clean.txt"}, "", 1, "", warned_err},
      {{"--check", "-"},
       kBlankSeparated,
       1,
       "",
       ForFile(kBlankSeparatedWarnings, "standard input")},
      {{"--check", "--echo", "clean.txt"},
       "",
       0,
       " 1996\n Oct      12.3  18.9   5.1\n Nov       7.4  13.0  -0.6\n Dec       3.2   9.8  "
       "-3.9\n",
       ""},
      {{"--check", "-o", "out.txt", "clean.txt"},
       "",
       2,
       "",
       "tsf: --check writes no table file: -o/--output cannot be used with it\n"
       "Usage: tsf [OPTION]... FILE...\nTry 'tsf --help' for more information.\n"},
  };
  // Cases cover a clean file (0), warnings (1), warnings silenced by -w (0), a read error (1), a
  // repeated file, standard input, --echo, and -o, which is a usage error (2).
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = Run(c.args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // After every case no table file has appeared and the existing one is unchanged.
    EXPECT_EQ(Contents("clean.txt_tsf"), kNoFile);
    EXPECT_EQ(Contents("warned.txt_tsf"), "old tables\n");
    EXPECT_EQ(Contents("bad.txt_tsf"), kNoFile);
    EXPECT_EQ(Contents("out.txt"), kNoFile);
  }
}

TEST_F(WarningsProgramTest, StrictRefusesAFileWithWarnings) {
  Put("clean.txt", kBlock);
  Put("warned.txt", kBlankSeparated);
  Put("warned.txt_tsf", "old tables\n");
  Put("new.txt", kBlankSeparated);
  // The clean file sits between the two warned ones to show --strict refuses each warned file on
  // its own and still converts the others.
  const RunResult run = Run({"--strict", "warned.txt", "clean.txt", "new.txt"});
  // Status 1 because at least one file was refused.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, ForFile(kBlankSeparatedWarnings, "warned.txt") +
                         "tsf: warned.txt: not converted: 3 warnings (--strict)\n" +
                         ForFile(kBlankSeparatedWarnings, "new.txt") +
                         "tsf: new.txt: not converted: 3 warnings (--strict)\n");
  // A refused file keeps its old tables.
  EXPECT_EQ(Contents("warned.txt_tsf"), "old tables\n");
  EXPECT_EQ(Contents("new.txt_tsf"), kNoFile);
  EXPECT_EQ(Contents("clean.txt_tsf"), QuietTables(kBlock));

  // Without warnings nothing is found, and the file is converted.
  const RunResult quiet = Run({"--strict", "-w", "new.txt"});
  // The warnings are silenced before --strict counts them, so it has none to refuse.
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Contents("new.txt_tsf"), QuietTables(kBlankSeparated));
}

// Random pieces of lines: the warnings change nothing that is written, and
// -w takes them all away.
TEST_F(WarningsProgramTest, PropertyWarningsChangeNoTableAndNoEcho) {
  // Pieces are joined at random into station text; "\n" appears three times so that line breaks
  // come more often.
  static const char* const kPieces[] = {"1996",
                                        " 1996",
                                        "Jan",
                                        "Oct",
                                        "oct",
                                        " ",
                                        "  ",
                                        "\t",
                                        ",",
                                        "12.3",
                                        "5",
                                        "\n",
                                        "\n",
                                        "\n",
                                        "   12.3  18.9   5.1",
                                        "Nov    7.4  13.0  -0.6"};
  // A fixed seed makes every run draw the same 25 files, so a failure repeats.
  std::mt19937 random(13013);
  for (int trial = 0; trial < 25; ++trial) {
    std::string station = "1996\n";
    // Between 0 and 39 pieces follow the year line.
    for (std::size_t i = random() % 40; i > 0; --i) {
      station += kPieces[random() % std::size(kPieces)];
    }
    station += "\n";
    SCOPED_TRACE(station);
    Put("st.txt", station);
    // The table file is read and removed before the -w run, so the comparison below sees only that
    // run's output.
    const RunResult warned = Run({"--echo", "st.txt"});
    const std::string tables = Contents("st.txt_tsf");
    std::filesystem::remove(program_.Here("st.txt_tsf"));
    const RunResult quiet = Run({"--echo", "-w", "st.txt"});
    // Status, echo and tables must match whether warnings are on or off.
    EXPECT_EQ(warned.status, quiet.status);
    EXPECT_EQ(warned.out, quiet.out);
    EXPECT_EQ(tables, Contents("st.txt_tsf"));
    std::filesystem::remove(program_.Here("st.txt_tsf"));
    // The quiet run's standard error is the warned run's without its warnings.
    std::string errors;
    // Splits the warned run's standard error into lines and keeps those that are not warnings.
    for (std::size_t at = 0; at < warned.err.size();) {
      const std::size_t end = warned.err.find('\n', at) + 1;
      const std::string line = warned.err.substr(at, end - at);
      if (line.find(": warning: ") == std::string::npos) errors += line;
      at = end;
    }
    // What is left must be exactly the quiet run's standard error.
    EXPECT_EQ(errors, quiet.err);
  }
}

}  // namespace
}  // namespace tsf::testing
