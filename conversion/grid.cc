#include "conversion/grid.h"

#include <algorithm>

namespace tsf {

float ydata[kLastYear][kMonthCount][kKindCount];

void FillGrid() {
  std::fill(&ydata[0][0][0], &ydata[0][0][0] + sizeof ydata / sizeof(float), kFillValue);
}

float GridValue(long long year, int month, int kind) {
  return YearInGrid(year) ? Cell(static_cast<int>(year), month, kind) : kFillValue;
}

}  // namespace tsf
