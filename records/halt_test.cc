// Tests of the halt requests' own parts: the tick that interrupts a call
// blocked after a request was noted, and the writes that a request ends.
#include "records/halt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;

// Runs `body` in a child process (the handlers and the tick are the whole
// process's) and gives its exit status; -1 when it had not ended after ten
// seconds.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return testing::WaitForEnd(child, 10).status;
}

// A write that blocks after the request was noted (as one does when the
// request lands between the look at the request and the call) is interrupted
// all the same, by the tick.
TEST(HaltTickTest, ACallThatBlocksAfterTheRequestIsInterrupted) {
  for (const int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(InChild([signal] {
                InstallHaltHandlers();
                int ends[2];
                if (pipe(ends) != 0) return 2;
                // Fill the pipe, then make its writes block again.
                fcntl(ends[1], F_SETFL, O_NONBLOCK);
                char block[4096] = {};
                while (write(ends[1], block, sizeof block) > 0) {
                }
                fcntl(ends[1], F_SETFL, 0);
                raise(signal);  // noted while nothing is blocked
                if (HaltSignal() != signal) return 3;
                const ssize_t wrote = write(ends[1], block, 1);
                return wrote < 0 && errno == EINTR ? 0 : 4;
              }),
              0);
  }
}

// Until a request comes, and once it is forgotten, nothing interrupts.
TEST(HaltTickTest, NoTickBeforeARequestNorAfterItIsForgotten) {
  EXPECT_EQ(InChild([] {
              InstallHaltHandlers();
              const timespec wait{0, 3 * kHaltTickMs * 1'000'000L};
              if (ppoll(nullptr, 0, &wait, nullptr) != 0) return 2;  // the whole wait
              raise(SIGTERM);
              ClearHaltRequest();
              if (ppoll(nullptr, 0, &wait, nullptr) != 0) return 3;
              return 0;
            }),
            0);
}

TEST(WriteUnlessHaltedTest, ARequestEndsOnlyAWriteThatIsKeptWaiting) {
  const std::string text = "tsf: st.txt:2:25: warning: text after column 22 is not read\n";
  const struct {
    const char* what;
    bool halt;
    std::size_t max_write;
    Call interrupted;
    int error;  // of the first write
    bool whole;
    std::size_t written;
  } cases[] = {
      {"no request: short and interrupted writes are made again", false, 7, Call::kCount, EINTR,
       true, text.size()},
      {"a request: a write that goes through", true, 0, Call::kCount, 0, true, text.size()},
      {"a request: an interrupted write", true, 0, Call::kCount, EINTR, false, 0},
      {"a request: writes interrupted for ever", true, 0, Call::kWrite, 0, false, 0},
      {"a request: a short write", true, 7, Call::kCount, 0, false, 7},
      {"a failed write", false, 0, Call::kCount, EPIPE, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.max_write = c.max_write;
    os.always_interrupted = c.interrupted;
    os.FailAt(Call::kWrite, 1, c.error);
    if (c.halt) internal::halt_requested = SIGTERM;
    const bool whole = WriteUnlessHalted(os, 2, text);
    ClearHaltRequest();
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(os.error_output, text.substr(0, c.written));
    EXPECT_LE(os.calls(Call::kWrite), c.halt ? 2 : static_cast<int>(text.size()));
  }
}

}  // namespace
}  // namespace tsf
