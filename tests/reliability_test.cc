// The built program under hostile conditions: resource limits, huge and
// endless records, signals racing the end of input, closed and full pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/record_unit.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// The smallest address-space limit in KiB (to 10 KiB) under which
// `run_with(kib)` ends with status 0, searched between 1 MiB and 256 MiB;
// 0 when even 256 MiB is not enough.
template <typename RunWith>
long SmallestWorkingLimit(RunWith run_with) {
  long fails = 1024;
  long works = 256L * 1024;
  if (run_with(works).status != 0) return 0;
  while (works - fails > 10) {
    const long middle = (fails + works) / 2;
    (run_with(middle).status == 0 ? works : fails) = middle;
  }
  return works;
}

constexpr const char* kClosingPrompt = "Press RETURN to quit the program.";
constexpr std::size_t kMaxRecord = kMaxRecordLength;

// A year block for every year from `first` to `last`, all twelve months.
std::string Years(int first, int last) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string text;
  for (int year = first; year <= last; ++year) {
    text += std::to_string(year) + "\n";
    for (int m = 0; m < 12; ++m) {
      text += std::string(kMonths[m]) + "   " + std::to_string(m + 1) + ".5  " +
              std::to_string(year % 40) + ".0  -" + std::to_string(m) + ".1\n";
    }
  }
  return text;
}

std::string Report(const char* header, const std::string& message, const char* statement) {
  return std::string("? ") + header + "\n? " + message + "\n? " + statement + ",...\n" +
         kClosingPrompt;
}
std::string LayerReport(const std::string& message, const char* statement) {
  return Report("Record I/O run-time error:", message, statement);
}
std::string SystemReport(int error, const char* statement) {
  return Report("System Error:", std::strerror(error), statement);
}

// How a run is started: its limits and where its standard output goes.
struct Launch {
  rlim_t address_space = RLIM_INFINITY;  // bytes
  rlim_t file_size = RLIM_INFINITY;      // bytes
  // Standard output: a pipe drained by the test (-1), or this descriptor.
  int output = -1;
  std::vector<std::string> arguments;  // the command line after the program
};

struct Outcome {
  std::string out;  // standard output, when it is the drained pipe
  std::string err;
  int status = -1;        // exit status, or 128 + signal
  long peak_rss_kib = 0;  // the run's peak resident memory
};

// Runs the program from another folder with `input` as standard input.
Outcome RunProgram(const ProgramCopy& program, const std::string& input,
                   const Launch& launch = {}) {
  TempFolder elsewhere;
  WriteFile(elsewhere / "in", input);
  int out[2] = {-1, -1};
  if (launch.output < 0 && pipe(out) != 0) return {};
  const std::string err_path = elsewhere / "err";
  const pid_t child = fork();
  if (child == 0) {
    const int in_fd = open((elsewhere / "in").c_str(), O_RDONLY);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || err_fd < 0 || chdir(elsewhere.path().c_str()) != 0) _exit(120);
    dup2(in_fd, 0);
    dup2(launch.output < 0 ? out[1] : launch.output, 1);
    dup2(err_fd, 2);
    if (out[0] >= 0) close(out[0]);
    const rlimit space{launch.address_space, launch.address_space};
    const rlimit size{launch.file_size, launch.file_size};
    if (setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(122);
    std::vector<char*> argv = {const_cast<char*>(program.program().c_str())};
    for (const std::string& argument : launch.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  Outcome outcome;
  if (out[1] >= 0) {
    close(out[1]);
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) outcome.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peak_rss_kib = usage.ru_maxrss;
  outcome.err = ReadFile(err_path);
  return outcome;
}

// The console and tables of an ordinary run of `station`, for comparison.
struct Reference {
  std::string console;
  std::string tables;
};
Reference ReferenceRun(const std::string& station) {
  ProgramCopy program;
  WriteFile(program / "station.txt", station);
  const Outcome run = RunProgram(program, "station.txt\n");
  EXPECT_EQ(run.status, 0);
  return {run.out, ReadFile(program / "station.txt_tsf")};
}

// Reads from a non-blocking descriptor until `wanted` is seen; false after
// ten seconds.
bool ReadUntil(int fd, const std::string& wanted, std::string* seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (seen->find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      seen->append(buffer, static_cast<std::size_t>(got));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// The names in a folder that end in "_tsf".
std::vector<std::string> TableFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "_tsf") == 0) names.push_back(name);
  }
  return names;
}

