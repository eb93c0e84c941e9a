// --csv, run as scripts run it: the CSV file beside each table file, put in
// place together with it, and the usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

const std::string kHeader = "station,year,month,mean,max,min\n";

class CsvProgramTest : public ProgramTest {
 protected:
  const std::string paro_ = Fixture("paro.txt");
};

// The CSV file lies beside the table file, and its station field is the
// label as given (never cut), else FILE as given.
TEST_F(CsvProgramTest, BesideEachTableFileWithTheStationAsGiven) {
  const std::string long_label = "Paro Dzong, upper valley station, Bhutan";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string table;
    std::string csv;
    std::string station_field;
  } cases[] = {
      {{"--csv", "st.txt"}, "", "st.txt_tsf", "st.txt_tsf.csv", "st.txt"},
      {{"st.txt", "--csv", "-o", "out.txt"}, "", "out.txt", "out.txt.csv", "st.txt"},
      {{"--csv", "my dir/a b.txt"},
       "",
       "my dir/a b.txt_tsf",
       "my dir/a b.txt_tsf.csv",
       "my dir/a b.txt"},
      {{"--csv", "-o", "out.txt", "-"}, "paro", "out.txt", "out.txt.csv", "-"},
      {{"--csv", "--label=" + long_label, "st.txt"},
       "",
       "st.txt_tsf",
       "st.txt_tsf.csv",
       "\"" + long_label + "\""},
      {{"--csv", "--label=Z\xc3\xbcrich-Fluntern-556-\xc3\xbc", "st.txt"},
       "",
       "st.txt_tsf",
       "st.txt_tsf.csv",
       "Z\xc3\xbcrich-Fluntern-556-\xc3\xbc"},
      {{"--csv", "-l", R"(say "hi")", "st.txt"},
       "",
       "st.txt_tsf",
       "st.txt_tsf.csv",
       R"("say ""hi""")"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(program_.workdir());
    std::filesystem::create_directories(program_.workdir());
    Put("st.txt", paro_);
    Put("my dir/a b.txt", paro_);
    const RunResult run = Run(c.args, c.input == "paro" ? paro_ : "");
    ASSERT_EQ(run.status, 0) << c.csv << ": " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // One line per month of every table row, the table's years in order.
    const std::vector<std::string> table = Lines(Contents(c.table));
    const std::vector<std::string> csv = Lines(Contents(c.csv));
    const std::size_t rows = (table.size() - 3) / 3;
    ASSERT_EQ(csv.size(), 1 + 12 * rows) << c.csv;
    EXPECT_EQ(csv[0] + "\n", kHeader);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string year = table[1 + r].substr(0, 4);
      for (std::size_t m = 1; m <= 12; ++m) {
        const std::string start = c.station_field + "," + year + "," + std::to_string(m) + ",";
        EXPECT_EQ(csv[12 * r + m].substr(0, start.size()), start) << c.csv;
      }
    }
    // Nothing else: no hidden new file left, no CSV of another name.
    std::vector<std::string> expected = {c.csv, c.table, "my dir/a b.txt", "st.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected) << c.csv;
  }
}

TEST_F(CsvProgramTest, NoCsvWithoutTheOption) {
  Put("st.txt", paro_);
  ASSERT_EQ(Run({"st.txt"}).status, 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"st.txt", "st.txt_tsf"}));
}

TEST_F(CsvProgramTest, WithTablesOnStandardOutputIsAUsageError) {
  const std::vector<std::string> cases[] = {
      {"--csv", "-"},
      {"-", "--csv"},
      {"--csv", "-o", "-", "st.txt"},
      {"--csv", "st.txt", "-"},
      {"--csv", "--output=-", "-"},
  };
  for (const auto& args : cases) {
    Put("st.txt", paro_);
    const RunResult run = Run(args, paro_);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tsf: --csv cannot be used with tables on standard output\n" + kUsage);
    EXPECT_EQ(Files(), std::vector<std::string>{"st.txt"});
  }
  for (const auto& args : {std::vector<std::string>{"--csv", "--check", "st.txt"},
                           std::vector<std::string>{"--check", "--csv", "-"}}) {
    const RunResult run = Run(args, paro_);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "tsf: --check writes no table file: --csv cannot be used with it\n" + kUsage);
    EXPECT_EQ(Files(), std::vector<std::string>{"st.txt"});
  }
  const RunResult run = Run({"--csv=", "st.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tsf: --csv=PATH needs a PATH\n" + kUsage);
  EXPECT_EQ(Files(), std::vector<std::string>{"st.txt"});
}

// A FILE that fails changes none of its files: an old CSV file and old tables
// stay as they were, and no new CSV file appears; the other FILEs convert.
TEST_F(CsvProgramTest, AFailingFileKeepsItsOldFilesAndMakesNone) {
  const std::string bad = "1996\nOct   12.3  18.9   5.1\nNov   7.4  1x.0  -0.6\n";
  Put("old.txt", bad);
  Put("old.txt_tsf", "old tables\n");
  Put("old.txt_tsf.csv", "old csv\n");
  Put("new.txt", bad);
  Put("good.txt", paro_);
  const RunResult run = Run({"--csv", "old.txt", "new.txt", "good.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tsf: old.txt:3: Illegal character in numeric input: \"1x.0\" is not a number (the "
            "maximum of Nov 1996)\n"
            "tsf: new.txt:3: Illegal character in numeric input: \"1x.0\" is not a number (the "
            "maximum of Nov 1996)\n");
  EXPECT_EQ(Contents("old.txt_tsf"), "old tables\n");
  EXPECT_EQ(Contents("old.txt_tsf.csv"), "old csv\n");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"good.txt", "good.txt_tsf", "good.txt_tsf.csv", "new.txt",
                                      "old.txt", "old.txt_tsf", "old.txt_tsf.csv"}));
  EXPECT_EQ(Contents("good.txt_tsf").substr(0, 10), Fixture("paro.txt_tsf").substr(0, 10));
}

// --strict with a warning fails the FILE in the same way.
TEST_F(CsvProgramTest, AStrictFailureKeepsTheOldCsvFile) {
  Put("st.txt", "1996\nOct   12.3  18.9   5.1\nNov   7.4\n");
  Put("st.txt_tsf.csv", "old csv\n");
  const RunResult run = Run({"--csv", "--strict", "st.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("tsf: st.txt: not converted: 1 warning (--strict)\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(Contents("st.txt_tsf.csv"), "old csv\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"st.txt", "st.txt_tsf.csv"}));
  ASSERT_EQ(Run({"--csv", "st.txt"}).status, 0);  // without --strict: converted
  EXPECT_TRUE(Contents("st.txt_tsf.csv").starts_with(kHeader + "st.txt,1996,1,,,\n"));
}

// With the picture too: the three files of a FILE are put in place together.
TEST_F(CsvProgramTest, TablesCsvAndPictureTogether) {
  Put("good.txt", paro_);
  Put("bad.txt", "1996\nOct   12.3  18.9   5.1\nNov   7.4  1x.0  -0.6\n");
  Put("bad.txt_tsf.csv", "old csv\n");
  Put("bad.txt_tsf.svg", "old picture\n");
  const RunResult run = Run({"--csv", "--svg", "good.txt", "bad.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Contents("bad.txt_tsf.csv"), "old csv\n");
  EXPECT_EQ(Contents("bad.txt_tsf.svg"), "old picture\n");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"bad.txt", "bad.txt_tsf.csv", "bad.txt_tsf.svg", "good.txt",
                                      "good.txt_tsf", "good.txt_tsf.csv", "good.txt_tsf.svg"}));
  EXPECT_TRUE(Contents("good.txt_tsf.csv").starts_with(kHeader));
}

// The CSV file is one of the FILE's outputs: when it cannot be written, the
// table file is not replaced either.
TEST_F(CsvProgramTest, ACsvFileThatCannotBeWrittenKeepsTheTablesAsTheyWere) {
  Put("st.txt", paro_);
  Put("st.txt_tsf", "old tables\n");
  std::filesystem::create_directories(program_.Here("st.txt_tsf.csv"));
  // A CSV file that would be the station file itself is refused.
  Put("t.csv", paro_);
  const RunResult run = Run({"--csv", "st.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("tsf: st.txt_tsf.csv: ")) << run.err;
  EXPECT_EQ(Contents("st.txt_tsf"), "old tables\n");
  const RunResult refused = Run({"--csv", "-o", "t", "t.csv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tsf: t.csv: the CSV file would overwrite the station file t.csv\n");
  EXPECT_EQ(Contents("t.csv"), paro_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"st.txt", "st.txt_tsf", "t.csv"}));
}

}  // namespace
}  // namespace tsf::testing
