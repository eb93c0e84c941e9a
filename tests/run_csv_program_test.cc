// --csv=PATH and --no-tables, run as scripts run them: one CSV file for the
// lines of many FILEs, standard output as each FILE completes, the values
// as read, usage errors, refusals, failures and halt signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/grid.h"
#include "records/numeric_read.h"
#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

const std::string kHeader = "station,year,month,mean,max,min\n";
const std::string kBad = "1996\nOct   12.3  18.9   5.1\nNov   7.4  1x.0  -0.6\n";

// A started program: its process and the read end of its standard output.
struct Started {
  pid_t pid = -1;
  int out = -1;
};

class RunCsvProgramTest : public ProgramTest {
 protected:
  // The CSV lines of one FILE alone, header left out, from a run of its own.
  std::string LinesOf(const std::string& file) {
    const RunResult run = Run({"--no-tables", "--csv=-", file});
    EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with(kHeader)) << file;
    return run.out.substr(std::min(run.out.size(), kHeader.size()));
  }

  // Starts the program with `args` from its folder; its standard output is a
  // pipe (read end returned; closed at once when `close_out`), its standard
  // error the file "stderr". With `no_override`, the process (even run by
  // root) may write only where the permissions let it.
  Started Start(const std::vector<std::string>& args, bool close_out = false,
                bool no_override = false) {
    int out[2];
    if (pipe(out) != 0) return {};
    const std::string err = program_.Here("stderr");
    const pid_t child = fork();
    if (child == 0) {
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null_fd = open("/dev/null", O_RDONLY);
      if (err_fd < 0 || null_fd < 0 || chdir(program_.workdir().c_str()) != 0) _exit(120);
      if (no_override && (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                          prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
        _exit(122);
      }
      dup2(null_fd, 0);
      dup2(out[1], 1);
      dup2(err_fd, 2);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(program_.program().c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program_.program().c_str(), argv.data());
      _exit(121);
    }
    close(out[1]);
    if (close_out) {
      close(out[0]);
      out[0] = -1;
    }
    return {child, out[0]};
  }

  // Reads the started program's output until it holds `size` bytes or ends;
  // gives up after 20 seconds.
  static std::string ReadOutput(const Started& started, std::size_t size = SIZE_MAX) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.size() < size && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{started.out, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(started.out, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  // Waits for the started program: its exit status, or 128 + signal.
  static int Wait(Started& started) {
    if (started.out >= 0) close(started.out);
    started.out = -1;
    int status = 0;
    waitpid(started.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string paro_ = Fixture("paro.txt");
  const std::string elnino_ = Fixture("elnino.txt");
};

// Two and three decimals stay as the station file has them; the table
// rounds them to its one decimal. -99.9 written out is no data too.
TEST_F(RunCsvProgramTest, TheValuesAsRead) {
  Put("st.txt",
      "2001\n"
      "Jan 23.110 26.47-99.90\n"
      "Feb  1.0e1  .125  -0.0\n");
  std::string expected = kHeader + "st.txt,2001,1,23.11,26.47,\nst.txt,2001,2,10,0.125,-0\n";
  for (int month = 3; month <= 12; ++month) {
    expected += "st.txt,2001," + std::to_string(month) + ",,,\n";
  }
  // February's values are the number forms, not a month's: -w keeps the
  // warning about them away.
  const RunResult run = Run({"--no-tables", "--csv=-", "-w", "st.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
  // The CSV beside the table file says the same; the table its rounding.
  ASSERT_EQ(Run({"--csv", "st.txt"}).status, 0);
  EXPECT_EQ(Contents("st.txt_tsf.csv"), expected);
  EXPECT_EQ(Lines(Contents("st.txt_tsf"))[1].substr(0, 22), "2001  23.1  10.0 -99.9");
}

// Every value of a station record with two and three decimals reads back
// from the CSV as the very real that the program reads from its field.
TEST_F(RunCsvProgramTest, EveryValueOfARecordReadsBackAsRead) {
  Put("elnino.txt", elnino_);
  const RunResult run = Run({"--no-tables", "--csv=-", "elnino.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> csv = Lines(run.out);
  ASSERT_EQ(csv.size(), 1 + 12 * (2010 - 1950 + 1));
  int year = 0;
  int checked = 0;
  for (const std::string& line : Lines(elnino_)) {
    if (line.size() == 4) {
      year = std::stoi(line);
      continue;
    }
    int month = 1;
    while (MonthName(month) != line.substr(0, 3)) ++month;
    const std::string& row =
        csv[1 + 12 * static_cast<std::size_t>(year - 1950) + static_cast<std::size_t>(month - 1)];
    const std::string start = "elnino.txt," + std::to_string(year) + "," + std::to_string(month);
    ASSERT_TRUE(row.starts_with(start + ",")) << row;
    std::size_t at = start.size() + 1;
    for (int kind = 0; kind < 3; ++kind) {
      float read = 0;
      ASSERT_TRUE(ReadDecField(line.substr(4 + 6 * static_cast<std::size_t>(kind), 6), 1, &read));
      const std::size_t end = std::min(row.find(',', at), row.size());
      const std::string text = row.substr(at, end - at);
      at = end + 1;
      if (read == kFillValue) {
        EXPECT_EQ(text, "") << row;
        continue;
      }
      float back = 0;
      const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(parsed.ptr, text.data() + text.size()) << row;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(read)) << row;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 3 * (12 * 61 - 3));  // three months without data
}

// One CSV file for a network: one header, then the lines of each FILE that
// was converted, in the order given; a failing or refused FILE adds none.
// The file replaces an old one, also when some FILE failed.
TEST_F(RunCsvProgramTest, OneFileForTheLinesOfEveryFileConverted) {
  Put("a.txt", paro_);
  Put("b.txt", elnino_);
  Put("c.txt", paro_ + "2010\nJan   1.5   2.5   0.5\n");
  Put("bad.txt", kBad);
  Put("warn.txt", "1996\nOct   12.3  18.9   5.1\nNov   7.4\n");
  const std::string a = LinesOf("a.txt");
  const std::string b = LinesOf("b.txt");
  const std::string c = LinesOf("c.txt");
  const std::string bad_line =
      "tsf: bad.txt:3: Illegal character in numeric input: \"1x.0\" is not a number (the maximum "
      "of Nov 1996)\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string csv;
    bool tables;
  } cases[] = {
      {{"--csv=all.csv", "a.txt", "b.txt", "bad.txt", "c.txt"}, 1, a + b + c, true},
      {{"a.txt", "--no-tables", "--csv=all.csv", "b.txt", "bad.txt", "c.txt"}, 1, a + b + c, false},
      {{"--csv=all.csv", "c.txt", "a.txt"}, 0, c + a, true},
      {{"--strict", "--no-tables", "--csv=all.csv", "a.txt", "warn.txt", "c.txt"}, 1, a + c, false},
      {{"--csv=all.csv", "bad.txt", "missing.txt"}, 1, "", true},  // the header alone
      {{"--csv", "--csv=all.csv", "a.txt"}, 0, a, true},           // the last of the two counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    for (const std::string& file : Files()) {
      if (file.ends_with("_tsf")) std::filesystem::remove(program_.Here(file));
    }
    Put("all.csv", "old csv\n");
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
    EXPECT_EQ(Contents("all.csv"), kHeader + c.csv);
    EXPECT_EQ(Contents("a.txt_tsf") != kNoFile, c.tables && c.csv.find(a) != std::string::npos);
    EXPECT_EQ(Contents("bad.txt_tsf"), kNoFile);
    EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  }
  const RunResult run = Run({"--csv=all.csv", "a.txt", "bad.txt"});
  EXPECT_EQ(run.err, bad_line);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "a.txt_tsf", "all.csv", "b.txt", "bad.txt",
                                               "c.txt", "warn.txt"}));
}

// A station file on standard input becomes a CSV on standard output, and no
// file is made; the tables may go to a file meanwhile.
TEST_F(RunCsvProgramTest, StandardInputToStandardOutput) {
  Put("st.txt", paro_);
  std::string lines = LinesOf("st.txt");
  for (std::size_t at = 0; (at = lines.find("st.txt,", at)) != std::string::npos;) {
    lines.replace(at, 7, "-,");
  }
  const RunResult piped = Run({"--no-tables", "--csv=-", "-"}, paro_);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, kHeader + lines);
  EXPECT_EQ(Files(), std::vector<std::string>{"st.txt"});
  const RunResult with_tables = Run({"--csv=-", "-o", "t.out", "-"}, paro_);
  EXPECT_EQ(with_tables.status, 0);
  EXPECT_EQ(with_tables.out, kHeader + lines);
  EXPECT_EQ(Contents("t.out"), Fixture("paro.txt_tsf"));
  const RunResult two = Run({"--csv=-", "st.txt", "-"}, paro_);
  EXPECT_EQ(two.status, 2);  // tables of "-" on standard output too
  const RunResult files = Run({"--csv=-", "st.txt", "st.txt"});
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.out, kHeader + LinesOf("st.txt") + LinesOf("st.txt"));
}

// Standard output gets each FILE's lines when that FILE is complete, before
// the next FILE is read: the second FILE is a pipe written only once the
// first one's lines have arrived.
TEST_F(RunCsvProgramTest, StandardOutputGetsEachFileAsItCompletes) {
  Put("a.txt", paro_);
  const std::string a = LinesOf("a.txt");
  ASSERT_EQ(mkfifo(program_.Here("later.txt").c_str(), 0600), 0);
  Started run = Start({"--no-tables", "--csv=-", "a.txt", "later.txt"});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(ReadOutput(run, kHeader.size() + a.size()), kHeader + a);
  const int writer = open(program_.Here("later.txt").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, paro_.data(), paro_.size()), static_cast<ssize_t>(paro_.size()));
  close(writer);
  std::string later = a;
  for (std::size_t at = 0; (at = later.find("a.txt,", at)) != std::string::npos;) {
    later.replace(at, 6, "later.txt,");
  }
  EXPECT_EQ(ReadOutput(run), later);
  EXPECT_EQ(Wait(run), 0);
}

