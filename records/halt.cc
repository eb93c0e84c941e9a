#include "records/halt.h"

#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <string_view>

namespace tsf {

namespace internal {
volatile std::sig_atomic_t halt_requested = 0;
}  // namespace internal

namespace {

constexpr int kHaltSignals[] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM};
constexpr std::int64_t kServiceIntervalNs = 100'000'000;

// The tick's timer, made once by InstallHaltHandlers before any handler can
// run; the handlers only arm it.
timer_t tick_timer{};
volatile std::sig_atomic_t tick_made = 0;

// Starts (or stops, with 0) the tick.
void SetTick(long period_ns) {
  const timespec period{0, period_ns};
  const itimerspec setting{period, period};
  (void)timer_settime(tick_timer, 0, &setting, nullptr);
}

extern "C" void NoteHalt(int signal) {
  const int saved_errno = errno;  // the interrupted code may be about to read it
  internal::halt_requested = signal;
  if (tick_made != 0) SetTick(kHaltTickMs * 1'000'000L);  // async-signal-safe
  errno = saved_errno;
}

// The tick does nothing but interrupt: a blocked call returns with EINTR.
extern "C" void Tick(int /*signal*/) {}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

sigset_t HaltSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kHaltSignals) sigaddset(&set, signal);
  return set;
}

// While it lives, the halt signals are blocked: a wait that unblocks them
// atomically (with wait_mask()) after a look at the flag misses no request
// that comes in between.
class HaltSignalsHeld {
 public:
  HaltSignalsHeld() {
    const sigset_t halt_set = HaltSignalSet();
    sigprocmask(SIG_BLOCK, &halt_set, &old_mask_);
    wait_mask_ = old_mask_;
    for (int signal : kHaltSignals) sigdelset(&wait_mask_, signal);
  }
  ~HaltSignalsHeld() { sigprocmask(SIG_SETMASK, &old_mask_, nullptr); }
  HaltSignalsHeld(const HaltSignalsHeld&) = delete;
  HaltSignalsHeld& operator=(const HaltSignalsHeld&) = delete;

  const sigset_t* wait_mask() const { return &wait_mask_; }

 private:
  sigset_t old_mask_;
  sigset_t wait_mask_;
};

}  // namespace

bool PauseUnlessHalted(Os& os, long long nanoseconds) {
  const HaltSignalsHeld held;
  if (internal::halt_requested != 0) return false;
  (void)os.Pause(nanoseconds, held.wait_mask());
  return internal::halt_requested == 0;
}

void InstallHaltHandlers() {
  // The tick first, so that it is ready when the first request comes.
  struct sigaction tick {};
  tick.sa_handler = Tick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN;
  if (tick_made == 0 && sigaction(SIGRTMIN, &tick, nullptr) == 0 &&
      timer_create(CLOCK_MONOTONIC, &event, &tick_timer) == 0) {
    tick_made = 1;
  }
  struct sigaction action {};
  action.sa_handler = NoteHalt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns with EINTR
  for (int signal : kHaltSignals) sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &ignore, nullptr);
}

void ClearHaltRequest() {
  if (tick_made != 0) SetTick(0);
  internal::halt_requested = 0;
}

HaltWatch::HaltWatch() : last_service_ns_(NowNs()) {}

int HaltSignal() { return internal::halt_requested; }

bool WriteUnlessHalted(Os& os, int fd, std::string_view text) {
  bool first = true;
  while (!text.empty()) {
    if (!first && internal::halt_requested != 0) return false;
    first = false;
    const long wrote = os.Write(fd, text.data(), text.size());
    if (wrote == -EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void HaltWatch::Serviced() { last_service_ns_ = NowNs(); }

bool HaltWatch::DueSlow() const {
  return at_once_ || NowNs() - last_service_ns_ >= kServiceIntervalNs;
}

HaltWatch::Wait HaltWatch::WaitForInput(Os& os, int fd, bool take_halt, int* error) {
  Wait outcome = Wait::kReadable;
  {
    const HaltSignalsHeld held;
    for (;;) {
      if (take_halt && internal::halt_requested != 0) {
        outcome = Wait::kHalt;
        break;
      }
      const int result = os.WaitReadable(fd, held.wait_mask());
      if (result == 0) break;
      if (result != -EINTR) {
        *error = -result;
        outcome = Wait::kError;
        break;
      }
    }
  }
  Serviced();
  return outcome;
}

}  // namespace tsf
