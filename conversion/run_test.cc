// The conversion run in-process, on a console made of strings, with system
// calls failing on request.
#include "conversion/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/halt.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::ReadFile;
using testing::WriteFile;

// Runs a conversion with the working folder set to `folder`.
int RunIn(const testing::TempFolder& folder, FakeOs& os) {
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path());
  const int status = RunConversion(os);
  std::filesystem::current_path(before);
  return status;
}

FileName Name(const std::string& text) {
  FileName name;
  name.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
  return name;
}

TEST(TableFileNameTest, BaseUpToTheFirstBlankThenTheSuffix) {
  const struct {
    std::string infl;
    std::string outfl;
  } cases[] = {
      {"station.txt", "station.txt_tsf"},
      {"my data.txt", "my_tsf"},
      {"", "_tsf"},
      {"  lead", "lead_tsf"},
      {" st.txt", "st.txt_tsf"},
      {"   my data.txt", "my_tsf"},
      {"   " + std::string(37, 'a'), std::string(37, 'a') + "_ts"},
      {std::string(36, 'a'), std::string(36, 'a') + "_tsf"},
      {std::string(37, 'a'), std::string(37, 'a') + "_ts"},
      {std::string(39, 'a'), std::string(39, 'a') + "_"},
      {std::string(40, 'a'), std::string(40, 'a')},
  };
  for (const auto& c : cases) {
    const FileName outfl = TableFileName(Name(c.infl));
    EXPECT_EQ(std::string(outfl.data(), outfl.size()), std::string(Name(c.outfl).data(), 40))
        << c.infl;
  }
}

// Leading blanks never change the table file's name: the base starts where
// the name does.
TEST(TableFileNameTest, LeadingBlanksAreNotPartOfTheName) {
  for (const std::string& name :
       std::vector<std::string>{"st.txt", "my data.txt", "a", std::string(39, 'n')}) {
    const FileName plain = TableFileName(Name(name));
    for (std::size_t blanks = 1; blanks + name.size() <= kNameLength; ++blanks) {
      SCOPED_TRACE(blanks);
      EXPECT_EQ(TableFileName(Name(std::string(blanks, ' ') + name)), plain) << name;
    }
  }
}

TEST(RunTest, ErrorExitAWhenTheMonthNameCannotBeRead) {
  testing::TempFolder folder;
  WriteFile(folder / "st", "1996\nOct   12.3  18.9   5.1\n");
  FakeOs os;
  os.console_input = "st\n";
  os.max_read = 5;                 // the station file comes a line at a time
  os.FailAt(Call::kRead, 3, EIO);  // the name, the year line, then the month name
  EXPECT_EQ(RunIn(folder, os), 255);
  EXPECT_EQ(os.console_output,
            std::string(testing::kPrompt) + " error on second read\n  year= 1996\n");
  EXPECT_EQ(ReadFile(folder / "st_tsf"), "");
}

// Runs in one process, as the fuzz target makes them: each starts from a
// grid of fill values, whatever the runs before it stored.
TEST(RunTest, EachRunStartsFromAFilledGrid) {
  testing::TempFolder folder;
  const std::string full = testing::FullYears(1996, 1996, "    1.0   2.0   3.0");
  const std::string fill = " -99.9";
  std::string row = "1996";
  for (int month = 1; month <= 11; ++month) row += fill;
  const std::string header = " Khasadrupchu Bhutan   ";
  const std::string december_only = header + "ave.tmp    degrees c.\n" + row + "   4.0\n" + header +
                                    "mx.tmp     degrees c.\n" + row + "   5.0\n" + header +
                                    "mn.tmp     degrees c.\n" + row + "   6.0\n";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    WriteFile(folder / "full", full);
    FakeOs first;
    first.console_input = "full\n";
    ASSERT_EQ(RunIn(folder, first), 0);
    WriteFile(folder / "dec", "1996\nDec   4.0   5.0   6.0\n");
    FakeOs second;
    second.console_input = "dec\n";
    ASSERT_EQ(RunIn(folder, second), 0);
    EXPECT_EQ(ReadFile(folder / "dec_tsf"), december_only);
  }
}

TEST(RunTest, HaltAtThePromptEndsTheRunAtOnce) {
  testing::TempFolder folder;
  WriteFile(folder / "st", "1996\nOct   12.3  18.9   5.1\n");
  FakeOs os;
  os.console_input = "st\n";
  internal::halt_requested = 1;
  const int status = RunIn(folder, os);
  ClearHaltRequest();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.console_output, testing::kPrompt);
  EXPECT_FALSE(testing::Exists(folder / "st_tsf"));
}

