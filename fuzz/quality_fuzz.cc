// The quality checks on any station file: the reading with the recorder
// stores and shows exactly what it does without it, and every finding names
// a line of the file and a column of the value, in line order, one line each.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "conversion/quality_check.h"
#include "conversion/quality_recorder.h"
#include "conversion/station_reader.h"
#include "records/units.h"
#include "tests/fake_os.h"

namespace {

const std::string& Path() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tsf_fuzz_quality_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made) + "/st";
  }();
  return path;
}

struct Reading {
  bool ok = false;
  std::string console;
  std::vector<float> cells;
  std::vector<tsf::SuspectFinding> findings;
};

Reading Read(bool record) {
  tsf::testing::FakeOs os;
  tsf::Units units(os);
  Reading reading;
  if (!units.console().AttachConsole().ok()) std::abort();
  if (!units.Connect(tsf::kStationUnit, Path(), tsf::OpenStatus::kOld).ok()) std::abort();
  tsf::FillGrid();
  tsf::QualityRecorder recorder;
  tsf::StationSummary summary;
  tsf::ReadEnd end = tsf::ReadEnd::kEndOfFile;
  tsf::ErrorExit exit;
  reading.ok = tsf::ReadStation(units, &summary, &end, &exit, record ? &recorder : nullptr).ok();
  (void)units.DisconnectAll();
  reading.console = os.console_output;
  for (int year = tsf::kFirstYear; year <= tsf::kLastYear; ++year) {
    if (!tsf::YearStored(year)) continue;
    for (int month = 1; month <= tsf::kMonthCount; ++month) {
      for (int kind = 1; kind <= tsf::kKindCount; ++kind) {
        reading.cells.push_back(tsf::GridValue(year, month, kind));
      }
    }
  }
  if (record) reading.findings = tsf::CheckQuality(recorder.Years());
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(Path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Reading plain = Read(false);
  const Reading recorded = Read(true);
  if (plain.ok != recorded.ok || plain.console != recorded.console) std::abort();
  if (plain.cells.size() != recorded.cells.size() ||
      (!plain.cells.empty() && std::memcmp(plain.cells.data(), recorded.cells.data(),
                                           plain.cells.size() * sizeof(float)) != 0)) {
    std::abort();
  }
  const auto lines = static_cast<std::int64_t>(std::count(data, data + size, '\n')) + 1;
  std::int64_t last_line = 0;
  std::size_t last_column = 0;
  for (const tsf::SuspectFinding& finding : recorded.findings) {
    if (finding.line < 1 || finding.line > lines) std::abort();
    if (finding.column < 1 || finding.column > 17) std::abort();
    if (finding.line < last_line || (finding.line == last_line && finding.column < last_column)) {
      std::abort();
    }
    last_line = finding.line;
    last_column = finding.column;
    const std::string line = tsf::SuspectLine("st", finding);
    if (line.find('\n') + 1 != line.size()) std::abort();
  }
  return 0;
}
