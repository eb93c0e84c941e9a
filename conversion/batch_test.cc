// The command line's conversions in-process, with system calls failing on
// request.
#include "conversion/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "records/halt.h"
#include "records/new_file.h"
#include "tests/command_line_run.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::ReadFile;
using testing::RunIn;
using testing::WriteFile;

int NewFilesIn(const std::string& folder) {
  return static_cast<int>(testing::HiddenFilesUnder(folder).size());
}

// Runs `check(os, call, nth, unlink_fails)` once for each system call of the
// clean run, failed with EIO: alone, and with the first removal failing too.
// Gives the number of runs; stops at the first fatal failure.
template <typename Check>
int WalkFailures(const FakeOs& clean, Check check) {
  int runs = 0;
  for (int kind = 0; kind < static_cast<int>(Call::kCount); ++kind) {
    const Call call = static_cast<Call>(kind);
    for (const bool unlink_fails : {false, true}) {
      for (int nth = 1; nth <= clean.calls(call); ++nth) {
        SCOPED_TRACE(::testing::Message() << "call kind " << kind << " number " << nth
                                          << " unlink fails " << unlink_fails);
        FakeOs os;
        os.FailAt(call, nth, EIO);
        if (unlink_fails) os.FailAt(Call::kUnlink, 1, EIO);
        check(os, call, nth, unlink_fails);
        ++runs;
        if (::testing::Test::HasFatalFailure()) return runs;
      }
    }
  }
  return runs;
}

// Each failed removal of a walk's run leaves one hidden file: a new file
// given up, or the old content of an output that is in place.
int FailedUnlinks(const FakeOs& os, Call call, int nth, bool unlink_fails) {
  int failed = 0;
  for (int n = 1; n <= os.calls(Call::kUnlink); ++n) {
    if ((unlink_fails && n == 1) || (call == Call::kUnlink && n == nth)) ++failed;
  }
  return failed;
}

void RemoveHiddenFiles(const std::string& folder) {
  for (const std::string& path : testing::HiddenFilesUnder(folder)) std::filesystem::remove(path);
}

TEST(ShownNameTest, ControlCharactersAreEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a\nb", "a\\nb"},
      {"tab\there", "tab\\there"},
      {"cr\r", "cr\\r"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"esc\x1b[1m", "esc\\x1b[1m"},
      {"del\x7f", "del\\x7f"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // bytes 128 and up stay
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.name), c.shown);
}

