// The words that the command line adds to the failure of a station-file
// line that could not be read: what the line holds where its reading
// failed. The dialogue's reports do not change.
#ifndef TSF_CONVERSION_FAILURE_WORDS_H_
#define TSF_CONVERSION_FAILURE_WORDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tsf {

// For a line read as a year line: ": "Stat" is not a year".
std::string NotAYear(std::string_view line);

// For a monthly line read as `month` of `year`: ": "9.x" is not a number
// (the maximum of Dec 1996)"; empty when each of its value fields reads.
std::string NotANumber(std::string_view line, int month, std::int32_t year);

}  // namespace tsf

#endif  // TSF_CONVERSION_FAILURE_WORDS_H_
