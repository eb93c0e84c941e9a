// The command line's conversions: each FILE in turn, without a dialogue.
#ifndef TSF_CONVERSION_BATCH_H_
#define TSF_CONVERSION_BATCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/command_line.h"
#include "conversion/file_outputs.h"
#include "conversion/station_summary.h"
#include "records/os.h"
#include "records/status.h"
#include "records/units.h"

namespace tsf {

// One FILE's conversion: its station file and the names of its outputs,
// for the messages.
struct FileJob {
  std::string station;  // the FILE as given, "-" for standard input
  struct Output {
    int unit = 0;
    std::string name;  // as given, "-" for standard output
  };
  static constexpr std::size_t kMaxOutputs = 3;
  std::array<Output, kMaxOutputs> outputs{};
  std::size_t output_count = 0;
  std::int64_t warnings = 0;  // warnings found in the station file
  // The other file that a refusal names, at the end of its message.
  std::string other;
  std::int64_t suspects = 0;  // suspect values found by the quality checks
  StationSummary summary;     // what the reading found, once it has run

  void AddOutput(int unit, std::string name);
  // The name that messages give a unit's file.
  std::string NameOf(int unit) const;
};

// Connects output `unit` to `name` ("-": standard output): a regular file
// is written to a new file and replaced only when the FILE's conversion is
// complete (Units::CompleteAll); a name for one of the process's own
// descriptors is written through it.
Status ConnectOutput(Units& units, int unit, std::string_view name,
                     Locking locking = Locking::kNone);

// Converts one FILE: its station file on unit 69, its tables on unit 70,
// the reading and writing phases shared with the dialogue, and then every
// output put in place together. `run` holds the FILEs of the run, which no
// output may overwrite. The units are left connected after a failure or a
// halt.
Status ConvertFile(Units& units, const Options& options, const RunFiles& run, FileJob& job);

// The one-line message of a failure of `job`: "tsf: NAME: message", or
// "tsf: FILE:LINE: message" for a failure that belongs to a line of the
// station file. Control characters of names are shown escaped.
std::string FailureLine(const FileJob& job, const Failure& failure);

// A name with its control characters escaped, so that it stays on one line.
std::string ShownName(std::string_view name);

// Runs the command line and returns the exit status: 0, 1 when a FILE
// failed, 2 for a usage error. After a halt request the process ends by
// the signal itself, once every new file is removed; when the reader of an
// output pipe has gone, it ends the same way by SIGPIPE, without a message.
int RunCommandLine(Os& os, int argc, char* const argv[]);

}  // namespace tsf

#endif  // TSF_CONVERSION_BATCH_H_