// One line per failure: FILE:LINE for a line of the station file, the
// name of the file concerned otherwise.
TEST(FailureLineTest, NamesTheLineOrTheFile) {
  FileJob job;
  job.station = "st\n.txt";
  job.outputs[0] = {70, "out.txt"};
  job.outputs[1] = {71, "-"};
  job.output_count = 2;
  Failure with_line = Failure::Layer(kIllegalCharacter, Statement::kRead, 69);
  with_line.line = 12;
  Failure system_with_line = Failure::System(EIO, Statement::kRead, 69);
  system_with_line.line = 12;
  const struct {
    Failure failure;
    const char* line;
  } cases[] = {
      {with_line, "tsf: st\\n.txt:12: Illegal character in numeric input\n"},
      {Failure::Layer(kIllegalCharacter, Statement::kRead, 69),
       "tsf: st\\n.txt: Illegal character in numeric input\n"},
      {system_with_line, "tsf: st\\n.txt: Input/output error\n"},
      {Failure::System(ENOENT, Statement::kOpen, 69),
       "tsf: st\\n.txt: No such file or directory\n"},
      {Failure::System(ENOSPC, Statement::kClose, 70), "tsf: out.txt: No space left on device\n"},
      {Failure::System(EPIPE, Statement::kWrite, 71), "tsf: standard output: Broken pipe\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureLine(job, c.failure), c.line);
  job.station = "-";
  EXPECT_EQ(FailureLine(job, with_line),
            "tsf: standard input:12: Illegal character in numeric input\n");
}

// Walks a failure of every system call of a two-FILE batch (the second
// table name a link): every run ends with status 0 or 1 and one message per
// failed FILE; the station files are unchanged; each table file holds its
// old content or its complete new tables; no hidden file is left unless a
// removal failed.
TEST(BatchTest, FailureOfAnySystemCallKeepsEveryFileSound) {
  testing::TempFolder folder;
  std::string station;
  for (int year = 1900; year <= 2007; ++year) {
    station += std::to_string(year) + " remark\nDec   1.5   2.5  -3.5 " +
               std::string(90 + year % 13, 'r') + "\n";
  }
  WriteFile(folder / "a.txt", station);
  WriteFile(folder / "b.txt", station);
  std::filesystem::create_directory(folder / "sub");
  ASSERT_EQ(symlink("sub/b tables", (folder / "b.txt_tsf").c_str()), 0);
  const std::string old = "old tables\n";
  const auto reset = [&] {
    WriteFile(folder / "a.txt_tsf", old);
    WriteFile(folder / "sub/b tables", old);
  };
  reset();
  // The remarks after the values would give warnings: only errors are wanted.
  FakeOs clean;
  ASSERT_EQ(RunIn(folder, clean, {"-w", "a.txt", "b.txt"}), 0);
  ASSERT_EQ(clean.error_output, "");
  const std::string tables = ReadFile(folder / "a.txt_tsf");
  ASSERT_GT(tables.size(), 3 * 8192U);
  ASSERT_EQ(ReadFile(folder / "sub/b tables"), tables);
  ASSERT_EQ(clean.calls(Call::kExchange), 2);
  ASSERT_GT(clean.calls(Call::kReadLink), 0);
  const int runs = WalkFailures(clean, [&](FakeOs& os, Call call, int nth, bool unlink_fails) {
    reset();
    const int status = RunIn(folder, os, {"-w", "a.txt", "b.txt"});
    ASSERT_EQ(ReadFile(folder / "a.txt"), station);
    ASSERT_EQ(ReadFile(folder / "b.txt"), station);
    ASSERT_TRUE(std::filesystem::is_symlink(folder / "b.txt_tsf"));
    int complete = 0;
    for (const std::string& table : {folder / "a.txt_tsf", folder / "sub/b tables"}) {
      const std::string content = ReadFile(table);
      ASSERT_TRUE(content == old || content == tables) << table << ": " << content.size();
      if (content == tables) ++complete;
    }
    const std::size_t lines =
        static_cast<std::size_t>(std::count(os.error_output.begin(), os.error_output.end(), '\n'));
    ASSERT_TRUE(status == 0 || status == 1) << status;
    if (status == 0) {
      ASSERT_EQ(complete, 2);
      ASSERT_EQ(os.error_output, "");
    } else {
      ASSERT_EQ(lines, static_cast<std::size_t>(2 - complete)) << os.error_output;
      ASSERT_TRUE(os.error_output.starts_with("tsf: ")) << os.error_output;
    }
    ASSERT_LE(NewFilesIn(folder.path()), FailedUnlinks(os, call, nth, unlink_fails));
    RemoveHiddenFiles(folder.path());
  });
  EXPECT_GT(runs, 50);
}

// The same walk with the run's CSV file: it holds its old content, or the
// header and the lines of exactly the FILEs whose tables were put in place.
TEST(BatchTest, FailureOfAnySystemCallKeepsTheRunsCsvFileSound) {
  testing::TempFolder folder;
  std::string station;
  for (int year = 1901; year <= 2000; ++year) {
    station += std::to_string(year) + "\nDec   1.5  2.25  -3.5\n";
  }
  WriteFile(folder / "a.txt", station);
  WriteFile(folder / "b.txt", station);
  const std::string old = "old\n";
  const auto reset = [&] {
    for (const std::string name : {"a.txt_tsf", "b.txt_tsf", "all.csv"}) {
      WriteFile(folder / name, old);
    }
  };
  reset();
  FakeOs clean;
  ASSERT_EQ(RunIn(folder, clean, {"--csv=all.csv", "a.txt", "b.txt"}), 0);
  const std::string tables = ReadFile(folder / "a.txt_tsf");
  const std::string csv = ReadFile(folder / "all.csv");
  const std::size_t header = csv.find('\n') + 1;
  const std::size_t half = (csv.size() - header) / 2;
  const std::string a_lines = csv.substr(header, half);
  ASSERT_GT(half, 8192U);
  ASSERT_EQ(csv.substr(header + half),
            std::regex_replace(a_lines, std::regex("a\\.txt,"), "b.txt,"));
  const int runs = WalkFailures(clean, [&](FakeOs& os, Call call, int nth, bool unlink_fails) {
    reset();
    const int status = RunIn(folder, os, {"--csv=all.csv", "a.txt", "b.txt"});
    ASSERT_TRUE(status == 0 || status == 1) << status;
    ASSERT_EQ(ReadFile(folder / "a.txt"), station);
    std::string converted = csv.substr(0, header);
    for (const std::string name : {"a.txt", "b.txt"}) {
      const std::string content = ReadFile(folder / (name + "_tsf"));
      ASSERT_TRUE(content == old || content == tables) << name;
      if (content == tables) {
        converted += std::regex_replace(a_lines, std::regex("a\\.txt,"), name + ",");
      }
    }
    const std::string now = ReadFile(folder / "all.csv");
    ASSERT_TRUE(now == old || now == converted) << now.size();
    ASSERT_TRUE(status == 1 || now == csv);
    ASSERT_EQ(status == 0, os.error_output.empty()) << os.error_output;
    ASSERT_TRUE(status == 0 || os.error_output.starts_with("tsf: ")) << os.error_output;
    ASSERT_LE(NewFilesIn(folder.path()), FailedUnlinks(os, call, nth, unlink_fails));
    RemoveHiddenFiles(folder.path());
  });
  EXPECT_GT(runs, 50);
}

// A CSV file that cannot be written ends the run: its message, status 1, its
// old content; the FILEs before it keep their new tables, no later FILE is
// converted.
TEST(BatchTest, AFailedWriteOfTheRunsCsvFileEndsTheRun) {
  testing::TempFolder folder;
  std::string station;
  for (int year = 1801; year <= 2000; ++year) {
    station += std::to_string(year) + "\nDec   1.5  2.25  -3.5\n";
  }
  for (const std::string name : {"a.txt", "b.txt", "c.txt"}) WriteFile(folder / name, station);
  FakeOs tables_alone;
  ASSERT_EQ(RunIn(folder, tables_alone, {"a.txt"}), 0);
  for (const int more : {1, 3}) {
    SCOPED_TRACE(more);
    std::filesystem::remove(folder / "a.txt_tsf");
    WriteFile(folder / "all.csv", "old csv\n");
    FakeOs os;
    // The CSV file's first write comes after a's tables are in place.
    os.FailAt(Call::kWrite, tables_alone.calls(Call::kWrite) + more, ENOSPC);
    EXPECT_EQ(RunIn(folder, os, {"--csv=all.csv", "a.txt", "b.txt", "c.txt"}), 1);
    EXPECT_EQ(os.error_output, "tsf: all.csv: No space left on device\n");
    EXPECT_EQ(ReadFile(folder / "all.csv"), "old csv\n");
    EXPECT_TRUE(testing::Exists(folder / "a.txt_tsf"));
    EXPECT_FALSE(testing::Exists(folder / "b.txt_tsf"));
    EXPECT_FALSE(testing::Exists(folder / "c.txt_tsf"));
    EXPECT_EQ(NewFilesIn(folder.path()), 0);
  }
}

// A halt request noted while the CSV file is being written out to disk
// leaves the old file: the rename is the last step.
TEST(BatchTest, AHaltBeforeTheRenameLeavesTheOldCsvFile) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "1996\nDec   1.0   2.0   3.0\n");
  WriteFile(folder / "all.csv", "old csv\n");
  class HaltAtLastFsync : public FakeOs {
   public:
    int Fsync(int fd) override {
      if (++fsyncs == 2) internal::halt_requested = SIGHUP;  // the table's, then the CSV's
      return FakeOs::Fsync(fd);
    }
    int fsyncs = 0;
  } os;
  const int status = RunIn(folder, os, {"--csv=all.csv", "a.txt"});
  ClearHaltRequest();
  EXPECT_EQ(os.fsyncs, 2);
  EXPECT_EQ(status, 128 + SIGHUP);
  EXPECT_EQ(os.ended_by_signal, SIGHUP);
  EXPECT_EQ(ReadFile(folder / "all.csv"), "old csv\n");
  EXPECT_EQ(NewFilesIn(folder.path()), 0);
}

