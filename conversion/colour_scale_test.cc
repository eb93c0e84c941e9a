/*
 * Tests the colour scale: its ends and control colours, lightness that rises for normal,
 * deuteranope and protanope viewers, small steps between neighbouring colours, and special cell
 * colours far from every scale colour. Also tests cell classification, automatic and fixed scale
 * ranges, their labels, and the parsing of MIN:MAX. The helpers decode sRGB bytes to linear light,
 * convert them to CIE L*a*b* and measure colour difference as plain Euclidean distance there.
 * Viewers without green or red cones are simulated with a 3x3 matrix in linear light before that
 * conversion. The randomised tests use fixed seeds, so every run sees the same cases.
 */
#include "conversion/colour_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conversion/grid.h"

namespace tsf {
namespace {

// CIE L*a*b* of an sRGB colour (D65 white).
struct Lab {
  double l;
  double a;
  double b;
};

// Undoes the sRGB transfer curve: a straight segment below 0.04045 and a 2.4 power above it,
// giving linear light in 0..1.
double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Linear RGB to XYZ, with X and Z divided by the D65 white, so that white maps to L* 100 and a* =
// b* = 0.
Lab ToLab(Rgb colour) {
  const double r = Linear(colour.r);
  const double g = Linear(colour.g);
  const double b = Linear(colour.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double t) {
    // Below 216/24389 the linear branch replaces the cube root, whose slope is infinite at zero.
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// How a colour looks to a viewer without green (deuteranopia) or red
// (protanopia) cones, after Machado, Oliveira and Fernandes (2009).
using Simulation = std::array<std::array<double, 3>, 3>;
// The identity matrix stands for a viewer who sees all colours, so the same loops cover every
// viewer.
constexpr Simulation kSeeingAll = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr Simulation kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                       {0.280085, 0.672501, 0.047413},
                                       {-0.011820, 0.042940, 0.968881}}};
constexpr Simulation kProtanopia = {{{0.152286, 1.052583, -0.204868},
                                     {0.114503, 0.786281, 0.099216},
                                     {-0.003882, -0.048116, 1.051998}}};

// Applies the viewer matrix in linear light. The result is clamped to 0..1 because negative
// coefficients can push a channel out of range. Each channel is then re-encoded to sRGB and
// rounded to a byte, as a screen would show it.
Rgb Seen(Rgb colour, const Simulation& m) {
  const double in[3] = {Linear(colour.r), Linear(colour.g), Linear(colour.b)};
  std::uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    const double c = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
    const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    out[i] = static_cast<std::uint8_t>(std::lround(255 * encoded));
  }
  return {out[0], out[1], out[2]};
}

// A difference of about 1 is the smallest visible one, which is the unit that the thresholds of
// 1.5 and 20 below refer to.
double Distance(Rgb p, Rgb q) {
  const Lab a = ToLab(p);
  const Lab b = ToLab(q);
  return std::hypot(a.l - b.l, a.a - b.a, a.b - b.b);
}

std::string Hex(Rgb colour) {
  const std::array<char, 7> hex = HexColour(colour);
  return {hex.data(), hex.size()};
}

// Sample i is at t = i / 1000, so each loop checks 1001 colours including both ends.
constexpr int kSamples = 1000;

TEST(ColourScaleTest, EndsAndControlColours) {
  const std::span<const Rgb> stops = ScaleStops();
  ASSERT_EQ(stops.size(), 9U);
  EXPECT_EQ(Hex(ScaleColour(0)), "#440154");  // coldest: dark blue-violet
  EXPECT_EQ(Hex(ScaleColour(1)), "#fde725");  // warmest: light yellow
  for (std::size_t i = 0; i < stops.size(); ++i) {
    // With eight segments, t = i/8 is exact in binary and lands exactly on stop i with a mixing
    // fraction of 0.
    EXPECT_EQ(ScaleColour(static_cast<double>(i) / 8), stops[i]) << i;
  }
  // Outside the scale, the nearer end.
  const double outside[] = {-1, -1e300, -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  // NaN fails `t > 0` in ScaleColour, so it takes the coldest end like the negative values.
  for (const double t : outside) EXPECT_EQ(ScaleColour(t), stops.front()) << t;
  for (const double t : {1.0000001, 2.0, 1e300}) EXPECT_EQ(ScaleColour(t), stops.back()) << t;
  // Half-way between two control colours.
  EXPECT_EQ(Hex(ScaleColour(1.0 / 16)), "#461768");
}

TEST(ColourScaleTest, LightnessRisesAlongTheWholeScaleForEveryViewer) {
  // Colours of whole bytes may dip by far less than a visible difference
  // (about 1) where one channel rounds down as another rounds up; over a
  // fiftieth of the scale the lightness always rises.
  for (const Simulation* viewer : {&kSeeingAll, &kDeuteranopia, &kProtanopia}) {
    std::vector<double> lightness;
    double highest = -1;
    for (int i = 0; i <= kSamples; ++i) {
      lightness.push_back(ToLab(Seen(ScaleColour(static_cast<double>(i) / kSamples), *viewer)).l);
      // A single sample may fall at most 0.5 below the highest lightness seen so far.
      EXPECT_GT(lightness[i], highest - 0.5) << "t = " << i << "/" << kSamples;
      highest = std::max(highest, lightness[i]);
      // Twenty samples are a fiftieth of the scale. Over that span the lightness must rise by more
      // than 0.5.
      if (i >= 20) {
        EXPECT_GT(lightness[i], lightness[i - 20] + 0.5) << "t = " << i << "/" << kSamples;
      }
    }
    // The total rise from the coldest to the warmest end must exceed 70 L* units for every viewer.
    EXPECT_GT(lightness.back() - lightness.front(), 70);
  }
  // And by a visible amount over every eighth of the scale.
  const std::span<const Rgb> stops = ScaleStops();
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // Each stop must be more than 6 L* lighter than the stop before it, for a viewer who sees all
    // colours.
    EXPECT_GT(ToLab(stops[i]).l - ToLab(stops[i - 1]).l, 6) << i;
  }
  EXPECT_LT(ToLab(stops.front()).l, 20);
  EXPECT_GT(ToLab(stops.back()).l, 85);
}

TEST(ColourScaleTest, NeighbouringColoursStayClose) {
  // No jumps: the scale is smooth enough that equal steps look alike.
  for (int i = 1; i <= kSamples; ++i) {
    const double step = Distance(ScaleColour(static_cast<double>(i - 1) / kSamples),
                                 ScaleColour(static_cast<double>(i) / kSamples));
    // At steps of 1/1000 the colour may change by less than 1.5, so no segment joint makes a
    // visible jump.
    EXPECT_LT(step, 1.5) << i;
  }
}

TEST(ColourScaleTest, SpecialColoursAreNeverScaleColoursForEveryViewer) {
  const Rgb specials[] = {kNoDataBackground, kNoDataHatch, kNaNColour, kPlusInfinityColour,
                          kMinusInfinityColour};
  for (const Simulation* viewer : {&kSeeingAll, &kDeuteranopia, &kProtanopia}) {
    for (const Rgb special : specials) {
      // Starts far above any real distance, so the first sample sets the minimum.
      double nearest = 1e9;
      for (int i = 0; i <= kSamples; ++i) {
        const Rgb scale = ScaleColour(static_cast<double>(i) / kSamples);
        nearest = std::min(nearest, Distance(Seen(special, *viewer), Seen(scale, *viewer)));
      }
      // Every special colour must be more than 20 from the nearest of the 1001 scale samples,
      // under the same simulated viewer.
      EXPECT_GT(nearest, 20) << Hex(special);
    }
    // Each special against the others; the two colours of the hatching
    // (the first two) are one drawing.
    for (std::size_t i = 0; i < std::size(specials); ++i) {
      // The pair (0, 1), background and hatch, is skipped because the two are drawn together. For
      // i = 0 and i = 1, j starts at 2, and every other pair is compared once.
      for (std::size_t j = std::max<std::size_t>(i + 1, 2); j < std::size(specials); ++j) {
        EXPECT_GT(Distance(Seen(specials[i], *viewer), Seen(specials[j], *viewer)), 20)
            << Hex(specials[i]) << " " << Hex(specials[j]);
      }
    }
  }
  // The hatching of a month without data is grey on white: no hue at all.
  for (const Rgb grey : {kNoDataBackground, kNoDataHatch}) {
    // Equal channels keep a grey grey under every matrix, since each row of a viewer matrix sums
    // to about 1.
    EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b) << Hex(grey);
  }
}

