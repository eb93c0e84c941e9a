// The command line with standard output on a pipe whose reader goes away:
// the built program started as a shell starts `tsf ... | head -c 1`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// A station file whose tables are far larger than a pipe holds.
std::string LargeStation() {
  std::string station;
  for (int year = 1000; year < 4000; ++year) {
    station += std::to_string(year) + "\nNov   1.5   2.5  -3.5\nDec   2.0   3.0   1.0\n";
  }
  return station;
}

struct PipedRun {
  std::string seen;  // what the reader took before it went
  std::string err;   // standard error
  int status = -1;   // exit status, or 128 + signal
  bool by_signal = false;
};

class ClosedPipeTest : public ProgramTest {
 protected:
  // Runs the program with `args`, standard input from the file `input`
  // in the folder it is started from (none: /dev/null), and standard
  // output on a pipe whose reader takes `read` bytes and goes.
  PipedRun RunPiped(const std::vector<std::string>& args, const std::string& input,
                    std::size_t read) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const std::string err = program_ / "stderr";
    const std::string in = input.empty() ? "/dev/null" : program_.Here(input);
    const pid_t child = fork();
    if (child == 0) {
      const int in_fd = open(in.c_str(), O_RDONLY);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in_fd < 0 || err_fd < 0 || chdir(program_.workdir().c_str()) != 0) _exit(120);
      dup2(in_fd, 0);
      dup2(out[1], 1);
      dup2(err_fd, 2);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(program_.program().c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program_.program().c_str(), argv.data());
      _exit(121);
    }
    close(out[1]);
    PipedRun run;
    while (run.seen.size() < read) {
      char bytes[1];
      if (::read(out[0], bytes, 1) != 1) break;
      run.seen += bytes[0];
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.by_signal = WIFSIGNALED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = ReadFile(err);
    return run;
  }
};

// Tables on standard output: the run ends at once by SIGPIPE, with nothing
// on standard error; FILEs before are converted, the later ones are not.
TEST_F(ClosedPipeTest, TablesToAReaderThatWentEndTheRunBySigpipe) {
  const std::string large = LargeStation();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::size_t read;
    std::vector<std::string> converted;
    std::vector<std::string> not_made;
  } cases[] = {
      {"tsf -o - st.txt | head -c 1", {"-o", "-", "st.txt"}, "", 1, {}, {"st.txt_tsf"}},
      {"tsf - < st.txt | true", {"-"}, "st.txt", 0, {}, {}},
      {"tsf a.txt - b.txt < st.txt | head -c 1000",
       {"a.txt", "-", "b.txt"},
       "st.txt",
       1000,
       {"a.txt_tsf"},
       {"b.txt_tsf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"st.txt", "a.txt", "b.txt"}) Put(name, large);
    for (const char* name : {"st.txt_tsf", "a.txt_tsf", "b.txt_tsf"})
      unlink(program_.Here(name).c_str());
    const PipedRun run = RunPiped(c.args, c.input, c.read);
    EXPECT_TRUE(run.by_signal);
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.seen.size(), c.read);
    for (const std::string& name : c.converted)
      EXPECT_GT(Contents(name).size(), large.size()) << name;
    for (const std::string& name : c.not_made) EXPECT_EQ(Contents(name), kNoFile) << name;
    EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  }
}

// Only the echo on standard output: it is dropped, and every output file
// is written in full.
TEST_F(ClosedPipeTest, AnEchoToAReaderThatWentIsDropped) {
  const std::string large = LargeStation();
  Put("a.txt", large);
  Put("b.txt", large);
  const RunResult plain = Run({"--csv", "--svg", "a.txt", "b.txt"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> expected;
  for (const char* name : {"a.txt_tsf", "a.txt_tsf.csv", "a.txt_tsf.svg", "b.txt_tsf",
                           "b.txt_tsf.csv", "b.txt_tsf.svg"}) {
    expected.push_back(Contents(name));
    unlink(program_.Here(name).c_str());
  }
  for (const std::size_t read : {0, 10}) {
    const PipedRun run = RunPiped({"--echo", "--csv", "--svg", "a.txt", "b.txt"}, "", read);
    EXPECT_FALSE(run.by_signal);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.seen, std::string("==> a.txt <==\n").substr(0, read));
    std::size_t i = 0;
    for (const char* name : {"a.txt_tsf", "a.txt_tsf.csv", "a.txt_tsf.svg", "b.txt_tsf",
                             "b.txt_tsf.csv", "b.txt_tsf.svg"}) {
      EXPECT_EQ(Contents(name), expected[i++]) << name;
    }
  }
  // Checking with the echo: the same.
  const PipedRun check = RunPiped({"--check", "--echo", "a.txt"}, "", 0);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
}

}  // namespace
}  // namespace tsf::testing