// ---------------------------------------------------------------------------
// The file-size limit.

TEST(FileSizeLimitTest, TableWritePastTheLimitFailsWithFileTooLarge) {
  const std::string station = Years(1801, 1900);  // tables of about 23 kB
  const Reference reference = ReferenceRun(station);
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing);
    ProgramCopy program;
    WriteFile(program / "station.txt", station);
    if (existing) WriteFile(program / "station.txt_tsf", "old tables\n");
    Launch launch;
    launch.file_size = 5120;
    const Outcome run = RunProgram(program, "station.txt\n", launch);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "");
    // The console (a pipe) has no size limit: the whole echo, then the report.
    const std::string echo = reference.console.substr(
        0, reference.console.size() - std::string(" Normal Termination of Program\n").size());
    EXPECT_EQ(run.out, echo + SystemReport(EFBIG, "WRITE(UNIT=70"));
    // The old content stays, or the new file stays empty; nothing else is left.
    EXPECT_EQ(ReadFile(program / "station.txt_tsf"), existing ? "old tables\n" : "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.folder()), {}), 3);
  }
}

TEST(FileSizeLimitTest, ConsoleWritesPastTheLimitAreDropped) {
  // Seven years: tables of 1752 bytes fit in the limit; the echo does not.
  const std::string station = Years(2001, 2007);
  const Reference reference = ReferenceRun(station);
  constexpr rlim_t kLimit = 2048;
  ASSERT_LT(reference.tables.size(), kLimit);
  ASSERT_GT(reference.console.size(), kLimit);
  ProgramCopy program;
  WriteFile(program / "station.txt", station);
  TempFolder console_folder;
  const std::string console = console_folder / "console";
  const int console_fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(console_fd, 0);
  Launch launch;
  launch.file_size = kLimit;
  launch.output = console_fd;
  const Outcome run = RunProgram(program, "station.txt\n", launch);
  close(console_fd);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(console), reference.console.substr(0, kLimit));
  EXPECT_EQ(ReadFile(program / "station.txt_tsf"), reference.tables);
}

// ---------------------------------------------------------------------------
// Records longer than 64 MiB.

const std::string kTail = "Oct   12.3  18.9   5.1\nNov    7.4  13.0  -0.6\n";

TEST(LongRecordTest, ARecordFailsAsSoonAsItPasses64MiB) {
  const std::string year = "1996";
  const std::string fill(kMaxRecord - year.size(), ' ');
  const struct {
    const char* what;
    std::string station;
    bool fails;
  } cases[] = {
      {"exactly 64 MiB", year + fill + "\n" + kTail, false},
      {"one more character", year + fill + " \n" + kTail, true},
      {"CRs do not count", year + "\r" + fill + "\r\r\n" + kTail, false},
      // After "1996" a tab gives 4 blanks, every further tab 8.
      {"tabs count as their blanks", year + std::string(kMaxRecord / 8, '\t') + "\n" + kTail,
       false},
      {"one more tab", year + std::string(kMaxRecord / 8 + 1, '\t') + "\n" + kTail, true},
      {"the last line, without LF", year + fill + "x", true},
  };
  const Reference reference = ReferenceRun("1996\n" + kTail);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program / "station.txt", c.station);
    const Outcome run = RunProgram(program, "station.txt\n");
    if (c.fails) {
      EXPECT_EQ(run.out, kPrompt + LayerReport("Buffer allocation failed", "READ(UNIT=69"));
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(ReadFile(program / "station.txt_tsf"), "");
    } else {
      EXPECT_EQ(run.out, reference.console);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(program / "station.txt_tsf"), reference.tables);
    }
  }
}

TEST(LongRecordTest, ReadsWithAnErrorRouteTakeTheirErrorExit) {
  const std::string huge(kMaxRecord + 1, 'x');
  const struct {
    const char* what;
    std::string station;
    std::string console;
  } cases[] = {
      {"the month-name read: error exit A", "1996\n" + huge + "\n",
       " error on second read\n  year= 1996\n"},
      {"the value read: error exit B", "1996\n" + kTail + huge + "\n",
       " 1996\n Oct      12.3  18.9   5.1\n Nov       7.4  13.0  -0.6\n"
       " error on second read\n  year= 1996\n  month= Oct\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy program;
    WriteFile(program / "station.txt", c.station);
    WriteFile(program / "station.txt_tsf", "old tables\n");
    const Outcome run = RunProgram(program, "station.txt\n");
    EXPECT_EQ(run.out, kPrompt + c.console);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ReadFile(program / "station.txt_tsf"), "old tables\n");
  }
}

