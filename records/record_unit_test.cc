#include "records/record_unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

std::string Name40(const std::string& path) {
  return path + std::string(40 - std::min<std::size_t>(40, path.size()), ' ');
}

class RecordUnitTest : public ::testing::Test {
 protected:
  // Connects a unit to `name` in the test's folder. The name may be longer
  // than 40 characters: the folder's path comes first.
  RecordUnit& Open(const std::string& name, OpenStatus status, int number = 69) {
    const std::string path = folder_ / name;
    Status connected = units_.Connect(number, path, status);
    EXPECT_TRUE(connected.ok()) << (connected.failed() ? connected.failure().Report() : "");
    return *units_.Find(number);
  }

  // The file "in" of the test's folder on unit 69, or the console (whose
  // input the caller gives the same bytes); null when it cannot be had.
  RecordUnit* FileOrConsole(Units& units, bool console) {
    if (console) return units.console().AttachConsole().ok() ? &units.console() : nullptr;
    return units.Connect(69, folder_ / "in", OpenStatus::kOld).ok() ? units.Find(69) : nullptr;
  }

  std::vector<std::string> ReadAll(RecordUnit& unit) {
    std::vector<std::string> records;
    for (;;) {
      std::string_view record;
      bool end = false;
      EXPECT_TRUE(unit.ReadRecord(&record, &end).ok());
      if (end) return records;
      records.emplace_back(record);
    }
  }

  std::string ReadOne(RecordUnit& unit) {
    std::string_view record;
    bool end = false;
    EXPECT_TRUE(unit.ReadRecord(&record, &end).ok());
    EXPECT_FALSE(end);
    return std::string(record);
  }

  TempFolder folder_;
  FakeOs os_;
  Units units_{os_};
};

TEST_F(RecordUnitTest, CutsRecordsOutOfTheBytes) {
  const struct {
    std::string bytes;
    std::vector<std::string> records;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\n", {"ab"}},
      {"last", {"last"}},  // a last line without LF is kept
      {"x\nlast\r", {"x", "last"}},
      {"\r", {}},              // only CRs after the last LF: no record
      {"a\rb\rc\r", {"abc"}},  // CR alone ends no line
      {"\tx\n", {"        x"}},
      {"abc\tx\n", {"abc     x"}},
      {"abcdefgh\t\n", {"abcdefgh        "}},
      {"a\t\tb\n", {"a               b"}},
      {std::string("n\0l\xff\x80\n", 6), {std::string("n\0l\xff\x80", 5)}},
  };
  for (const auto& c : cases) {
    WriteFile(folder_ / "in", c.bytes);
    RecordUnit& unit = Open("in", OpenStatus::kOld);
    EXPECT_EQ(ReadAll(unit), c.records) << ::testing::PrintToString(c.bytes);
    ASSERT_TRUE(units_.Disconnect(69).ok());
  }
}

TEST_F(RecordUnitTest, EveryReadAfterTheEndReportsTheEndAgain) {
  WriteFile(folder_ / "in", "1996\n");
  RecordUnit& unit = Open("in", OpenStatus::kOld);
  EXPECT_EQ(ReadOne(unit), "1996");
  for (int i = 0; i < 10; ++i) {
    std::string_view record;
    bool end = false;
    ASSERT_TRUE(unit.ReadRecord(&record, &end).ok());
    EXPECT_TRUE(end);
  }
  // A step back after the end gives nothing back.
  ASSERT_TRUE(unit.StepBack().ok());
  std::string_view record;
  bool end = false;
  ASSERT_TRUE(unit.ReadRecord(&record, &end).ok());
  EXPECT_TRUE(end);
}

