// The temperature grid: every monthly value that the run knows, by year,
// month and kind, and the constant name tables that go with it.
#ifndef TSF_CONVERSION_GRID_H_
#define TSF_CONVERSION_GRID_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace tsf {

// Every positive year that the four columns of a year line can hold.
inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;
inline constexpr int kMonthCount = 12;
inline constexpr int kKindCount = 3;

// A month for which the station file gave no line (bits C2C7CCCD).
inline constexpr float kFillValue = -99.9F;

// The twelve month names, three characters each, and the three kind names,
// ten characters each.
inline constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
inline constexpr std::string_view datype = "ave.tmp   mx.tmp    mn.tmp    ";

inline bool YearInGrid(long long year) { return year >= kFirstYear && year <= kLastYear; }
inline std::string_view MonthName(int month) {
  return months.substr(3 * static_cast<std::size_t>(month - 1), 3);
}
inline std::string_view KindName(int kind) {
  return datype.substr(10 * static_cast<std::size_t>(kind - 1), 10);
}

// Sets every cell to the fill value. The grid lives for the whole run; a
// fill starts it afresh.
void FillGrid();

// The cell to store into, for a year in the grid, month 1 to 12 and kind 1
// to 3 (kinds 1 = mean, 2 = maximum, 3 = minimum). Until something is stored
// into it, the cell holds the fill value.
float& Cell(int year, int month, int kind);

// The three cells of a month, kinds 1 to 3 in order: what Cell gives for
// each kind, for one call.
std::span<float, kKindCount> MonthCells(int year, int month);

// The cells of a year, [month - 1][kind - 1].
using YearCells = float[kMonthCount][kKindCount];
// The cells of a year in the grid to store into: what MonthCells gives for
// every month, for one call.
YearCells& YearCellsToStore(int year);
// The cells of a year for reading, as GridValue reads them: null for a year
// without cells in the grid, whose every cell reads the fill value.
const YearCells* YearCellsStored(long long year);

// Whether a cell of the year has been handed out for storing since the last
// fill; every cell of a year that has not reads the fill value.
bool YearStored(long long year);

// The value of a cell for reading, for any year: the fill value for a year
// without cells in the grid, month 1 to 12 and kind 1 to 3.
float GridValue(long long year, int month, int kind);

}  // namespace tsf

#endif  // TSF_CONVERSION_GRID_H_
