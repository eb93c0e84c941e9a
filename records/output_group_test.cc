// Tests of putting a group of outputs in place: all or none for a failure
// of any call at any position, on file systems that swap names, that only
// give second names, and that give neither; the folder flushed once.
#include "records/output_group.h"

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
using testing::kNoFile;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// A group of four outputs in one folder: two files replaced whole, one made
// where there was none, and one with a second name, written in place. The
// old contents differ in length from the new ones both ways.
struct Scene {
  static constexpr std::array<const char*, 4> kNames = {"one", "two", "three", "four"};

  explicit Scene(const TempFolder& folder) : folder(folder) {
    WriteFile(folder / "one", "old one, longer than the new one\n");
    WriteFile(folder / "two", "old\n");
    WriteFile(folder / "four", "old four\n");
    EXPECT_EQ(link((folder / "four").c_str(), (folder / "four.link").c_str()), 0);
  }

  // The contents of the four outputs, kNoFile for one that is not there.
  std::vector<std::string> Contents() const {
    std::vector<std::string> contents;
    for (const char* name : kNames) {
      contents.push_back(testing::Exists(folder / name) ? ReadFile(folder / name) : kNoFile);
    }
    return contents;
  }
  std::vector<std::string> Old() const {
    return {"old one, longer than the new one\n", "old\n", kNoFile, "old four\n"};
  }
  static std::vector<std::string> New() {
    return {"new one\n", "the new content of two\n", "new three\n", "new four, longer\n"};
  }

  // Makes and writes the four new files; the group is ready to be placed.
  void Prepare(FakeOs& os) {
    const std::vector<std::string> contents = New();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      files[i] = std::make_unique<NewFile>(os);
      const std::string path = folder / kNames[i];
      struct stat info {};
      const bool exists = stat(path.c_str(), &info) == 0;
      ASSERT_EQ(files[i]->Make(path, exists ? &info : nullptr), 0) << path;
      const std::string& text = contents[i];
      ASSERT_EQ(write(files[i]->fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ASSERT_EQ(files[i]->Finish(), 0);
    }
    EXPECT_TRUE(files[3]->in_place());
  }

  OutputGroup::Result Place(FakeOs& os) {
    OutputGroup group(os);
    for (const auto& file : files) EXPECT_TRUE(group.Add(*file));
    return group.Place();
  }

  const TempFolder& folder;
  std::array<std::unique_ptr<NewFile>, 4> files;
};

// The file system of each walk: what it cannot do, and the calls that
// failing at any position may hit.
struct FileSystem {
  const char* what;
  bool swaps;  // renames that swap two names, or never replace
  bool links;  // second names
};

// Fails each call of each kind that putting the group in place makes, at
// each position: either every output has its new content, or every one its
// old content byte for byte (and the one that was not there is not). No
// hidden file is left but the old content whose removal failed.
TEST(OutputGroupTest, AFailureAnywhereLeavesEveryOutputOldOrEveryOneNew) {
  const FileSystem systems[] = {
      {"names swapped in one step", true, true},
      {"second names instead", false, true},
      {"neither", false, false},
  };
  const Call kinds[] = {
      Call::kExchange, Call::kRenameNoReplace, Call::kLink,     Call::kRename,   Call::kUnlink,
      Call::kOpen,     Call::kFsync,           Call::kClose,    Call::kRead,     Call::kWrite,
      Call::kSeek,     Call::kTruncate,        Call::kLinkStat, Call::kMayWrite, Call::kReadLink};
  int failed = 0;
  int placed = 0;
  for (const FileSystem& system : systems) {
    const auto limit = [&](FakeOs& os) {
      if (!system.swaps) {
        os.FailAll(Call::kExchange, EINVAL);
        os.FailAll(Call::kRenameNoReplace, EINVAL);
      }
      if (!system.links) os.FailAll(Call::kLink, EPERM);
    };
    // The calls that a clean placement makes.
    FakeOs clean;
    limit(clean);
    std::array<int, static_cast<int>(Call::kCount)> before{};
    std::array<int, static_cast<int>(Call::kCount)> during{};
    {
      TempFolder folder;
      Scene scene(folder);
      scene.Prepare(clean);
      for (const Call kind : kinds) before[static_cast<int>(kind)] = clean.calls(kind);
      ASSERT_EQ(scene.Place(clean).error, 0) << system.what;
      EXPECT_EQ(scene.Contents(), Scene::New()) << system.what;
      EXPECT_TRUE(HiddenFiles(folder.path()).empty());
      for (const Call kind : kinds) {
        during[static_cast<int>(kind)] = clean.calls(kind) - before[static_cast<int>(kind)];
      }
    }
    for (const Call kind : kinds) {
      for (int nth = 1; nth <= during[static_cast<int>(kind)]; ++nth) {
        SCOPED_TRACE(::testing::Message() << system.what << ": call kind " << static_cast<int>(kind)
                                          << " number " << nth);
        TempFolder folder;
        Scene scene(folder);
        FakeOs os;
        limit(os);
        scene.Prepare(os);
        os.FailAt(kind, os.calls(kind) + nth, EIO);
        const OutputGroup::Result result = scene.Place(os);
        for (const auto& file : scene.files) EXPECT_FALSE(file->pending());
        if (result.error != 0) {
          ++failed;
          EXPECT_EQ(result.error, EIO);
          EXPECT_EQ(scene.Contents(), scene.Old());
          EXPECT_EQ(ReadFile(folder / "four.link"), "old four\n");
          EXPECT_TRUE(HiddenFiles(folder.path()).empty());
        } else {
          ++placed;
          EXPECT_EQ(scene.Contents(), Scene::New());
          EXPECT_EQ(ReadFile(folder / "four.link"), "new four, longer\n");
          // Only the removal of old content may fail once all are in place;
          // it leaves that content under its hidden name.
          const std::vector<std::string> hidden = HiddenFiles(folder.path());
          EXPECT_LE(hidden.size(), kind == Call::kUnlink ? 1U : 0U);
          for (const std::string& name : hidden) {
            EXPECT_TRUE(ReadFile(folder / name).starts_with("old")) << name;
          }
        }
      }
    }
  }
  // The walk met failures before and after the point of no return.
  EXPECT_GT(failed, 30);
  EXPECT_GT(placed, 0);
  ::testing::Test::RecordProperty("failed, placed",
                                  std::to_string(failed) + ", " + std::to_string(placed));
}

// Once every output is in place, their folder is flushed to disk, once for
// all of them: a failure there takes every output back; a file system that
// does not flush folders (EINVAL) is no failure.
TEST(OutputGroupTest, TheFolderIsFlushedOnceAfterTheRenames) {
  for (const int error : {0, EIO, EINVAL}) {
    SCOPED_TRACE(error);
    TempFolder folder;
    Scene scene(folder);
    FakeOs os;
    scene.Prepare(os);
    const int fsyncs = os.calls(Call::kFsync);  // the new files' own
    // The in-place copy flushes the file itself first; the folder comes last.
    os.FailAt(Call::kFsync, fsyncs + 2, error);
    const OutputGroup::Result result = scene.Place(os);
    EXPECT_EQ(os.calls(Call::kFsync) - fsyncs, error == EIO ? 3 : 2);  // EIO: the copy put back
    EXPECT_EQ(result.error, error == EIO ? EIO : 0);
    EXPECT_EQ(scene.Contents(), error == EIO ? scene.Old() : Scene::New());
  }
}

}  // namespace
}  // namespace tsf
