// Reading the station file: the year blocks, their echo on the console, the
// lines told to the observer, and the error exits.
#include "conversion/station_reader.h"

#include <algorithm>
#include <array>
#include <span>

#include "conversion/grid.h"
#include "records/layout.h"
#include "records/layout_plan.h"

namespace tsf {

namespace {

constexpr LayoutItem kMonthNameLine[] = {Text(3)};
constexpr LayoutItem kYearEcho[] = {Skip(1), Int(4)};
constexpr LayoutItem kMonthEcho[] = {Skip(1), Text(3), Skip(4), Repeat(3, Dec(6, 1))};
constexpr LayoutPlan kMonthNamePlan{kMonthNameLine};
constexpr LayoutPlan kYearEchoPlan{kYearEcho};
constexpr LayoutPlan kMonthEchoPlan{kMonthEcho};
constexpr LayoutItem kSecondReadError[] = {Skip(1), Lit("error on second read")};
constexpr LayoutItem kYearReport[] = {Skip(1), Lit(" year= "), Int(4)};
constexpr LayoutItem kMonthReport[] = {Skip(1), Lit(" month= "), Text(3)};

// The year line is read with an end route only, so a read error there is returned as a failure and
// is not an error exit. Monthly reads also take the error route, where io becomes kError.
constexpr Routes kEndRoute{.end = true};
constexpr Routes kEndAndErrorRoutes{.end = true, .error = true};

// The month whose name `tmon` is, or `mcnt` when no name matches. Every
// entry is compared.
std::int32_t MatchMonth(std::string_view tmon, std::int32_t mcnt) {
  // The last matching entry wins. When none matches, the `mcnt` passed in comes back unchanged: a
  // block whose name is unknown after an "Oct" block keeps 10.
  for (int p = 1; p <= kMonthCount; ++p) {
    if (MonthName(p) == tmon) mcnt = p;
  }
  return mcnt;
}

// The line last read from the station file, for the observer.
StationLine LastLine(const RecordUnit& station) {
  return {station.last_record(), station.line_number(), station.last_record_tab()};
}

}  // namespace

// Error exits A (no month) and B: their lines, then both units disconnected.
Status TakeErrorExit(Units& units, const ErrorExit& exit) {
  // Lines are written in order: the message, the year, and the month only for exit B. Any failed
  // step returns at once, so the units after it stay connected.
  RecordUnit& console = units.console();
  TSF_RETURN_IF_ERROR(WriteLayout(console, kSecondReadError));
  TSF_RETURN_IF_ERROR(WriteLayout(console, kYearReport, {exit.yr}));
  if (exit.in_month) {
    const std::string_view tmon(exit.tmon.data(), exit.tmon.size());
    TSF_RETURN_IF_ERROR(WriteLayout(console, kMonthReport, {tmon}));
  }
  TSF_RETURN_IF_ERROR(units.Disconnect(kStationUnit));
  return units.Disconnect(kTableUnit);
}

Status ReadStation(Units& units, StationSummary* summary, ReadEnd* end, ErrorExit* exit,
                   ReadObserver* observer) {
  RecordUnit& station = *units.Find(kStationUnit);
  RecordUnit& console = units.console();
  std::int32_t yr = 0;
  std::int32_t mcnt = 0;
  std::array<char, 3> tmon_text{' ', ' ', ' '};
  const std::string_view tmon(tmon_text.data(), tmon_text.size());
  *end = ReadEnd::kEndOfFile;
  summary->yrcnt = 0;
  // `first` exists only so a skipped byte-order mark is reported to the observer once, on the
  // first year read.
  for (bool first = true;; first = false) {
    IoStatus io = IoStatus::kOk;
    const Status year_read = ReadLayout(station, kYearLinePlan, {yr}, kEndRoute, &io);
    // A skipped byte-order mark is told of before the first line, also
    // when that line fails.
    if (first && observer != nullptr && station.skipped_byte_order_mark()) {
      observer->ByteOrderMark();
    }
    TSF_RETURN_IF_ERROR(year_read);
    if (io == IoStatus::kEnd) {
      if (observer != nullptr) observer->EndOfFile();
      return {};
    }
    const std::int64_t year_line = station.line_number();
    if (observer != nullptr) observer->YearLine(LastLine(station), yr);
    // `iyr` comes from the first year line even if its block has no monthly line. `lowest` and
    // `highest` only count years with values.
    if (++summary->yrcnt == 1) summary->iyr = yr;

    TSF_RETURN_IF_ERROR(ReadLayout(station, kMonthNamePlan, {std::span<char>(tmon_text)},
                                   kEndAndErrorRoutes, &io, &exit->cause));
    // A year line with nothing after it adds to `yrcnt`, and the loop goes on to the next year
    // read.
    if (io == IoStatus::kEnd) {
      if (observer != nullptr) observer->EndAfterYearLine();
      continue;
    }
    if (io == IoStatus::kError) {
      *end = ReadEnd::kErrorExit;
      exit->yr = yr;
      exit->in_month = false;
      exit->line = station.line_number();
      return {};
    }
    mcnt = MatchMonth(tmon, mcnt);
    // The grid has cells for years 1 to 9999 and months 1 to 12 only.
    if (!YearInGrid(yr)) {
      Failure failure = Failure::Layer(FailureText("Year outside 1 to 9999: ").AppendNumber(yr),
                                       Statement::kRead, kStationUnit);
      failure.line = year_line;
      return failure;
    }
    // `mcnt` is 0 here only when no block so far has had a known month name.
    if (mcnt == 0) {
      Failure failure = Failure::Layer(FailureText("Unknown month name: ").Append(tmon),
                                       Statement::kRead, kStationUnit);
      failure.line = station.line_number();
      return failure;
    }
    if (observer != nullptr) observer->FirstMonthLine(LastLine(station), mcnt);
    TSF_RETURN_IF_ERROR(station.StepBack());
    TSF_RETURN_IF_ERROR(WriteLayout(console, kYearEchoPlan, {yr}));

    YearCells& year_cells = YearCellsToStore(yr);
    bool year_has_values = false;
    // Months are filled from the matched month onward. For "Oct", the lines fill months 10, 11 and
    // 12, and the echo names them from `p`, not from the file. After December, the next line is
    // read as a year line.
    for (int p = mcnt; p <= kMonthCount; ++p) {
      const std::span<float, kKindCount> cells = year_cells[p - 1];
      float& mean = cells[0];
      float& maximum = cells[1];
      float& minimum = cells[2];
      TSF_RETURN_IF_ERROR(ReadLayout(station, kMonthLinePlan, {mean, maximum, minimum},
                                     kEndAndErrorRoutes, &io, &exit->cause));
      if (io == IoStatus::kEnd) break;
      if (io == IoStatus::kError) {
        *end = ReadEnd::kErrorExit;
        exit->yr = yr;
        exit->in_month = true;
        exit->tmon = tmon_text;
        exit->month = p;
        exit->line = station.line_number();
        return {};
      }
      if (observer != nullptr) observer->MonthLine(LastLine(station), yr, p, cells);
      // The bounds are updated once per block, at its first monthly line.
      if (!year_has_values) {
        year_has_values = true;
        summary->lowest = std::min(summary->lowest, yr);
        summary->highest = std::max(summary->highest, yr);
      }
      TSF_RETURN_IF_ERROR(
          WriteLayout(console, kMonthEchoPlan, {MonthName(p), mean, maximum, minimum}));
    }
  }
}

}  // namespace tsf
