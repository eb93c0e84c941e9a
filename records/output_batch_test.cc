// Tests of a batch of groups made durable together: one sync of the file
// system before any rename, each group all-or-nothing for a failure of any
// call at any position, each folder flushed once, and the order of calls.
#include "records/output_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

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

// Four groups of two outputs, the first three in the folder, the last in a
// folder of its own: in each group a file replaced whole and one made
// where there was none; group 2's first output has a second name and is
// written in place.
struct Scene {
  static constexpr int kGroups = 4;

  explicit Scene(const TempFolder& folder) : folder(folder) {
    EXPECT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
    for (int g = 0; g < kGroups; ++g) WriteFile(Name(g, 0), "old " + std::to_string(g) + "\n");
    EXPECT_EQ(link(Name(2, 0).c_str(), (folder / "second").c_str()), 0);
  }

  std::string Name(int group, int output) const {
    const std::string name = std::to_string(group) + (output == 0 ? "-a" : "-b");
    return group == kGroups - 1 ? folder / ("sub/" + name) : folder / name;
  }
  static std::string NewText(int group, int output) {
    return "new " + std::to_string(group) + (output == 0 ? " a, longer\n" : " b\n");
  }
  // Either every output of the group is new, or every one is old.
  bool IsNew(int group) const {
    return ReadFile(Name(group, 0)) == NewText(group, 0) &&
           ReadFile(Name(group, 1)) == NewText(group, 1);
  }
  bool IsOld(int group) const {
    return ReadFile(Name(group, 0)) == "old " + std::to_string(group) + "\n" &&
           !testing::Exists(Name(group, 1));
  }
  // The paths of the hidden files left in both folders.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> hidden;
    for (const std::string& name : HiddenFiles(folder.path())) hidden.push_back(folder / name);
    for (const std::string& name : HiddenFiles(folder / "sub")) {
      hidden.push_back(folder / ("sub/" + name));
    }
    return hidden;
  }

  // Writes the groups' new files and joins them to the batch, as a run
  // does: staged while open, then finished, then joined.
  void Prepare(FakeOs& os, OutputBatch& batch) const {
    for (int g = 0; g < kGroups; ++g) {
      std::array<NewFile, 2> files{NewFile(os), NewFile(os)};
      for (int o = 0; o < 2; ++o) {
        const std::string path = Name(g, o);
        struct stat info {};
        const bool exists = stat(path.c_str(), &info) == 0;
        ASSERT_EQ(files[o].Make(path, exists ? &info : nullptr, Locking::kNoWait), 0) << path;
        ASSERT_EQ(batch.Stage(files[o], 10 * g + o), 0);
        const std::string text = NewText(g, o);
        ASSERT_EQ(os.Write(files[o].fd(), text.data(), text.size()),
                  static_cast<long>(text.size()));
      }
      for (NewFile& file : files) ASSERT_EQ(file.Finish(), 0);
      batch.JoinStaged();
      for (const NewFile& file : files) EXPECT_FALSE(file.pending());
    }
  }

  const TempFolder& folder;
};

TEST(OutputBatchTest, OneSyncOfTheFileSystemThenEveryGroupInPlace) {
  TempFolder folder;
  Scene scene(folder);
  FakeOs os;
  OutputBatch batch(os);
  scene.Prepare(os, batch);
  // Only the copy in place was flushed on its own: nothing yet.
  EXPECT_EQ(os.calls(Call::kFsync), 0);
  EXPECT_EQ(os.calls(Call::kSyncFileSystem), 0);
  EXPECT_EQ(batch.groups(), static_cast<std::size_t>(Scene::kGroups));
  const std::vector<OutputBatch::Result> results = batch.Place();
  ASSERT_EQ(results.size(), static_cast<std::size_t>(Scene::kGroups));
  for (int g = 0; g < Scene::kGroups; ++g) {
    EXPECT_EQ(results[g].error, 0) << g;
    EXPECT_TRUE(scene.IsNew(g)) << g;
  }
  EXPECT_EQ(ReadFile(folder / "second"), Scene::NewText(2, 0));
  EXPECT_EQ(os.calls(Call::kSyncFileSystem), 1);
  // The copy in place, then each of the two folders once.
  EXPECT_EQ(os.calls(Call::kFsync), 3);
  EXPECT_TRUE(scene.Hidden().empty());
  EXPECT_TRUE(batch.empty());
}

