// Tests of the units of a run: connecting, writing in place, completing
// every new file or none, disconnecting.
#include "records/units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

// A file with a second name (a hard link) is written in place: its new
// content waits in an unnamed file until the unit is completed, so that a
// disconnection without completion (a run that failed) leaves it as it was,
// cut by nothing; failed closes are not reported.
TEST(UnitsTest, DisconnectAllLeavesInPlaceFilesAsTheyWereAndIgnoresFailedCloses) {
  TempFolder folder;
  FakeOs os;
  Units units(os);
  for (const char* name : {"a", "b"}) {
    WriteFile(folder / name, "old\n");
    ASSERT_EQ(link((folder / name).c_str(), (folder / (std::string(name) + ".link")).c_str()), 0);
  }
  ASSERT_TRUE(units.Connect(70, folder / "a", OpenStatus::kUnknown).ok());
  ASSERT_TRUE(units.Connect(71, folder / "b", OpenStatus::kUnknown).ok());
  EXPECT_TRUE(units.Find(70)->pending_output().in_place());
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(units.Find(70)->WriteRecord(std::string(99, 'a'), true).ok());
    ASSERT_TRUE(units.Find(71)->WriteRecord(std::string(99, 'b'), true).ok());
  }
  os.FailAt(Call::kClose, 1, EIO);  // closing unit 70, connected first
  EXPECT_TRUE(units.DisconnectAll().ok());
  EXPECT_EQ(ReadFile(folder / "a"), "old\n");
  EXPECT_EQ(ReadFile(folder / "b.link"), "old\n");
  EXPECT_EQ(units.Find(70), nullptr);
  EXPECT_EQ(os.calls(Call::kTruncate), 0);
  EXPECT_TRUE(HiddenFiles(folder.path()).empty());

  // Completed, the file gets its new content whole, and keeps its links.
  ASSERT_TRUE(units.Connect(70, folder / "a", OpenStatus::kUnknown).ok());
  ASSERT_TRUE(units.Find(70)->WriteRecord("again", true).ok());
  ASSERT_TRUE(units.Complete(70).ok());
  EXPECT_EQ(ReadFile(folder / "a.link"), "again\n");
  EXPECT_TRUE(HiddenFiles(folder.path()).empty());
}

// Where the folder may not be written but the file may, the file is written
// in place; elsewhere a folder that may not be written fails the connection.
TEST(UnitsTest, AFolderThatMayNotBeWrittenGetsTheOutputInPlace) {
  for (const int error : {EACCES, EPERM, EROFS, EIO}) {
    SCOPED_TRACE(error);
    TempFolder folder;
    WriteFile(folder / "out", "old\n");
    FakeOs os;
    Units units(os);
    os.FailAt(Call::kOpen, 2, error);  // the new file, after the file itself
    const Status connected = units.Connect(70, folder / "out", OpenStatus::kUnknown);
    if (error == EIO) {
      ASSERT_TRUE(connected.failed());
      EXPECT_EQ(connected.failure().Report(),
                "? System Error:\n? Input/output error\n? OPEN(UNIT=70,...\n");
      EXPECT_EQ(ReadFile(folder / "out"), "old\n");
      continue;
    }
    ASSERT_TRUE(connected.ok());
    ASSERT_TRUE(units.Find(70)->WriteRecord("new", true).ok());
    ASSERT_TRUE(units.Complete(70).ok());
    EXPECT_EQ(ReadFile(folder / "out"), "new\n");
    EXPECT_EQ(os.calls(Call::kTruncate), 1);
    EXPECT_EQ(os.calls(Call::kRename), 0);
  }
  // A file to be replaced that does not exist has nothing to write in place.
  TempFolder folder;
  FakeOs os;
  Units units(os);
  os.FailAt(Call::kOpen, 1, EACCES);
  EXPECT_TRUE(units.ConnectPath(70, folder / "missing", OpenStatus::kReplace).failed());
  EXPECT_FALSE(testing::Exists(folder / "missing"));
}