// Walks a failure of every system call of a FILE with all three outputs:
// the table file, the CSV file and the picture are each old or each new,
// byte for byte; a failure after the first of them is in place puts it
// back.
TEST(BatchTest, AFilesOutputsAreAllNewOrAllOld) {
  testing::TempFolder folder;
  std::string station;
  for (int year = 1990; year <= 2009; ++year) {
    station += std::to_string(year) + "\nNov   1.5   2.5  -3.5\nDec   0.5   1.5  -4.5\n";
  }
  WriteFile(folder / "a.txt", station);
  const std::vector<std::string> names = {"a.txt_tsf", "a.txt_tsf.csv", "a.txt_tsf.svg"};
  const std::vector<std::string> old = {"old tables\n", "old csv\n", "old picture\n"};
  const auto reset = [&] {
    for (std::size_t i = 0; i < names.size(); ++i) WriteFile(folder / names[i], old[i]);
  };
  const auto contents = [&] {
    std::vector<std::string> now;
    for (const std::string& name : names) now.push_back(ReadFile(folder / name));
    return now;
  };
  const std::vector<std::string> args = {"--csv", "--svg", "a.txt"};
  reset();
  FakeOs clean;
  ASSERT_EQ(RunIn(folder, clean, args), 0) << clean.error_output;
  const std::vector<std::string> fresh = contents();
  ASSERT_EQ(clean.calls(Call::kExchange), 3);
  int failed = 0;
  for (int kind = 0; kind < static_cast<int>(Call::kCount); ++kind) {
    const Call call = static_cast<Call>(kind);
    for (int nth = 1; nth <= clean.calls(call); ++nth) {
      SCOPED_TRACE(::testing::Message() << "call kind " << kind << " number " << nth);
      reset();
      FakeOs os;
      os.FailAt(call, nth, EIO);
      const int status = RunIn(folder, os, args);
      const std::vector<std::string> now = contents();
      ASSERT_TRUE(now == old || now == fresh)
          << now[0].size() << " " << now[1].size() << " " << now[2].size();
      ASSERT_EQ(status == 0, now == fresh) << os.error_output;
      if (status != 0) ++failed;
      for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with('.')) {
          ASSERT_EQ(call, Call::kUnlink) << entry.path();
          std::filesystem::remove(entry.path());
        }
      }
    }
  }
  EXPECT_GT(failed, 20);
}

