// Halt requests sent to the built program while it is blocked on a reader
// that takes nothing: standard error or output on a full pipe or FIFO, a
// FIFO as the table file that nobody opens or that nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// Tables of rows from year 1 to 9999 (about a megabyte) from a short file.
const std::string kWideStation =
    "1\nDec   1.5   2.5  -3.5\n5000\nDec  12.5  22.5   3.5\n9999\nDec   7.5   9.5  -1.5\n";

// Six thousand warnings (text after the values), far more than a pipe holds.
std::string WarningStation() { return FullYears(1500, 1999, "   1.0   2.0   3.0 xx"); }

// True once the process sleeps in the kernel twice in a row, 20 ms apart:
// it is blocked. False after ten seconds.
bool WaitUntilBlocked(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int sleeping = 0;
  while (sleeping < 2) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    const bool asleep =
        paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
    sleeping = asleep ? sleeping + 1 : 0;
  }
  return true;
}

// Where the run is blocked.
enum class Where : unsigned char {
  kErrorFifo,       // standard error on a FIFO whose reader takes nothing
  kOutputPipe,      // standard output on a pipe whose reader takes nothing
  kTableFifo,       // the table file a FIFO whose reader takes nothing
  kTableFifoAlone,  // the table file a FIFO that nobody opens
};

struct BlockedCase {
  const char* what;
  std::vector<std::string> args;  // none: the dialogue
  std::string typed;              // the dialogue's standard input
  Where where;
  bool by_signal;  // the command line ends by the signal; the dialogue with 0
};

TEST(BlockedHaltTest, AHaltEndsTheRunWhereverItIsBlocked) {
  const BlockedCase cases[] = {
      {"tsf warn.txt 2>fifo", {"warn.txt"}, "", Where::kErrorFifo, true},
      {"tsf -o - wide.txt | (full)", {"-o", "-", "wide.txt"}, "", Where::kOutputPipe, true},
      {"tsf -e warn.txt | (full)", {"-e", "warn.txt"}, "", Where::kOutputPipe, true},
      {"tsf -o fifo wide.txt, read by nobody",
       {"-o", "fifo", "wide.txt"},
       "",
       Where::kTableFifo,
       true},
      {"tsf -o fifo wide.txt, opened by nobody",
       {"-o", "fifo", "wide.txt"},
       "",
       Where::kTableFifoAlone,
       true},
      {"dialogue: the table file a FIFO read by nobody",
       {},
       "wide.txt\n",
       Where::kTableFifo,
       false},
  };
  double slowest = 0;
  for (const BlockedCase& c : cases) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(c.what) + ", " + strsignal(signal));
      ProgramCopy program;
      const bool dialogue = c.args.empty();
      // The dialogue looks names up in the program's folder.
      const auto at = [&](const std::string& name) {
        return dialogue ? program / name : program.Here(name);
      };
      WriteFile(at("warn.txt"), WarningStation());
      WriteFile(at("wide.txt"), kWideStation);
      WriteFile(at("warn.txt_tsf"), "old tables\n");
      WriteFile(at("wide.txt_tsf"), "old tables\n");
      const std::string fifo = at(dialogue ? "wide.txt_tsf" : "fifo");
      if (dialogue) unlink(fifo.c_str());
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      // The reader that takes nothing: it holds its end open, never reads.
      int reader = -1;
      if (c.where == Where::kErrorFifo || c.where == Where::kTableFifo) {
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
      }
      int pipe_ends[2] = {-1, -1};
      ASSERT_EQ(pipe(pipe_ends), 0);
      const int null = open("/dev/null", O_RDWR);
      const std::string typed = program.Here("typed");
      WriteFile(typed, c.typed);
      const int in = open(typed.c_str(), O_RDONLY);
      const int err = c.where == Where::kErrorFifo ? open(fifo.c_str(), O_WRONLY) : null;
      const int out = c.where == Where::kOutputPipe ? pipe_ends[1] : null;
      ASSERT_GE(in, 0);
      ASSERT_GE(err, 0);
      const pid_t run = StartProgram(program, c.args, in, out, err);
      close(in);
      if (err != null) close(err);
      close(null);
      close(pipe_ends[1]);
      ASSERT_TRUE(WaitUntilBlocked(run));
      kill(run, signal);
      const Ended ended = WaitForEnd(run, 10);
      if (reader >= 0) close(reader);
      close(pipe_ends[0]);
      ASSERT_NE(ended.status, -1) << "still blocked ten seconds after the signal";
      slowest = std::max(slowest, ended.seconds);
      EXPECT_EQ(ended.by_signal, c.by_signal);
      EXPECT_EQ(ended.status, c.by_signal ? 128 + signal : 0);
      // Nothing left behind, nothing replaced.
      EXPECT_TRUE(HiddenFilesUnder(program.workdir()).empty());
      EXPECT_TRUE(HiddenFilesUnder(program.folder()).empty());
      EXPECT_EQ(ReadFile(at("warn.txt_tsf")), "old tables\n");
      if (!dialogue) {
        EXPECT_EQ(ReadFile(at("wide.txt_tsf")), "old tables\n");
      }
    }
  }
  ::testing::Test::RecordProperty("slowest halt (s)", std::to_string(slowest));
}

}  // namespace
}  // namespace tsf::testing
