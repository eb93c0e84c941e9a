// Tests of the output lock: waiting for another holder, failing at once
// without waiting, a halt request ending the wait, following the name to
// the file that took its place, and a new file that carries the lock.
#include "records/output_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "records/halt.h"
#include "records/new_file.h"
#include "records/output_group.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::HiddenFiles;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// True when another open file of `path` could lock it now.
bool Free(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// An Os that lets the test act while a run waits for the lock: after the
// `after`-th refusal it calls `act` once.
template <typename Act>
class WaitingOs : public FakeOs {
 public:
  WaitingOs(int after, Act act) : after_(after), act_(act) {}
  int TryLock(int fd) override {
    const int result = FakeOs::TryLock(fd);
    if (result == -EWOULDBLOCK && ++refused_ == after_) act_();
    return result;
  }
  int refused() const { return refused_; }

 private:
  int after_;
  Act act_;
  int refused_ = 0;
};

class OutputLockTest : public ::testing::Test {
 protected:
  OutputLockTest() {
    WriteFile(table_, "old\n");
    holder_ = open(table_.c_str(), O_RDONLY);
    EXPECT_EQ(flock(holder_, LOCK_EX), 0);
  }
  ~OutputLockTest() override {
    if (holder_ >= 0) close(holder_);
  }
  void LetGo() {
    close(holder_);
    holder_ = -1;
  }

  TempFolder folder_;
  const std::string table_ = folder_ / "table";
  int holder_ = -1;  // another run's lock on the table file
  struct stat info_ {};
  bool exists_ = false;
};

TEST_F(OutputLockTest, WaitsWhileAnotherHoldsItAndHoldsItThen) {
  WaitingOs os(3, [this] { LetGo(); });
  OutputLock lock(os);
  EXPECT_EQ(lock.Take(table_, Locking::kWait, &info_, &exists_), 0);
  EXPECT_EQ(os.refused(), 3);  // it waited until the other let go
  EXPECT_TRUE(exists_);
  EXPECT_FALSE(Free(table_));
  lock.Release();
  EXPECT_TRUE(Free(table_));
}

TEST_F(OutputLockTest, WithoutWaitingFailsAtOnce) {
  FakeOs os;
  OutputLock lock(os);
  EXPECT_EQ(lock.Take(table_, Locking::kNoWait, &info_, &exists_), EWOULDBLOCK);
  EXPECT_EQ(os.calls(Call::kTryLock), 1);
}

TEST_F(OutputLockTest, AHaltRequestEndsTheWait) {
  WaitingOs os(2, [] { internal::halt_requested = SIGTERM; });
  OutputLock lock(os);
  EXPECT_EQ(lock.Take(table_, Locking::kWait, &info_, &exists_), EINTR);
  ClearHaltRequest();
  EXPECT_EQ(os.refused(), 2);
}

// The run that held the lock put its new file in place meanwhile: the lock
// taken is that of the file now at the name.
TEST_F(OutputLockTest, FollowsTheNameToTheFileThatTookItsPlace) {
  WriteFile(folder_ / "new", "new\n");
  struct stat placed {};
  ASSERT_EQ(stat((folder_ / "new").c_str(), &placed), 0);
  WaitingOs os(1, [this] {
    ASSERT_EQ(rename((folder_ / "new").c_str(), table_.c_str()), 0);
    LetGo();
  });
  OutputLock lock(os);
  EXPECT_EQ(lock.Take(table_, Locking::kWait, &info_, &exists_), 0);
  EXPECT_TRUE(exists_);
  EXPECT_EQ(info_.st_ino, placed.st_ino);
  EXPECT_FALSE(Free(table_));
}

TEST_F(OutputLockTest, FileSystemsWithoutLocksGoUnlocked) {
  FakeOs os;
  os.FailAll(Call::kTryLock, ENOLCK);
  OutputLock lock(os);
  EXPECT_EQ(lock.Take(table_, Locking::kWait, &info_, &exists_), 0);
  EXPECT_TRUE(exists_);
}

// Where there is no file yet, the new file carries the lock from when it
// is made: the next run waits for it as soon as it has the name.
TEST(OutputLockNewFileTest, ANewFileWhereThereWasNoneCarriesTheLock) {
  TempFolder folder;
  FakeOs os;
  NewFile file(os);
  ASSERT_EQ(file.Make(folder / "table", nullptr, Locking::kWait), 0);
  EXPECT_FALSE(Free(file.path()));
  ASSERT_EQ(write(file.fd(), "first\n", 6), 6);
  ASSERT_EQ(file.Finish(), 0);
  EXPECT_FALSE(Free(file.path()));  // after its own descriptor is closed
  const std::string hidden = file.path();
  const int seen = open(hidden.c_str(), O_RDONLY);
  OutputGroup group(os);
  ASSERT_TRUE(group.Add(file));
  ASSERT_EQ(group.Place().error, 0);
  EXPECT_EQ(flock(seen, LOCK_EX | LOCK_NB), 0);  // let go once in place
  close(seen);
  EXPECT_EQ(ReadFile(folder / "table"), "first\n");
}

// Two runs found no file and made their new files; the first put its file
// in place first. The second finds the name taken when it puts its own in
// place: it waits for the first run's lock (here, fails without waiting),
// and once it may, replaces that file whole.
TEST(OutputLockNewFileTest, TheSecondOfTwoNewFilesWaitsForTheFirstThenReplacesIt) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    TempFolder folder;
    const std::string table = folder / "table";
    FakeOs os;
    NewFile first(os);
    NewFile second(os);
    ASSERT_EQ(first.Make(table, nullptr, Locking::kNoWait), 0);
    ASSERT_EQ(second.Make(table, nullptr, Locking::kNoWait), 0);
    ASSERT_EQ(write(first.fd(), "first\n", 6), 6);
    ASSERT_EQ(write(second.fd(), "second\n", 7), 7);
    ASSERT_EQ(first.Finish(), 0);
    ASSERT_EQ(second.Finish(), 0);
    OutputGroup one(os);
    ASSERT_TRUE(one.Add(first));
    ASSERT_EQ(one.Place().error, 0);
    const int other_run = open(table.c_str(), O_RDONLY);  // still at work
    if (held) {
      ASSERT_EQ(flock(other_run, LOCK_EX), 0);
    }
    OutputGroup two(os);
    ASSERT_TRUE(two.Add(second));
    EXPECT_EQ(two.Place().error, held ? EWOULDBLOCK : 0);
    close(other_run);
    EXPECT_EQ(ReadFile(table), held ? "first\n" : "second\n");
    EXPECT_TRUE(HiddenFiles(folder.path()).empty());
  }
}

}  // namespace
}  // namespace tsf