TEST_F(RecordUnitTest, StepBackDeliversTheSameRecordWhereverItLies) {
  // Records placed around the 8192-byte blocks in which the file is read.
  const std::string filler(8190, 'f');
  const struct {
    const char* what;
    std::string before;  // whole records before the one stepped back over
    std::string record;  // its bytes as they stand in the file, with LF
    std::string read;    // the record as read
  } cases[] = {
      {"at the start", "", "Oct 1\n", "Oct 1"},
      {"straddling a block's end", filler.substr(0, 8188) + "\n", "Oct\t12.3\r\n", "Oct     12.3"},
      {"starting at a block's start", filler + "\n", "Nov 7.4\n", "Nov 7.4"},
      {"ending at a block's end", filler.substr(0, 8185) + "\n", "Dec 1\n", "Dec 1"},
      {"longer than several blocks", "short\n", std::string(30000, 'L') + "\t\n",
       std::string(30000, 'L') + std::string(8, ' ')},
      {"without LF at the end", "x\n", "tail", "tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool has_lf = c.record.back() == '\n';
    WriteFile(folder_ / "in", c.before + c.record + (has_lf ? "next\n" : ""));
    RecordUnit& unit = Open("in", OpenStatus::kOld);
    const std::size_t records_before = std::count(c.before.begin(), c.before.end(), '\n');
    for (std::size_t i = 0; i < records_before; ++i) ReadOne(unit);
    EXPECT_EQ(ReadOne(unit), c.read);
    ASSERT_TRUE(unit.StepBack().ok());
    EXPECT_EQ(ReadOne(unit), c.read);
    if (has_lf) {
      EXPECT_EQ(ReadOne(unit), "next");
    }
    ASSERT_TRUE(units_.Disconnect(69).ok());
  }
}

// The record last delivered, and the column where its first tab stood, stay
// with the unit; a record delivered again after a step back keeps both.
TEST_F(RecordUnitTest, LastRecordKeepsWhereItsFirstTabStood) {
  const std::string filler = std::string(8188, 'f') + "\n";  // the next record straddles blocks
  const struct {
    const char* what;
    std::string before;  // whole records before the one looked at
    std::string bytes;   // its bytes, with LF
    std::string record;
    std::size_t tab;
  } cases[] = {
      {"no tab", "a\tb\n", "no tab\n", "no tab", 0},
      {"a tab first", "", "\tx\n", "        x", 1},
      {"after a dropped CR", "", "abc\r\tx\n", "abc     x", 4},
      {"after eight characters", "", "abcdefgh\t\n", "abcdefgh        ", 9},
      {"the first of two", "", "a\t\tb\n", "a               b", 2},
      {"in the second block of a record", filler, "Oct\t12.3\r\n", "Oct     12.3", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.before + c.bytes + "next\n";
    WriteFile(folder_ / "in", bytes);
    for (const bool from_console : {false, true}) {
      FakeOs os;
      os.console_input = bytes;
      os.max_read = from_console ? 4096 : 0;
      Units units(os);
      RecordUnit* unit = FileOrConsole(units, from_console);
      ASSERT_NE(unit, nullptr);
      const std::size_t records_before = std::count(c.before.begin(), c.before.end(), '\n');
      for (std::size_t i = 0; i <= records_before; ++i) ReadOne(*unit);
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(unit->last_record(), c.record);
        EXPECT_EQ(unit->last_record_tab(), c.tab);
        ASSERT_TRUE(unit->StepBack().ok());
        EXPECT_EQ(ReadOne(*unit), c.record);
      }
      EXPECT_EQ(ReadOne(*unit), "next");
      EXPECT_EQ(unit->last_record_tab(), 0U);
    }
  }
}

// For every file of random lines (short ones, empty ones, CR LF ones, ones
// longer than a block), read with a step back after random records, each
// record comes with its 1-based line number, and a record delivered again
// keeps its number; a file and a pipe-like console agree.
TEST_F(RecordUnitTest, EveryRecordComesWithItsLineNumber) {
  std::mt19937 random(12);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    std::vector<std::string> lines;
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      const std::size_t length = random() % 8 == 0 ? 9000 + random() % 9000 : random() % 30;
      std::string line(length, static_cast<char>('a' + i % 26));
      lines.push_back(line);
      bytes += line + (random() % 4 == 0 ? "\r\n" : "\n");
    }
    WriteFile(folder_ / "in", bytes);
    for (const bool from_console : {false, true}) {
      SCOPED_TRACE(from_console ? "console" : "file");
      FakeOs os;
      os.console_input = bytes;
      os.max_read = from_console ? 1000 : 0;
      Units units(os);
      RecordUnit* unit = FileOrConsole(units, from_console);
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->line_number(), 0);
      std::size_t next = 0;
      while (next < lines.size()) {
        std::string_view record;
        bool end = false;
        ASSERT_TRUE(unit->ReadRecord(&record, &end).ok());
        ASSERT_FALSE(end);
        ASSERT_EQ(record, lines[next]);
        ASSERT_EQ(unit->line_number(), static_cast<std::int64_t>(next + 1));
        if (random() % 3 == 0) {
          ASSERT_TRUE(unit->StepBack().ok());
          EXPECT_EQ(unit->line_number(), static_cast<std::int64_t>(next + 1));
        } else {
          ++next;
        }
      }
      std::string_view record;
      bool end = false;
      ASSERT_TRUE(unit->ReadRecord(&record, &end).ok());
      EXPECT_TRUE(end);
      EXPECT_EQ(unit->line_number(), static_cast<std::int64_t>(lines.size()));
    }
  }
}

