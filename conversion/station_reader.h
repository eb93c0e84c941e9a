// Reading the station file: year blocks into the grid, echoed on the
// console, each line told to an observer; and the error exits of the
// reading.
#ifndef TSF_CONVERSION_STATION_READER_H_
#define TSF_CONVERSION_STATION_READER_H_

#include <array>
#include <cstdint>

#include "conversion/read_observer.h"
#include "conversion/station_format.h"
#include "conversion/station_summary.h"
#include "records/status.h"
#include "records/units.h"

namespace tsf {

// How the reading phase ended: at the station file's end, or through one of
// its two error exits.
enum class ReadEnd : unsigned char { kEndOfFile, kErrorExit };

// What an error exit knows: the block's year, and for exit B (a monthly line
// that could not be read) the block's first month name and the month that
// the line was read as; the line's number and why it failed.
struct ErrorExit {
  std::int32_t yr = 0;
  bool in_month = false;  // exit B
  std::array<char, 3> tmon{' ', ' ', ' '};
  int month = 0;
  std::int64_t line = 0;
  Failure cause;
};

// Reads the station file on unit 69 into the grid, echoing on the console.
// At an error exit `*end` is kErrorExit and `*exit` says why; nothing is
// written for it yet. With an `observer`, each line read is also handed to
// it, with what it is read as. A UTF-8 byte-order mark at the file's start
// is skipped where the unit was asked to (RecordUnit::SkipByteOrderMark).
Status ReadStation(Units& units, StationSummary* summary, ReadEnd* end, ErrorExit* exit,
                   ReadObserver* observer = nullptr);

// The console lines of an error exit, then both units disconnected.
Status TakeErrorExit(Units& units, const ErrorExit& exit);

}  // namespace tsf

#endif  // TSF_CONVERSION_STATION_READER_H_
