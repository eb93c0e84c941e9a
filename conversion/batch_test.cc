// The command line's conversions in-process, with system calls failing on
// request.
#include "conversion/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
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

// Runs the command line `words` with the working folder set to `folder`.
int RunIn(const testing::TempFolder& folder, FakeOs& os, std::vector<std::string> words) {
  words.insert(words.begin(), "tsf");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path());
  const int status = RunCommandLine(os, static_cast<int>(words.size()), argv.data());
  std::filesystem::current_path(before);
  return status;
}

int NewFilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with('.')) ++count;
  }
  return count;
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
// old content or its complete new tables; no new file is left unless its
// removal failed too.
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
  ASSERT_EQ(clean.calls(Call::kRename), 2);
  ASSERT_GT(clean.calls(Call::kReadLink), 0);
  int runs = 0;
  for (int kind = 0; kind < static_cast<int>(Call::kCount); ++kind) {
    const Call call = static_cast<Call>(kind);
    for (const bool unlink_fails : {false, true}) {
      for (int nth = 1; nth <= clean.calls(call); ++nth) {
        SCOPED_TRACE(::testing::Message() << "call kind " << kind << " number " << nth
                                          << " unlink fails " << unlink_fails);
        reset();
        FakeOs os;
        os.FailAt(call, nth, EIO);
        if (unlink_fails) os.FailAt(Call::kUnlink, 1, EIO);
        const int status = RunIn(folder, os, {"-w", "a.txt", "b.txt"});
        ++runs;
        ASSERT_EQ(ReadFile(folder / "a.txt"), station);
        ASSERT_EQ(ReadFile(folder / "b.txt"), station);
        ASSERT_TRUE(std::filesystem::is_symlink(folder / "b.txt_tsf"));
        int complete = 0;
        for (const std::string& table : {folder / "a.txt_tsf", folder / "sub/b tables"}) {
          const std::string content = ReadFile(table);
          ASSERT_TRUE(content == old || content == tables) << table << ": " << content.size();
          if (content == tables) ++complete;
        }
        const std::size_t lines = static_cast<std::size_t>(
            std::count(os.error_output.begin(), os.error_output.end(), '\n'));
        ASSERT_TRUE(status == 0 || status == 1) << status;
        if (status == 0) {
          ASSERT_EQ(complete, 2);
          ASSERT_EQ(os.error_output, "");
        } else {
          ASSERT_EQ(lines, static_cast<std::size_t>(2 - complete)) << os.error_output;
          ASSERT_TRUE(os.error_output.starts_with("tsf: ")) << os.error_output;
        }
        ASSERT_LE(NewFilesIn(folder.path()), unlink_fails && os.calls(Call::kUnlink) > 0 ? 1 : 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
          if (entry.path().filename().string().starts_with('.')) {
            std::filesystem::remove(entry.path());
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 50);
}

// A halt request ends the batch by its signal, after the new file is gone.
TEST(BatchTest, AHaltEndsTheBatchByItsSignal) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "1996\nDec   1.0   2.0   3.0\n");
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
  const std::string station = "1996\nDec   1.0   2.0   3.0\n";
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
  WriteFile(folder / "a.txt", "1996\nDec   1.0   2.0   3.0\n");
  WriteFile(folder / "b.txt", "1997\nDec   1.0   2.0   3.0\n");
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
