// For tests of the line checks: a station file read as the run reads it.
#include "tests/check_reading.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "conversion/grid.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf::testing {

namespace {

// Keeps every finding it is given twice, in the order reported: as it came, and as a "LINE:COLUMN:
// Wn message" line.
class Collect : public FindingSink {
 public:
  void Report(const LineFinding& finding) override {
    found.push_back(finding);
    lines.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": W" +
                    std::to_string(static_cast<int>(finding.code)) + " " + finding.message);
  }
  std::vector<LineFinding> found;
  std::vector<std::string> lines;
};

}  // namespace

Reading ReadChecked(const std::string& station, ReadingWay way) {
  TempFolder folder;
  const std::string path = folder / "st.txt";
  WriteFile(path, station);
  FakeOs os;
  os.max_read = way.max_read;
  Units units(os);
  Reading reading;
  // If either connection fails, the Reading comes back with ok false and no findings.
  if (!units.console().AttachConsole().ok() ||
      !units.Connect(kStationUnit, path, OpenStatus::kOld).ok()) {
    ADD_FAILURE() << "cannot read " << path;
    return reading;
  }
  if (way.skip_mark) units.Find(kStationUnit)->SkipByteOrderMark();
  FillGrid();
  Collect sink;
  LineChecker checker(sink);
  checker.set_quick(way.quick);
  ErrorExit exit;
  // Without `way.check` no checker is passed, so the sink stays empty.
  reading.ok =
      ReadStation(units, &reading.summary, &reading.end, &exit, way.check ? &checker : nullptr)
          .ok();
  (void)units.DisconnectAll();
  reading.findings = sink.lines;
  reading.found = sink.found;
  reading.console = os.console_output;
  // The checker's own count must match what the sink received; both stay zero when no checker was
  // passed.
  EXPECT_EQ(checker.findings(), static_cast<std::int64_t>(sink.found.size()));
  return reading;
}

}  // namespace tsf::testing
