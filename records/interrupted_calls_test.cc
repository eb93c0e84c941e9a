// Tests of every loop that makes an interrupted call again: with a halt
// request noted, a call interrupted again and again (blocked on a reader
// that takes nothing) ends in the halt; the calls that end a run are made to
// the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "records/halt.h"
#include "records/record_unit.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::HiddenFiles;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// A record longer than a block: writing it flushes the block.
const std::string kLongRecord(kBlockSize + 10, 'r');

// Two lines, the second beginning in the first block and ending in the next.
const std::string kTwoBlockLines = std::string(kBlockSize - 2, 'a') + "\n" + "bbbb\n";

struct Interrupted {
  const char* what;
  Call call;  // the call that is interrupted for ever, once `setup` is done
  std::function<Status(Units&, const TempFolder&)> setup;
  std::function<Status(Units&, const TempFolder&)> step;
};

Status Nothing(Units& /*units*/, const TempFolder& /*folder*/) { return {}; }

TEST(InterruptedCallTest, WithAHaltNotedEachLoopGivesUpAndTheHaltIsTaken) {
  const Interrupted cases[] = {
      {"a file unit's write", Call::kWrite,
       [](Units& units, const TempFolder& folder) {
         return units.Connect(70, folder / "out", OpenStatus::kUnknown);
       },
       [](Units& units, const TempFolder& /*folder*/) {
         return units.Find(70)->WriteRecord(kLongRecord, true);
       }},
      {"standard output's write", Call::kWrite,
       [](Units& units, const TempFolder& /*folder*/) {
         return units.ConnectStandard(70, OpenStatus::kUnknown);
       },
       [](Units& units, const TempFolder& /*folder*/) {
         return units.Find(70)->WriteRecord("tables", true);
       }},
      {"the console's write", Call::kWrite,
       [](Units& units, const TempFolder& /*folder*/) { return units.console().AttachConsole(); },
       [](Units& units, const TempFolder& /*folder*/) {
         return units.console().WriteRecord("echo", true);
       }},
      {"a file's read", Call::kRead,
       [](Units& units, const TempFolder& folder) {
         return units.Connect(69, folder / "in", OpenStatus::kOld);
       },
       [](Units& units, const TempFolder& /*folder*/) {
         std::string_view record;
         bool end = false;
         return units.Find(69)->ReadRecord(&record, &end);
       }},
      {"the console's wait for a line", Call::kRead,
       [](Units& units, const TempFolder& /*folder*/) { return units.console().AttachConsole(); },
       [](Units& units, const TempFolder& /*folder*/) { return units.console().SkipRecord(); }},
      {"opening the station file (a FIFO waits there)", Call::kOpen, Nothing,
       [](Units& units, const TempFolder& folder) {
         return units.Connect(69, folder / "in", OpenStatus::kOld);
       }},
      {"looking at whether the file to replace may be written", Call::kMayWrite, Nothing,
       [](Units& units, const TempFolder& folder) {
         return units.ConnectPath(70, folder / "old", OpenStatus::kReplace);
       }},
      {"waiting for another run's lock", Call::kTryLock, Nothing,
       [](Units& units, const TempFolder& folder) {
         return units.ConnectPath(70, folder / "old", OpenStatus::kReplace, Locking::kWait);
       }},
      {"following links to it", Call::kLinkStat, Nothing,
       [](Units& units, const TempFolder& folder) {
         return units.ConnectPath(70, folder / "out", OpenStatus::kReplace);
       }},
      {"giving the new file the old permissions", Call::kFchmod, Nothing,
       [](Units& units, const TempFolder& folder) {
         return units.ConnectPath(70, folder / "old", OpenStatus::kReplace);
       }},
      {"stepping back into the block before", Call::kSeek,
       [](Units& units, const TempFolder& folder) {
         TSF_RETURN_IF_ERROR(units.Connect(69, folder / "two blocks", OpenStatus::kOld));
         std::string_view record;
         bool end = false;
         TSF_RETURN_IF_ERROR(units.Find(69)->ReadRecord(&record, &end));
         return units.Find(69)->ReadRecord(&record, &end);
       },
       [](Units& units, const TempFolder& /*folder*/) { return units.Find(69)->StepBack(); }},
      {"writing the new content of a file written in place", Call::kWrite,
       [](Units& units, const TempFolder& folder) {
         return units.Connect(70, folder / "linked", OpenStatus::kUnknown);
       },
       [](Units& units, const TempFolder& /*folder*/) {
         return units.Find(70)->WriteRecord(kLongRecord, true);
       }},
      {"flushing the new file to disk", Call::kFsync,
       [](Units& units, const TempFolder& folder) {
         TSF_RETURN_IF_ERROR(units.Connect(70, folder / "old", OpenStatus::kUnknown));
         return units.Find(70)->WriteRecord("new", true);
       },
       [](Units& units, const TempFolder& /*folder*/) { return units.CompleteAll(); }},
  };
  for (const Interrupted& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "in", "1996\n");
    WriteFile(folder / "old", "old\n");
    WriteFile(folder / "two blocks", kTwoBlockLines);
    WriteFile(folder / "linked", "old\n");
    ASSERT_EQ(link((folder / "linked").c_str(), (folder / "second name").c_str()), 0);
    FakeOs os;
    {
      Units units(os);
      ASSERT_TRUE(c.setup(units, folder).ok());
      os.always_interrupted = c.call;
      internal::halt_requested = SIGTERM;
      const Status status = c.step(units, folder);
      EXPECT_TRUE(status.halted()) << (status.failed() ? status.failure().Report() : "ok");
      EXPECT_LT(os.calls(c.call), FakeOs::kMaxInterruptions);
      os.always_interrupted = Call::kCount;
      EXPECT_TRUE(units.DisconnectAll().ok());
    }
    ClearHaltRequest();
    // The halt leaves every file as it was (in place too: nothing reaches
    // the file before it is completed), and no new file.
    EXPECT_EQ(ReadFile(folder / "old"), "old\n");
    EXPECT_EQ(ReadFile(folder / "second name"), "old\n");
    EXPECT_TRUE(HiddenFiles(folder.path()).empty());
  }
}

