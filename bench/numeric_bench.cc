// Microbenchmarks of the four numeric field conversions, beside the standard
// library's from_chars and to_chars on the same values for reference.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/numeric_read.h"
#include "records/numeric_write.h"

namespace {

// Station values as they stand in Dec(6,1) fields: mostly -30.0 to 40.0 with
// a written point, some with an implied point, some special and overflowing.
std::vector<std::string> DecFields() {
  // A fixed seed gives every run the same 4096 fields, so timings from separate runs compare like
  // for like.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> tenths(-300, 400);
  std::vector<std::string> fields;
  for (int i = 0; i < 4096; ++i) {
    char field[16];
    const int value = tenths(random);
    // One field in ten is written as the tenths themselves with no point, such as "   183" for
    // 18.3, so the implied-point path gets timed as well.
    if (i % 10 == 7) {
      std::snprintf(field, sizeof field, "%6d", value);  // implied point
    } else {
      // Every value from -300 to 400 tenths fits the width: the widest, -30.0, prints as " -30.0",
      // which is exactly six characters.
      std::snprintf(field, sizeof field, "%6.1f", value / 10.0);
    }
    // The length is given explicitly, so each field holds exactly its six characters and not the
    // rest of the 16-byte buffer.
    fields.emplace_back(field, 6);
  }
  return fields;
}

// Each entry is six characters wide. Between them they cover infinities, a NaN, exponents far
// outside float range, a negative value and a field with no point.
std::vector<std::string> SpecialFields() {
  return {"  Inf ", " -nan ", "9E+99 ", "1.E-45", "-9E99 ", "1E-50 ", " -99.9", "123456"};
}

// The status of each read is ignored. A field that is rejected keeps the 0 it started with, so the
// writers format exactly the values the readers produce.
std::vector<float> Values(const std::vector<std::string>& fields) {
  std::vector<float> values;
  for (const std::string& field : fields) {
    float value = 0;
    tsf::ReadDecField(field, 1, &value);
    values.push_back(value);
  }
  return values;
}

void BM_ReadDecField(benchmark::State& state, const std::vector<std::string>& fields) {
  // The index wraps modulo the set size, so iterations go through the fields in order. Every
  // benchmark here pays the same modulo cost.
  std::size_t i = 0;
  for (auto _ : state) {
    float value = 0;
    benchmark::DoNotOptimize(tsf::ReadDecField(fields[i++ % fields.size()], 1, &value));
    benchmark::DoNotOptimize(value);
  }
}

// The same fields through a remembering reader, as a unit reads them.
void BM_DecReadCache(benchmark::State& state, const std::vector<std::string>& fields) {
  tsf::DecReadCache cache;
  // The cache is made outside the timed loop. What it remembers therefore carries over from one
  // iteration to the next as the fields repeat.
  const tsf::DecReadCache::Reader reader(cache, 1);
  std::size_t i = 0;
  for (auto _ : state) {
    float value = 0;
    benchmark::DoNotOptimize(reader.Read(fields[i++ % fields.size()], &value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_FromChars(benchmark::State& state, const std::vector<std::string>& fields) {
  // from_chars takes no blanks: the trimmed text, as a caller would pass it.
  std::vector<std::string> trimmed;
  // Trimming happens here, before timing starts, so from_chars is timed on parsing alone.
  for (const std::string& field : fields) {
    trimmed.push_back(field.substr(field.find_first_not_of(' ')));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = trimmed[i++ % trimmed.size()];
    float value = 0;
    benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_FormatDecField(benchmark::State& state, const std::vector<std::string>& fields) {
  const std::vector<float> values = Values(fields);
  // The buffer is exactly the field width of six.
  char out[6];
  std::size_t i = 0;
  for (auto _ : state) {
    tsf::FormatDecField(values[i++ % values.size()], 6, 1, out);
    benchmark::DoNotOptimize(out);
  }
}

// The same values through a remembering writer, as a unit writes them.
void BM_DecWriteCache(benchmark::State& state, const std::vector<std::string>& fields) {
  const std::vector<float> values = Values(fields);
  tsf::DecWriteCache cache;
  // Width 6 and one decimal match the Dec(6,1) fields that are read above.
  const tsf::DecWriteCache::Writer writer(cache, 6, 1);
  char out[6];
  std::size_t i = 0;
  for (auto _ : state) {
    writer.Format(values[i++ % values.size()], out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_ToChars(benchmark::State& state, const std::vector<std::string>& fields) {
  const std::vector<float> values = Values(fields);
  // Fixed notation of a large float needs about 40 digits, so the buffer is 64 bytes rather than
  // the field width.
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, values[i++ % values.size()],
                                           std::chars_format::fixed, 1));
    benchmark::DoNotOptimize(out);
  }
}

// These are four-character fields, with leading blanks as they stand in a record.
const std::vector<std::string> kYears = {"1996", "2007", "  96", "-999", "1978", "   0"};

void BM_ReadIntField(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::int32_t value = 0;
    benchmark::DoNotOptimize(tsf::ReadIntField(kYears[i++ % kYears.size()], &value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_FromCharsInt(benchmark::State& state) {
  // These are the same years without blanks, because from_chars stops at a blank.
  const std::vector<std::string> years = {"1996", "2007", "96", "-999", "1978", "0"};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = years[i++ % years.size()];
    std::int32_t value = 0;
    benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
    benchmark::DoNotOptimize(value);
  }
}

// 12345 and the smallest int32 both need more than four characters, so the narrow field is tested
// with values that overflow it.
const std::int32_t kYearValues[] = {1996, 2007,  96,
                                    -999, 12345, std::numeric_limits<std::int32_t>::min()};

void BM_FormatIntField(benchmark::State& state) {
  char out[4];
  std::size_t i = 0;
  for (auto _ : state) {
    tsf::FormatIntField(kYearValues[i++ % std::size(kYearValues)], 4, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_ToCharsInt(benchmark::State& state) {
  // Sixteen bytes hold the 11 characters of "-2147483648".
  char out[16];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::to_chars(out, out + sizeof out, kYearValues[i++ % std::size(kYearValues)]));
    benchmark::DoNotOptimize(out);
  }
}

// Both sets are built once, before main runs, and are shared by every benchmark that captures
// them.
const std::vector<std::string> kStation = DecFields();
const std::vector<std::string> kSpecial = SpecialFields();

}  // namespace

// The station and special sets are timed separately, so rare inputs do not get averaged into the
// common case.
BENCHMARK_CAPTURE(BM_ReadDecField, station, kStation);
BENCHMARK_CAPTURE(BM_ReadDecField, special, kSpecial);
BENCHMARK_CAPTURE(BM_DecReadCache, station, kStation);
BENCHMARK_CAPTURE(BM_DecReadCache, special, kSpecial);
BENCHMARK_CAPTURE(BM_FromChars, station, kStation);
BENCHMARK_CAPTURE(BM_FromChars, special, kSpecial);
BENCHMARK_CAPTURE(BM_FormatDecField, station, kStation);
BENCHMARK_CAPTURE(BM_FormatDecField, special, kSpecial);
BENCHMARK_CAPTURE(BM_DecWriteCache, station, kStation);
BENCHMARK_CAPTURE(BM_DecWriteCache, special, kSpecial);
BENCHMARK_CAPTURE(BM_ToChars, station, kStation);
BENCHMARK_CAPTURE(BM_ToChars, special, kSpecial);
BENCHMARK(BM_ReadIntField);
BENCHMARK(BM_FromCharsInt);
BENCHMARK(BM_FormatIntField);
BENCHMARK(BM_ToCharsInt);

BENCHMARK_MAIN();