TEST_F(RunCsvProgramTest, UsageErrors) {
  const std::string no_path = "--no-tables needs --csv=PATH: without it nothing would be written";
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--no-tables", "st.txt"}, no_path},
      {{"--no-tables", "--csv", "st.txt"}, no_path},
      {{"--csv=all.csv", "--no-tables", "--csv", "st.txt"}, no_path},
      {{"--no-tables", "--csv=all.csv", "-o", "t", "st.txt"},
       "--no-tables writes no table file: -o/--output cannot be used with it"},
      {{"--no-tables", "--csv=all.csv", "--svg", "st.txt"},
       "--no-tables writes no table file: --svg cannot be used with it"},
      {{"--csv=-", "-"}, "--csv=- cannot be used with tables on standard output"},
      {{"--csv=-", "-o", "-", "st.txt"}, "--csv=- cannot be used with tables on standard output"},
      {{"--csv=all.csv", "--check", "st.txt"},
       "--check writes no table file: --csv cannot be used with it"},
      {{"--echo", "--csv=-", "st.txt"}, "--echo cannot be used with --csv=-"},
      {{"--no-tables", "--csv=-", "-e", "-"}, "--echo cannot be used with --csv=-"},
      {{"--csv=", "st.txt"}, "--csv=PATH needs a PATH"},
  };
  Put("st.txt", paro_);
  for (const auto& c : cases) {
    const RunResult run = Run(c.args, paro_);
    EXPECT_EQ(run.status, 2) << c.problem;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tsf: " + c.problem + "\n" + kUsage);
    EXPECT_EQ(Files(), std::vector<std::string>{"st.txt"});
  }
}

