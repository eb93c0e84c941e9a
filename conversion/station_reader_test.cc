// Tests of what the reading of a station file tells its observer about each
// line: the line as read and what it was read as.
#include "conversion/station_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "conversion/read_fan_out.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

// Writes down every call as one line of text; checks at each monthly line
// that its values are the ones stored in the grid for its year and month.
class Recorder final : public ReadObserver {
 public:
  void YearLine(const StationLine& line, std::int32_t year) override {
    calls.push_back(Head("year", line) + " " + std::to_string(year));
  }
  void FirstMonthLine(const StationLine& line, int month) override {
    calls.push_back(Head("first", line) + " " + std::to_string(month));
  }
  void MonthLine(const StationLine& line, std::int32_t year, int month,
                 std::span<const float, 3> values) override {
    std::string call =
        Head("month", line) + " " + std::to_string(year) + "/" + std::to_string(month);
    for (int kind = 1; kind <= kKindCount; ++kind) {
      const float value = values[static_cast<std::size_t>(kind - 1)];
      call += " " + std::to_string(value).substr(0, std::to_string(value).find('.') + 2);
      if (GridValue(year, month, kind) != value) ++values_not_stored;
    }
    calls.push_back(call);
    ++month_lines;
  }
  void EndAfterYearLine() override { calls.emplace_back("end"); }
  void ByteOrderMark() override { calls.emplace_back("mark"); }
  void EndOfFile() override { calls.emplace_back("end of file"); }

  std::vector<std::string> calls;
  int month_lines = 0;
  int values_not_stored = 0;

 private:
  // "KIND NUMBER:TAB [TEXT]"
  static std::string Head(const char* kind, const StationLine& line) {
    return std::string(kind) + " " + std::to_string(line.number) + ":" +
           std::to_string(line.first_tab) + " [" + std::string(line.text) + "]";
  }
};

struct Observed {
  std::vector<std::string> calls;
  int month_lines = 0;
  int values_not_stored = 0;
  bool ok = false;
};

// With `skip_mark`, the unit is asked to skip a byte-order mark, as the
// command line asks.
Observed Observe(const std::string& station, bool skip_mark = false) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "st.txt", station);
  testing::FakeOs os;
  Units units(os);
  Observed observed;
  if (!units.console().AttachConsole().ok() ||
      !units.Connect(kStationUnit, folder / "st.txt", OpenStatus::kOld).ok()) {
    ADD_FAILURE() << "cannot read the station file";
    return observed;
  }
  if (skip_mark) units.Find(kStationUnit)->SkipByteOrderMark();
  FillGrid();
  Recorder recorder;
  StationSummary summary;
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  observed.ok = ReadStation(units, &summary, &end, &exit, &recorder).ok();
  (void)units.DisconnectAll();
  observed.calls = recorder.calls;
  observed.month_lines = recorder.month_lines;
  observed.values_not_stored = recorder.values_not_stored;
  return observed;
}

// Each line in the order of reading: a block's first monthly line twice
// (for its name, then for its values), a later block without a month name
// starting where the block before it started, tabs expanded with the column
// where they stood, and the end where a block's first monthly line was due.
TEST(StationReaderTest, TellsTheObserverEachLineAndWhatItWasReadAs) {
  const std::string station =
      "1996\t\n"
      "Nov    7.4  13.0  -0.6\n"
      "Dec    3.2   9.8  -3.9\r\n"
      "1997\n"
      "xyz   -1.5   2.0  -8.25\n"
      "Dec    1.0   2.0   3.0\n"
      "1998\n";
  const std::vector<std::string> expected = {
      "year 1:5 [1996    ] 1996",
      "first 2:0 [Nov    7.4  13.0  -0.6] 11",
      "month 2:0 [Nov    7.4  13.0  -0.6] 1996/11 7.4 13.0 -0.6",
      "month 3:0 [Dec    3.2   9.8  -3.9] 1996/12 3.2 9.8 -3.9",
      "year 4:0 [1997] 1997",
      "first 5:0 [xyz   -1.5   2.0  -8.25] 11",
      "month 5:0 [xyz   -1.5   2.0  -8.25] 1997/11 -1.5 2.0 -8.2",
      "month 6:0 [Dec    1.0   2.0   3.0] 1997/12 1.0 2.0 3.0",
      "year 7:0 [1998] 1998",
      "end",
      "end of file",
  };
  const Observed observed = Observe(station);
  EXPECT_TRUE(observed.ok);
  EXPECT_EQ(observed.calls, expected);
  EXPECT_EQ(observed.values_not_stored, 0);
}

