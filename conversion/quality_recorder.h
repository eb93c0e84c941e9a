// Following the reading of one station file for the quality checks: which
// lines hold the values that the grid ends with, and then those values.
#ifndef TSF_CONVERSION_QUALITY_RECORDER_H_
#define TSF_CONVERSION_QUALITY_RECORDER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "conversion/quality_check.h"
#include "conversion/read_observer.h"

namespace tsf {

// The reader tells it each year line and each monthly line whose values it
// stores. Memory grows with the number of years that receive a value (a few
// hundred bytes each), not with the number of lines.
class QualityRecorder final : public ReadObserver {
 public:
  QualityRecorder();

  // The year line of the block whose monthly lines follow.
  void YearLine(const StationLine& line, std::int32_t year) override;
  void FirstMonthLine(const StationLine& /*line*/, int /*month*/) override {}
  // A monthly line whose values were stored as those of `year` and `month`
  // (1 to 12). The values are taken from the grid at the end, once every
  // block has stored its own.
  void MonthLine(const StationLine& line, std::int32_t year, int month,
                 std::span<const float, 3> values) override;
  void EndAfterYearLine() override {}

  // The years that received a value, in ascending order, with the values
  // that the grid holds for them now, of the months that a monthly line was
  // told for: after the reading, what the quality checks look at.
  std::span<const QualityYear> Years();

 private:
  std::vector<std::int32_t> slots_;  // per grid year: its index in years_, or -1
  std::vector<QualityYear> years_;
  std::int64_t block_line_ = 0;  // the last year line
};

}  // namespace tsf

#endif  // TSF_CONVERSION_QUALITY_RECORDER_H_
