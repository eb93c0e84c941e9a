// Whole-program tests: the built program, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// The value a table shows for a month the station file does not give, in the six columns every
// table field takes.
const std::string kFill = " -99.9";
// Last line of the console of every run that finishes; EveryYear and the passing conversions end
// their expected console with it.
const std::string kNormalEnd = " Normal Termination of Program\n";
// A marker, not a file name: a Conversion whose table equals it expects the run to stop, and
// ConvertsStationFiles then expects the table file to read as empty.
const char* const kNoTableFile = "<none>";

// A table row: the year in four columns, then twelve six-column fields, the
// months not named holding the fill value.
std::string Row(const std::string& year, const std::map<int, std::string>& fields = {}) {
  // Right-aligns the year in four columns, so "-5" becomes "  -5" and "****" stays as it is;
  // `year` must be at most four characters. With twelve six-column fields and the newline, a row
  // is 4 + 72 + 1 = 77 bytes.
  std::string row = std::string(4 - year.size(), ' ') + year;
  for (int month = 1; month <= 12; ++month) {
    const auto it = fields.find(month);
    // Months absent from `fields` take kFill; callers pass fields already padded to six columns,
    // such as "  12.3".
    row += it == fields.end() ? kFill : it->second;
  }
  return row + "\n";
}

// Header line of one table. Callers pad `kind` to ten columns, giving 23 + 10 + 12 = 45 bytes per
// header, the figure the long-table test counts on.
std::string Header(const std::string& kind) {
  return " Khasadrupchu Bhutan   " + kind + " degrees c.\n";
}

std::string Tables(const std::string& mean, const std::string& maximum,
                   const std::string& minimum) {
  // Mean, maximum and minimum tables in that order, each a header followed by its rows. With empty
  // rows only the three headers remain, as the empty-file case expects.
  return Header("ave.tmp   ") + mean + Header("mx.tmp    ") + maximum + Header("mn.tmp    ") +
         minimum;
}

// The example block: 1996 from October.
const std::string kOctoberBlock =
    "1996\n"
    "Oct   12.3  18.9   5.1\n"
    "Nov    7.4  13.0  -0.6\n"
    "Dec    3.2   9.8  -3.9\n";
// The program echoes each line it reads. A year line becomes a blank and the four-column year. A
// month line becomes a blank, the name, four blanks and the three values in six columns each.
const std::string kOctoberEcho =
    " 1996\n"
    " Oct      12.3  18.9   5.1\n"
    " Nov       7.4  13.0  -0.6\n"
    " Dec       3.2   9.8  -3.9\n";
// Only October to December hold values; the other nine months of each row are kFill.
const std::string kOctoberTables =
    Tables(Row("1996", {{10, "  12.3"}, {11, "   7.4"}, {12, "   3.2"}}),
           Row("1996", {{10, "  18.9"}, {11, "  13.0"}, {12, "   9.8"}}),
           Row("1996", {{10, "   5.1"}, {11, "  -0.6"}, {12, "  -3.9"}}));

// The same, followed by a row for 1997 holding the fill value only.
const std::string kOctoberTablesWith1997 =
    Tables(Row("1996", {{10, "  12.3"}, {11, "   7.4"}, {12, "   3.2"}}) + Row("1997"),
           Row("1996", {{10, "  18.9"}, {11, "  13.0"}, {12, "   9.8"}}) + Row("1997"),
           Row("1996", {{10, "   5.1"}, {11, "  -0.6"}, {12, "  -3.9"}}) + Row("1997"));

// One run on a station file. `what` names the case for SCOPED_TRACE, `station` holds the file's
// bytes, `table` the expected table file or kNoTableFile, and `status` the exit status, 255 for a
// run that stops.
struct Conversion {
  const char* what;
  std::string station;
  std::string console;  // after the prompt
  std::string table;
  int status = 0;
};