TEST(ColourScaleTest, HexColour) {
  EXPECT_EQ(Hex({0, 0, 0}), "#000000");
  EXPECT_EQ(Hex({255, 255, 255}), "#ffffff");
  EXPECT_EQ(Hex({0x12, 0xab, 0x0f}), "#12ab0f");
}

TEST(ColourScaleTest, ClassifiesCells) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    CellClass expected;
  } cases[] = {
      {kFillValue, CellClass::kNoData}, {-99.9F, CellClass::kNoData},
      {-99.8F, CellClass::kValue},      {-100.0F, CellClass::kValue},
      {0.0F, CellClass::kValue},        {-0.0F, CellClass::kValue},
      {12.3F, CellClass::kValue},       {3.4e38F, CellClass::kValue},
      {nan, CellClass::kNaN},           {-nan, CellClass::kNaN},
      {inf, CellClass::kPlusInfinity},  {-inf, CellClass::kMinusInfinity},
  };
  for (const auto& c : cases) {
    // The cases expect -99.9F to compare equal to kFillValue, while -99.8 and -100 stay ordinary
    // values. Negative zero, values near the float maximum and negative NaN also take their usual
    // classes.
    EXPECT_EQ(ClassifyCell(c.value), c.expected) << c.value;
  }
}

TEST(ScaleRangeTest, KnownRanges) {
  // Worked case -6.5..27.4: the spread of 33.9 over 8 steps gives a power of 1. Step 1 needs 35
  // steps and step 2 needs 18, but step 5 gives -10..30 in 8 steps.
  const struct {
    double lowest, highest;
    double low, high, step;
  } cases[] = {
      {-6.5, 27.4, -10, 30, 5},  // the example station
      {3.2, 18.9, 0, 20, 5},
      {12.3, 12.3, 11, 14, 0.5},  // one value: widened by 1 each way
      {0, 0, -1, 1, 0.5},
      {1, 0, 0, 10, 2},  // no value at all
      {-99.8, 99999, -20000, 100000, 20000},
      {1, std::numeric_limits<double>::infinity(), 0, 10, 2},  // only finite values count
  };
  // For 12.3..12.3 the widening is max(1, 12.3/10) = 1.23 each way, giving 11.07..13.53. Steps of
  // 0.1 and 0.2 need 26 and 13 steps, so step 0.5 with ends 11..14 is chosen.
  for (const auto& c : cases) {
    const ScaleRange range = MakeScaleRange(c.lowest, c.highest);
    EXPECT_DOUBLE_EQ(range.low, c.low) << c.lowest << " " << c.highest;
    EXPECT_DOUBLE_EQ(range.high, c.high) << c.lowest << " " << c.highest;
    EXPECT_DOUBLE_EQ(range.step, c.step) << c.lowest << " " << c.highest;
  }
}

