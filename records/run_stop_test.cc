/*
 * Tests the two ends of a run and the failure reports they print, through a FakeOs that records
 * console and error output and counts its read and write calls. Each fixture test starts with the
 * console attached and unit 70 connected to a table file that already holds "old", with one record
 * written to it. The tests then check what the console shows, what the table file holds afterwards
 * and how many reads or writes were made. The last two tests check Failure report lines,
 * FailureText cutting and number formatting, and FormatReport into spaces of several sizes.
 */
#include "records/run_stop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::ReadFile;

// The console output must end with exactly this text, with nothing after it.
constexpr const char* kClosingPrompt = "Press RETURN to quit the program.";

// The table file has a second name, so that it is written in place: its
// records wait in an unnamed file until the run's own end, and a run that
// fails or stops before that leaves the file as it was.
class RunStopTest : public ::testing::Test {
 protected:
  RunStopTest() {
    testing::WriteFile(folder_ / "table", "old\n");
    // link returns 0 on success, so both names then refer to the same file.
    EXPECT_EQ(link((folder_ / "table").c_str(), (folder_ / "second name").c_str()), 0);
    EXPECT_TRUE(units_.console().AttachConsole().ok());
    EXPECT_TRUE(units_.Connect(70, folder_ / "table", OpenStatus::kUnknown).ok());
    EXPECT_TRUE(units_.Find(70)->WriteRecord("a completed record", true).ok());
  }

  testing::TempFolder folder_;
  FakeOs os_;
  Units units_{os_};
};

TEST_F(RunStopTest, FailRunDisconnectsReportsAndWaitsForOneLine) {
  // Two lines are offered, but only one is taken, as the single read counted below shows.
  os_.console_input = "typed\nnot read\n";
  // Unit 69 was never connected; only the report's text matters here, and ENOENT gives its message
  // line.
  const int status = FailRun(units_, Failure::System(ENOENT, Statement::kOpen, 69));
  EXPECT_EQ(status, 255);
  EXPECT_EQ(os_.console_output, std::string("? System Error:\n? No such file or directory\n"
                                            "? OPEN(UNIT=69,...\n") +
                                    kClosingPrompt);
  // Both names still read "old": the record written in the constructor never reached the file.
  EXPECT_EQ(ReadFile(folder_ / "table"), "old\n");
  EXPECT_EQ(ReadFile(folder_ / "second name"), "old\n");
  EXPECT_EQ(os_.calls(Call::kRead), 1);  // one line, whatever it holds
}

TEST_F(RunStopTest, FailRunIgnoresHaltRequestsAtTheClosingPrompt) {
  // Sets the flag as a signal would; FailRun turns off halt taking before it waits, so the read
  // still happens.
  internal::halt_requested = 1;
  os_.console_input = "\n";
  EXPECT_EQ(FailRun(units_, Failure::Layer(kBadFileName, Statement::kOpen, 69)), 255);
  // Clears the flag so that it does not carry over into later tests.
  ClearHaltRequest();
  EXPECT_EQ(os_.calls(Call::kRead), 1);
}

TEST_F(RunStopTest, StopRunDisconnectsSilently) {
  // DisconnectAll succeeds, so StopRun returns the given status unchanged.
  EXPECT_EQ(StopRun(units_, 0), 0);
  EXPECT_EQ(os_.console_output, "");
  EXPECT_EQ(os_.error_output, "");
  EXPECT_EQ(ReadFile(folder_ / "table"), "old\n");
  // No write call at all, so nothing reached the console or the file.
  EXPECT_EQ(os_.calls(Call::kWrite), 0);  // nothing reached the table file
}