// A halt request noted while the station file is read: the first read of it
// notes the request, and optionally takes `delay` before it returns.
class HaltDuringReadOs : public FakeOs {
 public:
  explicit HaltDuringReadOs(std::chrono::milliseconds delay) : delay_(delay) {}
  long Read(int fd, char* buffer, std::size_t size) override {
    if (fd != 0 && !noted_) {
      noted_ = true;
      internal::halt_requested = 1;
      std::this_thread::sleep_for(delay_);
    }
    return FakeOs::Read(fd, buffer, size);
  }

 private:
  std::chrono::milliseconds delay_;
  bool noted_ = false;
};

TEST(RunTest, HaltDuringTheRunIsTakenOnce100msHavePassed) {
  const std::string station = "1996\nOct   12.3  18.9   5.1\n";
  for (const int delay : {0, 150}) {
    SCOPED_TRACE(delay);
    testing::TempFolder folder;
    WriteFile(folder / "st", station);
    WriteFile(folder / "st_tsf", "old\n");
    HaltDuringReadOs os{std::chrono::milliseconds(delay)};
    os.console_input = "st\n";
    const int status = RunIn(folder, os);
    ClearHaltRequest();
    EXPECT_EQ(status, 0);
    if (delay == 0) {
      // The whole run takes far less than 100 ms: it ends normally.
      EXPECT_NE(os.console_output.find(" Normal Termination of Program\n"), std::string::npos);
      EXPECT_NE(ReadFile(folder / "st_tsf"), "old\n");
    } else {
      // The next operation takes the request: nothing more is read or shown.
      EXPECT_EQ(os.console_output, testing::kPrompt);
      EXPECT_EQ(ReadFile(folder / "st_tsf"), "old\n");
    }
  }
}

// The new files left in a folder (hidden names).
int NewFilesIn(const testing::TempFolder& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename().string().starts_with('.')) ++count;
  }
  return count;
}

// A halt request noted while the tables are written (at the first write to
// a file), taken at the next operation after 100 ms.
class HaltDuringWriteOs : public FakeOs {
 public:
  long Write(int fd, const char* bytes, std::size_t size) override {
    if (fd > 2 && !noted_) {
      noted_ = true;
      internal::halt_requested = SIGTERM;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return FakeOs::Write(fd, bytes, size);
  }

 private:
  bool noted_ = false;
};

// A halt during the writing phase ends the dialogue with status 0 and leaves
// the table file as it was: its old content, or empty when it was new.
TEST(RunTest, HaltDuringTheWritingPhaseLeavesTheOldTables) {
  std::string station;
  for (int year = 1900; year <= 2000; ++year)
    station += std::to_string(year) + "\nDec   1.0   2.0   3.0\n";
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing);
    testing::TempFolder folder;
    WriteFile(folder / "st", station);
    if (existing) WriteFile(folder / "st_tsf", "old\n");
    HaltDuringWriteOs os;
    os.console_input = "st\n";
    const int status = RunIn(folder, os);
    ClearHaltRequest();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(os.console_output.find("Normal Termination"), std::string::npos);
    EXPECT_EQ(ReadFile(folder / "st_tsf"), existing ? "old\n" : "");
    EXPECT_EQ(NewFilesIn(folder), 0);
  }
}

// In place too (the table file has a second name): a halt request noted
// while the tables are copied into the table file is taken once the copy is
// done; the file holds its complete new tables, and the run ends as it
// would have.
TEST(RunTest, AHaltDuringTheCopyInPlaceIsTakenWhenItIsDone) {
  std::string station;
  for (int year = 1801; year <= 2000; ++year) {
    station += std::to_string(year) + "\nDec   1.0   2.0   3.0\n";
  }
  testing::TempFolder folder;
  WriteFile(folder / "st", station);
  FakeOs reference;
  reference.console_input = "st\n";
  ASSERT_EQ(RunIn(folder, reference), 0);
  const std::string tables = ReadFile(folder / "st_tsf");
  WriteFile(folder / "st_tsf", "old\n");
  ASSERT_EQ(link((folder / "st_tsf").c_str(), (folder / "second name").c_str()), 0);
  FakeOs os;
  os.console_input = "st\n";
  os.before_call = [&os](Call kind, int nth) {
    if (kind != Call::kSeek || nth != 1) return;  // the copy's start
    internal::halt_requested = SIGTERM;
    os.FailAt(Call::kWrite, os.calls(Call::kWrite) + 1, EINTR);
  };
  const int status = RunIn(folder, os);
  ClearHaltRequest();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(os.console_output, reference.console_output);
  EXPECT_EQ(ReadFile(folder / "second name"), tables);
  EXPECT_EQ(NewFilesIn(folder), 0);
}

