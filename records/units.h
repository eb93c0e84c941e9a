// The units of a run: the console and the table of connected file units,
// connecting them, completing their output (every new file in place, or
// none) and disconnecting them.
#ifndef TSF_RECORDS_UNITS_H_
#define TSF_RECORDS_UNITS_H_

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "records/halt.h"
#include "records/os.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

class Units {
 public:
  explicit Units(Os& os = Os::Default());

  Os& os() { return os_; }
  HaltWatch& halt() { return halt_; }
  RecordUnit& console() { return console_; }
  // The file unit with this number; null when none is connected under it.
  RecordUnit* Find(int number);

  // With `locking`, a file written takes the output lock (see OutputLock).
  Status Connect(int number, std::string_view name, OpenStatus status,
                 Locking locking = Locking::kNone);
  // Connects the file at `path`, taken whole: any bytes but NUL.
  Status ConnectPath(int number, std::string_view path, OpenStatus status,
                     Locking locking = Locking::kNone);
  // Standard input for status "old", standard output otherwise.
  Status ConnectStandard(int number, OpenStatus status);
  // Disconnects the unit; a new file that it wrote is removed.
  Status Disconnect(int number);
  // The run's own end of its file units after its writing is complete; no
  // halt request is taken (but one ends a wait for another run's lock).
  // CompleteAll puts all the new files in place together: each is written
  // out, flushed to disk and closed, and only when all of them are are they
  // put in place as one group (OutputGroup). Any failure (a CLOSE failure)
  // leaves every file with its old content and removes the new files.
  // Complete does the same for one unit. Both disconnect the units.
  Status Complete(int number);
  Status CompleteAll();
  // Disconnects every connected file unit in the order of connection. The
  // first failure to write is returned; failed closes are not reported.
  Status DisconnectAll();

 private:
  template <typename ConnectUnit>
  Status ConnectWith(int number, ConnectUnit connect);
  Status CompleteUnits(int number);
  template <typename Chosen>
  Status PlaceTogether(Chosen chosen);

  static constexpr std::size_t kMaxFileUnits = 4;
  Os& os_;
  HaltWatch halt_;
  RecordUnit console_;
  std::array<std::unique_ptr<RecordUnit>, kMaxFileUnits> files_;  // in connection order
};

}  // namespace tsf

#endif  // TSF_RECORDS_UNITS_H_