// A table file replaced whole keeps its old content when the run stops or
// fails before its own end, and no new file is left.
TEST(RunStopReplacingTest, BothEndsLeaveTheTableFileAsItWas) {
  // Each pass builds its own folder, os and units, so the stop and the failure are checked apart.
  for (const bool fail : {false, true}) {
    testing::TempFolder folder;
    testing::WriteFile(folder / "table", "old\n");
    FakeOs os;
    os.console_input = "\n";
    Units units(os);
    ASSERT_TRUE(units.console().AttachConsole().ok());
    ASSERT_TRUE(units.Connect(70, folder / "table", OpenStatus::kUnknown).ok());
    ASSERT_TRUE(units.Find(70)->WriteRecord("a completed record", true).ok());
    const int status = fail ? FailRun(units, Failure::Layer(kBadFileName, Statement::kOpen, 69))
                            : StopRun(units, 0);
    EXPECT_EQ(status, fail ? 255 : 0);
    EXPECT_EQ(ReadFile(folder / "table"), "old\n");
    std::size_t files = 0;
    // Exactly one entry means the table file alone: no new file was left in the folder.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      ++files;
    }
    EXPECT_EQ(files, 1U);
  }
}

TEST(FailureTest, ReportLines) {
  const struct {
    Failure failure;
    const char* report;
  } cases[] = {
      {Failure::Layer(kBadFileName, Statement::kOpen, 69),
       "? Record I/O run-time error:\n? Bad file specification\n? OPEN(UNIT=69,...\n"},
      {Failure::Layer(kReadPastEnd, Statement::kRead, kConsoleUnit),
       "? Record I/O run-time error:\n? Attempt to read past end of file\n? READ(UNIT=*,...\n"},
      {Failure::System(EIO, Statement::kBackspace, 69),
       "? System Error:\n? Input/output error\n? BACKSPACE(UNIT=69,...\n"},
      {Failure::System(ENOSPC, Statement::kWrite, 70),
       "? System Error:\n? No space left on device\n? WRITE(UNIT=70,...\n"},
      {Failure::Layer(kUnableToTruncate, Statement::kClose, 70),
       "? Record I/O run-time error:\n"
       "? Unable to truncate file after rewind, backspace, or endfile\n? CLOSE(UNIT=70,...\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure.Report(), c.report);
  Failure during = Failure::System(EIO, Statement::kClose, 70);
  // Marked during disconnection, the report keeps only the header and message lines.
  during.during_disconnection = true;
  EXPECT_EQ(during.Report(), "? System Error:\n? Input/output error\n");
}

TEST(FailureTest, TextsAndNumbersNeedNoMemoryAndAreCutToFit) {
  const struct {
    long long number;
    const char* text;
  } numbers[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {2008, "2008"},
      {9223372036854775807LL, "9223372036854775807"},
      {-9223372036854775807LL - 1, "-9223372036854775808"},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(FailureText("Year: ").AppendNumber(n.number), std::string("Year: ") + n.text);
  }
  // 250 characters are cut to the first 200.
  const std::string longer(FailureText::kCapacity + 50, 'z');
  EXPECT_EQ(FailureText(longer), longer.substr(0, FailureText::kCapacity));
  EXPECT_EQ(FailureText("ab").Append(longer).size(), FailureText::kCapacity);

  // The report in a fixed space is the report, or its beginning.
  const Failure failures[] = {
      Failure::Layer(longer, Statement::kRead, 69),
      Failure::System(ENOENT, Statement::kOpen, kConsoleUnit),
      Failure::System(123456, Statement::kWrite, 70),  // no such error number
  };
  for (const Failure& failure : failures) {
    const std::string report = failure.Report();
    // Every report, even one with a 200-character text, fits kReportSpace.
    EXPECT_LT(report.size(), kReportSpace);
    // Spaces of 0, 5, the exact report size and kReportSpace: each gets the report's beginning, as
    // much as fits.
    for (const std::size_t space : {std::size_t{0}, std::size_t{5}, report.size(), kReportSpace}) {
      std::string out(space, '\0');
      const std::size_t length = failure.FormatReport(out);
      EXPECT_EQ(out.substr(0, length), report.substr(0, space));
    }
  }
}

}  // namespace
}  // namespace tsf