TEST(LongRecordTest, ATypedNameLongerThan64MiBFailsTheConsoleRead) {
  ProgramCopy program;
  const Outcome run = RunProgram(program, std::string(kMaxRecord + 1, 'n') + "\n\n");
  EXPECT_EQ(run.out, kPrompt + LayerReport("Buffer allocation failed", "READ(UNIT=*"));
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(TableFiles(program.folder()).empty());
}

TEST(LongRecordTest, AnEndlessStationFileFailsWithBoundedMemory) {
  ProgramCopy program;
  ASSERT_EQ(symlink("/dev/zero", (program / "zero.txt").c_str()), 0);
  const Outcome run = RunProgram(program, "zero.txt\n");
  EXPECT_EQ(run.out, kPrompt + LayerReport("Buffer allocation failed", "READ(UNIT=69"));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(ReadFile(program / "zero.txt_tsf"), "");
  ::testing::Test::RecordProperty("peak_rss_kib", std::to_string(run.peak_rss_kib));
  // The record and its blocks, with room for the program itself (and for
  // the address sanitizer's own memory); an endless record without the limit
  // grows until the system stops it.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kRecords = 8;
#else
  constexpr long kRecords = 3;
#endif
  EXPECT_LT(run.peak_rss_kib, kRecords * static_cast<long>(kMaxRecord / 1024));
}

TEST(LongRecordTest, APipeIsNotReadBeyondTheFirstCharacterPastTheLimit) {
  // The writer keeps its end open: a read that waited for more would hang.
  ProgramCopy program;
  ASSERT_EQ(mkfifo((program / "pipe.txt").c_str(), 0644), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(program.program().c_str(), program.program().c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  close(in[0]);
  close(out[1]);
  // The name, and the line that answers the closing prompt.
  ASSERT_EQ(write(in[1], "pipe.txt\n\n", 10), 10);
  const int feed = open((program / "pipe.txt").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const std::string bytes(kMaxRecord + 1, '7');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(feed, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(wrote, 0);
    done += static_cast<std::size_t>(wrote);
  }
  EXPECT_EQ(WaitForEnd(child, 60).status, 255);
  close(feed);
  close(in[1]);
  std::string seen;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  EXPECT_EQ(seen, kPrompt + LayerReport("Buffer allocation failed", "READ(UNIT=69"));
}

// ---------------------------------------------------------------------------
// Folders.

TEST(FolderTest, AFolderAsTheStationFileIsRefusedAtItsOpening) {
  ProgramCopy program;
  ASSERT_EQ(mkdir((program / "data").c_str(), 0755), 0);
  ASSERT_EQ(symlink("data", (program / "link").c_str()), 0);
  for (const char* typed : {"data\n", "link\n", "/\n"}) {
    SCOPED_TRACE(typed);
    const Outcome run = RunProgram(program, typed);
    EXPECT_EQ(run.out, kPrompt + SystemReport(EISDIR, "OPEN(UNIT=69"));
    EXPECT_EQ(run.status, 255);
    // The table file is connected only after the station file.
    EXPECT_TRUE(TableFiles(program.folder()).empty());
  }
}

// ---------------------------------------------------------------------------
// Halt requests and pipes.

// Starts a child that runs `argv` (a path and its arguments) in process group
// `group` (0: a group of its own) with the given standard input and output,
// and returns once it runs the new program.
pid_t StartIn(pid_t group, const std::vector<std::string>& argv, int input, int output) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, group);
    if (input >= 0) dup2(input, 0);
    if (output >= 0) dup2(output, 1);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(121);
  }
  setpgid(child, group == 0 ? child : group);
  close(ready[1]);
  char byte = 0;
  // The descriptor closes on exec: the read returns then.
  while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  return child;
}