// Station file for 2001 with every month. Month index m gives the values m.5, m+10.0 and -m.2, so
// January holds 0.5, 10.0 and -0.2 and December 11.5, 21.0 and -11.2; each value differs from the
// others of its kind.
std::string FullYear() {
  std::string file = "2001\n";
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    file += std::string(names[m]) + "  " + std::to_string(m) + ".5  " + std::to_string(m + 10) +
            ".0  -" + std::to_string(m) + ".2\n";
  }
  return file;
}

std::map<int, std::string> FullYearFields(int kind) {
  std::map<int, std::string> fields;
  for (int m = 0; m < 12; ++m) {
    // Kinds 0, 1 and 2 are the first, second and third value columns of FullYear, which feed the
    // mean, maximum and minimum tables.
    std::string value = kind == 0   ? std::to_string(m) + ".5"
                        : kind == 1 ? std::to_string(m + 10) + ".0"
                                    : "-" + std::to_string(m) + ".2";
    if (value == "-0.2") value = "-0.2";
    // Right-aligned to six columns: "-11.2" becomes " -11.2" and "0.5" becomes "   0.5".
    fields[m + 1] = std::string(6 - value.size(), ' ') + value;
  }
  return fields;
}

std::string FullYearEcho() {
  std::string echo = " 2001\n";
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    // The echo shows the same six-column fields as the tables, so one helper serves both.
    echo += std::string(" ") + names[m] + "    " + FullYearFields(0)[m + 1] +
            FullYearFields(1)[m + 1] + FullYearFields(2)[m + 1] + "\n";
  }
  return echo;
}

// A value in tenths as a station file and a table show it: six columns.
std::string Tenths(int tenths) {
  // Big enough for "%6.1f" of any int in tenths; for example, -142 gives " -14.2" and 5 gives "
  // 0.5".
  char text[16];
  (void)std::snprintf(text, sizeof text, "%6.1f", tenths / 10.0);
  return text;
}

// Blocks for every year from `first` to `last`, each from month `first_month`
// to December, with values that tell every year, month and kind apart; the
// console and tables that they give.
Conversion EveryYear(const char* what, int first, int last, int first_month) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Status stays 0: these station files hold only well-formed blocks.
  Conversion c{what, "", "", ""};
  std::string rows[3];
  for (int year = first; year <= last; ++year) {
    char line[16];
    (void)std::snprintf(line, sizeof line, "%4d", year);
    c.station += std::string(line) + "\n";
    c.console += " " + std::string(line) + "\n";
    std::map<int, std::string> fields[3];
    for (int month = first_month; month <= 12; ++month) {
      // For a positive year the remainder lies in 0..399, so mean runs from -100 to 299 tenths.
      // For year 2007, month 1: (14049 + 13) % 400 = 62, minus 100 gives -38. The maximum is -38 +
      // 50 + 1 = 13 and the minimum -80, shown as "  -3.8", "   1.3" and "  -8.0".
      const int mean = (year * 7 + month * 13) % 400 - 100;
      const std::string values = Tenths(mean) + Tenths(mean + 50 + month) + Tenths(mean - 42);
      c.station += std::string(names[month - 1]) + " " + values + "\n";
      c.console += " " + std::string(names[month - 1]) + "    " + values + "\n";
      // Splits the 18 columns back into three six-column fields, kind 0 being the mean, for the
      // rows of each table.
      for (std::size_t kind = 0; kind < 3; ++kind) fields[kind][month] = values.substr(6 * kind, 6);
    }
    // Each year from `first` to `last` gets a row even when only late months are given; earlier
    // months show kFill.
    for (int kind = 0; kind < 3; ++kind) rows[kind] += Row(std::to_string(year), fields[kind]);
  }
  c.console += kNormalEnd;
  c.table = Tables(rows[0], rows[1], rows[2]);
  return c;
}