// The names in a folder that begin with a dot: the new files.
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) names.push_back(name);
  }
  return names;
}

TEST_F(RecordUnitTest, OutputGoesToANewFileThatReplacesTheFileWholeAtCompletion) {
  WriteFile(folder_ / "out", std::string(20000, 'o'));
  RecordUnit& unit = Open("out", OpenStatus::kUnknown, 70);
  ASSERT_TRUE(unit.writes_new_file());
  const std::vector<std::string> hidden = HiddenFiles(folder_.path());
  ASSERT_EQ(hidden.size(), 1U);
  EXPECT_TRUE(hidden[0].starts_with(".out.tsf-")) << hidden[0];
  EXPECT_EQ(hidden[0].size(), std::string(".out.tsf-").size() + 6);
  const std::string record(99, 'r');  // 100 bytes with its LF
  for (int i = 0; i < 82; ++i) ASSERT_TRUE(unit.WriteRecord(record, true).ok());
  // The first full buffer went to the new file: the old content is whole.
  EXPECT_EQ(ReadFile(folder_ / hidden[0]).size(), 8192U);
  EXPECT_EQ(ReadFile(folder_ / "out"), std::string(20000, 'o'));
  ASSERT_TRUE(units_.Complete(70).ok());
  std::string expected;
  for (int i = 0; i < 82; ++i) expected += record + "\n";
  EXPECT_EQ(ReadFile(folder_ / "out"), expected);
  EXPECT_TRUE(HiddenFiles(folder_.path()).empty());
  EXPECT_EQ(os_.calls(Call::kTruncate), 0);
  EXPECT_EQ(os_.calls(Call::kFsync), 1);
  EXPECT_EQ(units_.Find(70), nullptr);
}

TEST_F(RecordUnitTest, EveryOtherDisconnectionRemovesTheNewFile) {
  for (const bool all : {false, true}) {
    WriteFile(folder_ / "out", "old content\n");
    RecordUnit& unit = Open("out", OpenStatus::kUnknown, 70);
    Open("fresh", OpenStatus::kUnknown, 71);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(unit.WriteRecord(std::string(99, 'n'), true).ok());
    ASSERT_TRUE((all ? units_.DisconnectAll() : units_.Disconnect(70)).ok());
    (void)units_.Disconnect(71);
    EXPECT_EQ(ReadFile(folder_ / "out"), "old content\n");
    EXPECT_EQ(ReadFile(folder_ / "fresh"), "");  // created at connection, and left empty
    EXPECT_TRUE(HiddenFiles(folder_.path()).empty());
  }
}

TEST_F(RecordUnitTest, AUnitThatWritesNothingLeavesTheFileUntouched) {
  WriteFile(folder_ / "out", "old content\n");
  Open("out", OpenStatus::kUnknown, 70);
  ASSERT_TRUE(units_.Disconnect(70).ok());
  EXPECT_EQ(ReadFile(folder_ / "out"), "old content\n");
  Open("new", OpenStatus::kUnknown, 70);
  ASSERT_TRUE(units_.Disconnect(70).ok());
  EXPECT_TRUE(testing::Exists(folder_ / "new"));
  EXPECT_EQ(ReadFile(folder_ / "new"), "");
}