TEST(HaltRaceTest, HaltAndEndOfInputTogetherAtThePromptEndTheRunSilently) {
  // An interrupted pipeline: the interrupt goes to the whole group, so the
  // program feeding the name dies (ending the input) as the halt arrives.
  constexpr int kRounds = 200;
  const auto start = std::chrono::steady_clock::now();
  ProgramCopy program;
  int failures = 0;
  for (int round = 0; round < kRounds && failures < 5; ++round) {
    int feed[2];
    int out[2];
    ASSERT_EQ(pipe(feed), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t writer = StartIn(0, {"/bin/sleep", "60"}, -1, feed[1]);
    const pid_t run = StartIn(writer, {program.program()}, feed[0], out[1]);
    close(feed[0]);
    close(feed[1]);
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string seen;
    const bool prompted = ReadUntil(out[0], kPrompt, &seen);
    kill(-writer, SIGINT);
    const int status = WaitForEnd(run, 10).status;
    waitpid(writer, nullptr, 0);
    fcntl(out[0], F_SETFL, 0);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    if (!prompted || status != 0 || seen != kPrompt) {
      ++failures;
      ADD_FAILURE() << "round " << round << ": status " << status << ", console:\n" << seen;
    }
  }
  EXPECT_TRUE(TableFiles(program.folder()).empty());
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::testing::Test::RecordProperty("seconds", std::to_string(seconds));
}

TEST(PipeGuardTest, StandardOutputToAPipeWithoutReaderStillWritesTheTables) {
  const std::string station = Years(1901, 1950);
  const Reference reference = ReferenceRun(station);
  ProgramCopy program;
  WriteFile(program / "station.txt", station);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody reads: every console write fails with EPIPE
  Launch launch;
  launch.output = out[1];
  const Outcome run = RunProgram(program, "station.txt\n", launch);
  close(out[1]);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(program / "station.txt_tsf"), reference.tables);
}

TEST(PipeGuardTest, HaltWhileTheConsoleIsStuckOnAFullPipeEndsTheRun) {
  // The echo of a thousand years is far more than a pipe holds.
  ProgramCopy program;
  WriteFile(program / "station.txt", Years(1001, 2000));
  WriteFile(program / "station.txt_tsf", "old tables\n");
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "station.txt\n", 12), 12);
  const pid_t run = StartIn(0, {program.program()}, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  // Wait until the pipe is full and the program is blocked in its write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char state = 0;
  while (state != 'S' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string stat = ReadFile("/proc/" + std::to_string(run) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size()) state = stat[paren + 2];
  }
  ASSERT_EQ(state, 'S');
  kill(run, SIGTERM);
  EXPECT_EQ(WaitForEnd(run, 20).status, 0);
  EXPECT_EQ(ReadFile(program / "station.txt_tsf"), "old tables\n");
  close(in[1]);
  close(out[0]);
}

// ---------------------------------------------------------------------------
// Memory limits.

TEST(MemoryLimitTest, UnderAnyAddressSpaceLimitTheRunEndsInOrder) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here";
#else
  const struct {
    const char* what;
    std::string station;
  } cases[] = {
      // Memory runs short where the program starts: the console's buffers.
      {"ten years", Years(1991, 2000)},
      // Memory runs short in the middle of the reading: a 3 MiB year line.
      {"a long year line", "1996" + std::string(std::size_t{3} << 20, ' ') + "\n" + kTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reference reference = ReferenceRun(c.station);
    ProgramCopy program;
    WriteFile(program / "station.txt", c.station);
    const auto run_with = [&](long kib) {
      WriteFile(program / "station.txt_tsf", "old tables\n");
      Launch launch;
      launch.address_space = static_cast<rlim_t>(kib) * 1024;
      return RunProgram(program, "station.txt\n", launch);
    };
    const long works = SmallestWorkingLimit(run_with);
    ASSERT_GT(works, 0);
    int refused = 0;
    int reported = 0;
    for (long kib = works - 250; kib <= works + 100; kib += 10) {
      SCOPED_TRACE(kib);
      const Outcome run = run_with(kib);
      const std::string table = ReadFile(program / "station.txt_tsf");
      if (run.status == 127 && run.out.empty() && !run.err.empty()) {
        ++refused;  // the system's loader could not start the program
        continue;
      }
      EXPECT_EQ(run.err, "");
      if (run.status == 0) {
        EXPECT_EQ(run.out, reference.console);
        EXPECT_EQ(table, reference.tables);
        continue;
      }
      ++reported;
      EXPECT_EQ(run.status, 255);
      // The report closes the console, whatever the run got to before.
      const std::size_t report = run.out.find("? Record I/O run-time error:\n");
      ASSERT_NE(report, std::string::npos) << run.out;
      const std::string tail = run.out.substr(report);
      EXPECT_EQ(tail.rfind("? Record I/O run-time error:\n? Buffer allocation failed\n? ", 0), 0u)
          << tail;
      EXPECT_EQ(tail.substr(tail.size() - std::strlen(kClosingPrompt)), kClosingPrompt);
      EXPECT_EQ(table, "old tables\n");
    }
    // The range reaches below the smallest limit that works into limits that
    // stop the run with the report.
    EXPECT_GT(reported, 0);
    ::testing::Test::RecordProperty(
        std::string(c.what) + ": smallest limit (KiB), refused, reported",
        std::to_string(works) + ", " + std::to_string(refused) + ", " + std::to_string(reported));
  }
#endif
}

