// The command line, run as scripts run it: the built program started from a
// folder other than its own, with FILEs and options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// The echo of paro.txt: the dialogue's console without its prompt and end.
std::string ParoEcho() {
  const std::string console = Fixture("paro.console");
  const std::string prompt = kPrompt;
  const std::string end = " Normal Termination of Program\n";
  return console.substr(prompt.size(), console.size() - prompt.size() - end.size());
}

class CommandLineProgramTest : public ProgramTest {};

// Every FILE in turn, relative to the folder the program is started from,
// of any length and with blanks; a failing one leaves its table file as it
// was and the others are converted; one line per failure on standard error.
TEST_F(CommandLineProgramTest, SeveralFilesOneLinePerFailure) {
  const std::string paro = Fixture("paro.txt");
  const std::string tables = Fixture("paro.txt_tsf");
  const auto paro_lines = std::count(paro.begin(), paro.end(), '\n');
  const std::string deep =
      "a folder with a long name/and another one, longer than forty characters/st.txt";
  Put("a.txt", paro);
  Put("b c.txt", paro);
  Put(deep, paro);
  Put("bad value.txt", "1996\nOct   12.3  18.9   5.1\nNov   7.4  1x.0  -0.6\n");
  Put("bad value.txt_tsf", "old tables\n");
  Put("bad year.txt", paro + "19x6\nJan   1.0   2.0   3.0\n");
  Put("bad month.txt", "1996\nFoo   1.0   2.0   3.0\n");
  const RunResult run = Run(
      {"a.txt", "bad value.txt", "b c.txt", "bad year.txt", "missing.txt", deep, "bad month.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tsf: bad value.txt:3: Illegal character in numeric input: \"1x.0\" is not a number "
            "(the maximum of Nov 1996)\n"
            "tsf: bad year.txt:" +
                std::to_string(paro_lines + 1) +
                ": Illegal character in numeric input: \"19x6\" is not a year\n"
                "tsf: missing.txt: No such file or directory\n"
                "tsf: bad month.txt:2: Unknown month name: Foo\n");
  EXPECT_EQ(Contents("a.txt_tsf"), tables);
  EXPECT_EQ(Contents("b c.txt_tsf"), tables);
  EXPECT_EQ(Contents(deep + "_tsf"), tables);
  EXPECT_EQ(Contents("bad value.txt_tsf"), "old tables\n");
  EXPECT_EQ(Contents("bad year.txt_tsf"), "<none>");
  EXPECT_EQ(Contents("bad month.txt_tsf"), "<none>");
  EXPECT_EQ(Contents("missing.txt_tsf"), "<none>");
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  EXPECT_FALSE(Exists(program_ / "a.txt_tsf"));  // nothing in the program's folder
}

TEST_F(CommandLineProgramTest, AllConvertedIsSilentWithStatusZero) {
  Put("a.txt", Fixture("paro.txt"));
  Put("b.txt", "1996\nOct   12.3  18.9   5.1\n");
  Put("b.txt_tsf", std::string(20000, 'o'));
  ASSERT_EQ(chmod(program_.Here("b.txt_tsf").c_str(), 0640), 0);
  const mode_t mask = umask(0);
  umask(mask);
  const RunResult run = Run({"a.txt", "b.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ModeOf(program_.Here("a.txt_tsf")), 0664 & ~mask);  // new
  EXPECT_EQ(ModeOf(program_.Here("b.txt_tsf")), 0640U);         // kept
  EXPECT_EQ(Contents("b.txt_tsf").size(), 3 * (45U + 77U));     // a header and one row each
}

TEST_F(CommandLineProgramTest, StandardInputAndOutput) {
  const std::string paro = Fixture("paro.txt");
  const std::string tables = Fixture("paro.txt_tsf");
  Put("st.txt", paro);
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string file;  // a table file that must hold the tables
  } cases[] = {
      {{"-"}, paro, tables, ""},
      {{"-o", "-", "st.txt"}, "", tables, ""},
      {{"-o", "named.txt", "-"}, paro, "", "named.txt"},
      {{"--output=other name.txt", "st.txt"}, "", "", "other name.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = Run(c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
    if (!c.file.empty()) {
      EXPECT_EQ(Contents(c.file), tables);
    }
  }
  EXPECT_EQ(Contents("-"), "<none>");
  EXPECT_EQ(Contents("st.txt_tsf"), "<none>");
  // A failure on standard input names it.
  const RunResult bad = Run({"-"}, "19x6\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "tsf: standard input:1: Illegal character in numeric input: \"19x6\" is not a year\n");
}

TEST_F(CommandLineProgramTest, EchoShowsTheLinesReadWithAHeaderPerFile) {
  Put("paro.txt", Fixture("paro.txt"));
  Put("small.txt", "1996\nOct   12.3  18.9   5.1\n");
  const RunResult one = Run({"--echo", "paro.txt"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, ParoEcho());
  const RunResult two = Run({"-e", "small.txt", "paro.txt"});
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, "==> small.txt <==\n 1996\n Oct      12.3  18.9   5.1\n\n==> paro.txt <==\n" +
                         ParoEcho());
  EXPECT_EQ(Contents("paro.txt_tsf"), Fixture("paro.txt_tsf"));
}

TEST_F(CommandLineProgramTest, LabelTakesTheHeaderColumns) {
  Put("st.txt", "1996\nDec   1.0   2.0   3.0\n");
  const struct {
    std::string label;
    std::string shown;  // columns 2 to 23
  } cases[] = {
      {"Paro Bhutan", "Paro Bhutan           "},
      {"", std::string(22, ' ')},
      {"Exactly twenty-two by.", "Exactly twenty-two by."},
      {"Much longer than twenty-two bytes", "Much longer than twent"},
      // UTF-8 is cut after its last whole character: no half of the last.
      {"Z\xc3\xbcrich-Fluntern-556-\xc3\xbc", "Z\xc3\xbcrich-Fluntern-556- "},
      {"Z\xfcrich-Fluntern-556-\xfc\xfc!", "Z\xfcrich-Fluntern-556-\xfc\xfc"},  // Latin-1: bytes
  };
  for (const auto& c : cases) {
    const RunResult run = Run({"-l", c.label, "-o", "-", "st.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string header = " " + c.shown;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), header + "ave.tmp    degrees c.\n");
    std::size_t headers = 0;
    for (std::size_t at = run.out.find(header); at != std::string::npos;
         at = run.out.find(header, at + 1)) {
      ++headers;
    }
    EXPECT_EQ(headers, 3U) << c.label;
  }
}

TEST_F(CommandLineProgramTest, UsageErrorsExitWithTwoAndTouchNothing) {
  Put("a.txt", Fixture("paro.txt"));
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--bogus", "a.txt"}, "unknown option: --bogus"},
      {{"-q", "a.txt"}, "unknown option: -q"},
      {{"-e"}, "no FILE given"},
      {{"a.txt", "-o"}, "option requires an argument: -o"},
      {{"-o", "t", "a.txt", "a.txt"}, "-o/--output names the table file of one FILE only"},
      {{"--echo", "-o", "-", "a.txt"}, "--echo cannot be used with tables on standard output"},
      {{"--echo", "-o", "/dev/stdout", "a.txt"},
       "--echo cannot be used with tables on standard output"},
      {{"-l", "new\nline", "a.txt"}, "the label holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tsf: " + c.problem + "\n" + kUsage);
  }
  EXPECT_EQ(Contents("a.txt_tsf"), "<none>");
  EXPECT_EQ(Contents("t"), "<none>");
}

TEST_F(CommandLineProgramTest, HelpAndVersion) {
  for (const char* help : {"-h", "--help"}) {
    const RunResult run = Run({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: tsf [OPTION]... FILE...\n")) << run.out;
    EXPECT_EQ(run.err, "");
  }
  for (const char* version : {"-V", "--version"}) {
    const RunResult run = Run({version});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("tsf ") + TSF_TEST_VERSION + "\n");
  }
}

// The station file is never written: a table name that is the station file
// through any name, link or stream is refused, and so is a folder.
TEST_F(CommandLineProgramTest, TheStationFileAndFoldersAreRefused) {
  const std::string paro = Fixture("paro.txt");
  Put("st.txt", paro);
  std::filesystem::create_directory(program_.Here("folder"));
  std::filesystem::create_symlink("st.txt", program_.Here("link"));
  ASSERT_EQ(link(program_.Here("st.txt").c_str(), program_.Here("hard").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {{"-o", "st.txt", "st.txt"},
       "",
       "tsf: st.txt: the table file would overwrite the station file st.txt\n"},
      {{"-o", "link", "st.txt"},
       "",
       "tsf: link: the table file would overwrite the station file st.txt\n"},
      {{"-o", "./hard", "st.txt"},
       "",
       "tsf: ./hard: the table file would overwrite the station file st.txt\n"},
      {{"-o", "folder", "st.txt"}, "", "tsf: folder: Is a directory\n"},
      // Standard input is the station file itself (the run's input file).
      {{"-o", "stdin", "-"},
       paro,
       "tsf: stdin: the table file would overwrite the station file on standard input\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = Run(c.args, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFile(program_.Here("st.txt")), paro);
  }
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
}

// Standard output that is the station file itself (`tsf -o - st.txt >>
// st.txt`) is refused too: the station file is never written.
TEST_F(CommandLineProgramTest, StandardOutputThatIsTheStationFileIsRefused) {
  const std::string paro = Fixture("paro.txt");
  const std::string station = Put("st.txt", paro);
  const std::string err = program_.Here("err");
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(station.c_str(), O_WRONLY | O_APPEND);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || error < 0 || chdir(program_.workdir().c_str()) != 0) _exit(120);
    dup2(out, 1);
    dup2(error, 2);
    execl(program_.program().c_str(), program_.program().c_str(), "-o", "-", "st.txt",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(err),
            "tsf: standard output: the table file would overwrite the station file st.txt\n");
  EXPECT_EQ(ReadFile(station), paro);
}

// A table name of the longest a file name may be still gets its new file
// (under a shortened hidden name) and is replaced whole.
TEST_F(CommandLineProgramTest, TheLongestTableNameIsReplacedWhole) {
  const std::string name = std::string(247, 'n') + ".txt";  // 251 bytes; with _tsf, 255
  Put(name, Fixture("paro.txt"));
  Put(name + "_tsf", "old\n");
  const RunResult run = Run({name});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Contents(name + "_tsf"), Fixture("paro.txt_tsf"));
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
}

// A random station file: year blocks of random months, values of every
// width, now and then a line that does not read (a letter in a value or a
// year, an unknown month name).
std::string RandomStation(std::mt19937& random) {
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string station;
  const int blocks = static_cast<int>(random() % 6);
  for (int b = 0; b < blocks; ++b) {
    const int year = 1900 + static_cast<int>(random() % 100);
    station += std::to_string(year) + (random() % 150 == 0 ? "x" : "") + "\n";
    const int first = static_cast<int>(random() % 12);
    const int count = static_cast<int>(random() % 13);
    for (int m = first; m < first + count && m < 12; ++m) {
      station += random() % 200 == 0 ? "Foo" : kNames[m];
      for (int v = 0; v < 3; ++v) {
        const int tenths = static_cast<int>(random() % 2000) - 1000;
        std::string value =
            std::to_string(tenths / 10) + "." + std::to_string(std::abs(tenths % 10));
        if (tenths < 0 && tenths > -10) value = "-" + value;
        if (random() % 400 == 0) value = "1y.0";
        station += std::string(6 - std::min<std::size_t>(6, value.size()), ' ') + value;
      }
      station += "\n";
    }
  }
  return station;
}

// For every station file, the command line's tables are byte for byte those
// of the dialogue, and a file that the dialogue cannot convert fails on the
// command line too, without a table file.
TEST_F(CommandLineProgramTest, TablesEqualTheDialoguesOverRandomStationFiles) {
  std::mt19937 random(2026);
  constexpr int kFiles = 40;
  std::vector<std::string> args;
  std::vector<std::string> stations;
  for (int i = 0; i < kFiles; ++i) {
    stations.push_back(RandomStation(random));
    const std::string name = "st" + std::to_string(i) + ".txt";
    Put(name, stations.back());
    args.push_back(name);
  }
  const RunResult batch = Run(args);
  int failed = 0;
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(stations[i]);
    const std::string name = "st" + std::to_string(i) + ".txt";
    WriteFile(program_ / name, stations[i]);
    std::filesystem::remove(program_ / (name + "_tsf"));
    const RunResult dialogue = program_.Run(name + "\n\n");
    const std::string table = Contents(name + "_tsf");
    if (dialogue.status == 0) {
      EXPECT_EQ(table, ReadFile(program_ / (name + "_tsf")));
    } else {
      ++failed;
      EXPECT_EQ(table, "<none>");
      EXPECT_NE(batch.err.find("tsf: " + name + ":"), std::string::npos);
    }
  }
  EXPECT_EQ(batch.status, failed > 0 ? 1 : 0);
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, kFiles / 2);
}

// A halt signal during a large batch ends it by that same signal; every
// table file is either absent or complete, and no new file is left.
TEST_F(CommandLineProgramTest, AHaltSignalEndsTheBatchByThatSignal) {
  const std::string large = FullYears(1801, 2000, "   1.5  12.0  -3.5");
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("st" + std::to_string(i) + ".txt");
  for (const std::string& name : names) Put(name, large);
  const RunResult one = Run({"-o", "-", names[0]});
  ASSERT_EQ(one.status, 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    for (const std::string& name : names) std::filesystem::remove(program_.Here(name + "_tsf"));
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(program_.workdir().c_str()) != 0) _exit(120);
      std::vector<char*> argv{const_cast<char*>(program_.program().c_str())};
      for (const std::string& name : names) argv.push_back(const_cast<char*>(name.c_str()));
      argv.push_back(nullptr);
      execv(program_.program().c_str(), argv.data());
      _exit(121);
    }
    // Wait until the run is converting (its new files wait in a batch until
    // the batch is flushed and put in place), then ask for the halt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (HiddenFilesUnder(program_.workdir()).size() < 3 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    int complete = 0;
    for (const std::string& name : names) {
      const std::string table = Contents(name + "_tsf");
      if (table == "<none>") continue;
      ASSERT_EQ(table, one.out) << name;
      ++complete;
    }
    EXPECT_LT(complete, static_cast<int>(names.size()));
    EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  }
}

// Names are shown with their control characters escaped: one line each.
TEST_F(CommandLineProgramTest, ControlCharactersInNamesAreEscaped) {
  const RunResult run = Run({"new\nline\x01.txt", "tab\t.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tsf: new\\nline\\x01.txt: No such file or directory\n"
            "tsf: tab\\t.txt: No such file or directory\n");
}

}  // namespace
}  // namespace tsf::testing