// Each entry is one case for ConvertsStationFiles, and together they pin down the following rules.
// A gap between years gives fill-only rows. A repeated year keeps its earlier months and takes the
// later values for months given again. A blank last line or a lone year line adds one more row.
// Descending blocks 1998 then 1996 give rows 1996 to 1999. Cases that stop exit with 255 after
// echoing what was read.
std::vector<Conversion> Conversions() {
  return {
      {"example block", kOctoberBlock, kOctoberEcho + kNormalEnd, kOctoberTables},
      {"full year", FullYear(), FullYearEcho() + kNormalEnd,
       Tables(Row("2001", FullYearFields(0)), Row("2001", FullYearFields(1)),
              Row("2001", FullYearFields(2)))},
      {"empty file", "", kNormalEnd, Tables("", "", "")},
      {"ends after a year line", kOctoberBlock + "1997\n", kOctoberEcho + kNormalEnd,
       kOctoberTablesWith1997},
      {"ends inside a block", "1996\nJan   1.0   2.0   3.0\nFeb   4.0   5.0   6.0\n",
       " 1996\n Jan       1.0   2.0   3.0\n Feb       4.0   5.0   6.0\n" + kNormalEnd,
       Tables(Row("1996", {{1, "   1.0"}, {2, "   4.0"}}),
              Row("1996", {{1, "   2.0"}, {2, "   5.0"}}),
              Row("1996", {{1, "   3.0"}, {2, "   6.0"}}))},
      {"commas, tabs and short lines",
       "1996\nOct 12.3,18.9,5.1\nNov    7.4\t13.0\nDec   3.2   9.8\n",
       " 1996\n Oct      12.3  18.9   5.1\n Nov       7.4   0.0  13.0\n"
       " Dec       3.2   9.8   0.0\n" +
           kNormalEnd,
       Tables(Row("1996", {{10, "  12.3"}, {11, "   7.4"}, {12, "   3.2"}}),
              Row("1996", {{10, "  18.9"}, {11, "   0.0"}, {12, "   9.8"}}),
              Row("1996", {{10, "   5.1"}, {11, "  13.0"}, {12, "   0.0"}}))},
      {"a gap keeps the last year", "1996\nDec   1.0   2.0   3.0\n1998\nDec   4.0   5.0   6.0\n",
       " 1996\n Dec       1.0   2.0   3.0\n 1998\n Dec       4.0   5.0   6.0\n" + kNormalEnd,
       Tables(Row("1996", {{12, "   1.0"}}) + Row("1997") + Row("1998", {{12, "   4.0"}}),
              Row("1996", {{12, "   2.0"}}) + Row("1997") + Row("1998", {{12, "   5.0"}}),
              Row("1996", {{12, "   3.0"}}) + Row("1997") + Row("1998", {{12, "   6.0"}}))},
      {"a repeated year merges its months",
       "1996\nNov   1.0   2.0   3.0\nDec   4.0   5.0   6.0\n1996\nDec   7.0   8.0   9.0\n",
       " 1996\n Nov       1.0   2.0   3.0\n Dec       4.0   5.0   6.0\n"
       " 1996\n Dec       7.0   8.0   9.0\n" +
           kNormalEnd,
       Tables(Row("1996", {{11, "   1.0"}, {12, "   7.0"}}) + Row("1997"),
              Row("1996", {{11, "   2.0"}, {12, "   8.0"}}) + Row("1997"),
              Row("1996", {{11, "   3.0"}, {12, "   9.0"}}) + Row("1997"))},
      {"CR LF line ends and a last line without LF",
       "1996\r\nOct   12.3  18.9   5.1\r\nNov    7.4  13.0  -0.6\r\nDec    3.2   9.8  -3.9",
       kOctoberEcho + kNormalEnd, kOctoberTables},
      {"lines ended by CR alone are one record", "1996\rOct   12.3  18.9   5.1\r", kNormalEnd,
       Tables(Row("1996"), Row("1996"), Row("1996"))},
      {"a later block without a known name starts where the previous one did",
       "1996\nNov   1.0   2.0   3.0\nDec   4.0   5.0   6.0\n1997\nnov   7.0   8.0   9.0\n\n",
       " 1996\n Nov       1.0   2.0   3.0\n Dec       4.0   5.0   6.0\n"
       " 1997\n Nov       7.0   8.0   9.0\n Dec       0.0   0.0   0.0\n" +
           kNormalEnd,
       Tables(Row("1996", {{11, "   1.0"}, {12, "   4.0"}}) +
                  Row("1997", {{11, "   7.0"}, {12, "   0.0"}}),
              Row("1996", {{11, "   2.0"}, {12, "   5.0"}}) +
                  Row("1997", {{11, "   8.0"}, {12, "   0.0"}}),
              Row("1996", {{11, "   3.0"}, {12, "   6.0"}}) +
                  Row("1997", {{11, "   9.0"}, {12, "   0.0"}}))},
      {"a blank last line counts as one more year", kOctoberBlock + "\n", kOctoberEcho + kNormalEnd,
       kOctoberTablesWith1997},
      {"a blank last line after 9999 gives a row beyond the grid",
       "9999\nDec   1.0   2.0   3.0\n\n", " 9999\n Dec       1.0   2.0   3.0\n" + kNormalEnd,
       Tables(Row("9999", {{12, "   1.0"}}) + Row("****"),
              Row("9999", {{12, "   2.0"}}) + Row("****"),
              Row("9999", {{12, "   3.0"}}) + Row("****"))},
      {"a lone last year line of 9999", "9998\nDec   1.0   2.0   3.0\n9999\n",
       " 9998\n Dec       1.0   2.0   3.0\n" + kNormalEnd,
       Tables(Row("9998", {{12, "   1.0"}}) + Row("9999"),
              Row("9998", {{12, "   2.0"}}) + Row("9999"),
              Row("9998", {{12, "   3.0"}}) + Row("9999"))},
      {"a lone year 9999", "9999\n", kNormalEnd, Tables(Row("9999"), Row("9999"), Row("9999"))},
      {"only a negative year line", "  -5\n", kNormalEnd, Tables(Row("-5"), Row("-5"), Row("-5"))},
      {"descending blocks: rows reach down to the lowest year",
       "1998\nDec   4.0   5.0   6.0\n1996\nDec   1.0   2.0   3.0\n",
       " 1998\n Dec       4.0   5.0   6.0\n 1996\n Dec       1.0   2.0   3.0\n" + kNormalEnd,
       Tables(Row("1996", {{12, "   1.0"}}) + Row("1997") + Row("1998", {{12, "   4.0"}}) +
                  Row("1999"),
              Row("1996", {{12, "   2.0"}}) + Row("1997") + Row("1998", {{12, "   5.0"}}) +
                  Row("1999"),
              Row("1996", {{12, "   3.0"}}) + Row("1997") + Row("1998", {{12, "   6.0"}}) +
                  Row("1999"))},
      EveryYear("blocks for 2007 and 2008", 2007, 2008, 1),
      EveryYear("a station file of 1950 to 2010", 1950, 2010, 1),
      EveryYear("a station file of 2010 to 2025", 2010, 2025, 1),
      EveryYear("the first years", 1, 3, 12),
      EveryYear("the last years", 9997, 9999, 11),
      {"values that do not fit, special texts", "1996\nDec 123456   Inf  -nan\n",
       " 1996\n Dec    ******   INF  -NaN\n" + kNormalEnd,
       Tables(Row("1996", {{12, "******"}}), Row("1996", {{12, "   INF"}}),
              Row("1996", {{12, "  -NaN"}}))},
      {"error exit B: a bad value", "1996\nOct   12.3  18.9   5.1\nNov   7.4x  13.0  -0.6\n",
       " 1996\n Oct      12.3  18.9   5.1\n error on second read\n  year= 1996\n  month= Oct\n",
       kNoTableFile, 255},
      {"a year 0 with a monthly line", "   0\nJan   1.0   2.0   3.0\n",
       "? Record I/O run-time error:\n? Year outside 1 to 9999: 0\n? READ(UNIT=69,...\n"
       "Press RETURN to quit the program.",
       kNoTableFile, 255},
      {"a negative year with a monthly line", "  -5\nJan   1.0   2.0   3.0\n",
       "? Record I/O run-time error:\n? Year outside 1 to 9999: -5\n? READ(UNIT=69,...\n"
       "Press RETURN to quit the program.",
       kNoTableFile, 255},
      {"a negative year in a later block", kOctoberBlock + "-999\nDec   1.0   2.0   3.0\n",
       kOctoberEcho +
           "? Record I/O run-time error:\n? Year outside 1 to 9999: -999\n? READ(UNIT=69,...\n"
           "Press RETURN to quit the program.",
       kNoTableFile, 255},
      {"a blank line between blocks is year 0", kOctoberBlock + "\nJan   1.0   2.0   3.0\n",
       kOctoberEcho +
           "? Record I/O run-time error:\n? Year outside 1 to 9999: 0\n? READ(UNIT=69,...\n"
           "Press RETURN to quit the program.",
       kNoTableFile, 255},
      {"an unknown month name in the first block", "1996\njan   1.0   2.0   3.0\n",
       "? Record I/O run-time error:\n? Unknown month name: jan\n? READ(UNIT=69,...\n"
       "Press RETURN to quit the program.",
       kNoTableFile, 255},
      {"a letter in a year line", "19x6\n",
       "? Record I/O run-time error:\n? Illegal character in numeric input\n"
       "? READ(UNIT=69,...\nPress RETURN to quit the program.",
       kNoTableFile, 255},
  };
}

