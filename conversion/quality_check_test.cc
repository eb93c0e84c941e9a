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
      {"1976 pasted over with 1975",
       [](std::vector<Year>& y) { y[15] = y[14]; },
       {"196:1: Q1 the 1976 block repeats the 1975 block value for value (line 183)"}},
      {"the second half of 1976 pasted over with that of 1975, its first half missing",
       [](std::vector<Year>& y) {
         for (int m = 0; m < 6; ++m) y[15][m] = kEmptyYear[m];
         for (int m = 6; m < 12; ++m) y[15][m] = y[14][m];
       },
       {"196:1: Q1 the 1976 block repeats the 1975 block value for value in the 6 months both "
        "have (line 183)"}},
      {"Mar 1990 filled with zeros",
       [](std::vector<Year>& y) {
         y[29][2] = {0.0F, 0.0F, -0.0F};
       },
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

// A station that holds only its January means: `others` years of them, then
// the year with `value`.
std::vector<QualityYear> Januaries(const std::vector<float>& others, float value) {
  std::vector<Year> years(others.size() + 1, kEmptyYear);
  for (std::size_t b = 0; b < others.size(); ++b) years[b][0][0] = others[b];
  years.back()[0][0] = value;
  return Blocks(1961, years);
}

// A gap of 10.0 degrees is reported although 4-byte reals make 12.2 - 2.2
// a little less than 10; one of 9.9 is not; and not with fewer than ten
// other years.
TEST(QualityCheckTest, GapAtItsEdge) {
  const std::vector<float> ten = {2.2F, 1.0F, 0.5F, 0.0F, -1.0F, -2.0F, -3.0F, 1.5F, -0.5F, 0.8F};
  const std::vector<float> nine(ten.begin(), ten.end() - 1);
  const struct {
    std::vector<float> others;
    float value;
    std::vector<std::string> found;
  } cases[] = {
      {ten,
       12.2F,
       {"132:5: Q5 the Jan 1971 mean 12.2 is 10.0 degrees above every other Jan mean of the "
        "station (the nearest is 2.2, in 1961)"}},
      {ten, 12.1F, {}},
      {ten,
       -13.0F,
       {"132:5: Q5 the Jan 1971 mean -13.0 is 10.0 degrees below every other Jan mean of the "
        "station (the nearest is -3.0, in 1967)"}},
      {ten, -12.9F, {}},
      {nine, 12.2F, {}},
      {nine, 25.0F, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(c.others.size());
    EXPECT_EQ(Found(Januaries(c.others, c.value)), c.found);
  }
}

// Other years whose mean is 10 and whose sample deviation is exactly `d`:
// 2 n + 2 values in pairs about 10, with n - 2 pairs of 10 +- d, and pairs
// of 10 +- 1.5 d, 10 +- 0.5 d and 10 +- 0, for n of 4 and more.
std::vector<float> AboutTen(int n, float d) {
  std::vector<float> values;
  for (int i = 0; i < n - 2; ++i) values.insert(values.end(), {10 + d, 10 - d});
  values.insert(values.end(), {10 + 1.5F * d, 10 - 1.5F * d, 10 + 0.5F * d, 10 - 0.5F * d, 10, 10});
  return values;
}

// 6.0 standard deviations are reported, 5.9 are not, with 60 other years;
// with 10, the distance needed is 15.15 deviations.
TEST(QualityCheckTest, OutlierAtItsEdge) {
  const std::vector<float> sixty = AboutTen(29, 1.0F);
  const std::vector<float> ten = AboutTen(4, 0.5F);
  ASSERT_EQ(sixty.size(), 60U);
  ASSERT_EQ(ten.size(), 10U);
  const struct {
    std::vector<float> others;
    float value;
    std::vector<std::string> found;
  } cases[] = {
      {sixty,
       16.0F,
       {"782:5: Q6 the Jan 2021 mean 16.0 is 6.0 standard deviations above the Jan mean of the "
        "60 other years (10.00, standard deviation 1.00)"}},
      {sixty, 15.9F, {}},
      {sixty,
       4.0F,
       {"782:5: Q6 the Jan 2021 mean 4.0 is 6.0 standard deviations below the Jan mean of the "
        "60 other years (10.00, standard deviation 1.00)"}},
      {sixty, 4.1F, {}},
      {ten,
       17.6F,
       {"132:5: Q6 the Jan 1971 mean 17.6 is 15.2 standard deviations above the Jan mean of the "
        "10 other years (10.00, standard deviation 0.50)"}},
      {ten, 17.55F, {}},
      {std::vector<float>(ten.begin() + 1, ten.end()), 30.0F, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(c.others.size());
    EXPECT_EQ(Found(Januaries(c.others, c.value)), c.found);
  }
}

// A station of eight years whose values never repeat, from 1961: the mean
// of month t (from 0) is 10 + t / 10.
std::vector<Year> Rising() {
  std::vector<Year> years(8);
  for (int t = 0; t < 96; ++t) {
    const double mean = 10 + t / 10.0;
    years[t / 12][t % 12] = {Written(mean), Written(mean + 5), Written(mean - 5)};
  }
  return years;
}

// Sets the mean of months `from` to `to` (counted from Jan 1961, from 0) to
// `value`.
void SetMeans(std::vector<Year>& years, int from, int to, float value) {
  for (int t = from; t <= to; ++t) years[t / 12][t % 12][0] = value;
}

// Streaks: six months with data in a row, across year ends; months without
// data in between neither end one nor count, unless twelve in a row.
TEST(QualityCheckTest, StreakRules) {
  ASSERT_EQ(Found(Blocks(1961, Rising())), std::vector<std::string>{});
  const struct {
    const char* what;
    std::function<void(std::vector<Year>&)> fault;
    std::vector<std::string> found;
  } cases[] = {
      {"five months", [](std::vector<Year>& y) { SetMeans(y, 14, 18, 7.0F); }, {}},
      {"six months",
       [](std::vector<Year>& y) { SetMeans(y, 14, 19, 7.0F); },
       {"17:5: Q4 the mean is 7.0 in 6 months with data in a row, from Mar 1962 to Aug 1962 "
        "(line 22)"}},
      {"three months, two without a mean, three months",
       [](std::vector<Year>& y) {
         SetMeans(y, 14, 21, 7.0F);
         SetMeans(y, 17, 18, kNone);
       },
       {"17:5: Q4 the mean is 7.0 in 6 months with data in a row, from Mar 1962 to Oct 1962 "
        "(line 24)"}},
      {"three months, two without a mean, two months",
       [](std::vector<Year>& y) {
         SetMeans(y, 14, 20, 7.0F);
         SetMeans(y, 17, 18, kNone);
       },
       {}},
      {"across the end of a year",
       [](std::vector<Year>& y) { SetMeans(y, 21, 26, 7.0F); },
       {"24:5: Q4 the mean is 7.0 in 6 months with data in a row, from Oct 1962 to Mar 1963 "
        "(line 30)"}},
      {"eleven months without data in between",
       [](std::vector<Year>& y) {
         SetMeans(y, 14, 30, 7.0F);
         SetMeans(y, 17, 27, kNone);
       },
       {"17:5: Q4 the mean is 7.0 in 6 months with data in a row, from Mar 1962 to Jul 1963 "
        "(line 34)"}},
      {"twelve months without data in between",
       [](std::vector<Year>& y) {
         SetMeans(y, 14, 31, 7.0F);
         SetMeans(y, 17, 28, kNone);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Year> values = Rising();
    c.fault(values);
    EXPECT_EQ(Found(Blocks(1961, values)), c.found);
  }
  // A year without a block is twelve months without data.
  std::vector<Year> values = Rising();
  SetMeans(values, 21, 38, 7.0F);
  std::vector<QualityYear> years = Blocks(1961, values);
  years.erase(years.begin() + 2);  // 1963
  EXPECT_EQ(Found(years), std::vector<std::string>{});
}

// Where neighbouring months often hold the same value, as in a steady
// climate written with one decimal, a streak must be longer to be reported.
TEST(QualityCheckTest, StreakInAStationWhoseValuesOftenRepeat) {
  std::vector<Year> values = Rising();
  for (int t = 1; t < 96; t += 2) values[t / 12][t % 12][0] = values[(t - 1) / 12][(t - 1) % 12][0];
  ASSERT_EQ(Found(Blocks(1961, values)), std::vector<std::string>{});
  SetMeans(values, 14, 19, 7.0F);
  EXPECT_EQ(Found(Blocks(1961, values)), std::vector<std::string>{});
  SetMeans(values, 14, 37, 7.0F);
  EXPECT_EQ(Found(Blocks(1961, values)),
            std::vector<std::string>{"17:5: Q4 the mean is 7.0 in 24 months with data in a row, "
                                     "from Mar 1962 to Feb 1964 (line 42)"});
}

TEST(QualityCheckTest, DuplicateYearRules) {
  const std::vector<Year> clean = Generate(kEven, 6, 3);  // 1961 to 1966
  const struct {
    const char* what;
    std::function<void(std::vector<Year>&)> fault;
    std::vector<std::string> found;
  } cases[] = {
      {"three blocks alike: each names the nearest before it",
       [](std::vector<Year>& y) { y[3] = y[2] = y[1]; },
       {"27:1: Q1 the 1963 block repeats the 1962 block value for value (line 14)",
        "40:1: Q1 the 1964 block repeats the 1963 block value for value (line 27)"}},
      {"five months both have",
       [](std::vector<Year>& y) {
         for (int m = 0; m < 7; ++m) y[4][m] = kEmptyYear[m];
         for (int m = 7; m < 12; ++m) y[4][m] = y[1][m];
       },
       {}},
      {"one value differs",
       [](std::vector<Year>& y) {
         y[4] = y[1];
         y[4][11][2] = Written(y[4][11][2] + 0.1);
       },
       {}},
      {"months without data in either are left out",
       [](std::vector<Year>& y) {
         y[4] = y[1];
         y[4][3] = kEmptyYear[3];
         y[1][8] = kEmptyYear[8];
         y[4][5][1] = y[1][5][1] = kNone;
       },
       {"53:1: Q1 the 1965 block repeats the 1962 block value for value in the 10 months both "
        "have (line 14)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Year> values = clean;
    c.fault(values);
    EXPECT_EQ(Found(Blocks(1961, values)), c.found);
  }
  // The block later in the file is reported, whichever year is greater.
  std::vector<Year> values = clean;
  values[4] = values[1];
  std::vector<QualityYear> years = Blocks(1961, values);
  for (QualityYear& year : years) {
    year.year_line = 100 - year.year_line;
    for (std::int64_t& line : year.month_lines)
      line = year.year_line + (line - 100 + year.year_line);
  }
  const std::vector<std::string> found = Found(years);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0], "86:1: Q1 the 1962 block repeats the 1965 block value for value (line 47)");
}

TEST(QualityCheckTest, CopiedColumnRules) {
  const std::vector<Year> clean = Generate(kEven, 3, 5);
  const struct {
    const char* what;
    std::function<void(std::vector<Year>&)> fault;
    std::vector<std::string> found;
  } cases[] = {
      {"one month differs",
       [](std::vector<Year>& y) {
         for (int m = 1; m < 12; ++m) y[1][m][1] = y[1][m][2] = y[1][m][0];
       },
       {}},
      {"the maximum missing, the minimum copied from the mean; two months without data",
       [](std::vector<Year>& y) {
         for (auto& month : y[1]) month = {month[0], kNone, month[0]};
         y[1][4] = y[1][9] = kEmptyYear[0];
       },
       {"14:1: Q3 the mean, maximum and minimum of 1962 are one value in each of its 10 months "
        "with data (one column copied into the others?)"}},
      {"only means",
       [](std::vector<Year>& y) {
         for (auto& month : y[1]) month = {month[0], kNone, kNone};
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Year> values = clean;
    c.fault(values);
    EXPECT_EQ(Found(Blocks(1961, values)), c.found);
  }
}

// A month filled with zeros is reported once: not again as part of a
// streak, of a repeated year or of a copied column.
TEST(QualityCheckTest, ZeroMonthsAreReportedOnce) {
  std::vector<Year> values = Generate(kEven, 4, 9);
  for (int b = 1; b < 3; ++b) {
    for (int m = 2; m < 12; ++m) values[b][m] = {0.0F, 0.0F, 0.0F};
  }
  const std::vector<std::string> found = Found(Blocks(1961, values));
  ASSERT_EQ(found.size(), 20U);
  for (const std::string& line : found) EXPECT_NE(line.find(": Q2 the mean"), std::string::npos);
  EXPECT_EQ(found.front(),
            "17:5: Q2 the mean, maximum and minimum of Mar 1962 are all 0.0 (an empty month filled "
            "with zeros?)");
}

// Stations of every climate, with persistent noise and missing months, give
// nothing.
TEST(QualityCheckTest, RealisticStationsGiveNothing) {
  for (const Climate& climate : {kTemperate, kPolar, kTropical, kEquatorial, kTwoDecimals}) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      std::vector<Year> values = Generate(climate, 60, seed);
      std::mt19937 bits(seed + 1000);
      for (Year& year : values) {
        for (auto& month : year) {
          if (bits() % 50 == 0) month = kEmptyYear[0];
        }
      }
      SCOPED_TRACE(climate.name);
      SCOPED_TRACE(seed);
      EXPECT_EQ(Found(Blocks(1901, values)), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tsf