TEST(ScaleRangeTest, EveryRangeHoldsItsValuesInFewWholeSteps) {
  std::mt19937 random(14);
  std::uniform_int_distribution<int> exponent(-30, 37);
  std::uniform_real_distribution<double> mantissa(-9.99, 9.99);
  for (int i = 0; i < 20000; ++i) {
    // Each value goes through float, so the inputs are values that a grid cell can hold, from
    // about 1e-30 to 1e37.
    double a = static_cast<float>(mantissa(random) * std::pow(10.0, exponent(random)));
    // Every third pair is a narrow range just above `a`. The others are two unrelated small
    // values.
    double b = static_cast<float>(i % 3 == 0 ? a + std::abs(mantissa(random)) : mantissa(random));
    if (a > b) std::swap(a, b);
    const ScaleRange range = MakeScaleRange(a, b);
    ASSERT_LE(range.low, a) << a << " " << b;
    ASSERT_GE(range.high, b) << a << " " << b;
    ASSERT_LT(range.low, range.high) << a << " " << b;
    const double steps = (range.high - range.low) / range.step;
    // (Within rounding: the ends of a narrow range of huge values are not
    // exact multiples of its step.)
    ASSERT_NEAR(steps, std::round(steps), 1e-2) << a << " " << b;
    ASSERT_LE(std::round(steps), 8) << a << " " << b;
    ASSERT_GE(std::round(steps), 2) << a << " " << b;
    // 1, 2 or 5 times a power of ten.
    const double power = std::pow(10.0, std::floor(std::log10(range.step) + 1e-9));
    const double m = range.step / power;
    ASSERT_TRUE(std::abs(m - 1) < 1e-9 || std::abs(m - 2) < 1e-9 || std::abs(m - 5) < 1e-9)
        << range.step;
    // The ends are whole steps and lie less than a step beyond the values.
    ASSERT_NEAR(range.low / range.step, std::round(range.low / range.step), 1e-2);
    // Skipped when the gap between the values is lost in rounding, where the ends may lie further
    // out.
    if (b - a > 1e-9 * std::max(std::abs(a), std::abs(b))) {  // not lost in rounding
      ASSERT_GT(range.low, a - range.step * (1 + 1e-9)) << a << " " << b;
      ASSERT_LT(range.high, b + range.step * (1 + 1e-9)) << a << " " << b;
    }
    // Every value shown lies on the scale.
    ASSERT_GE(range.Position(a), 0);
    ASSERT_LE(range.Position(b), 1);
  }
}

