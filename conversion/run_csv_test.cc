// The run's one CSV file: which files of a run it is taken to be, and its
// opening, appending and completing on their own.
#include "conversion/run_csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::ReadFile;
using testing::WriteFile;

// Two names are the same file when they lead to one existing regular file,
// or to one place in one folder where no file is yet; devices never are.
TEST(SameFileAsCsvTest, ByIdentityOrByFolderAndName) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "a\n");
  std::filesystem::create_directory(folder / "d");
  ASSERT_EQ(link((folder / "a.txt").c_str(), (folder / "hard").c_str()), 0);
  std::filesystem::create_symlink("a.txt", folder / "soft");
  std::filesystem::create_symlink("d/new.csv", folder / "to new");
  const struct {
    std::string csv;
    std::string other;
    bool same;
  } cases[] = {
      {folder / "a.txt", folder / "a.txt", true},
      {folder / "hard", folder / "a.txt", true},
      {folder / "soft", folder / "a.txt", true},
      {folder / "d/../a.txt", folder / "a.txt", true},
      {folder / "b.txt", folder / "a.txt", false},
      {folder / "d/new.csv", folder / "./d/new.csv", true},  // neither there yet
      {folder / "to new", folder / "d/new.csv", true},
      {folder / "d/new.csv", folder / "new.csv", false},
      {folder / "d/new.csv", folder / "missing/new.csv", false},
      {"/dev/null", "/dev/null", false},
  };
  FakeOs os;
  for (const auto& c : cases) {
    const std::vector<RunFile> files = {{"station file", folder / "other.txt"},
                                        {"table file", c.other}};
    const RunFile* same = SameFileAsCsv(os, c.csv, files);
    EXPECT_EQ(same != nullptr, c.same) << c.csv << " " << c.other;
    if (same != nullptr) {
      EXPECT_EQ(same->name, c.other);
    }
  }
}

// A name that cannot be looked at is taken as no other file: the run then
// meets the failure itself where it opens the file.
TEST(SameFileAsCsvTest, ANameThatCannotBeLookedAtIsNoOtherFile) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "a\n");
  const std::vector<RunFile> files = {{"station file", folder / "a.txt"}};
  FakeOs os;
  os.FailAt(Call::kLinkStat, 1, EIO);
  EXPECT_EQ(SameFileAsCsv(os, folder / "a.txt", files), nullptr);
  EXPECT_NE(SameFileAsCsv(os, folder / "a.txt", files), nullptr);
}

// Opened, appended to twice and completed: one header, both stations'
// lines; until completed, the old file stays as it was.
TEST(RunCsvTest, OneHeaderThenTheLinesOfEachAppend) {
  testing::TempFolder folder;
  WriteFile(folder / "all.csv", "old\n");
  FillGrid();
  Cell(1996, 12, 1) = 23.11F;
  FakeOs os;
  HaltWatch halt;
  RunCsv csv(os, halt);
  ASSERT_TRUE(csv.Open(folder / "all.csv").ok());
  EXPECT_TRUE(csv.open());
  const StationSummary summary{.iyr = 1996, .yrcnt = 1};
  ASSERT_TRUE(csv.Append(summary, "a").ok());
  ASSERT_TRUE(csv.Append(summary, "b,c").ok());
  EXPECT_EQ(ReadFile(folder / "all.csv"), "old\n");
  ASSERT_TRUE(csv.Complete().ok());
  EXPECT_FALSE(csv.open());
  std::string expected = "station,year,month,mean,max,min\n";
  for (const std::string station : {"a", "\"b,c\""}) {
    for (int month = 1; month <= 11; ++month) {
      expected += station + ",1996," + std::to_string(month) + ",,,\n";
    }
    expected += station + ",1996,12,23.11,,\n";
  }
  EXPECT_EQ(ReadFile(folder / "all.csv"), expected);
  EXPECT_TRUE(testing::HiddenFilesUnder(folder.path()).empty());
  FillGrid();
}

// A failure at any step leaves the old file and no new one.
TEST(RunCsvTest, AFailureAtAnyStepLeavesTheOldFile) {
  testing::TempFolder folder;
  FillGrid();
  const StationSummary summary{.iyr = 1801, .yrcnt = 200};  // several blocks of lines
  for (const Call call : {Call::kOpen, Call::kWrite, Call::kFsync, Call::kClose, Call::kExchange}) {
    SCOPED_TRACE(static_cast<int>(call));
    WriteFile(folder / "all.csv", "old\n");
    FakeOs os;
    os.FailAt(call, 1, call == Call::kWrite ? ENOSPC : EIO);
    HaltWatch halt;
    RunCsv csv(os, halt);
    Status status = csv.Open(folder / "all.csv");
    if (status.ok()) status = csv.Append(summary, "a");
    if (status.ok()) status = csv.Complete();
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.failure().error, call == Call::kWrite ? ENOSPC : EIO);
    EXPECT_FALSE(csv.open());
    EXPECT_EQ(ReadFile(folder / "all.csv"), "old\n");
    EXPECT_TRUE(testing::HiddenFilesUnder(folder.path()).empty());
  }
}

}  // namespace
}  // namespace tsf