// Where a sync of the file system is not sound, each new file is flushed on
// its own when it is finished, and the batch syncs nothing more.
TEST(OutputBatchTest, ElsewhereEachFileIsFlushedOnItsOwn) {
  TempFolder folder;
  Scene scene(folder);
  FakeOs os;
  os.can_sync_file_system = false;
  OutputBatch batch(os);
  scene.Prepare(os, batch);
  EXPECT_EQ(os.calls(Call::kFsync), 2 * Scene::kGroups - 1);  // not the copy in place
  for (const OutputBatch::Result& result : batch.Place()) EXPECT_EQ(result.error, 0);
  EXPECT_EQ(os.calls(Call::kSyncFileSystem), 0);
}

// A failed sync: no file is renamed, every group fails with it, and no new
// file is left.
TEST(OutputBatchTest, AFailedSyncRenamesNothing) {
  TempFolder folder;
  Scene scene(folder);
  FakeOs os;
  os.FailAt(Call::kSyncFileSystem, 1, EIO);
  OutputBatch batch(os);
  scene.Prepare(os, batch);
  const int renames = os.calls(Call::kExchange) + os.calls(Call::kRenameNoReplace);
  const std::vector<OutputBatch::Result> results = batch.Place();
  EXPECT_EQ(os.calls(Call::kExchange) + os.calls(Call::kRenameNoReplace), renames);
  for (int g = 0; g < Scene::kGroups; ++g) {
    EXPECT_EQ(results[g].error, EIO);
    EXPECT_EQ(results[g].tag, 10 * g);
    EXPECT_TRUE(scene.IsOld(g)) << g;
  }
  EXPECT_EQ(ReadFile(folder / "second"), "old 2\n");
  EXPECT_TRUE(scene.Hidden().empty());
}

// Fails each call of each kind that placing the batch makes, at each
// position: every group is wholly new when its result says so and wholly
// old otherwise; a failed folder flush fails exactly the groups that
// changed names there.
TEST(OutputBatchTest, AFailureAnywhereLeavesEachGroupOldOrNew) {
  const Call kinds[] = {Call::kSyncFileSystem, Call::kExchange, Call::kRenameNoReplace,
                        Call::kLink,           Call::kRename,   Call::kUnlink,
                        Call::kOpen,           Call::kFsync,    Call::kClose,
                        Call::kRead,           Call::kWrite,    Call::kLinkStat};
  int failed = 0;
  int placed = 0;
  for (const Call kind : kinds) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message()
                   << "call kind " << static_cast<int>(kind) << " number " << nth);
      TempFolder folder;
      Scene scene(folder);
      FakeOs os;
      OutputBatch batch(os);
      scene.Prepare(os, batch);
      const int before = os.calls(kind);
      os.FailAt(kind, before + nth, EIO);
      const std::vector<OutputBatch::Result> results = batch.Place();
      for (int g = 0; g < Scene::kGroups; ++g) {
        if (results[g].error != 0) {
          ++failed;
          EXPECT_EQ(results[g].error, EIO) << g;
          EXPECT_TRUE(scene.IsOld(g)) << g;
        } else {
          ++placed;
          EXPECT_TRUE(scene.IsNew(g)) << g;
        }
      }
      // Only the removal of an old content may leave a hidden file.
      for (const std::string& name : scene.Hidden()) {
        EXPECT_EQ(kind, Call::kUnlink) << name;
        EXPECT_TRUE(ReadFile(name).starts_with("old")) << name;
      }
      if (os.calls(kind) - before < nth) break;  // past the last call of the kind
    }
  }
  EXPECT_GT(failed, 20);
  EXPECT_GT(placed, 20);
}