TEST(ScaleEndsTest, ParsesTwoDecimalNumbersAndNothingElse) {
  const struct {
    std::string text;
    bool parsed;
    double low, high;
  } cases[] = {
      {"-20:35", true, -20, 35},
      {"-20.5:35.25", true, -20.5, 35.25},
      {"0:1", true, 0, 1},
      {"+5:10", true, 5, 10},
      {".5:1.", true, 0.5, 1},
      {"-0.25:-0.125", true, -0.25, -0.125},
      {"007:08", true, 7, 8},
      {"30:-5", true, 30, -5},  // reversed: for the caller to refuse
      {"5:5", true, 5, 5},      // equal: the same
      {"", false, 0, 0},
      {":", false, 0, 0},
      {"5", false, 0, 0},  // no colon
      {"5-10", false, 0, 0},
      {"5:", false, 0, 0},
      {":5", false, 0, 0},
      {"a:b", false, 0, 0},
      {"5:10x", false, 0, 0},
      {"5:10 ", false, 0, 0},
      {" 5:10", false, 0, 0},
      {"5 :10", false, 0, 0},
      {"5:10:15", false, 0, 0},
      {"1e1:20", false, 0, 0},
      {"0x10:20", false, 0, 0},
      {"5,5:10", false, 0, 0},
      {"--5:10", false, 0, 0},
      {"-:5", false, 0, 0},
      {".:5", false, 0, 0},
      {"5..1:6", false, 0, 0},
      {"inf:5", false, 0, 0},
      {"-5:inf", false, 0, 0},
      {"-infinity:5", false, 0, 0},
      {"nan:nan", false, 0, 0},
      {"0:NaN", false, 0, 0},
      {std::string("5\0:10", 4), false, 0, 0},
      {"1" + std::string(400, '0') + ":5", false, 0, 0},  // beyond a double
      {"-1" + std::string(308, '0') + ":1" + std::string(308, '0'), false, 0, 0},  // too far apart
  };
  // The numbers are compared exactly, because each case text is a decimal that reads back to the
  // listed double. "30:-5" and "5:5" parse here and are refused later by ParseCommandLine, which
  // needs MIN below MAX.
  for (const auto& c : cases) {
    const std::optional<ScaleEnds> ends = ParseScaleEnds(c.text);
    ASSERT_EQ(ends.has_value(), c.parsed) << c.text;
    if (!ends) continue;
    EXPECT_EQ(ends->low, c.low) << c.text;
    EXPECT_EQ(ends->high, c.high) << c.text;
  }
}

