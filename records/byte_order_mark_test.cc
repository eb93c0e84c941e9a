// Skipping a UTF-8 byte-order mark at the start of a unit's input: on a
// file and on a pipe, in reads of any size, with steps back over the first
// record, and never without being asked.
#include "records/byte_order_mark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::FakeOs;
using testing::TempFolder;
using testing::WriteFile;

const std::string kMark(kByteOrderMark);

// Where the bytes come from: a regular file, or standard input (a pipe,
// which cannot be read again), in reads of at most `max_read` bytes.
struct Source {
  bool pipe = false;
  std::size_t max_read = 0;
};

// A unit on its own system calls, so that each input starts afresh.
class Input {
 public:
  // Connects unit 69 to `bytes`; with `skip`, the mark is asked to be
  // skipped. Null when it cannot be connected.
  RecordUnit* Open(const std::string& bytes, Source source, bool skip = true) {
    os_.max_read = source.max_read;
    Status connected;
    if (source.pipe) {
      os_.console_input = bytes;
      connected = units_.ConnectStandard(69, OpenStatus::kOld);
    } else {
      WriteFile(folder_ / "in", bytes);
      connected = units_.Connect(69, folder_ / "in", OpenStatus::kOld);
    }
    if (!connected.ok()) return nullptr;
    RecordUnit* unit = units_.Find(69);
    if (skip) unit->SkipByteOrderMark();
    return unit;
  }
  FakeOs& os() { return os_; }

 private:
  TempFolder folder_;
  FakeOs os_;
  Units units_{os_};
};

std::string Next(RecordUnit& unit, bool* end) {
  std::string_view record;
  EXPECT_TRUE(unit.ReadRecord(&record, end).ok());
  return std::string(record);
}

std::vector<std::string> ReadAll(RecordUnit& unit) {
  std::vector<std::string> records;
  for (;;) {
    bool end = false;
    std::string record = Next(unit, &end);
    if (end) return records;
    records.push_back(std::move(record));
  }
}

const Source kSources[] = {{false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}, {true, 2}};

std::string Describe(Source source) {
  return std::string(source.pipe ? "pipe" : "file") + ", reads of " +
         (source.max_read == 0 ? std::string("any size") : std::to_string(source.max_read));
}

TEST(ByteOrderMarkTest, AMarkAtTheStartIsSkippedAndNothingElse) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> records;
    bool skipped;
  } cases[] = {
      {"a mark before the first line", kMark + "1996\nOct\n", {"1996", "Oct"}, true},
      {"no mark", "1996\nOct\n", {"1996", "Oct"}, false},
      {"a file of only the mark", kMark, {}, true},
      {"the mark and an empty line", kMark + "\n", {""}, true},
      {"the mark then the end of a line ending in CR LF", kMark + "\r\nx\n", {"", "x"}, true},
      {"two marks: the second is text", kMark + kMark + "x\n", {kMark + "x"}, true},
      {"a mark on the second line is text", "x\n" + kMark + "y\n", {"x", kMark + "y"}, false},
      {"the mark's first two bytes alone", kMark.substr(0, 2), {kMark.substr(0, 2)}, false},
      {"the mark's first byte, then a line end",
       kMark.substr(0, 1) + "\nx\n",
       {kMark.substr(0, 1), "x"},
       false},
      {"a partial mark then text", kMark.substr(0, 2) + "ab\n", {kMark.substr(0, 2) + "ab"}, false},
      {"a partial mark then a tab: the bytes count as columns",
       kMark.substr(0, 2) + "a\tb\n",
       {kMark.substr(0, 2) + "a     b"},
       false},
      {"a tab after the mark counts columns from after it",
       kMark + "19\t96\n",
       {"19      96"},
       true},
      {"an empty input", "", {}, false},
  };
  for (const auto& c : cases) {
    for (const Source source : kSources) {
      SCOPED_TRACE(std::string(c.what) + ", " + Describe(source));
      Input input;
      RecordUnit* unit = input.Open(c.bytes, source);
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(ReadAll(*unit), c.records);
      EXPECT_EQ(unit->skipped_byte_order_mark(), c.skipped);
    }
  }
}