TEST(MemoryLimitTest, TheCommandLineNeverAbortsEither) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than any limit here";
#else
  const std::string station = Years(1991, 2000);
  const Reference reference = ReferenceRun(station);
  ProgramCopy program;
  const std::string name = "a_station_file_with_a_long_name.txt";
  WriteFile(program / name, station);
  const auto run_with = [&](long kib) {
    WriteFile(program / (name + "_tsf"), "old tables\n");
    Launch launch;
    launch.address_space = static_cast<rlim_t>(kib) * 1024;
    launch.arguments = {program / name};
    return RunProgram(program, "", launch);
  };
  const long works = SmallestWorkingLimit(run_with);
  ASSERT_GT(works, 0);
  int reported = 0;
  for (long kib = works - 250; kib <= works + 100; kib += 10) {
    SCOPED_TRACE(kib);
    const Outcome run = run_with(kib);
    const std::string table = ReadFile(program / (name + "_tsf"));
    if (run.status == 127 && run.out.empty() && !run.err.empty()) continue;  // not started
    if (run.status == 0) {
      EXPECT_EQ(table, reference.tables);
      continue;
    }
    ++reported;
    EXPECT_TRUE(run.status == 1 || run.status == 255) << run.status;
    EXPECT_NE((run.out + run.err).find("Buffer allocation failed"), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(table, "old tables\n");
  }
  EXPECT_GT(reported, 0);
#endif
}

// ---------------------------------------------------------------------------
// The table file is replaced whole: kills, signals and concurrent runs.

// A station whose tables are large (rows from year 1 to 9999) while its
// reading is short: most of a run is its writing phase.
std::string WideStation() {
  return "1\nDec   1.5   2.5  -3.5\n5000\nDec  12.5  22.5   3.5\n9999\nDec   7.5   9.5  -1.5\n";
}

// Starts the program in `program`'s folder with `typed` as its standard
// input (from a file) and its console thrown away; core dumps are off.
pid_t Spawn(const ProgramCopy& program, const TempFolder& elsewhere, const std::string& typed) {
  const std::string input = elsewhere / ("in" + std::to_string(std::hash<std::string>{}(typed)));
  WriteFile(input, typed);
  const pid_t child = fork();
  if (child == 0) {
    const int in_fd = open(input.c_str(), O_RDONLY);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (in_fd < 0 || null_fd < 0) _exit(120);
    dup2(in_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execl(program.program().c_str(), program.program().c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  return child;
}

// The new files that runs left beside `table` in `folder`.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& table) {
  std::vector<std::string> names;
  const std::string mark = "." + table + ".tsf-";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(mark, 0) == 0) names.push_back(name);
  }
  return names;
}

// The size of the first new file beside `table`, or -1 while there is none.
long NewFileSize(const std::string& folder, const std::string& table) {
  const std::vector<std::string> names = Leftovers(folder, table);
  struct stat info {};
  if (names.empty() || stat((folder + "/" + names[0]).c_str(), &info) != 0) return -1;
  return static_cast<long>(info.st_size);
}

