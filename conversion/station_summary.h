// What the reading of a station file found, for the writers: the first
// block's year, the count of year lines, and the years that received values.
#ifndef TSF_CONVERSION_STATION_SUMMARY_H_
#define TSF_CONVERSION_STATION_SUMMARY_H_

#include <cstdint>
#include <limits>

namespace tsf {

struct StationSummary {
  std::int32_t iyr = 0;    // the first block's year
  std::int32_t yrcnt = 0;  // year lines read
  // The lowest and highest years that received a value.
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest = std::numeric_limits<std::int32_t>::min();
  bool has_values() const { return lowest <= highest; }
};

}  // namespace tsf

#endif  // TSF_CONVERSION_STATION_SUMMARY_H_
