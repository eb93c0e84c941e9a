// The built program with standard descriptors closed when it starts, and
// with a standard input that never ends and holds no line end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// A station file with a warning on every monthly line.
std::string WarningStation() {
  std::string station;
  for (int year = 1990; year < 2000; ++year) {
    station += std::to_string(year) + "\nNov   1.0   2.0   3.0 xx\nDec   4.0   5.0   6.0 yy\n";
  }
  return station;
}

struct ClosedCase {
  const char* what;
  std::vector<std::string> args;  // none: the dialogue
  std::string input;              // the file on standard input; "" for /dev/null
  std::vector<int> closed;        // the standard descriptors closed at the start
  std::vector<std::string> outputs;
};

struct Outcome {
  int status = -1;
  std::string out;  // standard output, where it is open
  std::string err;  // standard error, where it is open
  std::vector<std::string> outputs;
};

// Runs `c` with its descriptors closed, or (`closed` false) on /dev/null.
Outcome RunCase(const ProgramCopy& program, const ClosedCase& c, bool closed) {
  // The dialogue looks names up in the program's folder.
  const auto at = [&](const std::string& name) {
    return c.args.empty() ? program / name : program.Here(name);
  };
  for (const std::string& name : c.outputs) unlink(at(name).c_str());
  const int null = open("/dev/null", O_RDWR);
  int fds[3] = {c.input.empty() ? null : open(program.Here(c.input).c_str(), O_RDONLY),
                open(program.Here("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                open(program.Here("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
  for (const int fd : c.closed) {
    if (fds[fd] != null) close(fds[fd]);
    fds[fd] = closed ? kClosed : null;
  }
  const pid_t run = StartProgram(program, c.args, fds[0], fds[1], fds[2]);
  for (const int fd : fds) {
    if (fd != null && fd != kClosed) close(fd);
  }
  close(null);
  Outcome outcome;
  outcome.status = WaitForEnd(run, 30).status;
  outcome.out = ReadFile(program.Here("stdout"));
  outcome.err = ReadFile(program.Here("stderr"));
  for (const std::string& name : c.outputs) outcome.outputs.push_back(ReadFile(at(name)));
  return outcome;
}

// A closed standard descriptor behaves as /dev/null: the run's status, its
// output files and the streams that stay open are the same byte for byte
// (no message in a table file, no table in a message).
TEST(ClosedStandardStreamTest, AClosedDescriptorIsOpenedOnDevNull) {
  const ClosedCase cases[] = {
      {"tsf -o out - < warn.txt 2>&-", {"-o", "out", "-"}, "warn.txt", {2}, {"out"}},
      {"tsf warn.txt <&- 2>&-", {"warn.txt"}, "", {0, 2}, {"warn.txt_tsf"}},
      {"tsf -e -o out - < warn.txt >&-", {"-e", "-o", "out", "-"}, "warn.txt", {1}, {"out"}},
      {"tsf --csv warn.txt <&- >&- 2>&-",
       {"--csv", "warn.txt"},
       "",
       {0, 1, 2},
       {"warn.txt_tsf", "warn.txt_tsf.csv"}},
      {"tsf -o out - <&-", {"-o", "out", "-"}, "", {0}, {"out"}},
      {"dialogue <&-", {}, "", {0}, {}},
      {"dialogue >&- 2>&-", {}, "typed", {1, 2}, {"warn.txt_tsf"}},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program.Here("warn.txt"), WarningStation());
    WriteFile(program / "warn.txt", WarningStation());
    WriteFile(program.Here("typed"), "warn.txt\n");
    const Outcome reference = RunCase(program, c, false);
    ASSERT_NE(reference.status, -1);
    const Outcome run = RunCase(program, c, true);
    EXPECT_EQ(run.status, reference.status);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err);
    EXPECT_EQ(run.outputs, reference.outputs);
    EXPECT_TRUE(HiddenFilesUnder(program.workdir()).empty());
  }
}

// The failure report and closing prompt of a run whose typed line never
// ends; the wait for Return ends too, as the input holds no line end.
const std::string kTooLongReport = std::string(kPrompt) +
                                   "? Record I/O run-time error:\n? Buffer allocation failed\n"
                                   "? READ(UNIT=*,...\nPress RETURN to quit the program.";

TEST(EndlessInputTest, TheDialogueEndsOnAStandardInputOfZeros) {
  ProgramCopy program;
  const int zeros = open("/dev/zero", O_RDONLY);
  const int out = open(program.Here("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(zeros, 0);
  ASSERT_GE(out, 0);
  const pid_t run = StartProgram(program, {}, zeros, out, out);
  close(zeros);
  close(out);
  const Ended ended = WaitForEnd(run, 60);
  EXPECT_EQ(ended.status, 255);
  EXPECT_FALSE(ended.by_signal);
  EXPECT_EQ(ReadFile(program.Here("stdout")), kTooLongReport);
}

// A typed name that fails, then a line without end from a pipe whose writer
// never stops: the wait for Return ends after 64 MiB, not at the end of the
// input (which never comes).
TEST(EndlessInputTest, TheWaitForReturnEndsAfter64MiBWithoutALineEnd) {
  signal(SIGPIPE, SIG_IGN);  // the writer learns of the end by EPIPE
  ProgramCopy program;
  int typed[2];
  ASSERT_EQ(pipe(typed), 0);
  const int out = open(program.Here("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  const pid_t run = StartProgram(program, {}, typed[0], out, out);
  close(typed[0]);
  close(out);
  std::size_t written = 0;
  std::thread writer([&] {
    const std::string name = "missing.txt\n";
    if (write(typed[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) return;
    const std::string block(65536, 'x');
    ssize_t wrote = 0;
    while ((wrote = write(typed[1], block.data(), block.size())) > 0) {
      written += static_cast<std::size_t>(wrote);
    }
  });
  const Ended ended = WaitForEnd(run, 60);
  writer.join();  // the end of the run, or its kill, ends the writer (EPIPE)
  close(typed[1]);
  EXPECT_EQ(ended.status, 255);
  EXPECT_EQ(ReadFile(program.Here("stdout")),
            std::string(kPrompt) +
                "? System Error:\n? No such file or directory\n? OPEN(UNIT=69,...\n"
                "Press RETURN to quit the program.");
  EXPECT_GE(written, std::size_t{64} << 20);
}

}  // namespace
}  // namespace tsf::testing
