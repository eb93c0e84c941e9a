// The quality checks run as a user runs them: --check, --qc, --strict and
// -w, on a real-looking record with one fault at a time, and on clean files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// The standard output of a command, or "" when it fails.
std::string Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  std::array<char, 4096> chunk{};
  for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
    output.append(chunk.data(), got);
  }
  return pclose(pipe) == 0 ? output : "";
}

// The NOAA-style record of 1950-2010: line 339 is the year line of 1976,
// line 326 that of 1975.
const std::vector<std::string> kRecord = Lines(Fixture("elnino.txt"));
constexpr std::size_t kYear1976 = 338;  // from 0
constexpr std::size_t kYear1975 = 325;

// Sets the field of kind k (0 mean, 1 maximum, 2 minimum) of a monthly line.
void SetField(std::string& line, int kind, const std::string& field) {
  line.replace(4 + 6 * static_cast<std::size_t>(kind), 6, field);
}

class QualityProgramTest : public ProgramTest {
 protected:
  // The tables of `station` converted without any check.
  std::string PlainTables(const std::string& station) {
    Put("plain.txt", station);
    const RunResult run = Run({"-w", "plain.txt"});
    EXPECT_EQ(run.status, 0);
    const std::string tables = Contents("plain.txt_tsf");
    std::filesystem::remove(program_.Here("plain.txt_tsf"));
    return tables;
  }
};