// A new file is made only under a name that no file has: a file that
// already has the name that the program would draw first is left alone,
// and the next name is used.
TEST(BatchTest, ANewFileNeverTakesAnExistingName) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "1996\nDec   1.0   2.0   3.0\n");
  WriteFile(folder / "a.txt_tsf", "old tables\n");
  FakeOs os;
  os.fixed_entropy = true;
  os.entropy = 12345;
  const std::string taken = NewFileName("a.txt_tsf", os.entropy);
  WriteFile(folder / taken, "someone else's\n");
  ASSERT_EQ(RunIn(folder, os, {"a.txt"}), 0);
  EXPECT_EQ(ReadFile(folder / taken), "someone else's\n");
  EXPECT_NE(ReadFile(folder / "a.txt_tsf"), "old tables\n");
  EXPECT_EQ(NewFilesIn(folder.path()), 1);  // that file alone
}

// A halt request noted while a table file is written in place (it has a
// second name) is taken once the copy is done, also when it interrupts a
// write of the copy: the table file holds its complete new tables, and the
// batch ends by the signal before the next FILE.
TEST(BatchTest, AHaltDuringACopyInPlaceIsTakenWhenTheCopyIsDone) {
  testing::TempFolder folder;
  std::string station;
  for (int year = 1801; year <= 2000; ++year)
    station += std::to_string(year) + "\nDec   1.0   2.0   3.0\n";
  WriteFile(folder / "a.txt", station);
  WriteFile(folder / "b.txt", station);
  FakeOs reference;
  ASSERT_EQ(RunIn(folder, reference, {"a.txt"}), 0);
  const std::string tables = ReadFile(folder / "a.txt_tsf");
  ASSERT_GT(tables.size(), 16384U);  // more than one block of the copy
  WriteFile(folder / "a.txt_tsf", "old tables\n");
  ASSERT_EQ(link((folder / "a.txt_tsf").c_str(), (folder / "second name").c_str()), 0);
  FakeOs os;
  // The copy begins by going to the start of the file: the signal comes
  // there, and interrupts the copy's next write.
  os.before_call = [&os](Call kind, int nth) {
    if (kind != Call::kSeek || nth != 1) return;
    internal::halt_requested = SIGINT;
    os.FailAt(Call::kWrite, os.calls(Call::kWrite) + 1, EINTR);
  };
  const int status = RunIn(folder, os, {"a.txt", "b.txt"});
  ClearHaltRequest();
  EXPECT_EQ(os.ended_by_signal, SIGINT);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_EQ(ReadFile(folder / "second name"), tables);
  EXPECT_FALSE(testing::Exists(folder / "b.txt_tsf"));
  EXPECT_EQ(NewFilesIn(folder.path()), 0);
}

