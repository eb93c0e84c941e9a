// A FILE's outputs through the built program: names of the process's own
// descriptors, devices and streams beside which nothing is made, outputs
// that are one another or a station file, tables in place, and files that
// another user owns or that may not be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

const std::string kOld = "old tables\n";
// A station file whose second line gives a warning (text after column 22).
const std::string kWarned = "1996\nOct   12.3  18.9   5.1  remark\nNov    7.4  13.0  -0.6\n";

class OutputsProgramTest : public ProgramTest {
 protected:
  OutputsProgramTest() { Put("st", Fixture("paro.txt")); }

  // Runs the program from the work folder with `args`. Each of `streams`
  // (a descriptor and a file) is opened there for appending first; standard
  // error goes to a file of its own unless a stream takes it.
  RunResult RunWithStreams(const std::vector<std::string>& args,
                           const std::vector<std::pair<int, std::string>>& streams) {
    const std::string err = program_.Here("err");
    const pid_t child = fork();
    if (child == 0) {
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err_fd < 0 || chdir(program_.workdir().c_str()) != 0) _exit(120);
      dup2(err_fd, 2);
      for (const auto& [fd, file] : streams) {
        const int opened = open(file.c_str(), O_WRONLY | O_APPEND);
        if (opened < 0 || dup2(opened, fd) != fd) _exit(120);
      }
      std::vector<char*> argv{const_cast<char*>(program_.program().c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    RunResult result;
    result.status = WaitForEnd(child, 60).status;
    result.err = ReadFile(err);
    std::filesystem::remove(err);
    return result;
  }

  ino_t InodeOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(program_.Here(name).c_str(), &info), 0) << name;
    return info.st_ino;
  }

  const std::string tables_ = Fixture("paro.txt_tsf");
};

// `-o` naming one of the process's own descriptors, by any name, writes the
// tables through that descriptor, as `-` does: the file that it was opened
// on keeps what it held and gets the tables after it; it is never replaced.
TEST_F(OutputsProgramTest, NamesOfOwnDescriptorsAreWrittenThroughThem) {
  std::filesystem::create_symlink("/dev/stdout", program_.Here("to stdout"));
  const struct {
    std::vector<std::string> args;
    int fd;  // the descriptor that the log is opened on
  } cases[] = {
      {{"-o", "/dev/stdout", "st"}, 1},
      {{"-o", "/dev/stderr", "st"}, 2},
      {{"-o", "/dev/fd/5", "st"}, 5},
      {{"-o", "/proc/self/fd/1", "st"}, 1},
      {{"--output=to stdout", "st"}, 1},
      {{"log-table.txt"}, 1},  // its table name, log-table.txt_tsf, a link to /dev/stdout
  };
  Put("log-table.txt", Fixture("paro.txt"));
  std::filesystem::create_symlink("/dev/stdout", program_.Here("log-table.txt_tsf"));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string log = Put("log", "the log's own line\n");
    const ino_t inode = InodeOf("log");
    const RunResult run = RunWithStreams(c.args, {{c.fd, log}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Contents("log"), "the log's own line\n" + tables_);
    EXPECT_EQ(InodeOf("log"), inode);
    EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(program_.Here("log-table.txt_tsf")));
}

