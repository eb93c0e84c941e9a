// The words of the line checks and of the command line's failure lines:
// text from the file quoted on one line, columns, and the values of a
// monthly line named with what they are read as (each as ValueText shows
// it).
#ifndef TSF_CONVERSION_CHECK_WORDS_H_
#define TSF_CONVERSION_CHECK_WORDS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tsf {

// Text from the file in double quotes, at most `limit` characters of it
// (then "..."), control characters and bytes outside ASCII escaped (\x09),
// so that a message stays one line of plain text.
std::string Quoted(std::string_view text, std::size_t limit = 20);

// The text without its leading and trailing blanks.
std::string_view Trimmed(std::string_view text);

// "columns 5-10", or "column 5" for a field of one character; `start`
// counts from 0.
std::string Columns(std::size_t start, std::size_t length);

// The value fields of a monthly line by their bit in a set of fields: bit 0
// the mean, bit 1 the maximum, bit 2 the minimum.
inline constexpr unsigned kAllValues = 0b111;

// The values of the set, with what they are read as: "the mean is read as
// 1.9", "the maximum is read as 0.625 and the minimum as 0.813", "the mean
// is read as 1.9, the maximum as 2.5 and the minimum as 1.3".
std::string ValuesReadAs(std::span<const float, 3> values, unsigned set);

// "the mean", "the maximum" or "the minimum": value field 0, 1 or 2.
std::string_view ValueName(std::size_t field);

}  // namespace tsf

#endif  // TSF_CONVERSION_CHECK_WORDS_H_
