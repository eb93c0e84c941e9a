// Tests of opening closed standard descriptors on /dev/null at startup,
// through an Os that plays the descriptor table.
#include "records/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

namespace tsf {
namespace {

// A descriptor table of its own: Stat says which are open, Open takes the
// lowest free number (or fails), Close frees one.
class TableOs : public Os {
 public:
  std::array<bool, 8> open{};
  int open_error = 0;               // when not 0, opens fail with it
  int skip = 0;                     // opens take the lowest free number plus this
  std::vector<std::string> opened;  // "path flags" of each open

  int Stat(int fd, struct stat* /*info*/) override {
    return fd >= 0 && fd < static_cast<int>(open.size()) && open[fd] ? 0 : -EBADF;
  }
  int Open(const char* path, int flags, mode_t /*mode*/) override {
    opened.push_back(std::string(path) + ((flags & O_ACCMODE) == O_RDONLY ? " r" : " w"));
    if (open_error != 0) return -open_error;
    int fd = 0;
    while (open[fd]) ++fd;
    fd += skip;
    open[fd] = true;
    return fd;
  }
  int Close(int fd) override {
    open[fd] = false;
    return 0;
  }
};

TEST(StandardStreamsTest, EachClosedOneIsOpenedOnDevNullInTurn) {
  const struct {
    const char* what;
    std::array<bool, 3> open;
    std::vector<std::string> opened;
  } cases[] = {
      {"all open", {true, true, true}, {}},
      {"input closed", {false, true, true}, {"/dev/null r"}},
      {"error closed", {true, true, false}, {"/dev/null w"}},
      {"output and error closed", {true, false, false}, {"/dev/null w", "/dev/null w"}},
      {"all closed", {false, false, false}, {"/dev/null r", "/dev/null w", "/dev/null w"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TableOs os;
    for (int fd = 0; fd < 3; ++fd) os.open[fd] = c.open[fd];
    os.open[5] = true;  // a descriptor above the three is no concern
    EXPECT_TRUE(OpenClosedStandardStreams(os));
    EXPECT_EQ(os.opened, c.opened);
    EXPECT_TRUE(os.open[0] && os.open[1] && os.open[2]);
    EXPECT_FALSE(os.open[3]);
  }
}

TEST(StandardStreamsTest, ADescriptorThatCannotBeFilledStopsTheRun) {
  TableOs refused;
  refused.open = {true, false, true};
  refused.open_error = ENOENT;  // no /dev/null
  EXPECT_FALSE(OpenClosedStandardStreams(refused));

  TableOs elsewhere;  // /dev/null opened under another number: given back
  elsewhere.open = {true, false, true};
  elsewhere.skip = 2;
  EXPECT_FALSE(OpenClosedStandardStreams(elsewhere));
  EXPECT_FALSE(elsewhere.open[3]);
}

}  // namespace
}  // namespace tsf