TEST(ProgramTest, ConvertsStationFiles) {
  // Each case gets a fresh copy of the program in its own folder, so no table file from an earlier
  // case can be read.
  for (const Conversion& c : Conversions()) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program / "station.txt", c.station);
    // The typed station name ends with a newline, as when a user presses RETURN at the prompt.
    const RunResult run = program.Run("station.txt\n");
    // Standard output holds the prompt and then the whole console. Standard error must stay empty
    // even in the cases that stop.
    EXPECT_EQ(run.out, kPrompt + c.console);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    // A run that writes no tables leaves the new table file empty.
    const std::string table = c.table == kNoTableFile ? "" : c.table;
    // The table file's name here is the station file's name with "_tsf" appended.
    EXPECT_EQ(ReadFile(program / "station.txt_tsf"), table);
  }
}

// Where two long texts first differ, for a short failure message.
std::string FirstDifference(const std::string& got, const std::string& want) {
  // Walks both texts to the first index where they differ or where one ends. Equal texts give
  // "none", so the tests compare with that string and gtest prints only this short message.
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  if (at == got.size() && at == want.size()) return "none";
  // Shows up to 60 characters before the difference and 120 in all from each text. A difference at
  // 10 shows both texts from 0; one at 1000 shows both from 940.
  const std::size_t from = at < 60 ? 0 : at - 60;
  return "at " + std::to_string(at) + ": got \"" + got.substr(from, 120) + "\", want \"" +
         want.substr(from, 120) + "\"";
}

