// The colour scale of the pictures: temperatures to colours, and the
// distinct colours of the cells that hold no ordinary value.
//
// The scale is sequential and perceptually uniform, from a dark blue-violet
// for the coldest value to a light yellow for the warmest (nine control
// colours of a viridis-like map, joined by straight lines in sRGB). Its
// lightness rises steadily from one end to the other, so that colder reads
// darker for every viewer, also for those who do not tell red from green and
// on a grey print. A temperature scale of one station need not straddle
// 0 degrees, so a diverging scale would put its middle at an arbitrary place.
#ifndef TSF_CONVERSION_COLOUR_SCALE_H_
#define TSF_CONVERSION_COLOUR_SCALE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsf {

struct Rgb {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
  friend bool operator==(Rgb, Rgb) = default;
};

// The control colours, coldest first, evenly spaced along the scale.
std::span<const Rgb> ScaleStops();

// The colour at position t of the scale, 0 the coldest end and 1 the warmest;
// t outside 0..1 (NaN included) takes the nearer end (NaN the coldest).
Rgb ScaleColour(double t);

// "#rrggbb", lower-case.
std::array<char, 7> HexColour(Rgb colour);

// What a cell of the grid holds.
enum class CellClass : std::uint8_t { kValue, kNoData, kNaN, kPlusInfinity, kMinusInfinity };
CellClass ClassifyCell(float value);

// The colours of the cells that hold no ordinary value. A month without data
// is white hatched with light grey; the others are plain colours that the
// scale never takes, also for viewers who do not tell red from green:
// magenta for NaN, red for INF (warmer than any value) and black for -INF
// (colder than any value).
inline constexpr Rgb kNoDataBackground{255, 255, 255};
inline constexpr Rgb kNoDataHatch{217, 217, 217};
inline constexpr Rgb kNaNColour{255, 0, 255};
inline constexpr Rgb kPlusInfinityColour{227, 26, 28};
inline constexpr Rgb kMinusInfinityColour{0, 0, 0};

// The temperatures at the two ends of the scale and the step of its labels,
// 1, 2 or 5 times a power of ten, with at most eight steps between the ends.
struct ScaleRange {
  double low;
  double high;
  double step;
  // Where a value lies on the scale, 0 at low and 1 at high (not clamped).
  double Position(double value) const { return (value - low) / (high - low); }
};
// The scale of the values shown: the lowest and highest widened to whole
// steps. `lowest` and `highest` are the extreme finite values; when there is
// none (lowest > highest, or either not finite) the scale runs from 0 to 10.
ScaleRange MakeScaleRange(double lowest, double highest);

// The ends of a fixed scale, as `--scale=MIN:MAX` gives them.
struct ScaleEnds {
  double low;
  double high;
};
// "MIN:MAX": two decimal numbers of degrees, each an optional sign, digits
// and an optional point with more digits (such as -20, 35.5 or .5), and
// nothing else. Nothing when the text is not of that form, or a number or
// the distance between them is too large for a double. The order of the two
// is not checked.
std::optional<ScaleEnds> ParseScaleEnds(std::string_view text);
// The scale from `ends.low` to `ends.high` exactly, low below high.
ScaleRange FixedScaleRange(ScaleEnds ends);

// The labels of a scale: the whole multiples of its step from its low end
// to its high end, at most ten.
struct ScaleTick {
  double value;
  std::string text;  // such as "-5", "0" or "2.5"
};
std::vector<ScaleTick> ScaleTicks(const ScaleRange& range);
// A value as its shortest decimal text that reads back as the same double.
std::string ShortestText(double value);

}  // namespace tsf

#endif  // TSF_CONVERSION_COLOUR_SCALE_H_
