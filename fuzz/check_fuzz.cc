// The line checks on any station file, read as the command line reads it (a
// byte-order mark skipped): the reading with them stores and shows exactly
// what it does without them, the quick test for plain lines agrees with
// every check, reading in pieces of one byte changes nothing, and findings
// come in line order, one line each, those about the whole file last.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "conversion/line_check.h"
#include "conversion/station_reader.h"
#include "records/units.h"
#include "tests/fake_os.h"

namespace {

class Collect : public tsf::FindingSink {
 public:
  void Report(const tsf::LineFinding& finding) override {
    lines.push_back(tsf::WarningLine("st", finding));
    if (whole_file) std::abort();  // nothing comes after the whole file's findings
    whole_file = finding.line == 0;
    if ((finding.column == 0) != whole_file) std::abort();
    if (!whole_file && finding.line < last_line) std::abort();
    last_line = finding.line;
  }
  std::vector<std::string> lines;
  std::int64_t last_line = 0;
  bool whole_file = false;
};

struct Reading {
  std::vector<std::string> findings;
  std::string console;
  std::vector<float> cells;
  bool ok = false;
};

const std::string& Path() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tsf_fuzz_check_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made) + "/st";
  }();
  return path;
}

// The years a small file can reach, every cell of them.
std::vector<float> Cells() {
  std::vector<float> cells;
  for (int year = tsf::kFirstYear; year <= tsf::kLastYear; ++year) {
    if (!tsf::YearStored(year)) continue;
    for (int month = 1; month <= tsf::kMonthCount; ++month) {
      for (int kind = 1; kind <= tsf::kKindCount; ++kind) {
        cells.push_back(tsf::GridValue(year, month, kind));
      }
    }
  }
  return cells;
}

Reading Read(bool check, bool quick, std::size_t max_read = 0) {
  tsf::testing::FakeOs os;
  os.max_read = max_read;
  tsf::Units units(os);
  Reading reading;
  if (!units.console().AttachConsole().ok()) std::abort();
  if (!units.Connect(tsf::kStationUnit, Path(), tsf::OpenStatus::kOld).ok()) std::abort();
  units.Find(tsf::kStationUnit)->SkipByteOrderMark();
  tsf::FillGrid();
  Collect sink;
  tsf::LineChecker checker(sink);
  checker.set_quick(quick);
  tsf::StationSummary summary;
  tsf::ReadEnd end = tsf::ReadEnd::kEndOfFile;
  tsf::ErrorExit exit;
  reading.ok = tsf::ReadStation(units, &summary, &end, &exit, check ? &checker : nullptr).ok();
  (void)units.DisconnectAll();
  reading.findings = sink.lines;
  reading.console = os.console_output;
  reading.cells = Cells();
  return reading;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(Path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Reading plain = Read(false, true);
  const Reading quick = Read(true, true);
  const Reading thorough = Read(true, false);
  if (plain.ok != quick.ok || plain.console != quick.console) std::abort();
  if (!SameBits(plain.cells, quick.cells)) std::abort();
  if (quick.findings != thorough.findings) std::abort();
  if (size <= 4096) {
    const Reading pieces = Read(true, true, 1);
    if (pieces.findings != quick.findings || !SameBits(pieces.cells, quick.cells)) std::abort();
  }
  for (const std::string& line : quick.findings) {
    if (line.find('\n') + 1 != line.size()) std::abort();
  }
  return 0;
}
