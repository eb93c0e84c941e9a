// The run's one CSV file (--csv=PATH): one header line, then the lines of
// every FILE converted, in the order given. A file is written to a new file
// beside it and put in place when the run ends; standard output gets each
// FILE's lines as the FILE completes.
#ifndef TSF_CONVERSION_RUN_CSV_H_
#define TSF_CONVERSION_RUN_CSV_H_

#include <span>
#include <string>
#include <string_view>

#include "conversion/station_summary.h"
#include "records/halt.h"
#include "records/os.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

class RunCsv {
 public:
  RunCsv(Os& os, HaltWatch& halt) : unit_(os, halt) {}

  // Connects PATH ("-": standard output) and writes the header line. A file
  // goes to a new file beside it, as table files do.
  Status Open(std::string_view path);
  // True from a successful Open until the file is completed or given up.
  bool open() const { return unit_.connected(); }
  // Appends the lines of one converted FILE: the rows of `summary` over the
  // grid as it stands. After a failure the file is given up: PATH keeps
  // its old content.
  Status Append(const StationSummary& summary, std::string_view station);
  // Puts the file in place at the end of the run. A failure, or a halt
  // request noted before the rename, leaves PATH as it was.
  Status Complete();
  // Leaves PATH as it was: the new file is removed.
  void Discard() { unit_.Discard(); }

  // The name that messages give PATH.
  std::string name() const { return path_ == "-" ? "standard output" : path_; }

 private:
  RecordUnit unit_;
  std::string path_;
};

// A file of the run that the CSV file may not be: what it is ("station
// file", "table file", "picture") and its name, or a standard stream.
struct RunFile {
  const char* what;
  std::string name;  // "-": the stream `fd`
  int fd = -1;       // 0 or 1 for a standard stream
};

// The first of `files` that PATH ("-": standard output) is too, with links
// followed: an existing regular file by its identity, a file not there yet
// by its folder and name; null when there is none. Devices and pipes are no
// files to protect.
const RunFile* SameFileAsCsv(Os& os, std::string_view path, std::span<const RunFile> files);

}  // namespace tsf

#endif  // TSF_CONVERSION_RUN_CSV_H_
