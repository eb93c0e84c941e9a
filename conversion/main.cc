// tsf: converts station files of monthly temperatures into table files.
//
// With no arguments, the classic dialogue asks for one station file's name;
// with arguments, each FILE of the command line is converted in turn.
#include <cfenv>

#include "conversion/batch.h"
#include "conversion/run.h"
#include "records/halt.h"
#include "records/os.h"

int main(int argc, char* argv[]) {
  // The numeric conversions rely on the default environment: round to
  // nearest, ties to even, no traps.
  std::fesetenv(FE_DFL_ENV);
  tsf::InstallHaltHandlers();
  if (argc > 1) return tsf::RunCommandLine(tsf::Os::Default(), argc, argv);
  // Relative names are looked up in the folder that holds the program.
  tsf::ChangeToProgramFolder();
  return tsf::RunConversion(tsf::Os::Default());
}
