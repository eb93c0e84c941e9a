// Which lines hold the values the grid ends with, recorded while reading.
#include "conversion/quality_recorder.h"

#include <algorithm>
#include <array>

#include "conversion/grid.h"
#include "conversion/line_check.h"

namespace tsf {

QualityRecorder::QualityRecorder() : slots_(kLastYear, -1) {
  // Room for every year of the grid at once, so that the years are never
  // moved: only the pages of the years recorded are ever touched.
  years_.reserve(kLastYear);
}

void QualityRecorder::YearLine(const StationLine& line, std::int32_t /*year*/) {
  block_line_ = line.number;
}

void QualityRecorder::MonthLine(const StationLine& line, std::int32_t year, int month,
                                std::span<const float, 3> /*values*/) {
  if (!YearInGrid(year) || month < 1 || month > kMonthCount) return;
  std::int32_t& slot = slots_[static_cast<std::size_t>(year - kFirstYear)];
  if (slot < 0) {
    slot = static_cast<std::int32_t>(years_.size());
    years_.emplace_back().year = year;
  }
  QualityYear& held = years_[static_cast<std::size_t>(slot)];
  held.year_line = block_line_;
  const auto m = static_cast<std::size_t>(month - 1);
  held.month_lines[m] = line.number;
  std::array<FieldCut, kKindCount> fields;
  CutMonthValues(line.text, fields);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    held.columns[m][k] = static_cast<std::uint8_t>(fields[k].start + 1);
  }
}

std::span<const QualityYear> QualityRecorder::Years() {
  std::ranges::sort(years_, {}, &QualityYear::year);
  for (std::size_t i = 0; i < years_.size(); ++i) {
    QualityYear& held = years_[i];
    slots_[static_cast<std::size_t>(held.year - kFirstYear)] = static_cast<std::int32_t>(i);
    // Only the values of lines read whole: a line that failed part way may
    // have stored some, but the reading ended there.
    for (int m = 0; m < kMonthCount; ++m) {
      if (held.month_lines[m] == 0) continue;
      for (int k = 0; k < kKindCount; ++k) {
        held.values[m][k] = GridValue(held.year, m + 1, k + 1);
      }
    }
  }
  return years_;
}

}  // namespace tsf
