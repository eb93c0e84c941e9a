// The dialogue: the prompt for the station file's name, the table file's
// name made from it, the conversion between the two files, and the end.
#include "conversion/run.h"

#include <algorithm>
#include <string_view>

#include "conversion/grid.h"
#include "conversion/station_reader.h"
#include "conversion/table_writer.h"
#include "records/layout.h"
#include "records/record_unit.h"
#include "records/run_stop.h"
#include "records/units.h"

namespace tsf {

namespace {

constexpr LayoutItem kPrompt[] = {EndRecord, Skip(1), Lit("Enter input file name : "), NoAdvance};
constexpr LayoutItem kNameLine[] = {Text()};
constexpr LayoutItem kEndLine[] = {Skip(1), Lit("Normal Termination of Program")};
constexpr std::string_view kSuffix = "_tsf";

Status Convert(Units& units, FileName& infl, int* exit_status) {
  TSF_RETURN_IF_ERROR(units.console().AttachConsole());
  FillGrid();
  RecordUnit& console = units.console();
  TSF_RETURN_IF_ERROR(WriteLayout(console, kPrompt));
  TSF_RETURN_IF_ERROR(ReadLayout(console, kNameLine, {std::span<char>(infl)}));
  const FileName outfl = TableFileName(infl);
  // The station file first: when it cannot be opened, no table file is made.
  const std::string_view station_name(infl.data(), infl.size());
  TSF_RETURN_IF_ERROR(units.Connect(kStationUnit, station_name, OpenStatus::kOld));
  // The lock keeps other runs that write this table file out until the
  // tables are in place.
  TSF_RETURN_IF_ERROR(units.Connect(kTableUnit, std::string_view(outfl.data(), outfl.size()),
                                    OpenStatus::kUnknown, Locking::kWait));
  // Writing the tables into the station file itself would destroy it.
  if (units.Find(kTableUnit)->SameFile(*units.Find(kStationUnit))) {
    return Failure::Layer(kTableIsStation, Statement::kOpen, kTableUnit);
  }
  StationSummary summary;
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  TSF_RETURN_IF_ERROR(ConvertStation(units, kDefaultLabel, &summary, &end, &exit));
  if (end == ReadEnd::kErrorExit) {
    *exit_status = kExitFailure;
    return TakeErrorExit(units, exit);
  }
  TSF_RETURN_IF_ERROR(WriteLayout(console, kEndLine));
  // The run's own end: the tables replace the table file's content whole.
  TSF_RETURN_IF_ERROR(units.Complete(kStationUnit));
  return units.Complete(kTableUnit);
}

}  // namespace

Status ConvertStation(Units& units, std::string_view label, StationSummary* summary, ReadEnd* end,
                      ErrorExit* exit, ReadObserver* observer) {
  FillGrid();
  TSF_RETURN_IF_ERROR(ReadStation(units, summary, end, exit, observer));
  if (*end == ReadEnd::kErrorExit) return {};
  return WriteTables(*units.Find(kTableUnit), *summary, label);
}

FileName TableFileName(const FileName& infl) {
  // The base begins at the first character that is not a blank and ends at
  // the next blank; a tab typed in the name is blanks by now.
  const std::string_view typed(infl.data(), infl.size());
  const std::size_t start = std::min(typed.find_first_not_of(' '), typed.size());
  const std::size_t end = std::min(typed.find(' ', start), typed.size());
  FileName outfl;
  JoinText(outfl, typed.substr(start, end - start), kSuffix);
  return outfl;
}

int RunConversion(Os& os) {
  Units units(os);
  FileName infl;
  infl.fill(' ');
  int exit_status = 0;
  const Status status = Convert(units, infl, &exit_status);
  return EndRun(units, status, exit_status);
}

}  // namespace tsf
