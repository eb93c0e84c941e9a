// Runs of the built program at the same time: runs that write the same
// outputs take turns and leave one run's complete set; runs on other files
// go on side by side; --no-wait; a halt while a run waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

const std::string kOld = "old tables\n";

// A station file of `years` full years, so that a run takes a while.
std::string Station(int years) {
  std::string station;
  for (int year = 2001 - years; year <= 2000; ++year) {
    station += std::to_string(year) + "\n";
    for (const char* month :
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
      station += std::string(month) + "   " + std::to_string(year % 30) + ".5  12.0  -3.5\n";
    }
  }
  return station;
}

class ConcurrentRunsTest : public ProgramTest {
 protected:
  // Starts the program from the work folder with `args`; its standard error
  // goes to the file `err` there.
  pid_t Start(const std::vector<std::string>& args, const std::string& err = "err") {
    const std::string err_path = program_.Here(err);
    const pid_t child = fork();
    if (child == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (null_fd < 0 || err_fd < 0 || chdir(program_.workdir().c_str()) != 0) _exit(120);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(err_fd, 2);
      std::vector<char*> argv{const_cast<char*>(program_.program().c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    return child;
  }

  // Holds a lock on the file `name`, as a run writing it does (not passed
  // on to the runs started).
  int Hold(const std::string& name) {
    const int fd = open(program_.Here(name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    return fd;
  }

  // True when the child is still running after `milliseconds`.
  static bool StillRunning(pid_t child, int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return waitpid(child, nullptr, WNOHANG) == 0;
  }
};

// The index of the first of `labels` that `text` holds; -1 for none.
int LabelIn(const std::string& text, const std::vector<std::string>& labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (text.find(labels[i]) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// Three runs with --csv and --svg on one FILE, each with a label of its
// own, over many rounds, from no outputs and from old ones, with the table
// file replaced whole and written in place: the table file, the CSV file
// and the picture always come from one run, and each is complete.
TEST_F(ConcurrentRunsTest, RunsOnOneFileLeaveOneRunsCompleteOutputs) {
  Put("st", Station(150));
  const std::vector<std::string> labels = {"Run Alpha", "Run Bravo", "Run Charlie"};
  std::vector<std::string> tables;
  for (const std::string& label : labels) {
    const RunResult alone = Run({"-l", label, "-o", "-", "st"});
    ASSERT_EQ(alone.status, 0);
    tables.push_back(alone.out);
  }
  int mixed = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const bool in_place = round % 3 == 2;
    for (const char* name : {"st_tsf", "st_tsf.csv", "st_tsf.svg", "second name"}) {
      std::filesystem::remove(program_.Here(name));
    }
    if (round % 3 != 0) Put("st_tsf", kOld);
    if (in_place) {
      std::filesystem::create_hard_link(program_.Here("st_tsf"), program_.Here("second name"));
    }
    std::vector<pid_t> runs;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      runs.push_back(Start({"--csv", "--svg", "-l", labels[i], "st"}, "err" + std::to_string(i)));
    }
    for (const pid_t run : runs) EXPECT_EQ(WaitForEnd(run, 60).status, 0);
    const std::string table = Contents("st_tsf");
    const std::string csv = Contents("st_tsf.csv");
    const std::string svg = Contents("st_tsf.svg");
    const int from = LabelIn(table, labels);
    ASSERT_GE(from, 0) << table.substr(0, 100);
    EXPECT_EQ(table, tables[from]);
    EXPECT_TRUE(csv.ends_with("\n" + labels[from] + ",2000,12,20.5,12,-3.5\n"));
    EXPECT_EQ(LabelIn(csv, labels), from);
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    EXPECT_EQ(LabelIn(svg, labels), from);
    if (in_place) {
      EXPECT_EQ(Contents("second name"), table);
    }
    if (LabelIn(csv, labels) != from || LabelIn(svg, labels) != from) ++mixed;
    EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
  }
  EXPECT_EQ(mixed, 0);
}

// While another run holds the table file's lock: a run waits for it (and
// ends at once on a halt request), or with --no-wait fails at once; a run
// on another FILE is not held up.
TEST_F(ConcurrentRunsTest, ARunWaitsForTheLockOrWithNoWaitFailsAtOnce) {
  Put("st", Station(20));
  Put("other", Station(20));
  Put("st_tsf", kOld);
  const RunResult reference = Run({"-o", "-", "st"});
  int held = Hold("st_tsf");

  const pid_t no_wait = Start({"--no-wait", "st"});
  EXPECT_EQ(WaitForEnd(no_wait, 20).status, 1);
  EXPECT_EQ(Contents("err"), "tsf: st_tsf: Locked by another run\n");
  EXPECT_EQ(Contents("st_tsf"), kOld);

  // Not held up: a run whose outputs are others.
  const pid_t unrelated = Start({"other"});
  EXPECT_EQ(WaitForEnd(unrelated, 20).status, 0);
  EXPECT_EQ(Contents("other_tsf"), reference.out);

  const pid_t halted = Start({"st"});
  EXPECT_TRUE(StillRunning(halted, 300));
  kill(halted, SIGTERM);
  EXPECT_EQ(WaitForEnd(halted, 5).status, 128 + SIGTERM);
  EXPECT_EQ(Contents("st_tsf"), kOld);

  const pid_t waiting = Start({"st"});
  EXPECT_TRUE(StillRunning(waiting, 300));
  EXPECT_EQ(Contents("st_tsf"), kOld);
  close(held);
  EXPECT_EQ(WaitForEnd(waiting, 20).status, 0);
  EXPECT_EQ(Contents("st_tsf"), reference.out);
  EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
}

// Two batches of the same FILEs in opposite orders, many times over: each
// ends, and every table file is complete.
TEST_F(ConcurrentRunsTest, BatchesInOppositeOrdersNeverWaitForEachOther) {
  Put("a", Station(60));
  Put("b", Station(60));
  const RunResult reference = Run({"-o", "-", "a"});
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    const pid_t forward = Start({"--csv", "a", "b"}, "err forward");
    const pid_t backward = Start({"--csv", "b", "a"}, "err backward");
    EXPECT_EQ(WaitForEnd(forward, 60).status, 0);
    EXPECT_EQ(WaitForEnd(backward, 60).status, 0);
    EXPECT_EQ(Contents("a_tsf"), reference.out);
    EXPECT_EQ(Contents("b_tsf"), reference.out);
  }
}

}  // namespace
}  // namespace tsf::testing
