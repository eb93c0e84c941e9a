// Runs of many FILEs as a program: the progress line on a pseudo-terminal,
// and halts by real signals at many moments of a large batch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"

namespace tsf::testing {
namespace {

std::string Station(int seed, int years) {
  std::string text;
  for (int year = 1900; year < 1900 + years; ++year) {
    text += std::to_string(year) + "\nDec   " + std::to_string(seed % 10) + ".5   9.0  -2.0\n";
  }
  return text;
}

// Starts the program in `folder` with `args`; its standard error (and
// output) on a new pseudo-terminal when `terminal` is given.
pid_t Start(const ProgramCopy& program, const std::string& folder,
            const std::vector<std::string>& args, int* terminal) {
  std::vector<std::string> words = {program.program()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = terminal != nullptr ? forkpty(terminal, nullptr, nullptr, nullptr) : fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    if (terminal == nullptr) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
    }
    execv(argv[0], argv.data());
    _exit(121);
  }
  return child;
}

// Everything the terminal shows until the program ends, and its status.
std::pair<std::string, int> ReadToTheEnd(int terminal, pid_t child) {
  std::string shown;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(terminal, buffer.data(), buffer.size());
    if (got > 0) {
      shown.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program has ended and closed the terminal
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  return {shown, status};
}

// On a terminal, a run of several FILEs shows one line that is redrawn in
// place and erased at the end; a warning is written above it, on a line of
// its own; a single FILE shows nothing.
TEST(BatchProgramTest, TheProgressLineOnATerminal) {
  ProgramCopy program;
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    std::string station = Station(i, 60);
    if (i == 20) station += "1960\nDec   1.0   2.0   3.0  extra\n";  // a warning
    program.Put(name, station);
    files.push_back(name);
  }
  int terminal = -1;
  const pid_t child = Start(program, program.workdir(), files, &terminal);
  ASSERT_GT(child, 0);
  const auto [shown, status] = ReadToTheEnd(terminal, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(shown.starts_with("\r\x1b[Ktsf: 1/40 FILEs")) << shown;
  const std::size_t warning = shown.find("\r\x1b[Ktsf: s20.txt:");
  ASSERT_NE(warning, std::string::npos) << shown;
  // The line drawn again below the warning, the run further on.
  const std::size_t again = shown.find("\r\n\r\x1b[Ktsf: ", warning);
  ASSERT_NE(again, std::string::npos) << shown;
  EXPECT_NE(shown.find("/40 FILEs", again), std::string::npos) << shown;
  // Erased at the end: nothing after the last erasure.
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  for (const std::string& name : files) EXPECT_TRUE(Exists(program.Here(name + "_tsf"))) << name;

  int alone = -1;
  const pid_t one = Start(program, program.workdir(), {"s1.txt"}, &alone);
  const auto [nothing, one_status] = ReadToTheEnd(alone, one);
  EXPECT_EQ(nothing, "");
  EXPECT_TRUE(WIFEXITED(one_status));
}

// A halt by SIGINT, SIGTERM, SIGHUP or SIGQUIT at many moments of a large
// batch: the run ends by the signal; every FILE's outputs are all old or
// all complete; no hidden file is left.
TEST(BatchProgramTest, AHaltAnywhereInALargeBatch) {
  ProgramCopy program;
  constexpr int kFiles = 120;
  std::vector<std::string> args = {"--csv", "--svg"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    program.Put(name, Station(i, 60));
    args.push_back(name);
  }
  // The complete outputs, from a run that is not halted.
  const pid_t whole = Start(program, program.workdir(), args, nullptr);
  int status = 0;
  waitpid(whole, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  constexpr std::array<const char*, 3> kEndings = {"_tsf", "_tsf.csv", "_tsf.svg"};
  std::vector<std::string> made;
  for (int i = 0; i < kFiles; ++i) {
    for (const char* ending : kEndings) {
      made.push_back(program.Contents("s" + std::to_string(i) + ".txt" + ending));
    }
  }
  const std::array<int, 4> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  int by_signal = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    SCOPED_TRACE(attempt);
    for (int i = 0; i < kFiles; i += 2) {  // the even FILEs have old outputs
      for (const char* ending : kEndings) {
        program.Put("s" + std::to_string(i) + ".txt" + ending, "old\n");
      }
      for (const char* ending : kEndings) {
        std::filesystem::remove(program.Here("s" + std::to_string(i + 1) + ".txt" + ending));
      }
    }
    const int signal = signals[static_cast<std::size_t>(attempt) % signals.size()];
    const pid_t child = Start(program, program.workdir(), args, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + 8 * attempt));
    kill(child, signal);
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
      ++by_signal;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);  // done before the signal came
    }
    for (int i = 0; i < kFiles; ++i) {
      int fresh = 0;
      int old = 0;
      for (std::size_t k = 0; k < kEndings.size(); ++k) {
        const std::string got = program.Contents("s" + std::to_string(i) + ".txt" + kEndings[k]);
        if (got == made[static_cast<std::size_t>(i) * kEndings.size() + k]) ++fresh;
        if (got == (i % 2 == 0 ? std::string("old\n") : std::string(kNoFile))) ++old;
      }
      EXPECT_TRUE(fresh == 3 || old == 3) << i;
    }
    EXPECT_EQ(HiddenFiles(program.workdir()), std::vector<std::string>{});
  }
  EXPECT_GT(by_signal, 3);
}

}  // namespace
}  // namespace tsf::testing
