// Runs of several FILEs in-process: their batch flushed once before any
// rename, a failed flush, a halt at many points, the same table file twice,
// and the progress line.
#include "conversion/file_turns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/command_line.h"
#include "records/halt.h"
#include "records/units.h"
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

// The same run with batches of at most `groups` FILEs, the sync of each on
// its own thread while the next fills: the command line's steps around
// ConvertFiles.
int RunBatched(const testing::TempFolder& folder, FakeOs& os, std::vector<std::string> words,
               std::size_t groups) {
  words.insert(words.begin(), "tsf");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const Options options = ParseCommandLine(static_cast<int>(words.size()), argv.data());
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path());
  Units units(os);
  units.halt().TakeAtOnce();
  (void)units.console().AttachConsole();
  units.console().set_silent(true);
  RunCsv run_csv(os, units.halt());
  ProgressLine messages(os, ProgressLine::Mode::kOff, options.files.size());
  RunBatches batches(os, {groups, 1'000'000'000'000LL});
  int exit_status = 0;
  const int signal = ConvertFiles(units, options, run_csv, &batches, messages, &exit_status);
  if (signal != 0) {
    (void)units.DisconnectAll();
    batches.Discard();
    os.EndBySignal(signal);
    exit_status = 128 + signal;
  }
  std::filesystem::current_path(before);
  return exit_status;
}

int HiddenIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with('.')) ++count;
  }
  return count;
}

// Eight station files; the even ones have old tables, CSV files and
// pictures.
struct Network {
  static constexpr int kFiles = 8;
  static constexpr const char* kOld = "old\n";
  static constexpr std::array<const char*, 3> kEndings = {"_tsf", "_tsf.csv", "_tsf.svg"};

  explicit Network(const testing::TempFolder& folder) : folder(folder) {
    for (int i = 0; i < kFiles; ++i) {
      std::string station;
      for (int year = 1950; year < 2010; ++year) {
        station += std::to_string(year) + "\nDec   " + std::to_string(i) + ".5   9.0  -2.0\n";
      }
      WriteFile(folder / Name(i), station);
    }
    FakeOs os;
    EXPECT_EQ(RunIn(folder, os, Words()), 0);
    for (int i = 0; i < kFiles; ++i) {
      for (const char* ending : kEndings) made.push_back(ReadFile(folder / (Name(i) + ending)));
    }
    Reset();
  }
  static std::string Name(int i) { return "s" + std::to_string(i) + ".txt"; }
  static std::vector<std::string> Words() {
    std::vector<std::string> words = {"--csv", "--svg"};
    for (int i = 0; i < kFiles; ++i) words.push_back(Name(i));
    return words;
  }
  void Reset() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.') || name.find("_tsf") != std::string::npos) {
        std::filesystem::remove(entry.path());
      }
    }
    for (int i = 0; i < kFiles; i += 2) {
      for (const char* ending : kEndings) WriteFile(folder / (Name(i) + ending), kOld);
    }
  }
  // 1 when FILE i's outputs are all new, 0 when all old (missing where
  // there were none), -1 when mixed.
  int State(int i) const {
    int fresh = 0;
    int old = 0;
    for (std::size_t k = 0; k < kEndings.size(); ++k) {
      const std::string path = folder / (Name(i) + kEndings[k]);
      const bool exists = testing::Exists(path);
      if (exists && ReadFile(path) == made[i * kEndings.size() + k]) {
        ++fresh;
      } else if (i % 2 == 0 ? exists && ReadFile(path) == kOld : !exists) {
        ++old;
      }
    }
    if (fresh == static_cast<int>(kEndings.size())) return 1;
    return old == static_cast<int>(kEndings.size()) ? 0 : -1;
  }

  const testing::TempFolder& folder;
  std::vector<std::string> made;  // each FILE's outputs as converted
};

// One sync of the file system for the whole batch, no fsync of a new file,
// and every rename after that sync.
TEST(FileTurnsTest, TheBatchIsFlushedOnceBeforeAnyRename) {
  testing::TempFolder folder;
  Network network(folder);
  FakeOs os;
  os.logging = true;
  ASSERT_EQ(RunIn(folder, os, Network::Words()), 0);
  EXPECT_EQ(os.error_output, "");
  EXPECT_EQ(os.calls(Call::kSyncFileSystem), 1);
  EXPECT_EQ(os.calls(Call::kFsync), 1);  // the folder, once
  int renames = 0;
  EXPECT_EQ(testing::RenamesBeforeTheirSync(os.log, &renames), std::vector<std::string>{});
  EXPECT_EQ(renames, 3 * Network::kFiles);
  for (int i = 0; i < Network::kFiles; ++i) EXPECT_EQ(network.State(i), 1) << i;
}