// PATH may not be a station file, a table file or a picture of the run,
// through any name or link, there yet or not: the run is refused, naming
// both, and every file stays as it was.
TEST_F(RunCsvProgramTest, APathThatIsAnotherFileOfTheRunIsRefused) {
  Put("st.txt", paro_);
  Put("b.txt", paro_);
  std::filesystem::create_symlink("st.txt", program_.Here("link.csv"));
  std::filesystem::create_symlink("b.txt_tsf", program_.Here("dangling.csv"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--csv=st.txt", "st.txt"}, "st.txt: the CSV file would overwrite the station file st.txt"},
      {{"--csv=link.csv", "b.txt", "st.txt"},
       "link.csv: the CSV file would overwrite the station file st.txt"},
      {{"--no-tables", "--csv=./b.txt", "st.txt", "b.txt"},
       "./b.txt: the CSV file would overwrite the station file b.txt"},
      {{"--csv=st.txt_tsf", "st.txt"},
       "st.txt_tsf: the CSV file would overwrite the table file st.txt_tsf"},
      {{"--csv=dangling.csv", "st.txt", "b.txt"},
       "dangling.csv: the CSV file would overwrite the table file b.txt_tsf"},
      {{"--csv=t.csv", "-o", "./t.csv", "st.txt"},
       "t.csv: the CSV file would overwrite the table file ./t.csv"},
      {{"--svg", "--csv=st.txt_tsf.svg", "st.txt"},
       "st.txt_tsf.svg: the CSV file would overwrite the picture st.txt_tsf.svg"},
      {{"--no-tables", "--csv=stdin", "-"},  // the file that the run's input comes from
       "stdin: the CSV file would overwrite the station file on standard input"},
      {{"--csv=-", "-o", "stdout", "st.txt"},  // the file that the run's output goes to
       "standard output: the CSV file would overwrite the table file stdout"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.args, paro_);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, "tsf: " + c.message + "\n" + kUsage);
    EXPECT_EQ(Contents("st.txt"), paro_);
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.txt", "link.csv", "st.txt"}));
  }
  // Without tables, a table's name is free.
  const RunResult run = Run({"--no-tables", "--csv=st.txt_tsf", "st.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Contents("st.txt_tsf"), kHeader + LinesOf("st.txt"));
}

// A halt signal during a batch ends it by that signal: PATH keeps its old
// content and no new file is left, whatever tables were put in place.
TEST_F(RunCsvProgramTest, AHaltSignalLeavesTheOldFile) {
  std::string large;
  for (int year = 1801; year <= 2000; ++year) {
    large += std::to_string(year) + "\n";
    for (int month = 1; month <= 12; ++month) {
      large += std::string(MonthName(month)) + "   1.5 12.25  -3.5\n";
    }
  }
  std::vector<std::string> args{"--csv=all.csv"};
  for (int i = 0; i < 300; ++i) args.push_back(Put("st" + std::to_string(i) + ".txt", large));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    Put("all.csv", "old csv\n");
    for (std::size_t i = 1; i < args.size(); ++i) std::filesystem::remove(args[i] + "_tsf");
    Started run = Start(args, /*close_out=*/true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(args[3] + "_tsf") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(run.pid, signal);
    EXPECT_EQ(Wait(run), 128 + signal);
    EXPECT_EQ(Contents("all.csv"), "old csv\n");
    EXPECT_FALSE(Exists(args.back() + "_tsf"));
    EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  }
}

// PATH in a folder that may not be written: the run fails before any FILE
// and leaves nothing. An existing PATH there is written in place, as a table
// file is.
TEST_F(RunCsvProgramTest, AFolderThatMayNotBeWritten) {
  Put("st.txt", paro_);
  Put("closed/old.csv", "old csv\n");
  ASSERT_EQ(chmod(program_.Here("closed").c_str(), 0555), 0);
  Started run = Start({"--csv=closed/all.csv", "st.txt"}, true, /*no_override=*/true);
  const int status = Wait(run);
  if (status == 122) GTEST_SKIP() << "the file permission override cannot be dropped here";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Contents("stderr"), "tsf: closed/all.csv: Permission denied\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"closed/old.csv", "st.txt"}));
  run = Start({"--csv=closed/old.csv", "st.txt"}, true, /*no_override=*/true);
  EXPECT_EQ(Wait(run), 0);
  EXPECT_EQ(Contents("closed/old.csv"), kHeader + LinesOf("st.txt"));
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
}

// A CSV file that cannot be written ends the run with its message and exit
// status 1 (a full device); a pipe that nobody reads ends it by SIGPIPE.
TEST_F(RunCsvProgramTest, AWriteThatFailsEndsTheRun) {
  Put("st.txt", paro_);
  const RunResult full = Run({"--csv=/dev/full", "st.txt"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "tsf: /dev/full: No space left on device\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"st.txt"});
  // Standard output whose reader has gone ends the run quietly, as SIGPIPE
  // would; a CSV file is left as it was.
  Put("all.csv", "old csv\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--no-tables", "--csv=-", "st.txt", "st.txt"},
        std::vector<std::string>{"--csv=all.csv", "-o", "-", "st.txt"}}) {
    Started run = Start(args, /*close_out=*/true);
    EXPECT_EQ(Wait(run), 128 + SIGPIPE) << args[0];
    EXPECT_EQ(Contents("stderr"), "");
  }
  EXPECT_EQ(Contents("all.csv"), "old csv\n");
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
}

}  // namespace
}  // namespace tsf::testing
