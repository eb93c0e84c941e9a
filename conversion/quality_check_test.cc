// The quality checks over a station's values, on stations made here: each
// fault at a known line, the thresholds at their edges, and realistic
// stations that give nothing.
#include "conversion/quality_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tsf {
namespace {

using Year = MonthTable<float>;

constexpr float kNone = kFillValue;
const Year kEmptyYear = EveryMonth(std::array{kNone, kNone, kNone});

// A value as the reading gives it for its text with `decimals` decimals.
float Written(double value, int decimals = 1) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::strtof(text, nullptr);
}

// A station of whole-year blocks in file order, the first for `first` and
// each after it for the next year: block b (from 0) has its year line at
// line 13 b + 1 and its months on the twelve lines after it.
std::vector<QualityYear> Blocks(std::int32_t first, const std::vector<Year>& values) {
  std::vector<QualityYear> years(values.size());
  for (std::size_t b = 0; b < values.size(); ++b) {
    years[b].year = first + static_cast<std::int32_t>(b);
    years[b].year_line = 13 * static_cast<std::int64_t>(b) + 1;
    for (int m = 0; m < kMonthCount; ++m) years[b].month_lines[m] = years[b].year_line + 1 + m;
    years[b].values = values[b];
  }
  return years;
}

// "LINE:COLUMN: Qn message" for each finding.
std::vector<std::string> Found(std::span<const QualityYear> years) {
  std::vector<std::string> lines;
  for (const SuspectFinding& f : CheckQuality(years)) {
    lines.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + ": Q" +
                    std::to_string(static_cast<int>(f.check)) + " " + f.message);
  }
  return lines;
}

// A climate for generated stations: the annual mean, half the seasonal
// range, the year-to-year noise of a monthly mean, its persistence from one
// month to the next, the diurnal range and the decimals written.
struct Climate {
  const char* name;
  double annual;
  double amplitude;
  double noise;
  double persistence;
  double diurnal;
  int decimals;
};

constexpr Climate kTemperate{"temperate", 9, 9, 1.6, 0.3, 9, 1};
constexpr Climate kPolar{"polar", -55, 17, 2.2, 0.3, 6, 1};
constexpr Climate kTropical{"tropical", 26, 1.5, 0.5, 0.6, 9, 1};
constexpr Climate kEquatorial{"equatorial", 27.2, 0.5, 0.25, 0.7, 7, 1};
constexpr Climate kTwoDecimals{"two decimals", 25, 2, 0.6, 0.6, 9, 2};
constexpr Climate kEven{"even", 20, 3, 0.8, 0.5, 10, 1};

// A normal deviate from `bits`, the same wherever the tests run.
double Normal(std::mt19937& bits) {
  const auto uniform = [&bits] { return (static_cast<double>(bits()) + 0.5) / 4294967296.0; };
  constexpr double kTwoPi = 6.283185307179586;
  return std::sqrt(-2 * std::log(uniform())) * std::cos(kTwoPi * uniform());
}

// Values like those of a real station: a seasonal cycle, noise that
// persists from month to month, the maximum and the minimum about the mean.
std::vector<Year> Generate(const Climate& climate, int count, std::uint32_t seed) {
  std::mt19937 bits(seed);
  std::vector<Year> years(static_cast<std::size_t>(count));
  double anomaly = 0;
  const double fresh = std::sqrt(1 - climate.persistence * climate.persistence);
  for (Year& year : years) {
    for (int m = 0; m < kMonthCount; ++m) {
      anomaly = climate.persistence * anomaly + fresh * Normal(bits);
      const double season = std::cos((m - 6) / 12.0 * 6.283185307179586);
      const double mean = climate.annual + climate.amplitude * season + climate.noise * anomaly;
      const double half = climate.diurnal / 2;
      year[m] = {Written(mean, climate.decimals),
                 Written(mean + half + 0.4 * Normal(bits), climate.decimals),
                 Written(mean - half + 0.4 * Normal(bits), climate.decimals)};
    }
  }
  return years;
}

// The mean and the sample deviation of the values of month m and kind k,
// leaving out block `left_out`.
std::pair<double, double> OthersOf(const std::vector<Year>& years, int m, int k, int left_out) {
  double sum = 0;
  double squares = 0;
  double n = 0;
  for (int b = 0; b < static_cast<int>(years.size()); ++b) {
    if (b == left_out) continue;
    sum += years[b][m][k];
    squares += years[b][m][k] * years[b][m][k];
    ++n;
  }
  const double mean = sum / n;
  return {mean, std::sqrt((squares - n * mean * mean) / (n - 1))};
}

TEST(QualityCheckTest, EachFaultIsFoundOnItsLineAndNothingElse) {
  const std::vector<Year> clean = Generate(kEven, 40, 7);  // 1961 to 2000
  ASSERT_EQ(Found(Blocks(1961, clean)), std::vector<std::string>{});
  const struct {
    const char* what;
    std::function<void(std::vector<Year>&)> fault;
    std::vector<std::string> found;
  } cases[] = {
      {"1976 pasted over with 1975", [](std::vector<Year>& y) { y[15] = y[14]; },
       {"196:1: Q1 the 1976 block repeats the 1975 block value for value (line 183)"}},
      {"the second half of 1976 pasted over with that of 1975, its first half missing",
       [](std::vector<Year>& y) {
         for (int m = 0; m < 6; ++m) y[15][m] = kEmptyYear[m];
         for (int m = 6; m < 12; ++m) y[15][m] = y[14][m];
       },
       {"196:1: Q1 the 1976 block repeats the 1975 block value for value in the 6 months both "
        "have (line 183)"}},
      {"Mar 1990 filled with zeros", [](std::vector<Year>& y) { y[29][2] = {0.0F, 0.0F, -0.0F}; },
       {"381:5: Q2 the mean, maximum and minimum of Mar 1990 are all 0.0 (an empty month filled "
        "with zeros?)"}},
      {"the mean of 1980 copied into its maximum and minimum",
       [](std::vector<Year>& y) {
         for (auto& month : y[19]) month[1] = month[2] = month[0];
       },
       {"248:1: Q3 the mean, maximum and minimum of 1980 are one value in each of its 12 months "
        "with data (one column copied into the others?)"}},
      {"the maximum stuck at 25.0 from Mar to Aug 1985",
       [](std::vector<Year>& y) {
         for (int m = 2; m < 8; ++m) y[24][m][1] = 25.0F;
       },
       {"316:11: Q4 the maximum is 25.0 in 6 months with data in a row, from Mar 1985 to Aug 1985 "
        "(line 321)"}},
      {"the Jan 1990 mean 10 degrees above every other",
       [](std::vector<Year>& y) {
         float highest = -100;
         for (int b = 0; b < 40; ++b) highest = b == 29 ? highest : std::max(highest, y[b][0][0]);
         y[29][0][0] = Written(highest + 10.0);
       },
       {"379:5: Q5 the Jan 1990 mean 28.3 is 10.0 degrees above every other Jan mean of the "
        "station (the nearest is 18.3, in 1977)"}},
      {"the Jul 1970 minimum 8 deviations below the others",
       [](std::vector<Year>& y) {
         const auto [mean, deviation] = OthersOf(y, 6, 2, 9);
         y[9][6][2] = Written(mean - 8 * deviation);
       },
       {"125:17: Q6 the Jul 1970 minimum 9.4 is 8.0 standard deviations below the Jul minimum "
        "of the 39 other years (17.89, standard deviation 1.07)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Year> values = clean;
    c.fault(values);
    EXPECT_EQ(Found(Blocks(1961, values)), c.found);
  }
}

}  // namespace
}  // namespace tsf
