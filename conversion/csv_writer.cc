#include "conversion/csv_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "conversion/grid.h"
#include "conversion/table_writer.h"

namespace tsf {

namespace {

constexpr std::string_view kHeaderLine = "station,year,month,mean,max,min";
// What follows the station field: ",year,month,mean,max,min" and the line
// end, with the year as long as a 64-bit integer can be.
constexpr std::size_t kYearSpace = 20;
constexpr std::size_t kLineTail = 1 + kYearSpace + 1 + 2 + 3 * (1 + kCsvValueSpace) + 1;
// Lines are collected up to this many bytes before they go to the unit.
constexpr std::size_t kPieceSize = kBlockSize;

bool NeedsQuotes(std::string_view text) {
  return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

// The station field's length: the text, or the text in double quotes with
// every double quote in it doubled.
std::size_t StationFieldLength(std::string_view station) {
  if (!NeedsQuotes(station)) return station.size();
  return station.size() + 2 +
         static_cast<std::size_t>(std::count(station.begin(), station.end(), '"'));
}

void PutStationField(std::string_view station, char* out) {
  if (!NeedsQuotes(station)) {
    std::memcpy(out, station.data(), station.size());
    return;
  }
  *out++ = '"';
  for (const char c : station) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out = '"';
}

char* PutInteger(long long value, char* out) {
  return std::to_chars(out, out + kYearSpace, value).ptr;
}

// Writes ",year,month,mean,max,min" and the line end at `out`; returns the
// end.
char* PutMonthTail(char* out, long long year, int month) {
  *out++ = ',';
  out = PutInteger(year, out);
  *out++ = ',';
  out = PutInteger(month, out);
  for (int kind = 1; kind <= kKindCount; ++kind) {
    *out++ = ',';
    out += FormatCsvValue(GridValue(year, month, kind), out);
  }
  *out++ = '\n';
  return out;
}

// Writes a finite `value` as the shortest decimal that reads back as the
// same real (the fewest significant digits; of those, the nearest) in plain
// notation: "23.11", "0.00001", "340000000000000000000000000000000000000".
// Negative zero keeps its sign ("-0"). Returns the length.
std::size_t PutPlainDecimal(float value, char* out) {
  // The shortest digits come as "-D.DDDDe+XX": at most 9 digits.
  char scientific[24];
  const char* const end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                        std::chars_format::scientific)
                              .ptr;
  const char* at = scientific;
  char* put = out;
  if (*at == '-') *put++ = *at++;
  char digits[12];
  std::size_t count = 0;
  for (; *at != 'e'; ++at) {
    if (*at != '.') digits[count++] = *at;
  }
  int exponent = 0;  // of the first digit
  (void)std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);
  const auto digit_count = static_cast<int>(count);
  if (exponent < 0) {
    // 0.000DDD
    *put++ = '0';
    *put++ = '.';
    put = std::fill_n(put, -exponent - 1, '0');
    put = std::copy_n(digits, count, put);
  } else if (exponent >= digit_count - 1) {
    // DDD000
    put = std::copy_n(digits, count, put);
    put = std::fill_n(put, exponent - (digit_count - 1), '0');
  } else {
    // DD.DDD
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    put = std::copy_n(digits, whole, put);
    *put++ = '.';
    put = std::copy_n(digits + whole, count - whole, put);
  }
  return static_cast<std::size_t>(put - out);
}

}  // namespace

std::size_t FormatCsvValue(float value, char* out) {
  if (std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(kFillValue)) return 0;
  std::string_view text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-inf" : "inf";
  } else {
    return PutPlainDecimal(value, out);
  }
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

Status WriteCsvHeader(RecordUnit& csv) { return csv.WriteRecord(kHeaderLine, /*advance=*/true); }

Status WriteCsvLines(RecordUnit& csv, const StationSummary& summary, std::string_view station) {
  // The buffer holds the station field once, then the lines being collected:
  // at most a piece and one more line.
  const std::size_t field = StationFieldLength(station);
  RecordBuffer& buffer = csv.line();
  if (field > (SIZE_MAX - kPieceSize - kLineTail) / 2 ||
      !buffer.Reserve(2 * field + kPieceSize + kLineTail)) {
    return Failure::Layer(kBufferAllocationFailed, Statement::kWrite, csv.number());
  }
  char* const field_text = buffer.data();
  PutStationField(station, field_text);
  char* const lines = field_text + field;
  char* out = lines;
  const auto put_out = [&]() {
    const std::string_view piece(lines, static_cast<std::size_t>(out - lines));
    out = lines;
    return csv.WriteRecord(piece, /*advance=*/false, /*keep_cr=*/true);
  };
  const RowRange rows = TableRows(summary);
  for (long long year = rows.first; year <= rows.last; ++year) {
    for (int month = 1; month <= kMonthCount; ++month) {
      if (field > 0) std::memcpy(out, field_text, field);
      out = PutMonthTail(out + field, year, month);
      if (static_cast<std::size_t>(out - lines) >= kPieceSize) TSF_RETURN_IF_ERROR(put_out());
    }
  }
  if (out != lines) return put_out();
  return {};
}

Status WriteCsv(RecordUnit& csv, const StationSummary& summary, std::string_view station) {
  TSF_RETURN_IF_ERROR(WriteCsvHeader(csv));
  return WriteCsvLines(csv, summary, station);
}

}  // namespace tsf