// A halt request ends the batch by its signal, after the new file is gone.
TEST(BatchTest, AHaltEndsTheBatchByItsSignal) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "1996\nDec   2.0   3.0   1.0\n");
  FakeOs os;
  internal::halt_requested = SIGTERM;
  const int status = RunIn(folder, os, {"a.txt"});
  ClearHaltRequest();
  EXPECT_EQ(os.ended_by_signal, SIGTERM);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_FALSE(testing::Exists(folder / "a.txt_tsf"));
  EXPECT_EQ(NewFilesIn(folder.path()), 0);
}

// When the reader of the tables has gone, the batch ends at once by SIGPIPE
// and says nothing: the FILEs before are converted, the new files of the
// FILE at hand are removed (the table file keeps its old content), and no
// later FILE is converted.
TEST(BatchTest, AnOutputWhoseReaderHasGoneEndsTheBatchQuietly) {
  testing::TempFolder folder;
  const std::string station = "1996\nDec   2.0   3.0   1.0\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool output_closed;  // standard output's reader has gone
    int failed_write;    // else this write fails with EPIPE
    std::vector<std::string> converted;
    std::vector<std::string> untouched;
  } cases[] = {
      {"tables on standard output", {"-o", "-", "a.txt"}, true, 0, {}, {}},
      {"the second of three FILEs", {"a.txt", "-", "b.txt"}, true, 0, {"a.txt_tsf"}, {"b.txt_tsf"}},
      {"a named pipe with a CSV file beside it",
       {"--csv", "-o", "out", "a.txt"},
       false,
       1,
       {},
       {"out", "out.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.txt_tsf", "b.txt_tsf", "out", "out.csv"}) {
      WriteFile(folder / name, "old\n");
    }
    WriteFile(folder / "a.txt", station);
    WriteFile(folder / "b.txt", station);
    FakeOs os;
    os.console_input = station;
    os.output_closed = c.output_closed;
    if (c.failed_write != 0) os.FailAt(Call::kWrite, c.failed_write, EPIPE);
    EXPECT_EQ(RunIn(folder, os, c.args), 128 + SIGPIPE);
    EXPECT_EQ(os.ended_by_signal, SIGPIPE);
    EXPECT_EQ(os.error_output, "");
    for (const std::string& name : c.converted) {
      EXPECT_NE(ReadFile(folder / name), "old\n") << name;
    }
    for (const std::string& name : c.untouched) EXPECT_EQ(ReadFile(folder / name), "old\n") << name;
    EXPECT_EQ(NewFilesIn(folder.path()), 0);
  }
}

// Only the echo on standard output: it is dropped, and every table file is
// written.
TEST(BatchTest, AnEchoWhoseReaderHasGoneIsDropped) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "1996\nDec   2.0   3.0   1.0\n");
  WriteFile(folder / "b.txt", "1997\nDec   2.0   3.0   1.0\n");
  FakeOs os;
  os.output_closed = true;
  EXPECT_EQ(RunIn(folder, os, {"--echo", "a.txt", "b.txt"}), 0);
  EXPECT_EQ(os.ended_by_signal, 0);
  EXPECT_EQ(os.error_output, "");
  EXPECT_NE(ReadFile(folder / "a.txt_tsf").find("\n1996"), std::string::npos);
  EXPECT_NE(ReadFile(folder / "b.txt_tsf").find("\n1997"), std::string::npos);
}

}  // namespace
}  // namespace tsf
