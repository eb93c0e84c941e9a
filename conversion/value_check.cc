// The checks of the values that a monthly line is read as.
#include "conversion/value_check.h"

#include "conversion/check_words.h"
#include "conversion/grid.h"

namespace tsf {

namespace {

// Each bit is 1 shifted by the value's index in the span (mean 0, maximum 1, minimum 2), the same
// set that OutOfRange builds with 1U << k.
constexpr unsigned kMean = 1U;
constexpr unsigned kMaximum = 2U;
constexpr unsigned kMinimum = 4U;

bool Given(float value) { return value != kFillValue; }

// The given values outside the range, NaN included.
unsigned OutOfRange(std::span<const float, 3> values) {
  unsigned set = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const float v = values[k];
    // The range test is negated so that NaN, which fails every comparison, counts as out of range
    // along with the infinities.
    if (Given(v) && !(v >= kLowestTemperature && v <= kHighestTemperature)) set |= 1U << k;
  }
  return set;
}

// Among given values within the range: the maximum below the minimum, or
// else the mean outside them. The set of the two values concerned; 0 for
// none.
unsigned OutOfOrder(std::span<const float, 3> values, unsigned out_of_range) {
  // Values already out of range are left out, so an order finding names only values that passed
  // the range check.
  const auto usable = [&](unsigned bit, float v) { return (out_of_range & bit) == 0 && Given(v); };
  const float mean = values[0];
  const float maximum = values[1];
  const float minimum = values[2];
  const bool has_mean = usable(kMean, mean);
  const bool has_maximum = usable(kMaximum, maximum);
  const bool has_minimum = usable(kMinimum, minimum);
  // Only the first pair found is reported: with mean 5, maximum 3 and minimum 4 the words name the
  // maximum and the minimum, not the mean above the maximum.
  if (has_maximum && has_minimum && maximum < minimum) return kMaximum | kMinimum;
  if (has_mean && has_maximum && mean > maximum) return kMean | kMaximum;
  if (has_mean && has_minimum && mean < minimum) return kMean | kMinimum;
  return 0;
}

}  // namespace

FieldKind KindOf(std::string_view field) {
  bool digits = false;
  bool first = true;
  for (const char c : field) {
    if (c == ' ') continue;
    if (c == '.') return FieldKind::kPoint;
    const bool sign = first && (c == '+' || c == '-');
    first = false;
    if (sign) continue;
    if (c < '0' || c > '9') return FieldKind::kOther;
    digits = true;
  }
  return digits ? FieldKind::kDigits : FieldKind::kOther;
}

void PointStyle::Count(FieldKind kind, float value) {
  // Missing months count toward neither way, and fields of kind kOther count toward neither
  // either.
  if (!Given(value)) return;
  if (kind == FieldKind::kPoint) {
    ++points_;
    block_points_ = true;
  } else if (kind == FieldKind::kDigits) {
    ++digits_;
    block_digits_ = true;
  }
}

void PointStyle::BlockEnd() {
  // A block written one way only drops the other count: after 10 fields with a point, a block of
  // digits alone sets points_ to 0, so digits stop being out of step.
  if (block_points_ && !block_digits_) digits_ = 0;
  if (block_digits_ && !block_points_) points_ = 0;
  block_points_ = block_digits_ = false;
}

bool Plausible(std::span<const float, 3> values) {
  const unsigned out_of_range = OutOfRange(values);
  // The && skips the order check whenever a value is out of range, so passing 0 as the range set
  // is enough there.
  return out_of_range == 0 && OutOfOrder(values, 0) == 0;
}

std::string Implausibility(std::span<const float, 3> values, unsigned* named) {
  std::string words;
  const unsigned out_of_range = OutOfRange(values);
  if (out_of_range != 0) {
    words = ValuesReadAs(values, out_of_range) +
            ": monthly temperatures in degrees Celsius lie within -90 to 60";
  }
  const unsigned out_of_order = OutOfOrder(values, out_of_range);
  if (out_of_order != 0) {
    if (!words.empty()) words += "; ";
    // OutOfOrder returns one of three pairs, so the last branch stands for the mean and the
    // minimum.
    const char* what = out_of_order == (kMaximum | kMinimum) ? "the maximum is below the minimum"
                       : out_of_order == (kMean | kMaximum)  ? "the mean is above the maximum"
                                                             : "the mean is below the minimum";
    words += std::string(what) + ": " + ValuesReadAs(values, out_of_order);
  }
  *named = out_of_range | out_of_order;
  return words;
}

}  // namespace tsf
