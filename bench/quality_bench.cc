// The quality checks on their own, over stations of 30 to 9999 years of
// realistic values, and the recording of one monthly line while reading.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "conversion/quality_check.h"
#include "conversion/quality_recorder.h"

namespace {

// A seasonal cycle and noise, one decimal, each year a block of 13 lines.
std::vector<tsf::QualityYear> Station(int years) {
  std::mt19937 bits(1);
  std::normal_distribution<double> noise(0.0, 1.5);
  std::vector<tsf::QualityYear> station(static_cast<std::size_t>(years));
  for (int y = 0; y < years; ++y) {
    tsf::QualityYear& year = station[static_cast<std::size_t>(y)];
    year.year = y + 1;
    year.year_line = 13 * std::int64_t{y} + 1;
    for (int m = 0; m < tsf::kMonthCount; ++m) {
      year.month_lines[m] = year.year_line + 1 + m;
      const double mean = 10 + 9 * std::cos((m - 6) / 12.0 * 6.283185307179586) + noise(bits);
      const auto decimal = [](double v) { return static_cast<float>(std::round(v * 10) / 10); };
      year.values[m] = {decimal(mean), decimal(mean + 5), decimal(mean - 5)};
    }
  }
  return station;
}

void BM_QualityChecks(benchmark::State& state) {
  const std::vector<tsf::QualityYear> station = Station(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tsf::CheckQuality(station).size());
  state.SetItemsProcessed(state.iterations() * state.range(0) * 36);  // values
}

void BM_RecordMonthLine(benchmark::State& state) {
  tsf::QualityRecorder recorder;
  const tsf::StationLine line{"Jun   18.3  23.5  13.0", 7, 0};
  recorder.YearLine({"1996", 1, 0}, 1996);
  const float values[3] = {18.3F, 23.5F, 13.0F};
  for (auto _ : state) recorder.MonthLine(line, 1996, 6, values);
}

}  // namespace

BENCHMARK(BM_QualityChecks)->Arg(30)->Arg(1000)->Arg(9999);
BENCHMARK(BM_RecordMonthLine);
