// Each FILE's turn in a command-line run: its conversion, its outputs
// waiting in the run's batch until the batch is put in place, the report of
// each FILE that failed, and the FILE's lines in the run's CSV file once
// its own outputs are in place.
#ifndef TSF_CONVERSION_FILE_TURNS_H_
#define TSF_CONVERSION_FILE_TURNS_H_

#include <string>
#include <string_view>

#include "conversion/batch.h"
#include "conversion/command_line.h"
#include "conversion/progress_line.h"
#include "conversion/run_csv.h"
#include "records/output_batch.h"
#include "records/status.h"
#include "records/units.h"

namespace tsf {

// The two batches of a run of several FILEs: while one is flushed to the
// disk on its own thread, the next FILEs fill the other.
struct RunBatches {
  explicit RunBatches(Os& os, BatchLimits limits = BatchLimits())
      : one(os, limits), two(os, limits) {}
  // Removes the new files of both (after a halt).
  void Discard() {
    one.Discard();
    two.Discard();
  }
  OutputBatch one;
  OutputBatch two;
};

// Each FILE in turn. With batches (a run of several FILEs), the new files
// of each FILE converted join the one filling; when it is due, its sync
// begins on its own thread, the batch before it is put in place, and the
// next FILEs fill that one; at the end both are put in place in order.
// Without, each FILE's outputs are put in place
// at the end of its conversion. Returns the signal that ends the run early:
// that of a halt request, or SIGPIPE when the reader of an output has gone;
// 0 when every FILE had its turn or a failure to write the run's CSV file
// ended the run. `*exit_status` becomes 1 when a FILE failed.
int ConvertFiles(Units& units, const Options& options, RunCsv& run_csv, RunBatches* batches,
                 ProgressLine& messages, int* exit_status);

// True when `failure` says that the reader of an output has gone: a pipe
// closed early, such as by `head`. The run then ends quietly, as it would
// by SIGPIPE had the signal not been ignored for the dialogue's sake.
bool ReaderGone(const Failure& failure);

// "tsf: PATH: message" for a failure of the run's CSV file.
std::string RunCsvFailureLine(const RunCsv& run_csv, const Failure& failure);

// The station field of a FILE's CSV lines: the label as given, else FILE.
std::string_view CsvStation(const Options& options, const FileJob& job);

}  // namespace tsf

#endif  // TSF_CONVERSION_FILE_TURNS_H_