// Batches of three FILEs, each synced on its own thread while the next
// fills: one sync a batch, every rename after the sync of its batch, every
// output new; a failed sync fails the FILEs of its batch only.
TEST(FileTurnsTest, BatchesSyncWhileTheNextFills) {
  testing::TempFolder folder;
  Network network(folder);
  FakeOs os;
  os.logging = true;
  ASSERT_EQ(RunBatched(folder, os, Network::Words(), 3), 0);
  EXPECT_EQ(os.error_output, "");
  EXPECT_EQ(os.calls(Call::kSyncFileSystem), 3);  // 3 + 3 + 2 FILEs
  int renames = 0;
  EXPECT_EQ(testing::RenamesBeforeTheirSync(os.log, &renames), std::vector<std::string>{});
  EXPECT_EQ(renames, 3 * Network::kFiles);
  for (int i = 0; i < Network::kFiles; ++i) EXPECT_EQ(network.State(i), 1) << i;

  network.Reset();
  FakeOs failing;
  failing.FailAt(Call::kSyncFileSystem, 2, EIO);
  EXPECT_EQ(RunBatched(folder, failing, Network::Words(), 3), 1);
  std::string expected;
  for (int i = 3; i < 6; ++i) expected += "tsf: " + Network::Name(i) + "_tsf: Input/output error\n";
  EXPECT_EQ(failing.error_output, expected);
  for (int i = 0; i < Network::kFiles; ++i) EXPECT_EQ(network.State(i), i / 3 == 1 ? 0 : 1) << i;
  EXPECT_EQ(HiddenIn(folder.path()), 0);
}

// A failed flush fails every FILE of the batch, each with its message, and
// changes no output.
TEST(FileTurnsTest, AFailedFlushFailsEveryFileOfTheBatch) {
  testing::TempFolder folder;
  Network network(folder);
  FakeOs os;
  os.FailAt(Call::kSyncFileSystem, 1, EIO);
  EXPECT_EQ(RunIn(folder, os, Network::Words()), 1);
  std::string expected;
  for (int i = 0; i < Network::kFiles; ++i) {
    expected += "tsf: " + Network::Name(i) + "_tsf: Input/output error\n";
    EXPECT_EQ(network.State(i), 0) << i;
  }
  EXPECT_EQ(os.error_output, expected);
  EXPECT_EQ(HiddenIn(folder.path()), 0);
}

// A halt at any call of the run: every FILE's outputs all old or all new,
// no hidden file left, the run ended by the signal.
TEST(FileTurnsTest, AHaltAnywhereLeavesEachFileOldOrNew) {
  testing::TempFolder folder;
  Network network(folder);
  FakeOs clean;
  ASSERT_EQ(RunIn(folder, clean, Network::Words()), 0);
  int halted = 0;
  int placed = 0;
  int runs = 0;
  for (const Call kind : {Call::kOpen, Call::kWrite, Call::kClose, Call::kSyncFileSystem,
                          Call::kExchange, Call::kRenameNoReplace, Call::kFsync}) {
    const int step = std::max(1, clean.calls(kind) / 12);
    for (int nth = 1; nth <= clean.calls(kind); nth += step) {
      SCOPED_TRACE(::testing::Message()
                   << "call kind " << static_cast<int>(kind) << " number " << nth);
      network.Reset();
      FakeOs os;
      os.before_call = [&](Call call, int count) {
        if (call == kind && count == nth) internal::halt_requested = SIGTERM;
      };
      // Alternately one batch, and batches of three that sync on a thread.
      const int status = ++runs % 2 == 0 ? RunIn(folder, os, Network::Words())
                                         : RunBatched(folder, os, Network::Words(), 3);
      ClearHaltRequest();
      EXPECT_EQ(status, 128 + SIGTERM);
      EXPECT_EQ(os.ended_by_signal, SIGTERM);
      for (int i = 0; i < Network::kFiles; ++i) {
        const int state = network.State(i);
        EXPECT_NE(state, -1) << i;
        (state == 1 ? placed : halted) += 1;
      }
      EXPECT_EQ(HiddenIn(folder.path()), 0);
    }
  }
  EXPECT_GT(halted, 100);
  EXPECT_GT(placed, 0);
}