TEST_F(RecordUnitTest, CrIsDroppedOnOutputAndNoAdvanceLeavesTheLineOpen) {
  RecordUnit& unit = Open("out", OpenStatus::kUnknown, 70);
  ASSERT_TRUE(unit.WriteRecord("a\rb", true).ok());
  ASSERT_TRUE(unit.WriteRecord("open", false).ok());
  ASSERT_TRUE(unit.WriteRecord("", true).ok());
  ASSERT_TRUE(units_.Complete(70).ok());
  EXPECT_EQ(ReadFile(folder_ / "out"), "ab\nopen\n");
}

TEST_F(RecordUnitTest, DevicesAndTheConsoleGetEachRecordAtOnce) {
  ASSERT_TRUE(units_.Connect(70, "/dev/null", OpenStatus::kUnknown).ok());
  RecordUnit& device = *units_.Find(70);
  EXPECT_TRUE(device.is_device());
  const int before = os_.calls(Call::kWrite);
  ASSERT_TRUE(device.WriteRecord("one", true).ok());
  ASSERT_TRUE(device.WriteRecord("two", true).ok());
  EXPECT_EQ(os_.calls(Call::kWrite) - before, 2);
  EXPECT_EQ(os_.calls(Call::kTruncate), 0);  // a device is never cut

  RecordUnit& console = units_.console();
  ASSERT_TRUE(console.AttachConsole().ok());
  ASSERT_TRUE(console.WriteRecord(" prompt : ", false).ok());
  EXPECT_EQ(os_.console_output, " prompt : ");
  ASSERT_TRUE(console.WriteRecord(" echo", true).ok());
  EXPECT_EQ(os_.console_output, " prompt :  echo\n");
}