// A CSV file or picture beside a table file that is a device or a stream,
// judged by what the name finally names, is a usage error: nothing is made,
// in /dev or anywhere.
TEST_F(OutputsProgramTest, NothingIsMadeBesideADeviceOrAStream) {
  std::filesystem::create_symlink("/dev/null", program_.Here("st_tsf"));
  ASSERT_EQ(mkfifo(program_.Here("fifo").c_str(), 0644), 0);
  const struct {
    std::vector<std::string> args;
    std::string problem;
    std::string never;  // a file that must not be made
  } cases[] = {
      {{"--csv", "-o", "/dev/null", "st"}, "--csv", "/dev/null.csv"},
      {{"--svg", "-o", "/dev/stdout", "st"}, "--svg", "/dev/stdout.svg"},
      {{"--csv", "-o", "/dev/fd/1", "st"}, "--csv", "/dev/fd/1.csv"},
      {{"--svg", "st"}, "--svg", "st_tsf.svg"},
      {{"--csv", "--svg", "st"}, "--csv", "st_tsf.csv"},
      {{"--csv", "-o", "fifo", "st"}, "--csv", "fifo.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string out = Put("out", "");
    const RunResult run = RunWithStreams(c.args, {{1, out}});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("tsf: " + c.problem +
                                    " cannot be used with tables on a device or a stream: "))
        << run.err;
    EXPECT_TRUE(run.err.ends_with(kUsage));
    EXPECT_EQ(Contents("out"), "");
    const std::string never = c.never.starts_with('/') ? c.never : program_.Here(c.never);
    EXPECT_FALSE(Exists(never)) << never;
    if (Exists(never) && c.never.starts_with("/dev/")) std::filesystem::remove(never);
  }
  EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
}

// An output that is another output of its FILE, or the station file of any
// FILE of the run, through any name or link, also one that is not made yet,
// is refused before anything is written, naming both; the other FILEs are
// converted.
TEST_F(OutputsProgramTest, OutputsThatAreOneAnotherOrAStationFileAreRefused) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"a CSV file linked to the table file",
       {"--csv", "st"},
       "tsf: st_tsf.csv: the CSV file would overwrite the table file st_tsf\n"},
      {"a picture that is a second name of the table file",
       {"--svg", "st"},
       "tsf: st_tsf.svg: the picture would overwrite the table file st_tsf\n"},
      {"both links to one file not made yet",
       {"--csv", "new"},
       "tsf: new_tsf.csv: the CSV file would overwrite the table file new_tsf\n"},
      {"a later FILE's station file",
       {"--csv", "st", "st_tsf.csv"},
       "tsf: st_tsf.csv: the CSV file would overwrite the station file st_tsf.csv\n"},
      {"an earlier FILE's station file",
       {"--svg", "st_tsf.svg", "st"},
       "tsf: st_tsf.svg: the picture would overwrite the station file st_tsf.svg\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"st_tsf", "st_tsf.csv", "st_tsf.svg", "new_tsf", "new_tsf.csv"}) {
      std::filesystem::remove(program_.Here(name));
    }
    Put("st_tsf", kOld);
    Put("new", Fixture("paro.txt"));
    const std::string what = c.what;
    if (what == "a CSV file linked to the table file") {
      std::filesystem::create_symlink("st_tsf", program_.Here("st_tsf.csv"));
    } else if (what == "a picture that is a second name of the table file") {
      std::filesystem::create_hard_link(program_.Here("st_tsf"), program_.Here("st_tsf.svg"));
    } else if (what == "both links to one file not made yet") {
      std::filesystem::create_symlink("later", program_.Here("new_tsf"));
      std::filesystem::create_symlink("later", program_.Here("new_tsf.csv"));
    } else if (what == "a later FILE's station file") {
      Put("st_tsf.csv", Fixture("paro.txt"));
    } else {
      Put("st_tsf.svg", Fixture("paro.txt"));
    }
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Contents("st_tsf"), kOld);
    EXPECT_EQ(Contents("st"), Fixture("paro.txt"));
    EXPECT_EQ(Contents("later"), kNoFile);
    if (what.ends_with("station file")) {
      // The other FILE, itself a station file, is converted.
      const std::string other = c.args.back() == "st" ? c.args[1] : c.args.back();
      EXPECT_EQ(Contents(other), Fixture("paro.txt"));
      EXPECT_EQ(Contents(other + "_tsf"), tables_);
    }
    EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
  }
}

