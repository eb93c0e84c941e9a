#include "conversion/run.h"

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
constexpr LayoutItem kNameCharacter[] = {Text(1)};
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
  // The base ends at the first blank; a tab typed in the name is blanks by now.
  std::size_t base = kNameLength;
  for (std::size_t p = 1; p <= kNameLength; ++p) {
    std::array<char, 1> x{};
    (void)ReadLayout(std::string_view(&infl[p - 1], 1), kNameCharacter, {std::span<char>(x)});
    if (x[0] == ' ') {
      base = p - 1;
      break;
    }
  }
  FileName outfl;
  JoinText(outfl, std::string_view(infl.data(), base), kSuffix);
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