TEST(ReplaceWholeTest, KilledAnywhereInTheWritingTheTableIsOldOrCompleteNew) {
  const Reference reference = ReferenceRun(WideStation());
  ASSERT_GT(reference.tables.size(), 1000000u);
  ProgramCopy program;
  TempFolder elsewhere;
  WriteFile(program / "station.txt", WideStation());
  const std::string old = "old tables\n";
  // Kill points: as soon as the new file exists, then at sizes spread over
  // the whole tables, then when the new file is complete (flushed, about to
  // be renamed), and last at a few moments after the start.
  std::vector<long> sizes = {0};
  for (long size = 65536; size < static_cast<long>(reference.tables.size()); size += 98304) {
    sizes.push_back(size);
  }
  sizes.push_back(static_cast<long>(reference.tables.size()));
  int old_kept = 0;
  int replaced = 0;
  for (const long size : sizes) {
    SCOPED_TRACE(size);
    WriteFile(program / "station.txt_tsf", old);
    const pid_t run = Spawn(program, elsewhere, "station.txt\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NewFileSize(program.folder(), "station.txt_tsf") < size &&
           waitpid(run, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
    const std::string table = ReadFile(program / "station.txt_tsf");
    EXPECT_TRUE(table == old || table == reference.tables) << table.size() << " bytes";
    (table == old ? old_kept : replaced) += 1;
    const std::vector<std::string> leftovers = Leftovers(program.folder(), "station.txt_tsf");
    EXPECT_LE(leftovers.size(), 1u);
    for (const std::string& name : leftovers) std::filesystem::remove(program / name);
  }
  for (const int micros : {0, 200, 1000, 3000, 10000, 30000}) {
    SCOPED_TRACE(micros);
    WriteFile(program / "station.txt_tsf", old);
    const pid_t run = Spawn(program, elsewhere, "station.txt\n");
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
    const std::string table = ReadFile(program / "station.txt_tsf");
    EXPECT_TRUE(table == old || table == reference.tables) << table.size() << " bytes";
    const std::vector<std::string> leftovers = Leftovers(program.folder(), "station.txt_tsf");
    EXPECT_LE(leftovers.size(), 1u);
    for (const std::string& name : leftovers) std::filesystem::remove(program / name);
  }
  // The kills met the run in its writing phase, before its new file was in
  // place.
  EXPECT_GT(old_kept, 0);
  ::testing::Test::RecordProperty("kills: old kept, replaced",
                                  std::to_string(old_kept) + ", " + std::to_string(replaced));
}

TEST(ReplaceWholeTest, SignalsThatEndTheProcessDuringTheWritingLeaveTheOldContent) {
  const Reference reference = ReferenceRun(WideStation());
  ProgramCopy program;
  TempFolder elsewhere;
  WriteFile(program / "station.txt", WideStation());
  const std::string old = "old tables\n";
  for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPWR, SIGVTALRM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    WriteFile(program / "station.txt_tsf", old);
    const pid_t run = Spawn(program, elsewhere, "station.txt\n");
    // In the middle of the writing phase.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NewFileSize(program.folder(), "station.txt_tsf") < 300000 &&
           waitpid(run, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    kill(run, signal);
    int status = 0;
    waitpid(run, &status, 0);
    const std::string table = ReadFile(program / "station.txt_tsf");
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
      // A signal that lands after the rename finds the new tables in place.
      EXPECT_TRUE(table == old || table == reference.tables) << table.size() << " bytes";
    } else {
      // The run was over before the signal came.
      EXPECT_EQ(table, reference.tables);
    }
    const std::vector<std::string> leftovers = Leftovers(program.folder(), "station.txt_tsf");
    EXPECT_LE(leftovers.size(), 1u);
    for (const std::string& name : leftovers) {
      EXPECT_NE(name.substr(name.size() - 4), "_tsf");
      std::filesystem::remove(program / name);
    }
  }
}

TEST(ReplaceWholeTest, TwoRunsOnOneTableFileLeaveOneRunsTables) {
  // "st.txt" and "st.txt B" both name the table file st.txt_tsf.
  const std::string a = WideStation();
  std::string b = WideStation();
  b.replace(b.find("12.5"), 4, "14.5");
  const Reference tables_a = ReferenceRun(a);
  const Reference tables_b = ReferenceRun(b);
  ASSERT_NE(tables_a.tables, tables_b.tables);
  ProgramCopy program;
  TempFolder elsewhere;
  WriteFile(program / "st.txt", a);
  WriteFile(program / "st.txt B", b);
  int a_won = 0;
  int b_won = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    WriteFile(program / "st.txt_tsf", "old tables\n");
    const pid_t first = Spawn(program, elsewhere, "st.txt\n");
    const pid_t second = Spawn(program, elsewhere, "st.txt B\n");
    EXPECT_EQ(WaitForEnd(first, 60).status, 0);
    EXPECT_EQ(WaitForEnd(second, 60).status, 0);
    const std::string table = ReadFile(program / "st.txt_tsf");
    EXPECT_TRUE(table == tables_a.tables || table == tables_b.tables) << table.size() << " bytes";
    a_won += table == tables_a.tables ? 1 : 0;
    b_won += table == tables_b.tables ? 1 : 0;
    EXPECT_TRUE(Leftovers(program.folder(), "st.txt_tsf").empty());
  }
  ::testing::Test::RecordProperty("last rename from the first, the second",
                                  std::to_string(a_won) + ", " + std::to_string(b_won));
}

}  // namespace
}  // namespace tsf::testing
