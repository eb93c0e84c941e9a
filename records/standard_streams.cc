// Closed standard descriptors opened on /dev/null, through the Os.
#include "records/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace tsf {

namespace {
constexpr const char* kNullDevice = "/dev/null";
constexpr int kStandardDescriptors = 3;
}  // namespace

bool OpenClosedStandardStreams(Os& os) {
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    struct stat info {};
    if (os.Stat(fd, &info) != -EBADF) continue;  // open
    // The lowest free number is taken: this one, as those below are open.
    const int opened =
        RetriedToTheEnd([&] { return os.Open(kNullDevice, fd == 0 ? O_RDONLY : O_WRONLY, 0); });
    if (opened == fd) continue;
    if (opened >= 0) (void)os.Close(opened);
    return false;
  }
  return true;
}

}  // namespace tsf