// Every rename of a new file comes after a sync that follows the last write
// to it; nothing is renamed before the sync.
TEST(OutputBatchTest, EveryRenameFollowsASyncAfterTheFilesLastWrite) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    TempFolder folder;
    Scene scene(folder);
    FakeOs os;
    os.can_sync_file_system = whole;
    os.logging = true;
    OutputBatch batch(os);
    scene.Prepare(os, batch);
    for (const OutputBatch::Result& result : batch.Place()) EXPECT_EQ(result.error, 0);
    int renames = 0;
    EXPECT_EQ(testing::RenamesBeforeTheirSync(os.log, &renames), std::vector<std::string>{});
    // Every beside output is renamed (the one in place is copied).
    EXPECT_EQ(renames, 2 * Scene::kGroups - 1);
  }
}

// Each group lets go of its lock once in place; when the flush of its
// folder then fails, a file that another run has put at the name since
// keeps that run's content, and the group's other outputs go back.
TEST(OutputBatchTest, TakingBackLeavesAFileThatAnotherRunPutThereSince) {
  TempFolder folder;
  Scene scene(folder);
  FakeOs os;
  OutputBatch batch(os);
  scene.Prepare(os, batch);
  const std::string other = scene.Name(0, 0);
  // The folders are flushed after every group is in place: another run's
  // file comes to group 0's first output just before.
  os.before_call = [&](Call kind, int nth) {
    if (kind != Call::kFsync || nth != 2) return;  // the copy in place, then the folder
    WriteFile(folder / ".other", "another run\n");
    ASSERT_EQ(rename((folder / ".other").c_str(), other.c_str()), 0);
  };
  os.FailAt(Call::kFsync, 2, EIO);
  const std::vector<OutputBatch::Result> results = batch.Place();
  EXPECT_EQ(ReadFile(other), "another run\n");
  for (int g = 0; g < Scene::kGroups - 1; ++g) {
    EXPECT_EQ(results[g].error, EIO) << g;  // the first folder's groups
    if (g > 0) {
      EXPECT_TRUE(scene.IsOld(g)) << g;
    }
  }
  EXPECT_FALSE(testing::Exists(scene.Name(0, 1)));
  EXPECT_EQ(results[Scene::kGroups - 1].error, 0);
  EXPECT_TRUE(scene.IsNew(Scene::kGroups - 1));
  EXPECT_TRUE(scene.Hidden().empty());
}

// A batch is due when it is full, and not before, on a process that may
// open few descriptors too.
TEST(OutputBatchTest, DueWhenFull) {
  FakeOs os;
  OutputBatch batch(os, {3, 1'000'000'000'000LL});
  EXPECT_FALSE(batch.Due());
  for (int g = 0; g < 3; ++g) {
    EXPECT_FALSE(batch.Due());
    batch.JoinStaged();  // a group without new files
  }
  EXPECT_TRUE(batch.Due());
  for (const OutputBatch::Result& result : batch.Place()) EXPECT_EQ(result.error, 0);
  EXPECT_FALSE(batch.Due());
}

// A batch is due once its files hold half of the descriptors that the
// process may open beyond 64 for the run: here 8, one for each output's
// lock and one for the unnamed file of the copy in place.
TEST(OutputBatchTest, DueWhenItHoldsItsShareOfDescriptors) {
  TempFolder folder;
  Scene scene(folder);
  FakeOs os;
  os.open_file_limit = 64 + 2 * 8;
  OutputBatch batch(os);
  scene.Prepare(os, batch);  // four groups: 8 locks and the unnamed file
  EXPECT_TRUE(batch.Due());
  for (const OutputBatch::Result& result : batch.Place()) EXPECT_EQ(result.error, 0);

  FakeOs roomy;
  roomy.open_file_limit = 64 + 2 * 10;
  OutputBatch more(roomy);
  scene.Prepare(roomy, more);
  EXPECT_FALSE(more.Due());
  for (const OutputBatch::Result& result : more.Place()) EXPECT_EQ(result.error, 0);
}

}  // namespace
}  // namespace tsf
