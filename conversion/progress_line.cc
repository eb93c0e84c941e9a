// The progress line of a command-line run: drawing, erasing and the
// messages written above it.
#include "conversion/progress_line.h"

#include <cmath>
#include <cstdio>

#include "records/halt.h"

namespace tsf {

namespace {

constexpr int kStandardError = 2;
constexpr long long kNanosecondsPerSecond = 1'000'000'000;
// Throttle for terminal redraws: at most ten a second.
constexpr long long kTerminalPause = kNanosecondsPerSecond / 10;
constexpr long long kLinesPause = 5 * kNanosecondsPerSecond;
// A carriage return, then the terminal escape that erases to the end of the line, so the next text
// overwrites the old line in place.
constexpr std::string_view kErase = "\r\x1b[K";

// "0:15", "12:03", "2:05:00"
std::string Duration(long long seconds) {
  char text[32];
  // At an hour or more, hours are shown: 7500 seconds gives "2:05:00"; 75 gives "1:15".
  if (seconds >= 3600) {
    (void)std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                        seconds % 60);
  } else {
    (void)std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(Os& os, Mode mode, std::size_t total)
    : os_(os), mode_(mode), total_(total) {
  if (mode_ == Mode::kOff) return;
  started_ = drawn_ = os_.Clock();
  // On a terminal the line is drawn from the first FILE on.
  if (mode_ == Mode::kTerminal) drawn_ -= kTerminalPause;
}

std::string ProgressLine::Text(std::size_t done, std::size_t total, std::int64_t failed,
                               long long elapsed_ns) {
  std::string text = "tsf: " + std::to_string(done) + '/' + std::to_string(total) + " FILEs";
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  // The rate and time left need at least one FILE done and some time passed; otherwise the
  // division would be by zero.
  if (done > 0 && elapsed_ns > 0) {
    const double rate =
        static_cast<double>(done) * kNanosecondsPerSecond / static_cast<double>(elapsed_ns);
    char shown[32];
    (void)std::snprintf(shown, sizeof shown, rate < 10 ? "%.1f/s" : "%.0f/s", rate);
    text += ", ";
    text += shown;
    // The time left is the remaining FILEs over the rate: 4880 left at 310/s gives 15.74, rounded
    // to 16, shown as "0:16".
    const long long left = std::llround(static_cast<double>(total - done) / rate);
    text += ", " + Duration(left) + " left";
  }
  return text;
}

void ProgressLine::Message(std::string_view text) {
  Erase();
  (void)WriteUnlessHalted(os_, kStandardError, text);
  // Only on a terminal is the line redrawn right away, below the message; in kLines mode it waits
  // for the next timed draw.
  if (mode_ == Mode::kTerminal) Draw(/*now=*/true);
}

void ProgressLine::FileDone(bool failed) {
  ++done_;
  if (failed) ++failed_;
  Draw(/*now=*/false);
}

void ProgressLine::FileFailedLater() {
  ++failed_;
  Draw(/*now=*/false);
}

void ProgressLine::End() { Erase(); }

void ProgressLine::Draw(bool now) {
  if (mode_ == Mode::kOff) return;
  const long long clock = os_.Clock();
  const long long pause = mode_ == Mode::kTerminal ? kTerminalPause : kLinesPause;
  // Counted FILEs redraw only once the pause has passed; messages pass now=true to skip this wait.
  if (!now && clock - drawn_ < pause) return;
  drawn_ = clock;
  const std::string text = Text(done_, total_, failed_, clock - started_);
  if (mode_ == Mode::kLines) {
    (void)WriteUnlessHalted(os_, kStandardError, text + '\n');
    return;
  }
  (void)WriteUnlessHalted(os_, kStandardError, std::string(kErase) + text);
  // Only terminal mode sets shown_, so Erase writes nothing in kLines or kOff mode.
  shown_ = true;
}

void ProgressLine::Erase() {
  if (!shown_) return;
  (void)WriteUnlessHalted(os_, kStandardError, kErase);
  shown_ = false;
}

ProgressLine::Mode ProgressMode(Os& os, bool asked, bool refused, std::size_t files) {
  // Refusal wins over asking, and a single FILE never gets a line.
  if (refused || files < 2) return ProgressLine::Mode::kOff;
  if (os.IsTerminal(kStandardError)) return ProgressLine::Mode::kTerminal;
  return asked ? ProgressLine::Mode::kLines : ProgressLine::Mode::kOff;
}

}  // namespace tsf