// In place (a table file with a second name, or in a folder that may not
// be written), nothing reaches the table file before its FILE has been
// converted: a FILE that fails leaves it as it was, through both names.
TEST_F(OutputsProgramTest, InPlaceTheTableFileChangesOnlyWhenItsFileSucceeds) {
  std::string many;  // more rows than a picture takes
  for (int i = 0; i < 10001; ++i) many += "1996\nDec    1.0   2.0   3.0\n";
  const struct {
    const char* what;
    std::string station;
    std::vector<std::string> options;
    int status;
  } cases[] = {
      {"a warning with --strict", kWarned, {"--strict"}, 1},
      {"a picture of too many rows", many, {"--svg"}, 1},
      {"an error in the last line", Fixture("paro.txt") + "19x6\n", {}, 1},
      {"a FILE that converts", Fixture("paro.txt"), {"--svg", "--csv"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("in place", c.station);
    Put("in place_tsf", kOld);
    std::filesystem::remove(program_.Here("second name"));
    std::filesystem::create_hard_link(program_.Here("in place_tsf"), program_.Here("second name"));
    const ino_t inode = InodeOf("in place_tsf");
    std::vector<std::string> args = c.options;
    args.push_back("in place");
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(InodeOf("in place_tsf"), inode);
    EXPECT_EQ(Contents("second name"), c.status == 0 ? tables_ : kOld);
    EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
  }
}

// A halt in a batch of FILEs whose table files are written in place: each
// table file holds its old content or its complete new tables.
TEST_F(OutputsProgramTest, AHaltInABatchWrittenInPlaceCutsNoTable) {
  const std::string large = FullYears(1601, 2000, "   1.5  12.0  -3.5");
  Put("one", large);
  const RunResult reference = Run({"-o", "-", "one"});
  ASSERT_EQ(reference.status, 0);
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    names.push_back("st" + std::to_string(i));
    Put(names.back(), large);
    Put(names.back() + "_tsf", kOld);
    std::filesystem::create_hard_link(program_.Here(names.back() + "_tsf"),
                                      program_.Here(names.back() + ".link"));
  }
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(program_.workdir().c_str()) != 0) _exit(120);
    std::vector<char*> argv{const_cast<char*>(program_.program().c_str())};
    for (const std::string& name : names) argv.push_back(const_cast<char*>(name.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Contents(names[3] + ".link") == kOld && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGINT);
  EXPECT_EQ(WaitForEnd(child, 20).status, 128 + SIGINT);
  int converted = 0;
  for (const std::string& name : names) {
    const std::string table = Contents(name + ".link");
    ASSERT_TRUE(table == kOld || table == reference.out) << name << ": " << table.size();
    if (table == reference.out) ++converted;
  }
  EXPECT_GE(converted, 4);
  EXPECT_LT(converted, 60);
}

// A table file made read-only is refused, not replaced: "Permission
// denied", and its content stays. Root may write any file: as root it is
// replaced, and stays read-only. (Other users' files: TwoUsersTest.)
TEST_F(OutputsProgramTest, AReadOnlyTableFileIsRefusedUnlessTheUserIsRoot) {
  Put("st_tsf", kOld);
  ASSERT_EQ(chmod(program_.Here("st_tsf").c_str(), 0444), 0);
  const RunResult run = Run({"st"});
  if (RunAsRoot()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Contents("st_tsf"), tables_);
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tsf: st_tsf: Permission denied\n");
    EXPECT_EQ(Contents("st_tsf"), kOld);
  }
  EXPECT_EQ(ModeOf(program_.Here("st_tsf")), 0444U);
}

// An existing table file keeps its permission bits, setgid and sticky bits
// among them.
TEST_F(OutputsProgramTest, AReplacedTableKeepsItsSpecialPermissionBits) {
  // 02775: a change of owner after the permissions would clear its setgid
  // bit (group execute is set).
  for (const mode_t mode : {02664U, 01664U, 03640U, 02775U}) {
    SCOPED_TRACE(mode);
    Put("st_tsf", kOld);
    ASSERT_EQ(chmod(program_.Here("st_tsf").c_str(), mode), 0);
    ASSERT_EQ(ModeOf(program_.Here("st_tsf")), mode);
    const RunResult run = Run({"--csv", "st"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Contents("st_tsf"), tables_);
    EXPECT_EQ(ModeOf(program_.Here("st_tsf")), mode);
  }
}

// The following need two users: run as root, they run the program as
// others (kUser, kOtherUser).
class TwoUsersTest : public OutputsProgramTest {
 protected:
  void SetUp() override {
    if (!RunAsRoot()) GTEST_SKIP() << "runs the program as other users: needs root";
    ASSERT_EQ(chmod(program_.folder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(program_.program().c_str(), 0755), 0);
    Own("st", kUser, 0644);
  }
  void Own(const std::string& name, uid_t user, mode_t mode) {
    ASSERT_EQ(lchown(program_.Here(name).c_str(), user, user), 0);
    ASSERT_EQ(chmod(program_.Here(name).c_str(), mode), 0);
  }
  RunResult RunAsUser(const std::vector<std::string>& args) {
    return program_.RunAs(kUser, "", args);
  }
  uid_t OwnerOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(program_.Here(name).c_str(), &info), 0);
    return info.st_uid;
  }
};

