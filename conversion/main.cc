// tsf: converts station files of monthly temperatures into table files.
//
// With no arguments, the classic dialogue asks for one station file's name;
// with arguments, each FILE of the command line is converted in turn.
#include <cfenv>

#include "conversion/batch.h"
#include "conversion/run.h"
#include "records/halt.h"
#include "records/os.h"
#include "records/run_stop.h"
#include "records/standard_streams.h"

namespace {
constexpr int kCommandLineFailure = 1;
}  // namespace

int main(int argc, char* argv[]) {
  // Before anything is opened: a closed standard descriptor would be taken
  // by the first file that the run opens, and messages would go into it.
  // Without /dev/null the run cannot be kept apart from its messages.
  if (!tsf::OpenClosedStandardStreams(tsf::Os::Default())) {
    return argc > 1 ? kCommandLineFailure : tsf::kExitFailure;
  }
  // The numeric conversions rely on the default environment: round to
  // nearest, ties to even, no traps.
  std::fesetenv(FE_DFL_ENV);
  tsf::InstallHaltHandlers();
  if (argc > 1) return tsf::RunCommandLine(tsf::Os::Default(), argc, argv);
  // Relative names are looked up in the folder that holds the program.
  tsf::ChangeToProgramFolder();
  return tsf::RunConversion(tsf::Os::Default());
}
