// Halt requests: SIGINT, SIGHUP, SIGQUIT and SIGTERM ask the run to stop.
//
// The handlers only note the request. It is taken where the record layer
// services the console: at once while the run waits for a console line (or
// for input from a pipe), and otherwise at the start of a record-layer
// operation once at least 100 ms have passed since the console was last
// serviced. A call blocked on a pipe, a FIFO or a terminal (a write, a read,
// the open of a FIFO) is interrupted by the request, and every loop that
// makes an interrupted call again first looks for a noted request (see
// Retried). A request that lands just before such a call blocks is not lost
// either: from the first request on, a tick signal interrupts the process
// every kHaltTickMs until it ends, so the blocked call returns and its loop
// sees the request.
#ifndef TSF_RECORDS_HALT_H_
#define TSF_RECORDS_HALT_H_

#include <csignal>
#include <cstdint>
#include <string_view>

#include "records/os.h"

namespace tsf {

// The period of the tick that follows a halt request.
inline constexpr int kHaltTickMs = 50;

// Installs the halt handlers (without SA_RESTART) and the tick, and ignores
// SIGPIPE and SIGXFSZ, so that writes to a closed pipe fail with EPIPE and
// writes past the file-size limit with EFBIG instead of ending the process.
// Without a timer for the tick (the system refuses one), requests are still
// noted and taken; only one that lands just before a call blocks may wait.
void InstallHaltHandlers();

// Forgets a noted request and stops the tick (for runs in the same process,
// such as tests).
void ClearHaltRequest();

// The signal of the noted request, or 0 when none is noted.
int HaltSignal();

// Waits `nanoseconds`, unless a halt request is noted before or during the
// wait (race-free, as WaitForInput): false when a request ended it.
bool PauseUnlessHalted(Os& os, long long nanoseconds);
// Writes `text` whole to `fd`, making short and interrupted writes again
// for as long as no halt request is noted: true when all of it was written.
// A failed write ends it (nothing more can be said there), and so does a
// noted request once a write is interrupted or comes up short, so that a
// reader that takes nothing cannot keep the run from its halt.
bool WriteUnlessHalted(Os& os, int fd, std::string_view text);

class HaltWatch {
 public:
  HaltWatch();

  // True when a noted request is to be taken at this operation.
  bool Due() { return internal::halt_requested != 0 && DueSlow(); }
  // Takes every request at the next operation, without the 100 ms rule
  // (for runs that have no console dialogue).
  void TakeAtOnce() { at_once_ = true; }

  // What a wait for console input ended with.
  enum class Wait : std::uint8_t { kReadable, kHalt, kError };
  // Waits until `fd` (the console, or a pipe) can be read. With `take_halt`,
  // a request noted before or during the wait ends it with kHalt; without,
  // requests are ignored.
  Wait WaitForInput(Os& os, int fd, bool take_halt, int* error);

 private:
  bool DueSlow() const;
  void Serviced();

  std::int64_t last_service_ns_;
  bool at_once_ = false;
};

}  // namespace tsf

#endif  // TSF_RECORDS_HALT_H_
