// Tests of the replace-whole step: the new file's name, each step on its
// own, and the failure of every call on the way through a unit.
#include "records/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "records/output_group.h"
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

// For every name, the new file's name is hidden, beside the target, never
// longer than a file name may be, never ends in "_tsf", and says where it
// comes from.
TEST(NewFileNameTest, HiddenBesideTheTargetAndNeverATableName) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t length = 1 + random() % 300;
    std::string base;
    for (std::size_t i = 0; i < length; ++i) base += static_cast<char>(1 + random() % 255);
    std::replace(base.begin(), base.end(), '/', 'x');
    if (round % 2 == 0) base += "_tsf";
    const std::string folder = round % 3 == 0 ? "" : "some/folder/";
    const std::string name = NewFileName(folder + base, random());
    ASSERT_TRUE(name.starts_with(folder + "."));
    const std::string own = name.substr(folder.size());
    EXPECT_LE(own.size(), 255U);
    EXPECT_FALSE(own.ends_with("_tsf"));
    const std::size_t mark = own.rfind(".tsf-");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(own.size() - mark, 11U);
    EXPECT_TRUE(base.starts_with(own.substr(1, mark - 1)));
    EXPECT_GE(mark - 1, std::min<std::size_t>(base.size(), 200));
  }
  EXPECT_NE(NewFileName("st.txt_tsf", 1), NewFileName("st.txt_tsf", 2));
  EXPECT_TRUE(NewFileName("st.txt_tsf", 1).starts_with(".st.txt_tsf.tsf-"));
}