TEST(ScaleEndsTest, AFixedScaleKeepsItsEndsAndLabelsWholeStepsWithin) {
  const struct {
    ScaleEnds ends;
    std::vector<std::string> ticks;
  } cases[] = {
      {{-20, 35.5}, {"-20", "-10", "0", "10", "20", "30"}},
      {{-30, 45}, {"-30", "-20", "-10", "0", "10", "20", "30", "40"}},
      {{0.25, 0.5}, {"0.25", "0.3", "0.35", "0.4", "0.45", "0.5"}},
      {{-0.5, 0.5}, {"-0.4", "-0.2", "0", "0.2", "0.4"}},
      {{1000, 1000.5}, {"1000", "1000.1", "1000.2", "1000.3", "1000.4", "1000.5"}},
      {{-99999, 999999}, {"0", "200000", "400000", "600000", "800000"}},
  };
  for (const auto& c : cases) {
    // Worked case -20:35.5: the distance of 55.5 is too wide for 1, 2 or 5 times a power of 1
    // within 8 steps. Step 10 fits, so the labels run from ceil(-2) = -2 to floor(3.55) = 3 steps:
    // "-20" to "30".
    const ScaleRange range = FixedScaleRange(c.ends);
    EXPECT_EQ(range.low, c.ends.low);
    EXPECT_EQ(range.high, c.ends.high);
    EXPECT_EQ(range.Position(c.ends.low), 0);
    EXPECT_EQ(range.Position(c.ends.high), 1);
    std::vector<std::string> ticks;
    for (const ScaleTick& tick : ScaleTicks(range)) ticks.push_back(tick.text);
    // For -99999:999999 the step is 200000. The first label is ceil(-0.49999) = 0 steps, so no
    // label falls below the low end.
    EXPECT_EQ(ticks, c.ticks) << c.ends.low << ":" << c.ends.high;
  }
}

TEST(ScaleEndsTest, EveryScaleHasFewDistinctLabelsWithinItsEnds) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::uniform_real_distribution<double> mantissa(-9.99, 9.99);
  for (int i = 0; i < 20000; ++i) {
    double a = mantissa(random) * std::pow(10.0, exponent(random));
    double b = i % 2 == 0 ? a + std::abs(mantissa(random)) * std::pow(10.0, exponent(random))
                          : mantissa(random) * std::pow(10.0, exponent(random));
    if (a > b) std::swap(a, b);
    if (!(a < b)) continue;
    // Every third range is automatic. The others are fixed, with ends that are generally not
    // multiples of their step.
    const ScaleRange range = i % 3 == 0 ? MakeScaleRange(a, b) : FixedScaleRange({a, b});
    const std::vector<ScaleTick> ticks = ScaleTicks(range);
    ASSERT_LE(ticks.size(), 10U) << a << " " << b;
    // At least two labels are required unless the range is within 1e-9 of its magnitude, where
    // steps run into the precision of doubles.
    if ((b - a) / std::max(std::abs(a), std::abs(b)) > 1e-9) {
      ASSERT_GE(ticks.size(), 2U) << a << " " << b;
    }
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      // The slack allows the rounding of k * step near the ends, both relative to the step and to
      // the value itself.
      const double slack = range.step * 1e-6 + std::abs(ticks[k].value) * 1e-15;
      ASSERT_GE(ticks[k].value, range.low - slack) << a << " " << b;
      ASSERT_LE(ticks[k].value, range.high + slack) << a << " " << b;
      // The label reads back as the value, to far less than a step.
      ASSERT_NEAR(std::stod(ticks[k].text), ticks[k].value,
                  range.step * 1e-3 + std::abs(ticks[k].value) * 1e-15)
          << ticks[k].text;
      if (k > 0) {
        ASSERT_GT(ticks[k].value, ticks[k - 1].value) << a << " " << b;
        // Labels must both increase in value and differ as text, which is what the precision
        // chosen in ScaleTicks is for.
        ASSERT_NE(ticks[k].text, ticks[k - 1].text) << a << " " << b;
      }
    }
  }
}

TEST(ScaleEndsTest, ShortestText) {
  EXPECT_EQ(ShortestText(-20), "-20");
  EXPECT_EQ(ShortestText(35.5), "35.5");
  EXPECT_EQ(ShortestText(0.1), "0.1");
  // Adding 0.0 inside ShortestText turns negative zero into plain zero, so it prints without a
  // sign.
  EXPECT_EQ(ShortestText(-0.0), "0");
  EXPECT_EQ(ShortestText(1234567.25), "1234567.25");
}

}  // namespace
}  // namespace tsf
