// The station file's format and the units of a conversion: the unit numbers
// of the station file and of the files written from it, and the layouts of
// the year line and the monthly line.
#ifndef TSF_CONVERSION_STATION_FORMAT_H_
#define TSF_CONVERSION_STATION_FORMAT_H_

#include "records/layout.h"
#include "records/layout_plan.h"

namespace tsf {

// The station file, read, and the files written from it: the table file,
// the CSV file and the picture; and the one CSV file of a whole run.
inline constexpr int kStationUnit = 69;
inline constexpr int kTableUnit = 70;
inline constexpr int kCsvUnit = 71;
inline constexpr int kPictureUnit = 72;
inline constexpr int kRunCsvUnit = 73;

// A year line: the year in columns 1-4. A monthly line: the name in columns
// 1-3, then the mean, the maximum and the minimum in columns 5-10, 11-16
// and 17-22.
inline constexpr LayoutItem kYearLineLayout[] = {Int(4)};
inline constexpr LayoutItem kMonthLineLayout[] = {Skip(4), Repeat(3, Dec(6, 1))};
inline constexpr LayoutPlan kYearLinePlan{kYearLineLayout};
inline constexpr LayoutPlan kMonthLinePlan{kMonthLineLayout};

}  // namespace tsf

#endif  // TSF_CONVERSION_STATION_FORMAT_H_