// All the outputs are put in place together: a failure before the renames
// leaves every file as it was, and no new file behind.
TEST(UnitsTest, CompleteAllPutsEveryNewFileInPlaceOrNone) {
  const struct {
    const char* what;
    Call call;
    int nth;
    bool replaced;
  } cases[] = {
      {"no failure", Call::kCount, 0, true},
      {"writing the second", Call::kWrite, 2, false},
      {"flushing the third to disk", Call::kFsync, 3, false},
      {"closing the first", Call::kClose, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "one", "old one\n");
    WriteFile(folder / "two", "old two\n");
    FakeOs os;
    Units units(os);
    for (int unit = 70; unit <= 72; ++unit) {
      const std::string name = unit == 70 ? "one" : unit == 71 ? "two" : "three";
      ASSERT_TRUE(units.ConnectPath(unit, folder / name, OpenStatus::kReplace).ok());
      ASSERT_TRUE(units.Find(unit)->WriteRecord("new " + name, true).ok());
    }
    EXPECT_FALSE(testing::Exists(folder / "three"));  // not made before completion
    os.FailAt(c.call, c.nth, EIO);
    const Status status = units.CompleteAll();
    EXPECT_EQ(status.ok(), c.replaced);
    if (status.failed()) {
      EXPECT_EQ(status.failure().statement, Statement::kClose);
    }
    EXPECT_EQ(ReadFile(folder / "one"), c.replaced ? "new one\n" : "old one\n");
    EXPECT_EQ(ReadFile(folder / "two"), c.replaced ? "new two\n" : "old two\n");
    EXPECT_EQ(testing::Exists(folder / "three"), c.replaced);
    EXPECT_TRUE(HiddenFiles(folder.path()).empty());
    EXPECT_EQ(units.Find(70), nullptr);
  }
}

// A new file gets rw-rw-r-- less the umask; a replaced one keeps its
// permissions; a link stays a link and its target gets the content; a
// device is written directly; a folder is refused.
TEST(UnitsTest, ReplacingKeepsPermissionsLinksAndDevices) {
  TempFolder folder;
  FakeOs os;
  Units units(os);
  const mode_t mask = umask(0);
  umask(mask);
  const auto replace = [&](const std::string& path, const std::string& text) {
    Status connected = units.ConnectPath(70, path, OpenStatus::kReplace);
    if (!connected.ok()) return connected;
    EXPECT_TRUE(units.Find(70)->WriteRecord(text, true).ok());
    return units.Complete(70);
  };
  ASSERT_TRUE(replace(folder / "new", "n").ok());
  EXPECT_EQ(testing::ModeOf(folder / "new"), 0664 & ~mask);
  WriteFile(folder / "kept", "old\n");
  ASSERT_EQ(chmod((folder / "kept").c_str(), 0640), 0);
  ASSERT_TRUE(replace(folder / "kept", "k").ok());
  EXPECT_EQ(testing::ModeOf(folder / "kept"), 0640U);
  EXPECT_EQ(ReadFile(folder / "kept"), "k\n");
  std::filesystem::create_directory(folder / "sub");
  ASSERT_EQ(symlink("sub/target", (folder / "link").c_str()), 0);  // to a missing file
  ASSERT_EQ(symlink("link", (folder / "link2").c_str()), 0);
  ASSERT_TRUE(replace(folder / "link2", "through links").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link2"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
  EXPECT_EQ(ReadFile(folder / "sub/target"), "through links\n");
  EXPECT_TRUE(HiddenFiles(folder / "sub").empty());
  ASSERT_TRUE(replace("/dev/null", "gone").ok());
  const Status refused = replace(folder / "sub", "x");
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.failure().Report(), "? System Error:\n? Is a directory\n? OPEN(UNIT=70,...\n");
  EXPECT_TRUE(HiddenFiles(folder.path()).empty());
}

}  // namespace
}  // namespace tsf
