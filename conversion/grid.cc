#include "conversion/grid.h"

#include <algorithm>
#include <bitset>
#include <iterator>

namespace tsf {

namespace {

// ydata[year - 1][month - 1][kind - 1]. A year's cells are given the fill
// value only when the first cell of that year is handed out for storing;
// until then the year reads as filled without its cells being touched, so a
// run uses the memory of the years that it stores and no more.
YearCells ydata[kLastYear];
std::bitset<kLastYear> ystored;

}  // namespace

void FillGrid() { ystored.reset(); }

YearCells& YearCellsToStore(int year) {
  YearCells& cells = ydata[year - 1];
  if (!ystored.test(static_cast<std::size_t>(year - 1))) {
    for (auto& each : cells) std::fill(std::begin(each), std::end(each), kFillValue);
    ystored.set(static_cast<std::size_t>(year - 1));
  }
  return cells;
}

std::span<float, kKindCount> MonthCells(int year, int month) {
  return YearCellsToStore(year)[month - 1];
}

float& Cell(int year, int month, int kind) {
  return MonthCells(year, month)[static_cast<std::size_t>(kind - 1)];
}

bool YearStored(long long year) {
  return YearInGrid(year) && ystored.test(static_cast<std::size_t>(year - 1));
}

const YearCells* YearCellsStored(long long year) {
  return YearStored(year) ? &ydata[year - 1] : nullptr;
}

float GridValue(long long year, int month, int kind) {
  return YearStored(year) ? ydata[year - 1][month - 1][kind - 1] : kFillValue;
}

}  // namespace tsf
