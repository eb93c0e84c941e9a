#include "conversion/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "conversion/grid.h"
#include "conversion/table_writer.h"
#include "records/numeric_write.h"

namespace tsf {

namespace {

constexpr std::string_view kHeaderLine = "station,year,month,mean,max,min";
// The table's value field, and how it shows the fill value.
constexpr int kFieldWidth = 6;
constexpr int kFieldDigits = 1;
constexpr std::string_view kFillField = " -99.9";
// What follows the station field: ",year,month,mean,max,min" with the year
// as long as a 64-bit integer can be.
constexpr std::size_t kYearSpace = 20;
constexpr std::size_t kLineTail = 1 + kYearSpace + 1 + 2 + 3 * (1 + kCsvValueSpace);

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

// Completes the line whose station field fills the first `prefix` characters
// of `line`, and returns the whole line.
std::string_view MonthLine(char* line, std::size_t prefix, long long year, int month) {
  char* out = line + prefix;
  *out++ = ',';
  out = PutInteger(year, out);
  *out++ = ',';
  out = PutInteger(month, out);
  for (int kind = 1; kind <= kKindCount; ++kind) {
    *out++ = ',';
    out += FormatCsvValue(GridValue(year, month, kind), out);
  }
  return {line, static_cast<std::size_t>(out - line)};
}

}  // namespace

std::size_t FormatCsvValue(float value, char* out) {
  char field[kFieldWidth];
  FormatDecField(value, kFieldWidth, kFieldDigits, field);
  const std::string_view whole(field, kFieldWidth);
  if (whole == kFillField) return 0;
  // A field never is all blanks: it shows at least "0.0", "NaN" or "INF".
  const std::string_view shown = whole.substr(whole.find_first_not_of(' '));
  std::string_view text = shown;
  if (shown.front() == '*') {
    // Too wide for the table: the value in full, exactly.
    return static_cast<std::size_t>(std::to_chars(out, out + kCsvValueSpace, value).ptr - out);
  }
  if (shown.ends_with("NaN")) {
    text = "NaN";
  } else if (shown.ends_with("INF")) {
    text = shown.front() == '-' ? "-inf" : "inf";
  }
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

Status WriteCsv(RecordUnit& csv, const StationSummary& summary, std::string_view station) {
  TSF_RETURN_IF_ERROR(csv.WriteRecord(kHeaderLine, /*advance=*/true));
  const std::size_t prefix = StationFieldLength(station);
  RecordBuffer& line = csv.line();
  if (prefix > SIZE_MAX - kLineTail || !line.Reserve(prefix + kLineTail)) {
    return Failure::Layer(kBufferAllocationFailed, Statement::kWrite, csv.number());
  }
  PutStationField(station, line.data());
  const RowRange rows = TableRows(summary);
  for (long long year = rows.first; year <= rows.last; ++year) {
    for (int month = 1; month <= kMonthCount; ++month) {
      TSF_RETURN_IF_ERROR(csv.WriteRecord(MonthLine(line.data(), prefix, year, month),
                                          /*advance=*/true,
                                          /*keep_cr=*/true));
    }
  }
  return {};
}

}  // namespace tsf