// Puts `text` into a new file for `path` and walks it through every step
// on its own: Make, a write, Finish (or Discard after a failure), then
// puts it in place as a group of one. Returns the first failure's errno, or
// 0.
int ReplaceWhole(FakeOs& os, const std::string& path, const std::string& text) {
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  NewFile file(os);
  if (const int error = file.Make(path, exists ? &existing : nullptr); error != 0) {
    EXPECT_FALSE(file.pending());
    return error;
  }
  EXPECT_FALSE(file.in_place());
  EXPECT_TRUE(file.pending());
  EXPECT_EQ(write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (const int error = file.Finish(); error != 0) {
    EXPECT_EQ(file.fd(), -1);  // closed all the same
    file.Discard();
    return error;
  }
  OutputGroup group(os);
  EXPECT_TRUE(group.Add(file));
  const int error = group.Place().error;
  EXPECT_FALSE(file.pending());
  return error;
}

// Every call of the replace-whole step that may fail: the failure comes back
// as its errno, the file keeps its old content, and no new file is left
// (unless removing it fails too). Interrupted calls are made again; a
// refused change of owner is no failure, nor is a folder that its file
// system does not flush. A failure to drop the old content after the new
// content is in place leaves it under a hidden name.
TEST(NewFileTest, EachFailureKeepsTheOldFileAndLeavesNoNewFile) {
  const struct {
    const char* what;
    Call call;
    int nth;
    int error;
    int result;                // what ReplaceWhole gives
    Call also = Call::kCount;  // a second call that fails with EIO
  } cases[] = {
      {"no failure", Call::kCount, 1, 0, 0},
      {"following links", Call::kLinkStat, 1, EIO, EIO},
      {"looking at the permissions", Call::kMayWrite, 1, EIO, EIO},
      {"creating", Call::kOpen, 1, EIO, EIO},
      {"creating, interrupted", Call::kOpen, 1, EINTR, 0},
      {"giving the old owner", Call::kFchown, 1, EPERM, 0},
      {"giving the old permissions", Call::kFchmod, 1, EIO, EIO},
      {"giving the old permissions, interrupted", Call::kFchmod, 1, EINTR, 0},
      {"flushing to disk", Call::kFsync, 1, EIO, EIO},
      {"flushing to disk, interrupted", Call::kFsync, 1, EINTR, 0},
      {"closing", Call::kClose, 1, EIO, EIO},
      {"closing, interrupted", Call::kClose, 1, EINTR, 0},
      {"swapping", Call::kExchange, 1, EIO, EIO},
      {"swapping, interrupted", Call::kExchange, 1, EINTR, 0},
      {"swapping, then removing", Call::kExchange, 1, EIO, EIO, Call::kUnlink},
      {"opening the folder", Call::kOpen, 2, EIO, EIO},
      {"flushing the folder", Call::kFsync, 2, EIO, EIO},
      {"a folder that is not flushed", Call::kFsync, 2, EINVAL, 0},
      {"a folder that may not be read", Call::kOpen, 2, EACCES, 0},
      {"dropping the old content", Call::kUnlink, 1, EIO, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    WriteFile(folder / "out", "old\n");
    ASSERT_EQ(chmod((folder / "out").c_str(), 0640), 0);
    FakeOs os;
    os.FailAt(c.call, c.nth, c.error);
    os.FailAt(c.also, 1, EIO);
    EXPECT_EQ(ReplaceWhole(os, folder / "out", "new\n"), c.result);
    EXPECT_EQ(ReadFile(folder / "out"), c.result == 0 ? "new\n" : "old\n");
    EXPECT_EQ(testing::ModeOf(folder / "out"), 0640U);
    const std::vector<std::string> hidden = HiddenFiles(folder.path());
    const bool left = c.also == Call::kUnlink || c.call == Call::kUnlink;
    ASSERT_EQ(hidden.size(), left ? 1U : 0U);
    if (c.call == Call::kUnlink) {
      EXPECT_EQ(ReadFile(folder / hidden[0]), "old\n");
    }
  }
}

// Where the file may not be replaced whole, its new content goes to an
// unnamed file elsewhere, to be copied into it: a file with a second name,
// or a folder that may not be written. A file that does not exist yet has
// no such way out, and a file that may not be written is refused.
TEST(NewFileTest, SaysWhenTheOutputIsToGoToTheFileItself) {
  const struct {
    const char* what;
    bool exists;
    nlink_t links;
    int create_error;  // of creating the new file
    int result;
    bool in_place;
  } cases[] = {
      {"a file", true, 1, 0, 0, false},
      {"a file with a second name", true, 2, 0, 0, true},
      {"a folder that refuses", true, 1, EACCES, 0, true},
      {"a folder without permission", true, 1, EPERM, 0, true},
      {"a read-only file system", true, 1, EROFS, 0, true},
      {"a failing folder", true, 1, EIO, EIO, false},
      {"a missing file", false, 1, 0, 0, false},
      {"a missing file in a folder that refuses", false, 1, EACCES, EACCES, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    if (c.exists) WriteFile(folder / "out", "old\n");
    struct stat existing {};
    existing.st_mode = S_IFREG | 0644;
    existing.st_nlink = c.links;
    FakeOs os;
    os.FailAt(Call::kOpen, 1, c.create_error);
    NewFile file(os);
    EXPECT_EQ(file.Make(folder / "out", c.exists ? &existing : nullptr), c.result);
    EXPECT_EQ(file.in_place(), c.in_place);
    EXPECT_EQ(file.pending(), c.result == 0);
    EXPECT_EQ(file.fd() >= 0, c.result == 0);
    EXPECT_EQ(HiddenFiles(folder.path()).size(), file.pending() && !c.in_place ? 1U : 0U);
    if (c.exists) {
      EXPECT_EQ(ReadFile(folder / "out"), "old\n");
    }
  }
  TempFolder folder;
  WriteFile(folder / "out", "old\n");
  FakeOs os;
  os.FailAt(Call::kMayWrite, 1, EACCES);
  NewFile refused(os);
  struct stat existing {};
  ASSERT_EQ(stat((folder / "out").c_str(), &existing), 0);
  EXPECT_EQ(refused.Make(folder / "out", &existing), EACCES);
  EXPECT_FALSE(refused.pending());
  EXPECT_TRUE(HiddenFiles(folder.path()).empty());
}

// The unnamed file that holds content in place: in the temporary folder,
// and where its file system has no unnamed files, a file made there whose
// name goes at once. Either way nothing is left there, and it reads back
// what was written to it.
TEST(NewFileTest, AnUnnamedFileLeavesNoNameBehind) {
  TempFolder temporary;
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  for (const int error : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    FakeOs os;
    os.FailAt(Call::kOpen, 1, error);
    int fd = -1;
    ASSERT_EQ(MakeUnnamedFile(os, &fd), 0);
    EXPECT_EQ(os.calls(Call::kOpen), error == 0 ? 1 : 3);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    ASSERT_EQ(pwrite(fd, "kept\n", 5, 0), 5);
    char back[8] = {};
    EXPECT_EQ(pread(fd, back, sizeof back, 0), 5);
    EXPECT_STREQ(back, "kept\n");
    close(fd);
  }
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// The steps are separate calls, so that several new files can be written
// and made durable first and put in place after: each replaces the file
// that it was made for (a link's target), and a new file that is never put
// in place goes with its NewFile.
TEST(NewFileTest, StepsTakenOneAtATimeForSeveralFiles) {
  TempFolder folder;
  WriteFile(folder / "one", "old one\n");
  ASSERT_EQ(symlink("one", (folder / "link").c_str()), 0);
  FakeOs os;
  NewFile through_link(os);
  NewFile fresh(os);
  struct stat existing {};
  ASSERT_EQ(stat((folder / "one").c_str(), &existing), 0);
  ASSERT_EQ(through_link.Make(folder / "link", &existing), 0);
  EXPECT_FALSE(through_link.in_place());
  ASSERT_EQ(fresh.Make(folder / "two", nullptr), 0);
  EXPECT_EQ(through_link.target(), folder / "one");
  EXPECT_EQ(fresh.target(), folder / "two");
  EXPECT_TRUE(through_link.path().starts_with(folder / ".one.tsf-"));
  EXPECT_EQ(HiddenFiles(folder.path()).size(), 2U);
  ASSERT_EQ(write(through_link.fd(), "new one\n", 8), 8);
  ASSERT_EQ(write(fresh.fd(), "two\n", 4), 4);
  EXPECT_EQ(through_link.MakeDurable(), 0);
  EXPECT_EQ(fresh.MakeDurable(), 0);
  EXPECT_EQ(os.calls(Call::kFsync), 2);
  EXPECT_EQ(through_link.Close(), 0);
  EXPECT_EQ(fresh.Close(), 0);
  EXPECT_EQ(through_link.Close(), 0);  // closing again does nothing
  EXPECT_EQ(os.calls(Call::kClose), 2);
  EXPECT_FALSE(testing::Exists(folder / "two"));  // nothing in place before Place
  OutputGroup group(os);
  ASSERT_TRUE(group.Add(through_link));
  ASSERT_TRUE(group.Add(fresh));
  EXPECT_EQ(group.Place().error, 0);
  EXPECT_FALSE(through_link.pending());
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
  EXPECT_EQ(ReadFile(folder / "one"), "new one\n");
  EXPECT_EQ(ReadFile(folder / "two"), "two\n");
  EXPECT_TRUE(HiddenFiles(folder.path()).empty());
  EXPECT_EQ(os.calls(Call::kFsync), 3);  // and the folder, once for both
  {
    NewFile dropped(os);
    ASSERT_EQ(dropped.Make(folder / "one", nullptr), 0);
    EXPECT_EQ(HiddenFiles(folder.path()).size(), 1U);
  }
  EXPECT_TRUE(HiddenFiles(folder.path()).empty());
  EXPECT_EQ(ReadFile(folder / "one"), "new one\n");
}

std::string ScenarioSteps(Units& units, const TempFolder& folder);

// Reads a long record (over two blocks), steps back over it, reads it again,
// writes 100 records of 100 bytes to a table file holding old content, and
// disconnects both. Returns the first failure's report, or "".
std::string Scenario(FakeOs& os, const TempFolder& folder) {
  Units units(os);
  const std::string report = ScenarioSteps(units, folder);
  (void)units.DisconnectAll();  // as the run's end does
  return report;
}

std::string ScenarioSteps(Units& units, const TempFolder& folder) {
  const auto report = [](const Status& status) { return status.failure().Report(); };
  std::string_view line;
  bool end = false;
  if (Status s = units.Connect(69, folder / "in", OpenStatus::kOld); !s.ok()) return report(s);
  if (Status s = units.Connect(70, folder / "out", OpenStatus::kUnknown); !s.ok()) return report(s);
  RecordUnit& in = *units.Find(69);
  RecordUnit& out = *units.Find(70);
  if (Status s = in.ReadRecord(&line, &end); !s.ok()) return report(s);
  if (Status s = in.StepBack(); !s.ok()) return report(s);
  if (Status s = in.ReadRecord(&line, &end); !s.ok()) return report(s);
  for (int i = 0; i < 100; ++i) {
    if (Status s = out.WriteRecord(std::string(99, 'r'), true); !s.ok()) return report(s);
  }
  if (Status s = units.Complete(69); !s.ok()) return report(s);
  if (Status s = units.Complete(70); !s.ok()) return report(s);
  return "";
}

std::string Records(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) records += std::string(99, 'r') + "\n";
  return records;
}

TEST(RecordUnitFailureTest, FailuresCarryTheirStatementAndUnitAndKeepTheTableWhole) {
  TempFolder folder;
  const std::string old(30000, 'o');
  const std::string io_error = "? System Error:\n? Input/output error\n";
  const struct {
    const char* what;
    Call call;
    int nth;
    std::string report;
    std::string table;  // the table file afterwards
  } cases[] = {
      {"no failure", Call::kCount, 0, "", Records(100)},
      {"opening", Call::kOpen, 1, "? System Error:\n? Permission denied\n? OPEN(UNIT=69,...\n",
       old},
      {"making the new file", Call::kOpen, 3, io_error + "? OPEN(UNIT=70,...\n", old},
      {"giving the new file the old permissions", Call::kFchmod, 1,
       io_error + "? OPEN(UNIT=70,...\n", old},
      {"reading", Call::kRead, 2, io_error + "? READ(UNIT=69,...\n", old},
      {"seeking back", Call::kSeek, 1, io_error + "? BACKSPACE(UNIT=69,...\n", old},
      {"reading back", Call::kRead, 3, io_error + "? BACKSPACE(UNIT=69,...\n", old},
      {"the first full buffer", Call::kWrite, 1, io_error + "? WRITE(UNIT=70,...\n", old},
      {"the rest at completion", Call::kWrite, 2, io_error + "? CLOSE(UNIT=70,...\n", old},
      {"flushing to disk", Call::kFsync, 1, io_error + "? CLOSE(UNIT=70,...\n", old},
      {"closing the station file", Call::kClose, 1, io_error + "? CLOSE(UNIT=69,...\n", old},
      {"closing the new file", Call::kClose, 2, io_error + "? CLOSE(UNIT=70,...\n", old},
      {"putting in place", Call::kExchange, 1, io_error + "? CLOSE(UNIT=70,...\n", old},
      // A refused change of owner is no failure.
      {"giving the new file the old owner", Call::kFchown, 1, "", Records(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(folder / "in", std::string(10000, 'a') + "\nb\n");
    WriteFile(folder / "out", old);
    FakeOs os;
    os.FailAt(c.call, c.nth, c.call == Call::kOpen && c.nth == 1 ? EACCES : EIO);
    EXPECT_EQ(Scenario(os, folder), c.report);
    EXPECT_TRUE(HiddenFiles(folder.path()).empty());
    const std::string table = ReadFile(folder / "out");
    EXPECT_TRUE(table == c.table) << "size " << table.size() << ", expected " << c.table.size()
                                  << ", begins " << table.substr(0, 8);
  }
}

}  // namespace
}  // namespace tsf