// Putting the new files in place and removing them are the halt's own end:
// an interruption there is made good whatever is noted.
TEST(InterruptedCallTest, RenamesAndRemovalsAreMadeToTheEnd) {
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "completed" : "disconnected");
    TempFolder folder;
    WriteFile(folder / "out", "old\n");
    FakeOs os;
    Units units(os);
    ASSERT_TRUE(units.Connect(70, folder / "out", OpenStatus::kUnknown).ok());
    ASSERT_TRUE(units.Find(70)->WriteRecord("new", true).ok());
    const Call call = complete ? Call::kExchange : Call::kUnlink;
    os.FailAt(call, 1, EINTR);
    os.FailAt(call, 2, EINTR);
    internal::halt_requested = SIGTERM;
    const Status status = complete ? units.CompleteAll() : units.DisconnectAll();
    ClearHaltRequest();
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(os.calls(call), 3);
    EXPECT_EQ(ReadFile(folder / "out"), complete ? "new\n" : "old\n");
    EXPECT_TRUE(HiddenFiles(folder.path()).empty());
  }
}

// Without a halt, an interrupted call is made again until it goes through.
TEST(InterruptedCallTest, WithoutAHaltInterruptedCallsAreMadeAgain) {
  for (const Call call : {Call::kOpen, Call::kMayWrite, Call::kLinkStat, Call::kFchmod,
                          Call::kWrite, Call::kFsync, Call::kExchange}) {
    SCOPED_TRACE(static_cast<int>(call));
    TempFolder folder;
    WriteFile(folder / "out", "old\n");
    FakeOs os;
    Units units(os);
    os.FailAt(call, 1, EINTR);
    os.FailAt(call, 2, EINTR);
    ASSERT_TRUE(units.ConnectPath(70, folder / "out", OpenStatus::kReplace).ok());
    ASSERT_TRUE(units.Find(70)->WriteRecord(kLongRecord, true).ok());
    ASSERT_TRUE(units.CompleteAll().ok());
    EXPECT_EQ(ReadFile(folder / "out"), kLongRecord + "\n");
    EXPECT_GE(os.calls(call), 3);
  }
}

}  // namespace
}  // namespace tsf