// In the user's own folder: a table file made read-only, or owned by
// another user, is refused with "Permission denied" and keeps its content
// and owner.
TEST_F(TwoUsersTest, TablesTheUserMayNotWriteAreRefused) {
  Own(".", kUser, 0755);
  const struct {
    const char* what;
    uid_t owner;
    mode_t mode;
  } cases[] = {
      {"made read-only", kUser, 0444},
      {"another user's", kOtherUser, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("st_tsf", kOld);
    Own("st_tsf", c.owner, c.mode);
    const RunResult run = RunAsUser({"st"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tsf: st_tsf: Permission denied\n");
    EXPECT_EQ(Contents("st_tsf"), kOld);
    EXPECT_EQ(OwnerOf("st_tsf"), c.owner);
    EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
  }
}

// In a folder that all may write but whose names only their owners may
// change (the sticky bit), another user's CSV file that the user may not
// write fails the FILE and leaves its table file as it was; one that the
// user may write is written in place, and keeps its owner.
TEST_F(TwoUsersTest, AStickyFolderWithAnotherUsersFile) {
  Own(".", 0, 01777);
  for (const mode_t csv_mode : {0644U, 0666U}) {
    SCOPED_TRACE(csv_mode);
    Put("st_tsf", kOld);
    Own("st_tsf", kUser, 0644);
    Put("st_tsf.csv", "old csv\n");
    Own("st_tsf.csv", kOtherUser, csv_mode);
    const ino_t inode = InodeOf("st_tsf.csv");
    const RunResult run = RunAsUser({"--csv", "st"});
    EXPECT_TRUE(HiddenFiles(program_.workdir()).empty());
    if (csv_mode == 0644) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "tsf: st_tsf.csv: Permission denied\n");
      EXPECT_EQ(Contents("st_tsf"), kOld);
      EXPECT_EQ(Contents("st_tsf.csv"), "old csv\n");
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Contents("st_tsf"), tables_);
    EXPECT_TRUE(Contents("st_tsf.csv").starts_with("station,year,month,mean,max,min\n"));
    EXPECT_EQ(InodeOf("st_tsf.csv"), inode);
    EXPECT_EQ(OwnerOf("st_tsf.csv"), kOtherUser);
  }
}

// A folder that the user may not write, with a table file that the user
// may: the tables are copied in, and only when the FILE succeeds.
TEST_F(TwoUsersTest, AFolderThatMayNotBeWrittenGetsTheTablesInPlace) {
  Own(".", 0, 0755);
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict);
    Put("warned", kWarned);
    Own("warned", kUser, 0644);
    Put("warned_tsf", kOld);
    Own("warned_tsf", kUser, 0644);
    const ino_t inode = InodeOf("warned_tsf");
    const RunResult run = strict ? RunAsUser({"--strict", "warned"}) : RunAsUser({"warned"});
    EXPECT_EQ(run.status, strict ? 1 : 0) << run.err;
    EXPECT_EQ(Contents("warned_tsf") == kOld, strict);
    EXPECT_EQ(InodeOf("warned_tsf"), inode);
    EXPECT_EQ(OwnerOf("warned_tsf"), kUser);
  }
}

}  // namespace
}  // namespace tsf::testing