// A byte-order mark that the unit skipped is told of before the first
// line, also when that line fails and when there is none; the end of the
// file only where the reading reached it.
TEST(StationReaderTest, TellsOfASkippedMarkFirstAndOfTheEndOfTheFileLast) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* what;
    std::string station;
    bool skip_mark;
    bool ok;
    std::vector<std::string> calls;
  } cases[] = {
      {"a mark before a block",
       mark + "1996\nDec    3.2   9.8  -3.9\n",
       true,
       true,
       {"mark", "year 1:0 [1996] 1996", "first 2:0 [Dec    3.2   9.8  -3.9] 12",
        "month 2:0 [Dec    3.2   9.8  -3.9] 1996/12 3.2 9.8 -3.9", "end of file"}},
      {"a file of only the mark", mark, true, true, {"mark", "end of file"}},
      {"an empty file", "", true, true, {"end of file"}},
      {"a mark before a line that is no year", mark + "Station: Paro\n", true, false, {"mark"}},
      {"a mark that is not skipped fails the year", mark + "1996\n", false, false, {}},
      {"a failing year line: no end of file", "19x6\n", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Observed observed = Observe(c.station, c.skip_mark);
    EXPECT_EQ(observed.ok, c.ok);
    EXPECT_EQ(observed.calls, c.calls);
  }
}

// Two followers of one reading through a fan-out are each told every call,
// the mark and the end of the file among them, as one follower alone is.
TEST(StationReaderTest, AFanOutTellsBothFollowersEveryCall) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "st.txt",
                     "\xEF\xBB\xBF"
                     "1996\nNov    7.4  13.0  -0.6\nDec    3.2   9.8  -3.9\n1997\n");
  const Observed alone = Observe(testing::ReadFile(folder / "st.txt"), /*skip_mark=*/true);
  testing::FakeOs os;
  Units units(os);
  ASSERT_TRUE(units.console().AttachConsole().ok());
  ASSERT_TRUE(units.Connect(kStationUnit, folder / "st.txt", OpenStatus::kOld).ok());
  units.Find(kStationUnit)->SkipByteOrderMark();
  FillGrid();
  Recorder first;
  Recorder second;
  ReadFanOut both(first, second);
  StationSummary summary;
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  ASSERT_TRUE(ReadStation(units, &summary, &end, &exit, &both).ok());
  (void)units.DisconnectAll();
  EXPECT_EQ(alone.calls.front(), "mark");
  EXPECT_EQ(alone.calls.back(), "end of file");
  EXPECT_EQ(first.calls, alone.calls);
  EXPECT_EQ(second.calls, alone.calls);
}

// For every file of random blocks, each monthly line read for its values is
// told once, with the values that the grid holds for its year and month.
TEST(StationReaderTest, EveryMonthLineComesWithTheValuesStoredForIt) {
  std::mt19937 random(20);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::string station;
    int month_lines = 0;
    const int blocks = 1 + static_cast<int>(random() % 8);
    for (int block = 0; block < blocks; ++block) {
      station += std::to_string(1900 + random() % 120) + "\n";
      for (int month = 1 + static_cast<int>(random() % 12); month <= kMonthCount; ++month) {
        station += MonthName(month);
        station += ' ';
        for (int kind = 0; kind < kKindCount; ++kind) {
          std::array<char, 16> field{};
          const double value = (static_cast<double>(random() % 801) - 400) / 10;
          std::snprintf(field.data(), field.size(), "%6.1f", value);
          station += field.data();
        }
        station += '\n';
        ++month_lines;
      }
    }
    const Observed observed = Observe(station);
    ASSERT_TRUE(observed.ok);
    EXPECT_EQ(observed.month_lines, month_lines);
    EXPECT_EQ(observed.values_not_stored, 0);
  }
}

}  // namespace
}  // namespace tsf
