// The record layer's statements on their own: a table row written to a
// device unit that discards it, and a monthly line read from a text and from
// a file unit; each by the walk of its layout and by the layout's plan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "records/layout.h"
#include "records/layout_plan.h"
#include "records/record_unit.h"
#include "records/units.h"

namespace {

constexpr tsf::LayoutItem kRow[] = {tsf::Int(4), tsf::Repeat(12, tsf::Dec(6, 1))};
constexpr tsf::LayoutItem kMonthLine[] = {tsf::Skip(4), tsf::Repeat(3, tsf::Dec(6, 1))};
constexpr tsf::LayoutPlan kRowPlan{kRow};
constexpr tsf::LayoutPlan kMonthLinePlan{kMonthLine};

template <typename Layout>
void WriteRow(benchmark::State& state, const Layout& layout) {
  tsf::Units units;
  if (!units.Connect(70, "/dev/null", tsf::OpenStatus::kUnknown).ok()) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  tsf::RecordUnit& unit = *units.Find(70);
  const tsf::OutItem items[] = {1996,  -99.9F, 3.4F,  7.3F,  12.0F, 16.5F, 18.3F,
                                21.1F, 19.5F,  16.4F, 11.2F, 7.1F,  -2.0F};
  for (auto _ : state) {
    benchmark::DoNotOptimize(tsf::WriteLayout(unit, layout, items).ok());
  }
}

void BM_WriteRow(benchmark::State& state) { WriteRow(state, kRow); }
void BM_WriteRowPlanned(benchmark::State& state) { WriteRow(state, kRowPlan); }

template <typename Layout>
void ReadMonthLine(benchmark::State& state, const Layout& layout) {
  float values[3];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tsf::ReadLayout("Jun   18.3  23.5  13.0", layout, {values[0], values[1], values[2]}));
    benchmark::DoNotOptimize(values);
  }
}

void BM_ReadMonthLine(benchmark::State& state) { ReadMonthLine(state, kMonthLine); }
void BM_ReadMonthLinePlanned(benchmark::State& state) { ReadMonthLine(state, kMonthLinePlan); }

// Monthly lines read through a file unit, with the unit's remembered Dec
// fields: the record is taken from the block and its fields stored. The file
// is read again from its start when it ends.
template <typename Layout>
void ReadMonthLinesFromFile(benchmark::State& state, const Layout& layout) {
  char path[] = "/tmp/tsf_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot make a file");
    return;
  }
  std::string lines;
  for (int i = 0; i < 4000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "Jun %5.1f %5.1f %5.1f\n", (i % 400) / 10.0,
                  (i % 300) / 10.0 + 5, (i % 200) / 10.0 - 5);
    lines += line;
  }
  FILE* file = fdopen(fd, "w");
  std::fputs(lines.c_str(), file);
  std::fclose(file);
  tsf::Units units;
  float values[3];
  const auto connect = [&] {
    (void)units.Disconnect(69);
    return units.Connect(69, path, tsf::OpenStatus::kOld).ok();
  };
  if (!connect()) state.SkipWithError("cannot open the file");
  for (auto _ : state) {
    tsf::IoStatus io = tsf::IoStatus::kOk;
    benchmark::DoNotOptimize(tsf::ReadLayout(*units.Find(69), layout,
                                             {values[0], values[1], values[2]}, {.end = true}, &io)
                                 .ok());
    if (io == tsf::IoStatus::kEnd && !connect()) break;
    benchmark::DoNotOptimize(values);
  }
  (void)units.Disconnect(69);
  std::remove(path);
}

void BM_ReadMonthLinesFromFile(benchmark::State& state) {
  ReadMonthLinesFromFile(state, kMonthLine);
}
void BM_ReadMonthLinesFromFilePlanned(benchmark::State& state) {
  ReadMonthLinesFromFile(state, kMonthLinePlan);
}

}  // namespace

BENCHMARK(BM_WriteRow);
BENCHMARK(BM_WriteRowPlanned);
BENCHMARK(BM_ReadMonthLine);
BENCHMARK(BM_ReadMonthLinePlanned);
BENCHMARK(BM_ReadMonthLinesFromFile);
BENCHMARK(BM_ReadMonthLinesFromFilePlanned);
