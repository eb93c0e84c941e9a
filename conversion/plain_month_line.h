// The quick test that passes a monthly line in the common form, in which no
// check can find anything, without the checks: inline, as it is taken for
// nearly every line of a station file.
#ifndef TSF_CONVERSION_PLAIN_MONTH_LINE_H_
#define TSF_CONVERSION_PLAIN_MONTH_LINE_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/grid.h"
#include "conversion/read_observer.h"
#include "conversion/value_check.h"

namespace tsf {

namespace plain_line {

inline constexpr std::size_t kNameWidth = 3;
inline constexpr std::size_t kFirstValue = 4;
inline constexpr std::size_t kValueWidth = 6;
inline constexpr std::size_t kLength = kFirstValue + 3 * kValueWidth;  // 22

// The first four characters of a monthly line named for month 1 to 12 and
// blank in column 4, as they lie in memory.
inline constexpr std::array<std::uint32_t, kMonthCount> kNamesAndBlank = [] {
  std::array<std::uint32_t, kMonthCount> heads{};
  for (std::size_t p = 0; p < heads.size(); ++p) {
    const std::array<unsigned char, 4> bytes = {
        static_cast<unsigned char>(months[kNameWidth * p]),
        static_cast<unsigned char>(months[kNameWidth * p + 1]),
        static_cast<unsigned char>(months[kNameWidth * p + 2]), ' '};
    heads[p] = std::bit_cast<std::uint32_t>(bytes);
  }
  return heads;
}();

// Bit i set where character i of a line of 22 characters is `c`.
inline std::uint32_t Positions(const char* text, char c) {
#if defined(__SSE2__)
  // Two loads of 16 characters, 0-15 and 6-21.
  const __m128i wanted = _mm_set1_epi8(c);
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 6));
  const auto head_bits =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, wanted)));
  const auto tail_bits =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(tail, wanted)));
  return head_bits | tail_bits << 6U;
#else
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (text[i] == c) bits |= 1U << i;
  }
  return bits;
#endif
}

}  // namespace plain_line

// A monthly line as most are: named for the month it is read as, each value
// right-justified in its six columns with a point, nothing after them, no
// tab, no comma.
inline bool PlainMonthText(const StationLine& line, int month) {
  using namespace plain_line;
  const std::string_view text = line.text;
  if (text.size() != kLength || line.first_tab != 0) return false;
  // The name and column 4 blank, in one compare.
  std::uint32_t head = 0;
  std::memcpy(&head, text.data(), sizeof head);
  if (head != kNamesAndBlank[static_cast<std::size_t>(month - 1)]) return false;
  constexpr std::uint32_t kField = (1U << kValueWidth) - 1;
  constexpr std::uint32_t kMean = kField << kFirstValue;
  constexpr std::uint32_t kMaximum = kMean << kValueWidth;
  constexpr std::uint32_t kMinimum = kMaximum << kValueWidth;
  constexpr std::uint32_t kValues = kMean | kMaximum | kMinimum;
  constexpr std::uint32_t kFieldStarts = 1U << 4U | 1U << 10U | 1U << 16U;
  const std::uint32_t blanks = Positions(text.data(), ' ');
  const std::uint32_t commas = Positions(text.data(), ',');
  const std::uint32_t points = Positions(text.data(), '.');
  // Within a field no blank follows a character that is not a blank; with
  // its point, a field is then right-justified.
  const std::uint32_t blank_after_other = blanks & ~(blanks << 1U) & kValues & ~kFieldStarts;
  return ((commas & kValues) | blank_after_other) == 0 && (points & kMean) != 0 &&
         (points & kMaximum) != 0 && (points & kMinimum) != 0;
}

// Values that the quick test passes: each given and within the range, the
// mean between the others (a -99.9 or a NaN fails this test).
inline bool PlainValues(std::span<const float, 3> values) {
  const float mean = values[0];
  const float maximum = values[1];
  const float minimum = values[2];
  return minimum >= kLowestTemperature && maximum <= kHighestTemperature && minimum <= mean &&
         mean <= maximum;
}

}  // namespace tsf

#endif  // TSF_CONVERSION_PLAIN_MONTH_LINE_H_
