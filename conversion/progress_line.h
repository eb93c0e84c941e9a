// Standard error of a command-line run of several FILEs: its messages, and
// a line that tells how far the run has come (FILEs done of the total,
// failed so far, the rate, the time left).
#ifndef TSF_CONVERSION_PROGRESS_LINE_H_
#define TSF_CONVERSION_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/os.h"

namespace tsf {

// On a terminal the line is redrawn in place (a carriage return, the text,
// the rest of the line erased) at most ten times a second, and erased at
// the end; a message clears it, is written, and the line is drawn again
// below it. Elsewhere (--progress) a whole line is written every 5 seconds,
// and nothing at the end. Off, messages are written as they are.
class ProgressLine {
 public:
  enum class Mode : unsigned char { kOff, kTerminal, kLines };

  ProgressLine(Os& os, Mode mode, std::size_t total);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A message for standard error, whole lines.
  void Message(std::string_view text);
  // A FILE's turn is over (failed or not); later a FILE counted as done
  // may still fail (its outputs could not be put in place).
  void FileDone(bool failed);
  void FileFailedLater();
  // Erases the line on a terminal: the run is over.
  void End();

  // The line's text: "tsf: 120/5000 FILEs, 2 failed, 310/s, 0:15 left".
  static std::string Text(std::size_t done, std::size_t total, std::int64_t failed,
                          long long elapsed_ns);

 private:
  void Draw(bool now);
  void Erase();

  Os& os_;
  Mode mode_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::int64_t failed_ = 0;
  long long started_ = 0;
  long long drawn_ = 0;  // when the line was last drawn
  bool shown_ = false;   // on a terminal: the line is there
};

// The progress line that the options and standard error ask for: off for
// one FILE, with --no-progress, and when standard error is not a terminal
// without --progress.
ProgressLine::Mode ProgressMode(Os& os, bool asked, bool refused, std::size_t files);

}  // namespace tsf

#endif  // TSF_CONVERSION_PROGRESS_LINE_H_
