// Reading the station file: year blocks into the grid, echoed on the console.
#ifndef TSF_CONVERSION_STATION_READER_H_
#define TSF_CONVERSION_STATION_READER_H_

#include <array>
#include <cstdint>
#include <limits>

#include "records/layout.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

class LineChecker;
class QualityRecorder;

inline constexpr int kStationUnit = 69;
inline constexpr int kTableUnit = 70;

// A year line: the year in columns 1-4. A monthly line: the name in columns
// 1-3, then the mean, the maximum and the minimum in columns 5-10, 11-16
// and 17-22.
inline constexpr LayoutItem kYearLineLayout[] = {Int(4)};
inline constexpr LayoutItem kMonthLineLayout[] = {Skip(4), Repeat(3, Dec(6, 1))};

struct StationSummary {
  std::int32_t iyr = 0;    // the first block's year
  std::int32_t yrcnt = 0;  // year lines read
  // The lowest and highest years that received a value.
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest = std::numeric_limits<std::int32_t>::min();
  bool has_values() const { return lowest <= highest; }
};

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
// written for it yet. With a `checker`, each line read is also handed to
// it, with what it is read as; with a `recorder`, each year line and each
// monthly line whose values are stored.
Status ReadStation(Units& units, StationSummary* summary, ReadEnd* end, ErrorExit* exit,
                   LineChecker* checker = nullptr, QualityRecorder* recorder = nullptr);

// The console lines of an error exit, then both units disconnected.
Status TakeErrorExit(Units& units, const ErrorExit& exit);

}  // namespace tsf

#endif  // TSF_CONVERSION_STATION_READER_H_
