// The checks of the values that a monthly line is read as: digits without a
// point among values that carry one (the way the file writes its values so
// far), and values that no monthly temperatures can be.
#ifndef TSF_CONVERSION_VALUE_CHECK_H_
#define TSF_CONVERSION_VALUE_CHECK_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tsf {

// How a value field is written: with a point; as digits alone, with at most
// a sign before them (the last digit is then the fraction); or otherwise
// (an exponent, Inf, NaN, blanks).
enum class FieldKind : std::uint8_t { kPoint, kDigits, kOther };

FieldKind KindOf(std::string_view field);

// The way the file writes its values, from the values read so far: a field
// of digits alone is out of step when more of the fields counted carry a
// point than not. A -99.9 (a missing month) is not counted. A block whose
// fields are all written one way starts the count afresh from it, so that
// a file that changes its way part-way is reported in the first block
// written the new way only.
class PointStyle {
 public:
  bool DigitsOutOfStep() const { return points_ > digits_; }
  void Count(FieldKind kind, float value);
  // Three fields with a point, of which `present` are not -99.9.
  void CountPoints(int present) {
    points_ += present;
    block_points_ = block_points_ || present > 0;
  }
  // The end of a block.
  void BlockEnd();

 private:
  std::int64_t points_ = 0;
  std::int64_t digits_ = 0;
  bool block_points_ = false;
  bool block_digits_ = false;
};

// Monthly temperatures in degrees Celsius: the recorded extremes of the
// Earth's surface lie within these.
inline constexpr float kLowestTemperature = -90;
inline constexpr float kHighestTemperature = 60;

// Whether the mean, the maximum and the minimum can be one month's: each
// that is given (not -99.9) within -90 to 60, the mean between the minimum
// and the maximum. NaN and infinities are outside.
bool Plausible(std::span<const float, 3> values);

// What is wrong with values that are not plausible, and in `*named` the set
// of the value fields that the words name (see ValuesReadAs).
std::string Implausibility(std::span<const float, 3> values, unsigned* named);

}  // namespace tsf

#endif  // TSF_CONVERSION_VALUE_CHECK_H_