// A station file of 108 December blocks whose lines carry long remarks, so
// that it spans several blocks of the file and monthly lines straddle them;
// its tables take several output buffers.
std::string WalkStation() {
  std::string station;
  for (int year = 1900; year <= 2007; ++year) {
    station += std::to_string(year) + " remark " + std::string(year % 50, 'y') + "\n";
    station += "Dec   1.5   2.5  -3.5 " + std::string(90 + year % 13, 'r') + "\n";
  }
  return station;
}

// Walks a failure of every system call of every kind over a whole run, for
// an existing table file and a missing one, and again with the removal of
// the new file failing too. The run must end with its report or route,
// leave the station file alone, and leave the table file with its old
// content (empty when the run created it) or the complete new tables, also
// where the folder may not be written and the tables are copied into the
// file in place. No new file is left behind unless its removal failed.
TEST(RunTest, FailureOfAnySystemCallKeepsTheFilesSound) {
  testing::TempFolder folder;
  const std::string station = WalkStation();
  const std::string old(40000, 'o');
  WriteFile(folder / "st", station);
  WriteFile(folder / "st_tsf", old);
  FakeOs clean;
  clean.console_input = "st\n\n";
  ASSERT_EQ(RunIn(folder, clean), 0);
  const std::string tables = ReadFile(folder / "st_tsf");
  ASSERT_GT(tables.size(), 3 * 8192U);
  ASSERT_GT(clean.calls(Call::kSeek), 0);  // some step back reads the file again
  ASSERT_EQ(clean.calls(Call::kExchange), 1);
  ASSERT_EQ(clean.calls(Call::kTruncate), 0);
  int runs = 0;
  for (const bool existing : {true, false}) {
    for (int kind = 0; kind < static_cast<int>(Call::kCount); ++kind) {
      const Call call = static_cast<Call>(kind);
      for (const int error : {EACCES, EIO}) {
        if (error == EACCES && call != Call::kOpen) continue;
        for (const bool unlink_fails : {false, true}) {
          for (int nth = 1; nth <= clean.calls(call); ++nth) {
            SCOPED_TRACE(::testing::Message()
                         << "call kind " << kind << " number " << nth << " error " << error
                         << " existing " << existing << " unlink fails " << unlink_fails);
            std::filesystem::remove(folder / "st_tsf");
            if (existing) WriteFile(folder / "st_tsf", old);
            FakeOs os;
            os.console_input = "st\n\n";
            os.FailAt(call, nth, error);
            if (unlink_fails) os.FailAt(Call::kUnlink, 1, EIO);
            const int status = RunIn(folder, os);
            ++runs;
            ASSERT_TRUE(status == 0 || status == 255) << status;
            ASSERT_EQ(ReadFile(folder / "st"), station);
            const std::string before = existing ? old : "";
            const std::string table = ReadFile(folder / "st_tsf");
            ASSERT_TRUE(table == before || table == tables) << table.size() << " bytes";
            const bool unlink_failed =
                (unlink_fails || call == Call::kUnlink) && os.calls(Call::kUnlink) > 0;
            const int left = NewFilesIn(folder);
            ASSERT_LE(left, unlink_failed ? 1 : 0);
            for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
              if (entry.path().filename().string().starts_with('.')) {
                std::filesystem::remove(entry.path());
              }
            }
            if (status == 0) {
              // Only a console write, a change of owner, the closing of the
              // replaced table file after it is in place, the removal of the
              // old content, or an open refused where there is another way
              // (the new file in a folder that may not be written: the
              // tables are then copied in place; the lock's descriptor, for
              // writing instead; a folder that cannot be flushed) can fail
              // without ending the run.
              const bool harmless = call == Call::kWrite || call == Call::kFchown ||
                                    call == Call::kClose || call == Call::kUnlink ||
                                    (call == Call::kOpen && error == EACCES);
              ASSERT_TRUE(harmless) << kind;
              ASSERT_EQ(table, tables);
            } else {
              const bool reported =
                  os.console_output.find("Press RETURN to quit the program.") !=
                      std::string::npos ||
                  os.console_output.find(" error on second read\n") != std::string::npos;
              ASSERT_TRUE(reported) << os.console_output.substr(0, 200);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 400);
}

}  // namespace
}  // namespace tsf
