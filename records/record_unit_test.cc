// Tests of one unit's records: cutting them out of the bytes, stepping
// back, line numbers and tabs, writing, and the console.
#include "records/record_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/halt.h"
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
  EXPECT_EQ(os_.calls(Call::kFsync), 2);  // the new file, then its folder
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

// A line up to the record limit is taken whole, line end included; a longer
// one ends the wait at the limit, and the rest of it is left unread.
TEST(ConsoleTest, SkipRecordTakesALineUpToTheRecordLimit) {
  const struct {
    std::size_t length;
    std::string next;  // the record read after the wait
  } cases[] = {
      {0, "next"},
      {kBlockSize - 1, "next"},
      {kBlockSize, "next"},
      {kMaxRecordLength - 1, "next"},
      {kMaxRecordLength, ""},
      {kMaxRecordLength + 9, "xxxxxxxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FakeOs os;
    os.console_input = std::string(c.length, 'x') + "\nnext\n";
    Units units(os);
    ASSERT_TRUE(units.console().AttachConsole().ok());
    ASSERT_TRUE(units.console().SkipRecord().ok());
    std::string_view record;
    bool end = false;
    ASSERT_TRUE(units.console().ReadRecord(&record, &end).ok());
    EXPECT_EQ(record, c.next);
  }
}

// A console that gives zeros for ever, as /dev/zero does.
class EndlessZerosOs : public FakeOs {
 public:
  long Read(int fd, char* buffer, std::size_t size) override {
    if (fd != 0) return FakeOs::Read(fd, buffer, size);
    std::memset(buffer, 0, size);
    given += size;
    return static_cast<long>(size);
  }
  std::size_t given = 0;
};

TEST(ConsoleTest, SkipRecordEndsOnAnEndlessInputWithoutLineEnds) {
  EndlessZerosOs os;
  Units units(os);
  ASSERT_TRUE(units.console().AttachConsole().ok());
  EXPECT_TRUE(units.console().SkipRecord().ok());
  EXPECT_GE(os.given, kMaxRecordLength);
  EXPECT_LE(os.given, kMaxRecordLength + kBlockSize);
}

}  // namespace
}  // namespace tsf
