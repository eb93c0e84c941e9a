#include "conversion/colour_scale.h"

#include <algorithm>
#include <cmath>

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

}  // namespace tsf
