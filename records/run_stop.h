// The two ways a run ends.
//
// StopRun is the orderly end: the file units are disconnected and the
// process ends with its exit status, without a word on the console.
// FailRun ends the run after a failure that no caller routes: it
// disconnects the file units, writes the failure report and the closing
// prompt on the console, waits for one typed line, and gives status 255.
// Both return the exit status for the caller to end the process with.
#ifndef TSF_RECORDS_RUN_STOP_H_
#define TSF_RECORDS_RUN_STOP_H_

#include "records/status.h"
#include "records/units.h"

namespace tsf {

inline constexpr int kExitFailure = 255;

int FailRun(Units& units, const Failure& failure);
int StopRun(Units& units, int exit_status = 0);

// Ends the run as `status` says: a failure through FailRun; ok or a halt
// request through StopRun with `exit_status` (a halt always gives 0).
int EndRun(Units& units, const Status& status, int exit_status);

// The last guard against a shortage of memory, for allocations that cannot
// carry their failure as a value (the program's operator new calls it): the
// header and message of a "Buffer allocation failed" report go to standard
// error, and the process ends with status 255, needing no memory for it.
[[noreturn]] void EndForWantOfMemory();

}  // namespace tsf

#endif  // TSF_RECORDS_RUN_STOP_H_
