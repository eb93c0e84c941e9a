#include "conversion/colour_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "conversion/grid.h"

namespace tsf {

namespace {

constexpr Rgb kStops[] = {
    {0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
    {0x2c, 0x72, 0x8e}, {0x21, 0x90, 0x8c}, {0x27, 0xad, 0x81},
    {0x5d, 0xc8, 0x63}, {0xaa, 0xdc, 0x32}, {0xfd, 0xe7, 0x25},
};
constexpr int kSegments = static_cast<int>(std::size(kStops)) - 1;

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double f) {
  return static_cast<std::uint8_t>(std::lround(from + (to - from) * f));
}

// The largest number of label steps between the ends of the scale.
constexpr double kMaxSteps = 8;
constexpr std::size_t kMaxTicks = 10;

// The least of 1, 2 or 5 times a power of ten that parts low to high into
// at most kMaxSteps steps; 0 for a distance that has no such step.
double LabelStep(double low, double high) {
  double power = std::pow(10.0, std::floor(std::log10((high - low) / kMaxSteps)));
  if (!(power > 0) || !std::isfinite(power)) return 0;
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if ((high - low) / (m * power) <= kMaxSteps) return m * power;
    }
    power *= 10;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One number of a scale: [+-] digits [. digits], or [+-] . digits.
std::optional<double> ParseDegrees(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  const std::size_t number = at;
  std::size_t digits = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) ++digits;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) ++digits;
  }
  if (at != text.size() || digits == 0) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] =
      std::from_chars(text.data() + number, end, value, std::chars_format::fixed);
  if (error != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::span<const Rgb> ScaleStops() { return kStops; }

Rgb ScaleColour(double t) {
  if (!(t > 0)) return kStops[0];
  if (t >= 1) return kStops[kSegments];
  const double along = t * kSegments;
  const int i = std::min(static_cast<int>(along), kSegments - 1);
  const double f = along - i;
  const Rgb& a = kStops[i];
  const Rgb& b = kStops[i + 1];
  return {Mix(a.r, b.r, f), Mix(a.g, b.g, f), Mix(a.b, b.b, f)};
}

std::array<char, 7> HexColour(Rgb colour) {
  constexpr char kDigits[] = "0123456789abcdef";
  const auto hex = [&](std::uint8_t v, std::size_t at, std::array<char, 7>& out) {
    out[at] = kDigits[v >> 4U];
    out[at + 1] = kDigits[v & 15U];
  };
  std::array<char, 7> out{'#'};
  hex(colour.r, 1, out);
  hex(colour.g, 3, out);
  hex(colour.b, 5, out);
  return out;
}

CellClass ClassifyCell(float value) {
  if (std::isnan(value)) return CellClass::kNaN;
  if (std::isinf(value)) return value > 0 ? CellClass::kPlusInfinity : CellClass::kMinusInfinity;
  if (value == kFillValue) return CellClass::kNoData;
  return CellClass::kValue;
}

ScaleRange MakeScaleRange(double lowest, double highest) {
  if (!(lowest <= highest) || !std::isfinite(lowest) || !std::isfinite(highest)) {
    lowest = 0;
    highest = 10;
  }
  if (lowest == highest) {
    const double widen = std::max(1.0, std::fabs(lowest) / 10);
    lowest -= widen;
    highest += widen;
  }
  double power = std::pow(10.0, std::floor(std::log10((highest - lowest) / kMaxSteps)));
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * power;
      const double low = std::floor(lowest / step) * step;
      const double high = std::ceil(highest / step) * step;
      if (std::round((high - low) / step) <= kMaxSteps) return {low, high, step};
    }
    power *= 10;
  }
}

std::optional<ScaleEnds> ParseScaleEnds(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<double> low = ParseDegrees(text.substr(0, colon));
  const std::optional<double> high = ParseDegrees(text.substr(colon + 1));
  if (!low || !high || !std::isfinite(*high - *low)) return std::nullopt;
  return ScaleEnds{*low, *high};
}

ScaleRange FixedScaleRange(ScaleEnds ends) {
  return {ends.low, ends.high, LabelStep(ends.low, ends.high)};
}

std::vector<ScaleTick> ScaleTicks(const ScaleRange& range) {
  std::vector<ScaleTick> ticks;
  if (!(range.step > 0) || !std::isfinite(range.step)) return ticks;
  // Enough significant digits to tell the labels apart (one more than the
  // step needs, for steps near the doubles' own), and at least %g's six so
  // that no label of an everyday scale takes an exponent.
  const double largest = std::max(std::fabs(range.low), std::fabs(range.high));
  const double digits = std::floor(std::log10(largest)) - std::floor(std::log10(range.step)) + 2;
  const int precision = static_cast<int>(std::clamp(std::isfinite(digits) ? digits : 6, 6.0, 17.0));
  // Ends within rounding of a whole step are labelled.
  const double first = std::ceil(range.low / range.step - 1e-9);
  const double last = std::floor(range.high / range.step + 1e-9);
  for (double k = first; k <= last && ticks.size() < kMaxTicks; ++k) {
    const double value = k * range.step;
    // Steps finer than the doubles there give no further label.
    if (!ticks.empty() && !(value > ticks.back().value)) break;
    std::array<char, 40> text{};
    // Adding 0 turns a negative zero into a plain one.
    const int n = std::snprintf(text.data(), text.size(), "%.*g", precision, value + 0.0);
    ticks.push_back({value, std::string(text.data(), static_cast<std::size_t>(std::max(n, 0)))});
  }
  return ticks;
}

std::string ShortestText(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value + 0.0);
  return {text.data(), result.ptr};
}

}  // namespace tsf