TEST(ProgramTest, EveryYearOfTheGridReachesTheTables) {
  // Every year from 1 to 9999 with all twelve months. The tables alone are 3 × 9999 × 77 bytes,
  // about 2.3 MB, hence FirstDifference rather than a plain EXPECT_EQ.
  const Conversion c = EveryYear("every year", 1, 9999, 1);
  ProgramCopy program;
  WriteFile(program / "station.txt", c.station);
  const RunResult run = program.Run("station.txt\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(FirstDifference(run.out, kPrompt + c.console), "none");
  EXPECT_EQ(FirstDifference(ReadFile(program / "station.txt_tsf"), c.table), "none");
}

TEST(ProgramTest, LargerStationFileMatchesCheckedTables) {
  ProgramCopy program;
  // The checked station file, console and tables are kept in the source tree. Only the station
  // file is copied into the program's folder, and the console must match byte for byte.
  const std::string fixtures = std::string(TSF_SOURCE_DIR) + "/tests/fixtures/";
  WriteFile(program / "paro.txt", ReadFile(fixtures + "paro.txt"));
  const RunResult run = program.Run("paro.txt\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ReadFile(fixtures + "paro.console"));
  EXPECT_EQ(ReadFile(program / "paro.txt_tsf"), ReadFile(fixtures + "paro.txt_tsf"));
}

// The cases show the naming rules. Blanks around the typed name are dropped, and a tab becomes
// spaces up to column eight. The table name is the name up to its first blank plus "_tsf". Both
// names are cut at 40 characters, so a 38-character name gives "..._t".
TEST(ProgramTest, TableFileNameFollowsTheTypedName) {
  const struct {
    const char* typed;
    const char* station;
    const char* table;
  } cases[] = {
      {"station.txt\n", "station.txt", "station.txt_tsf"},
      {"my data.txt\n", "my data.txt", "my_tsf"},
      {"   padded.txt   \n", "padded.txt", "padded.txt_tsf"},
      {" my data.txt\n", "my data.txt", "my_tsf"},
      {" _tsf\n", "_tsf", "_tsf_tsf"},  // no longer one table file for every such name
      {"abcdefghijklmnopqrstuvwxyz0123456789AB\n", "abcdefghijklmnopqrstuvwxyz0123456789AB",
       "abcdefghijklmnopqrstuvwxyz0123456789AB_t"},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCD...more\n",
       "abcdefghijklmnopqrstuvwxyz0123456789ABCD", nullptr},  // same file: refused
      {"nolf.txt", "nolf.txt", "nolf.txt_tsf"},               // the name ended by end of input
      {"tab\tname\n", "tab     name", "tab_tsf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ProgramCopy program;
    WriteFile(program / c.station, kOctoberBlock);
    const RunResult run = program.Run(c.typed);
    // A 40-character name cut from a longer one leaves no room for the suffix, so the table name
    // would equal the station name. The run must stop with 255 and leave the station file's bytes
    // as they were.
    if (c.table == nullptr) {
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(ReadFile(program / c.station), kOctoberBlock);
      continue;
    }
    // Streaming run.out puts the console, with any error report, into the failure message.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadFile(program / c.table), kOctoberTables);
  }
  // An absolute name is not looked up in the program's folder.
  ProgramCopy program;
  TempFolder other;
  // Names are cut at 40 characters, as the cases above show, so a path longer than 36 would lose
  // part of "_tsf". Such a temporary folder skips the test rather than failing it.
  if ((other / "abs.txt").size() > 36) GTEST_SKIP() << "temporary folder's path too long";
  WriteFile(other / "abs.txt", kOctoberBlock);
  // The typed text is the absolute path plus a newline; the tables must appear beside it in the
  // other folder.
  EXPECT_EQ(program.Run(other / "abs.txt\n").status, 0);
  EXPECT_EQ(ReadFile(other / "abs.txt_tsf"), kOctoberTables);
}

TEST(ProgramTest, NewTableFileModeFollowsTheUmask) {
  ProgramCopy program;
  WriteFile(program / "station.txt", kOctoberBlock);
  // The umask is process-wide and the started program inherits it, so it is set just around the
  // run and restored at once for the code that follows.
  const mode_t old_mask = umask(027);
  const RunResult run = program.Run("station.txt\n");
  umask(old_mask);
  EXPECT_EQ(run.status, 0);
  // With mask 027, 0664 & ~027 gives 0640.
  EXPECT_EQ(ModeOf(program / "station.txt_tsf"), 0640U);
  WriteFile(program / "second.txt", kOctoberBlock);
  const mode_t open_mask = umask(0);
  EXPECT_EQ(program.Run("second.txt\n").status, 0);
  umask(open_mask);
  // With no mask, the mode is the one the program asks for at creation: 0664.
  EXPECT_EQ(ModeOf(program / "second.txt_tsf"), 0664U);
}

TEST(ProgramTest, ExistingTableFileHoldsExactlyTheNewTables) {
  ProgramCopy program;
  WriteFile(program / "station.txt", kOctoberBlock);
  // Longer than the new tables, so anything short of truncation would leave trailing 'x' bytes
  // after them.
  const std::string old(20000, 'x');
  WriteFile(program / "station.txt_tsf", old);
  ASSERT_EQ(program.Run("station.txt\n").status, 0);
  EXPECT_EQ(ReadFile(program / "station.txt_tsf"), kOctoberTables);
  // A run that writes no tables leaves an existing table file untouched.
  WriteFile(program / "station.txt_tsf", old);
  // A letter in the first year line stops the run, as in the conversion cases, before any table is
  // written.
  WriteFile(program / "station.txt", "19x6\n");
  ASSERT_EQ(program.Run("station.txt\n").status, 255);
  EXPECT_EQ(ReadFile(program / "station.txt_tsf"), old);
}

TEST(ProgramTest, TablesLongerThanTheOutputBufferReachTheFileWhole) {
  ProgramCopy program;
  std::string station;
  std::string mean;
  // One hundred years with only December, each a two-line block; each of the three tables gets one
  // row per year.
  for (int year = 1800; year < 1900; ++year) {
    station += std::to_string(year) + "\nDec   1.5   2.5   3.5\n";
    mean += Row(std::to_string(year), {{12, "   1.5"}});
  }
  WriteFile(program / "long.txt", station);
  // Prefilled with more bytes than the tables, so a lost or partial buffer, or a missing
  // truncation, shows up in the size.
  WriteFile(program / "long.txt_tsf", std::string(50000, 'o'));
  ASSERT_EQ(program.Run("long.txt\n").status, 0);
  const std::string table = ReadFile(program / "long.txt_tsf");
  // Three headers of 45 bytes plus three tables of 100 rows of 77 bytes: 135 + 23100 = 23235.
  EXPECT_EQ(table.size(), 3 * 45 + 3 * 100 * 77U);
  // Only the mean table is compared by content: its header followed by the rows built above.
  EXPECT_EQ(table.substr(0, 45 + mean.size()), Header("ave.tmp   ") + mean);
}

// `typed` is what is fed at the prompt, and `report` is what must follow the prompt before the
// quit message.
struct FailureCase {
  const char* what;
  std::string typed;
  std::string report;  // the three "? " lines
};

TEST(ProgramTest, RunStoppingFailuresReportAndWait) {
  // The NUL case uses the length-taking string constructor with 17 bytes, since a plain literal
  // would end at the NUL. The station file named before the NUL exists, yet the name is refused.
  const FailureCase cases[] = {
      {"blank name", "\n",
       "? Record I/O run-time error:\n? Bad file specification\n? OPEN(UNIT=69,...\n"},
      {"missing station file", "missing.txt\n",
       "? System Error:\n? No such file or directory\n? OPEN(UNIT=69,...\n"},
      {"name holding a NUL", std::string("station.txt\0junk\n", 17),
       "? Record I/O run-time error:\n? Bad file specification\n? OPEN(UNIT=69,...\n"},
      {"end of input at the prompt", "",
       "? Record I/O run-time error:\n? Attempt to read past end of file\n? READ(UNIT=*,...\n"},
      {"a folder as the station file", "sub\n",
       "? System Error:\n? Is a directory\n? OPEN(UNIT=69,...\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program / "station.txt", kOctoberBlock);
    // Made in every case so the folder case has a folder to open; the other cases never name it.
    mkdir((program / "sub").c_str(), 0755);
    const RunResult run = program.Run(c.typed);
    // The quit message ends the output without a newline.
    EXPECT_EQ(run.out, kPrompt + c.report + "Press RETURN to quit the program.");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ReadFile(program / "station.txt"), kOctoberBlock);
    // Each of them stops the run before the table file is connected.
    for (const char* table : {"station.txt_tsf", "_tsf", "missing.txt_tsf", "sub_tsf"}) {
      EXPECT_FALSE(Exists(program / table)) << table;
    }
  }
}

TEST(ProgramTest, TableFileThatCannotBeCreated) {
  const struct {
    const char* what;
    const char* report;
  } cases[] = {
      {"its folder does not exist",
       "? System Error:\n? No such file or directory\n? OPEN(UNIT=70,...\n"},
      {"it is a folder", "? System Error:\n? Is a directory\n? OPEN(UNIT=70,...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program / "station.txt", kOctoberBlock);
    // Both cases make the table file's name unusable: a folder standing there, or a link into a
    // folder that does not exist. The reports name unit 70, against unit 69 for the station file
    // in the cases above.
    if (std::string(c.what) == "it is a folder") {
      mkdir((program / "station.txt_tsf").c_str(), 0755);
    } else {
      // A dangling link whose target's folder is missing, so opening through it cannot create the
      // file.
      ASSERT_EQ(symlink("missing/folder/t", (program / "station.txt_tsf").c_str()), 0);
    }
    const RunResult run = program.Run("station.txt\n");
    EXPECT_EQ(run.out, kPrompt + std::string(c.report) + "Press RETURN to quit the program.");
    EXPECT_EQ(run.status, 255);
  }
}

TEST(ProgramTest, FullDeviceAsTableFileFailsTheWrite) {
  ProgramCopy program;
  WriteFile(program / "station.txt", kOctoberBlock);
  // Every write to /dev/full fails with ENOSPC. The whole echo still appears first, so the tables
  // are written only after the station file is read, and the failure is reported for the write on
  // unit 70.
  ASSERT_EQ(symlink("/dev/full", (program / "station.txt_tsf").c_str()), 0);
  const RunResult run = program.Run("station.txt\n");
  EXPECT_EQ(run.out, kPrompt + kOctoberEcho +
                         "? System Error:\n? No space left on device\n? WRITE(UNIT=70,...\n"
                         "Press RETURN to quit the program.");
  EXPECT_EQ(run.status, 255);
}

// Two ways the table file could be the station file: a 40-character name whose table name is cut
// back to itself, or a link under the table file's name that points at the station file.
TEST(ProgramTest, NeverWritesIntoTheStationFile) {
  const struct {
    const char* what;
    const char* station;
    const char* typed;
    const char* link;  // a link to the station file, made first, or null
  } cases[] = {
      {"forty-character base", "abcdefghijklmnopqrstuvwxyz0123456789ABCD",
       "abcdefghijklmnopqrstuvwxyz0123456789ABCD\n", nullptr},
      {"the table file's name is a link to it", "station.txt", "station.txt\n", "station.txt_tsf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program / c.station, kOctoberBlock);
    if (c.link != nullptr) {
      ASSERT_EQ(symlink(c.station, (program / c.link).c_str()), 0);
    }
    // Comparing modification times before and after shows the station file was neither truncated
    // nor written, even with the same bytes.
    struct stat before {};
    stat((program / c.station).c_str(), &before);
    const RunResult run = program.Run(c.typed);
    EXPECT_EQ(run.out, std::string(kPrompt) +
                           "? Record I/O run-time error:\n? Table file would replace the station "
                           "file\n? OPEN(UNIT=70,...\nPress RETURN to quit the program.");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ReadFile(program / c.station), kOctoberBlock);
    struct stat after {};
    stat((program / c.station).c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

// Unlike a link into a missing folder, a link to a missing file in an existing folder is followed,
// and the file is created through it holding the full tables.
TEST(ProgramTest, LinkToAMissingFileCreatesIt) {
  ProgramCopy program;
  WriteFile(program / "station.txt", kOctoberBlock);
  ASSERT_EQ(symlink("made.txt", (program / "station.txt_tsf").c_str()), 0);
  EXPECT_EQ(program.Run("station.txt\n").status, 0);
  EXPECT_EQ(ReadFile(program / "made.txt"), kOctoberTables);
}

TEST(ProgramTest, ClosedStandardOutputChangesNothing) {
  ProgramCopy program;
  WriteFile(program / "station.txt", kOctoberBlock);
  // `>&-` closes the program's standard output, while `echo $?` prints its exit status into the
  // pipe that popen reads. The program's path is quoted for the shell.
  const std::string command = "echo station.txt | '" + program.program() + "' >&-; echo $?";
  FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  char status[16] = {};
  ASSERT_NE(fgets(status, sizeof status, shell), nullptr);
  pclose(shell);
  // Status 0 and whole tables show that losing the console neither stops the run nor affects the
  // table file.
  EXPECT_STREQ(status, "0\n");
  EXPECT_EQ(ReadFile(program / "station.txt_tsf"), kOctoberTables);
}

}  // namespace
}  // namespace tsf::testing
