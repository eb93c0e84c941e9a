// Tests of what a path names: the process's own descriptors by any of their
// names, other files, and the keys that tell files apart.
#include "records/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::FakeOs;
using testing::TempFolder;
using testing::WriteFile;

// Every name of an open descriptor of the process, also through links and
// relative names, is that descriptor; names that only look like one are
// not.
TEST(FileIdentityTest, NamesOfTheProcesssOwnDescriptors) {
  TempFolder folder;
  WriteFile(folder / "log", "log\n");
  const int fd = open((folder / "log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 3);
  const std::string number = std::to_string(fd);
  ASSERT_EQ(symlink("/dev/stdout", (folder / "to stdout").c_str()), 0);
  ASSERT_EQ(symlink(("/dev/fd/" + number).c_str(), (folder / "to fd").c_str()), 0);
  ASSERT_EQ(symlink("log", (folder / number).c_str()), 0);  // a link named like one
  WriteFile(folder / "7", "a file named by a number\n");
  const struct {
    std::string path;
    int descriptor;
  } cases[] = {
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/" + number, fd},
      {"/proc/self/fd/" + number, fd},
      {"/proc/thread-self/fd/" + number, fd},
      {"/proc/" + std::to_string(getpid()) + "/fd/" + number, fd},
      {"//dev/./fd/../fd/" + number, fd},
      {folder / "to stdout", 1},
      {folder / "to fd", fd},
      {folder / number, -1},
      {folder / "7", -1},
      {folder / "log", -1},
      {folder / "missing", -1},
  };
  FakeOs os;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    NamedFile named;
    ASSERT_EQ(LookUp(os, c.path, &named), 0);
    EXPECT_EQ(named.descriptor, c.descriptor);
    EXPECT_EQ(named.kind == NamedFile::Kind::kDescriptor, c.descriptor >= 0);
  }
  // A descriptor folder reached relative to the working folder.
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir("/proc/self/fd"), 0);
  NamedFile named;
  EXPECT_EQ(LookUp(os, number, &named), 0);
  EXPECT_EQ(named.descriptor, fd);
  ASSERT_EQ(chdir(before.c_str()), 0);
  close(fd);
}

// Files are told apart by what they are, not by their names: a hard link,
// a symbolic link and a relative name of one file have one key; a file
// that is not there yet has the key of its place, also through a link that
// names it; devices and folders have none.
TEST(FileIdentityTest, KeysFollowFilesNotNames) {
  TempFolder folder;
  WriteFile(folder / "a", "a\n");
  WriteFile(folder / "b", "b\n");
  ASSERT_EQ(link((folder / "a").c_str(), (folder / "hard").c_str()), 0);
  ASSERT_EQ(symlink("a", (folder / "soft").c_str()), 0);
  ASSERT_EQ(symlink("not yet", (folder / "dangling").c_str()), 0);
  FakeOs os;
  const auto key = [&](const std::string& path, FileKey* out) {
    NamedFile named;
    return LookUp(os, path, &named) == 0 && KeyOf(os, named, out);
  };
  FileKey a;
  FileKey other;
  ASSERT_TRUE(key(folder / "a", &a));
  for (const char* same : {"hard", "soft", "./a"}) {
    ASSERT_TRUE(key(folder / same, &other)) << same;
    EXPECT_EQ(other, a) << same;
  }
  ASSERT_TRUE(key(folder / "b", &other));
  EXPECT_NE(other, a);
  FileKey missing;
  ASSERT_TRUE(key(folder / "not yet", &missing));
  ASSERT_TRUE(key(folder / "dangling", &other));
  EXPECT_EQ(other, missing);
  EXPECT_EQ(missing.name, "not yet");
  EXPECT_FALSE(key("/dev/null", &other));
  EXPECT_FALSE(key(folder.path(), &other));
  // An open descriptor has the key of its file.
  const int fd = open((folder / "hard").c_str(), O_RDONLY);
  ASSERT_TRUE(KeyOfDescriptor(os, fd, &other));
  EXPECT_EQ(other, a);
  ASSERT_TRUE(key("/dev/fd/" + std::to_string(fd), &other));
  EXPECT_EQ(other, a);
  close(fd);
}

}  // namespace
}  // namespace tsf
