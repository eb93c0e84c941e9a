#include "records/run_stop.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "records/halt.h"

namespace tsf {

namespace {

constexpr int kStandardError = 2;
constexpr const char* kClosingPrompt = "Press RETURN to quit the program.";

}  // namespace

int FailRun(Units& units, const Failure& failure) {
  // The file units come first: each file keeps what was written to it.
  // A failure to write their remaining output replaces the first report.
  Status disconnected = units.DisconnectAll();
  const Failure& reported = disconnected.failed() ? disconnected.failure() : failure;
  RecordUnit& console = units.console();
  // The report needs no memory: the failure may be that there is none.
  std::array<char, kReportSpace> space{};
  const std::string_view report(space.data(), reported.FormatReport(space));
  // Console writes never fail; each report line is one record.
  std::size_t start = 0;
  while (start < report.size()) {
    const std::size_t end = report.find('\n', start);
    (void)console.WriteRecord(report.substr(start, end - start), true);
    start = end + 1;
  }
  (void)console.WriteRecord(kClosingPrompt, false);
  console.set_take_halts(false);
  (void)console.SkipRecord();  // what is typed is not used
  return kExitFailure;
}

int StopRun(Units& units, int exit_status) {
  Status disconnected = units.DisconnectAll();
  if (!disconnected.failed()) return exit_status;
  // The console has ended: the report goes to standard error, once.
  std::array<char, kReportSpace> space{};
  const std::string_view lines(
      space.data(), disconnected.failure().FormatReport(space, /*with_statement=*/false));
  (void)WriteUnlessHalted(units.os(), kStandardError, lines);
  return kExitFailure;
}

void EndForWantOfMemory() {
  static constexpr std::string_view kReport =
      "? Record I/O run-time error:\n? Buffer allocation failed\n";
  (void)WriteUnlessHalted(Os::Default(), kStandardError, kReport);
  std::_Exit(kExitFailure);
}

int EndRun(Units& units, const Status& status, int exit_status) {
  if (status.failed()) return FailRun(units, status.failure());
  return StopRun(units, status.halted() ? 0 : exit_status);
}

}  // namespace tsf