// Each fault in turn: reported by --check on its line (exit 1), and by --qc
// during a conversion, whose tables stay those of a plain conversion.
TEST_F(QualityProgramTest, EachFaultOnItsLine) {
  ASSERT_EQ(kRecord[kYear1976], "1976");
  ASSERT_EQ(kRecord[kYear1975], "1975");
  const struct {
    const char* what;
    std::function<void(std::vector<std::string>&)> fault;
    std::string err;
  } cases[] = {
      {"1976 pasted over with 1975",
       [](std::vector<std::string>& r) {
         std::copy(r.begin() + kYear1975 + 1, r.begin() + kYear1975 + 13,
                   r.begin() + kYear1976 + 1);
       },
       "tsf: st.txt:339:1: suspect: the 1976 block repeats the 1975 block value for value "
       "(line 326)\n"},
      {"Mar 1976 filled with zeros",
       [](std::vector<std::string>& r) { r[kYear1976 + 3] = "Mar    0.0   0.0   0.0"; },
       "tsf: st.txt:342:5: suspect: the mean, maximum and minimum of Mar 1976 are all 0.0 (an "
       "empty month filled with zeros?)\n"},
      {"the mean of 1976 copied into its maximum and minimum",
       [](std::vector<std::string>& r) {
         for (std::size_t i = kYear1976 + 1; i <= kYear1976 + 12; ++i) {
           const std::string mean = r[i].substr(4, 6);
           SetField(r[i], 1, mean);
           SetField(r[i], 2, mean);
         }
       },
       "tsf: st.txt:339:1: suspect: the mean, maximum and minimum of 1976 are one value in each "
       "of its 12 months with data (one column copied into the others?)\n"},
      {"the maximum stuck from Apr to Sep 1976",
       [](std::vector<std::string>& r) {
         for (std::size_t i = kYear1976 + 4; i <= kYear1976 + 9; ++i) SetField(r[i], 1, " 31.20");
       },
       "tsf: st.txt:343:11: suspect: the maximum is 31.2 in 6 months with data in a row, from "
       "Apr 1976 to Sep 1976 (line 348)\n"},
      {"a January mean 10.2 degrees above every other, and above its maximum",
       [](std::vector<std::string>& r) { SetField(r[kYear1976 + 1], 0, "  40.1"); },
       "tsf: st.txt:340:5: warning: the mean is above the maximum: the mean is read as 40.1 and "
       "the maximum as 30.34\n"
       "tsf: st.txt:340:5: suspect: the Jan 1976 mean 40.1 is 10.2 degrees above every other Jan "
       "mean of the station (the nearest is 29.947, in 1998)\n"},
      {"a July minimum 6.6 deviations below the other years",
       [](std::vector<std::string>& r) { SetField(r[kYear1976 + 7], 2, " 14.00"); },
       "tsf: st.txt:346:17: suspect: the Jul 1976 minimum 14.0 is 6.6 standard deviations below "
       "the Jul minimum of the 60 other years (19.34, standard deviation 0.81)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> record = kRecord;
    c.fault(record);
    const std::string station = Joined(record);
    Put("st.txt", station);
    RunResult run = Run({"--check", "st.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Contents("st.txt_tsf"), kNoFile);

    run = Run({"--qc", "st.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Contents("st.txt_tsf"), PlainTables(station));
    std::filesystem::remove(program_.Here("st.txt_tsf"));
  }
}

// The record, the example, the other fixture and generated stations of
// every climate give nothing, with --check and with --qc.
TEST_F(QualityProgramTest, CleanFilesGiveNothing) {
  std::vector<std::string> stations = {
      Fixture("elnino.txt"),
      Fixture("paro.txt"),
      ReadFile(std::string(TSF_SOURCE_DIR) + "/examples/station.txt"),
  };
  // Generated stations, when a Python interpreter is at hand.
  const std::string bench = "python3 " TSF_SOURCE_DIR "/bench/";
  stations.push_back(Output(bench + "make_station.py 300 --start-month 4"));
  int seed = 1;
  for (const char* climate :
       {"polar", "arctic", "continental", "temperate", "maritime", "tropical", "equatorial"}) {
    for (const char* decimals : {"1", "2"}) {
      stations.push_back(Output(bench + "make_climate.py --years 90 --climate " + climate +
                                " --decimals " + decimals + " --seed " + std::to_string(seed++)));
    }
  }
  for (const std::string& station : stations) {
    SCOPED_TRACE(station.substr(0, 100));
    Put("st.txt", station);
    for (const char* mode : {"--check", "--qc"}) {
      const RunResult run = Run({mode, "--strict", "st.txt"});
      EXPECT_EQ(run.status, 0) << mode;
      EXPECT_EQ(run.err, "") << mode;
    }
  }
}

const std::string kZeroMonth =
    "tsf: st.txt:342:5: suspect: the mean, maximum and minimum of Mar 1976 are all 0.0 (an empty "
    "month filled with zeros?)\n";

std::string WithZeroMonth() {
  std::vector<std::string> record = kRecord;
  record[kYear1976 + 3] = "Mar    0.0   0.0   0.0";
  return Joined(record);
}

// --strict refuses a FILE with suspect values only with --qc; -w leaves the
// quality checks on; warnings are reported while reading, suspect values
// after it.
TEST_F(QualityProgramTest, StrictQcAndNoWarnings) {
  Put("st.txt", WithZeroMonth());
  std::vector<std::string> warned = Lines(WithZeroMonth());
  warned[kYear1976 + 10] += " (est.)";  // line 349
  Put("warned.txt", Joined(warned));
  const std::string text_after =
      "tsf: warned.txt:349:24: warning: text after column 22 is not read: the mean is read as "
      "25.184, the maximum as 30.844 and the minimum as 20.635\n";
  const std::string warned_zero = "tsf: warned.txt:" + kZeroMonth.substr(12);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool converted;
  } cases[] = {
      {{"--strict", "st.txt"}, 0, "", true},
      {{"--strict", "--qc", "st.txt"},
       1,
       kZeroMonth + "tsf: st.txt: not converted: 1 suspect value (--strict)\n",
       false},
      {{"--check", "-w", "st.txt"}, 1, kZeroMonth, false},
      {{"--check", "warned.txt"}, 1, text_after + warned_zero, false},
      {{"--check", "-w", "warned.txt"}, 1, warned_zero, false},
      {{"--qc", "--strict", "warned.txt"},
       1,
       text_after + warned_zero +
           "tsf: warned.txt: not converted: 1 warning and 1 suspect value (--strict)\n",
       false},
      {{"--check", "warned.txt", "st.txt"}, 1, text_after + warned_zero + kZeroMonth, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Contents("st.txt_tsf") != kNoFile, c.converted);
    std::filesystem::remove(program_.Here("st.txt_tsf"));
    EXPECT_EQ(Contents("warned.txt_tsf"), kNoFile);
  }
}

// A year in two blocks: the grid holds the later block's values where it
// gives them, and the findings name the lines that hold the values; the
// year given again is a warning of its own. A file that cycles through the
// same years again and again (as the benchmark's yardstick) repeats no year
// block in the grid: its warnings aside (-w), nothing is suspect.
TEST_F(QualityProgramTest, AYearInTwoBlocks) {
  std::vector<std::string> record = Lines(WithZeroMonth());
  record[kYear1976 + 11] = "Nov    0.0   0.0   0.0";  // line 350, replaced below
  record.insert(record.end(), {"1976", "Nov  25.13 30.64 20.44", "Dec    0.0   0.0   0.0"});
  Put("st.txt", Joined(record));
  RunResult run = Run({"--check", "st.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tsf: st.txt:794:1: warning: year 1976 was given before, at line 339: the months that "
            "follow replace its values; the tables get a row 2011 without values unless a later "
            "block gives them\n" +
                kZeroMonth +
                "tsf: st.txt:796:5: suspect: the mean, maximum and minimum of Dec 1976 are all 0.0 "
                "(an empty month filled with zeros?)\n");

  Put("cycle.txt", Output("python3 " TSF_SOURCE_DIR "/bench/make_station.py 100 --years cycle"));
  run = Run({"--check", "-w", "cycle.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// A FILE whose reading fails is not checked for suspect values: its error
// is all that is said, and the next FILE is checked.
TEST_F(QualityProgramTest, NoQualityChecksAfterAnError) {
  std::string failing = WithZeroMonth() + "2011\nJan   1x.0  20.0  10.0\n";
  Put("bad.txt", failing);
  Put("st.txt", WithZeroMonth());
  const RunResult run = Run({"--check", "bad.txt", "st.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tsf: bad.txt:795: Illegal character in numeric input: \"1x.0\" is not a number (the "
            "mean of Jan 2011)\n" +
                kZeroMonth);
}

}  // namespace
}  // namespace tsf::testing