TEST_F(RecordUnitTest, InterruptedAndShortCallsAreRetried) {
  os_.max_write = 7;
  os_.max_read = 5;
  os_.eintr_every = 3;
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "line " + std::to_string(i) + "\n";
  WriteFile(folder_ / "in", lines);
  RecordUnit& in = Open("in", OpenStatus::kOld);
  RecordUnit& out = Open("out", OpenStatus::kUnknown, 70);
  for (int i = 0; i < 500; ++i) {
    const std::string record = ReadOne(in);
    if (i == 250) {
      ASSERT_TRUE(in.StepBack().ok());
      ASSERT_EQ(ReadOne(in), record);
    }
    ASSERT_TRUE(out.WriteRecord(record, true).ok());
  }
  ASSERT_TRUE(units_.CompleteAll().ok());
  EXPECT_EQ(ReadFile(folder_ / "out"), lines);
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
      {"renaming", Call::kRename, 1, io_error + "? CLOSE(UNIT=70,...\n", old},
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

// A file with a second name (a hard link) is written in place: the first
// write cuts it, and disconnection writes what is left.
TEST(UnitsTest, DisconnectAllKeepsTheFirstWriteFailureAndIgnoresFailedCloses) {
  TempFolder folder;
  FakeOs os;
  Units units(os);
  for (const char* name : {"a", "b"}) {
    WriteFile(folder / name, "old\n");
    ASSERT_EQ(link((folder / name).c_str(), (folder / (std::string(name) + ".link")).c_str()), 0);
  }
  ASSERT_TRUE(units.Connect(70, folder / "a", OpenStatus::kUnknown).ok());
  ASSERT_TRUE(units.Connect(71, folder / "b", OpenStatus::kUnknown).ok());
  EXPECT_FALSE(units.Find(70)->writes_new_file());
  ASSERT_TRUE(units.Find(70)->WriteRecord("to a", true).ok());
  ASSERT_TRUE(units.Find(71)->WriteRecord("to b", true).ok());
  os.FailAt(Call::kClose, 1, EIO);  // closing unit 70, connected first
  EXPECT_TRUE(units.DisconnectAll().ok());
  EXPECT_EQ(ReadFile(folder / "a"), "to a\n");
  EXPECT_EQ(ReadFile(folder / "b.link"), "to b\n");
  EXPECT_EQ(units.Find(70), nullptr);

  ASSERT_TRUE(units.Connect(70, folder / "a", OpenStatus::kUnknown).ok());
  ASSERT_TRUE(units.Find(70)->WriteRecord("again", true).ok());
  os.FailAt(Call::kWrite, os.calls(Call::kWrite) + 1, ENOSPC);
  const Status status = units.DisconnectAll();
  ASSERT_TRUE(status.failed());
  EXPECT_EQ(status.failure().Report(), "? System Error:\n? No space left on device\n");
  // The file was cut for its new records, and none of them reached it.
  EXPECT_EQ(ReadFile(folder / "a"), "");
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

TEST(NameToPathTest, BlanksAroundTheNameGo) {
  const struct {
    std::string name;
    bool ok;
    const char* path;
  } cases[] = {
      {Name40("station.txt"), true, "station.txt"},
      {Name40("   station.txt"), true, "station.txt"},
      {Name40("my data.txt"), true, "my data.txt"},
      {Name40("\tstation"), true, "\tstation"},  // only code 32 is a blank here
      {Name40(""), false, ""},
      {Name40(std::string("a\0b", 3)), false, ""},
      {Name40(std::string("\0", 1)), false, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(NameToPath(c.name, &path), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(path, c.path);
    }
  }
}

// A console whose input has ended, with a halt request noted at one point of
// the read: while the run waits for the input, or while it reads.
class HaltWithEndOs : public FakeOs {
 public:
  explicit HaltWithEndOs(bool during_wait) : during_wait_(during_wait) {}
  int WaitReadable(int /*fd*/, const sigset_t* /*mask*/) override {
    if (during_wait_) internal::halt_requested = 1;
    return 0;  // readable: the end of the input is there
  }
  long Read(int fd, char* buffer, std::size_t size) override {
    if (fd == 0 && !during_wait_) internal::halt_requested = 1;
    return FakeOs::Read(fd, buffer, size);
  }

 private:
  bool during_wait_;
};

TEST(ConsoleTest, HaltRequestAndEndOfInputTogetherGiveTheHalt) {
  for (const bool during_wait : {true, false}) {
    SCOPED_TRACE(during_wait);
    HaltWithEndOs os(during_wait);
    Units units(os);
    ASSERT_TRUE(units.console().AttachConsole().ok());
    std::string_view record;
    bool end = false;
    const Status status = units.console().ReadRecord(&record, &end);
    ClearHaltRequest();
    EXPECT_TRUE(status.halted());
    EXPECT_FALSE(end);
  }
  // Without a request the end is reported as ever.
  FakeOs os;
  Units units(os);
  ASSERT_TRUE(units.console().AttachConsole().ok());
  std::string_view record;
  bool end = false;
  EXPECT_TRUE(units.console().ReadRecord(&record, &end).ok());
  EXPECT_TRUE(end);
}

TEST(ConsoleTest, SkipRecordTakesALineOfAnyLength) {
  for (const std::size_t length :
       {std::size_t{0}, kBlockSize - 1, kBlockSize, kMaxRecordLength + 9}) {
    SCOPED_TRACE(length);
    FakeOs os;
    os.console_input = std::string(length, 'x') + "\nnext\n";
    Units units(os);
    ASSERT_TRUE(units.console().AttachConsole().ok());
    ASSERT_TRUE(units.console().SkipRecord().ok());
    std::string_view record;
    bool end = false;
    ASSERT_TRUE(units.console().ReadRecord(&record, &end).ok());
    EXPECT_EQ(record, "next");
  }
}

TEST(RecordBufferTest, GrowsByStepsThenByDoublingUpToTheLongestRecord) {
  RecordBuffer buffer;
  int growths = 0;
  for (std::size_t size = 1; size <= kMaxRecordLength; size += 4099) {
    const std::size_t before = buffer.capacity();
    ASSERT_TRUE(buffer.Reserve(size));
    if (buffer.capacity() != before) ++growths;
    // Always enough, always on the grid of 1024 and steps of 8192, and
    // never much beyond the longest record.
    ASSERT_GE(buffer.capacity(), size);
    ASSERT_EQ((buffer.capacity() - 1024) % 8192, 0u);
    ASSERT_LT(buffer.capacity(), kMaxRecordLength + 8192);
  }
  // The first 1024, 128 steps up to 1 MiB, then six doublings: a long
  // record is not copied at every step.
  EXPECT_LE(growths, 1 + 128 + 6);
}

}  // namespace
}  // namespace tsf