TEST(ByteOrderMarkTest, ColumnsAndLineNumbersAreThoseOfTheInputWithoutIt) {
  for (const Source source : kSources) {
    SCOPED_TRACE(Describe(source));
    Input input;
    RecordUnit* unit = input.Open(kMark + "19\t96\nOct\n", source);
    ASSERT_NE(unit, nullptr);
    bool end = false;
    EXPECT_EQ(Next(*unit, &end), "19      96");
    EXPECT_EQ(unit->line_number(), 1);
    EXPECT_EQ(unit->last_record_tab(), 3U);
    EXPECT_EQ(Next(*unit, &end), "Oct");
    EXPECT_EQ(unit->line_number(), 2);
  }
}

// A step back over the first record gives it again as it was first given:
// without the mark that was skipped, with the bytes of a partial one.
TEST(ByteOrderMarkTest, AStepBackOverTheFirstRecordGivesItAgain) {
  const struct {
    std::string bytes;
    std::string first;
  } cases[] = {
      {kMark + "Oct 1\nNov 2\n", "Oct 1"},
      {kMark.substr(0, 2) + "Oct 1\nNov 2\n", kMark.substr(0, 2) + "Oct 1"},
      {"Oct 1\nNov 2\n", "Oct 1"},
  };
  for (const auto& c : cases) {
    for (const Source source : kSources) {
      SCOPED_TRACE(Describe(source) + ": " + c.first);
      Input input;
      RecordUnit* unit = input.Open(c.bytes, source);
      ASSERT_NE(unit, nullptr);
      bool end = false;
      EXPECT_EQ(Next(*unit, &end), c.first);
      for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(unit->StepBack().ok());
        EXPECT_EQ(Next(*unit, &end), c.first);
        EXPECT_EQ(unit->line_number(), 1);
      }
      EXPECT_EQ(Next(*unit, &end), "Nov 2");
      ASSERT_TRUE(unit->StepBack().ok());
      EXPECT_EQ(Next(*unit, &end), "Nov 2");
      EXPECT_EQ(Next(*unit, &end), "");
      EXPECT_TRUE(end);
    }
  }
}

// Without being asked, and when asked too late, the mark is the first
// record's first bytes, as in any other text.
TEST(ByteOrderMarkTest, AMarkIsKeptUnlessItsSkipWasAskedBeforeTheFirstRead) {
  for (const Source source : kSources) {
    SCOPED_TRACE(Describe(source));
    Input input;
    RecordUnit* unit = input.Open(kMark + "1996\n" + kMark + "x\n", source, /*skip=*/false);
    ASSERT_NE(unit, nullptr);
    bool end = false;
    EXPECT_EQ(Next(*unit, &end), kMark + "1996");
    unit->SkipByteOrderMark();  // too late: the input's start is read
    EXPECT_EQ(Next(*unit, &end), kMark + "x");
    EXPECT_FALSE(unit->skipped_byte_order_mark());
  }
}

// A read that fails while the mark is looked for fails the read, as any
// other read failure does.
TEST(ByteOrderMarkTest, AFailedReadWhileTheMarkIsLookedForIsAFailure) {
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    Input input;
    input.os().FailAt(testing::Call::kRead, nth, EIO);
    RecordUnit* unit = input.Open(kMark + "1996\n", {false, 1});
    ASSERT_NE(unit, nullptr);
    std::string_view record;
    bool end = false;
    const Status read = unit->ReadRecord(&record, &end);
    ASSERT_TRUE(read.failed());
    EXPECT_EQ(read.failure().error, EIO);
  }
}

}  // namespace
}  // namespace tsf