// A table file written twice in one run, by the same FILE or through a
// link: the run would wait on its own lock; the batch goes in place first.
TEST(FileTurnsTest, TheSameTableFileTwiceInOneRun) {
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait);
    testing::TempFolder folder;
    WriteFile(folder / "a.txt", "1996\nDec   2.0   3.0   1.0\n");
    WriteFile(folder / "b.txt", "1997\nDec   5.0   6.0   4.0\n");
    FakeOs alone;
    ASSERT_EQ(RunIn(folder, alone, {"b.txt"}), 0);
    const std::string b_tables = ReadFile(folder / "b.txt_tsf");
    std::filesystem::remove(folder / "b.txt_tsf");
    ASSERT_EQ(symlink("a.txt_tsf", (folder / "b.txt_tsf").c_str()), 0);
    std::vector<std::string> words = {"a.txt", "a.txt", "b.txt"};
    if (!wait) words.insert(words.begin(), "--no-wait");
    FakeOs os;
    EXPECT_EQ(RunIn(folder, os, words), 0);
    EXPECT_EQ(os.error_output, "");
    EXPECT_EQ(ReadFile(folder / "a.txt_tsf"), b_tables);
    EXPECT_EQ(HiddenIn(folder.path()), 0);
  }
}

TEST(ProgressLineTest, TheLineSaysHowFarTheRunHasCome) {
  EXPECT_EQ(ProgressLine::Text(0, 5000, 0, 0), "tsf: 0/5000 FILEs");
  EXPECT_EQ(ProgressLine::Text(120, 5000, 2, 400'000'000),
            "tsf: 120/5000 FILEs, 2 failed, "
            "300/s, 0:16 left");
  EXPECT_EQ(ProgressLine::Text(3, 40000, 0, 2'000'000'000),
            "tsf: 3/40000 FILEs, 1.5/s, "
            "7:24:25 left");
}

// On a terminal: the line drawn in place, a message above it, erased at the
// end; elsewhere with --progress, whole lines now and then; never for one
// FILE or with --no-progress.
TEST(ProgressLineTest, WhenAndHowTheLineIsShown) {
  testing::TempFolder folder;
  WriteFile(folder / "a.txt", "1996\nDec   2.0   3.0   1.0\n");
  WriteFile(folder / "b.txt", "1996\nDec   2.0   3.0   1.0  extra\n");  // a warning
  WriteFile(folder / "c.txt", "1996\nDec   2.0   3.0   1.0\n");
  FakeOs terminal;
  terminal.error_terminal = true;
  ASSERT_EQ(RunIn(folder, terminal, {"a.txt", "b.txt", "c.txt"}), 0);
  const std::string& shown = terminal.error_output;
  const std::size_t warning = shown.find("tsf: b.txt:2:");
  ASSERT_NE(warning, std::string::npos) << shown;
  EXPECT_TRUE(shown.starts_with("\r\x1b[Ktsf: 1/3 FILEs")) << shown;
  EXPECT_EQ(shown.substr(warning - 4, 4), "\r\x1b[K") << shown;
  EXPECT_NE(shown.find("\n\r\x1b[Ktsf: 1/3 FILEs", warning), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;

  FakeOs lines;
  lines.clock_step = 3'000'000'000;  // each reading 3 seconds on
  ASSERT_EQ(RunIn(folder, lines, {"-w", "--progress", "a.txt", "b.txt", "c.txt"}), 0);
  EXPECT_NE(lines.error_output.find("tsf: 2/3 FILEs"), std::string::npos) << lines.error_output;
  EXPECT_EQ(lines.error_output.find('\r'), std::string::npos);
  EXPECT_EQ(lines.error_output.find('\x1b'), std::string::npos);
  EXPECT_TRUE(lines.error_output.ends_with("\n"));

  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-w", "a.txt"},
        std::vector<std::string>{"-w", "--no-progress", "a.txt", "c.txt"}}) {
    FakeOs quiet;
    quiet.error_terminal = true;
    ASSERT_EQ(RunIn(folder, quiet, words), 0);
    EXPECT_EQ(quiet.error_output, "");
  }
  FakeOs not_terminal;
  ASSERT_EQ(RunIn(folder, not_terminal, {"-w", "a.txt", "c.txt"}), 0);
  EXPECT_EQ(not_terminal.error_output, "");
}

}  // namespace
}  // namespace tsf
