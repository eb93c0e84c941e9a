// Recording which lines hold the values that the grid ends with.
#include "conversion/quality_recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/grid.h"

namespace tsf {
namespace {

// A line of the station file as the reader hands it on.
StationLine Line(std::string_view text, std::int64_t number) { return {text, number, 0}; }

// A monthly line whose values the reader stores, as it does: into the grid,
// then the recorder is told.
void Month(QualityRecorder& recorder, std::string_view text, std::int64_t number, std::int32_t year,
           int month, float mean) {
  const std::span<float, kKindCount> cells = MonthCells(year, month);
  cells[0] = mean;
  recorder.MonthLine(Line(text, number), year, month, cells);
}

// A year in two blocks: each month's line is the one whose values the grid
// holds, the year's line that of the later block; the years come out in
// ascending order with the grid's values, of the months told only.
TEST(QualityRecorderTest, LinesOfTheValuesTheGridHolds) {
  FillGrid();
  QualityRecorder recorder;
  recorder.YearLine(Line("1990", 1), 1990);
  Month(recorder, "Nov   12.3  18.9   5.1", 2, 1990, 11, 12.3F);
  Month(recorder, "Dec    3.2   9.8  -3.9", 3, 1990, 12, 3.2F);
  recorder.YearLine(Line("1980", 4), 1980);
  Month(recorder, "Dec 1.5,2.5,0.5", 5, 1980, 12, 1.5F);
  recorder.YearLine(Line("1990", 6), 1990);
  Month(recorder, "Dec    4.2   9.8  -3.9", 7, 1990, 12, 4.2F);
  recorder.YearLine(Line("2000", 8), 2000);  // a block without monthly lines
  Cell(1990, 5, 1) = 1.0F;                   // as a line that fails after its first value stores it

  const std::span<const QualityYear> years = recorder.Years();
  ASSERT_EQ(years.size(), 2U);
  EXPECT_EQ(years[0].year, 1980);
  EXPECT_EQ(years[0].year_line, 4);
  EXPECT_EQ(years[0].month_lines[11], 5);
  EXPECT_EQ(years[0].columns[11], (std::array<std::uint8_t, 3>{5, 9, 13}));
  EXPECT_EQ(years[0].month_lines[10], 0);
  EXPECT_EQ(years[0].values[11][0], 1.5F);
  EXPECT_EQ(years[0].values[0][0], kFillValue);

  EXPECT_EQ(years[1].year, 1990);
  EXPECT_EQ(years[1].year_line, 6);
  EXPECT_EQ(years[1].month_lines[10], 2);
  EXPECT_EQ(years[1].month_lines[11], 7);
  EXPECT_EQ(years[1].columns[11], kPlainColumns);
  EXPECT_EQ(years[1].values[10][0], 12.3F);
  EXPECT_EQ(years[1].values[11][0], 4.2F);
  EXPECT_EQ(years[1].values[4][0], kFillValue);
  FillGrid();
}

}  // namespace
}  // namespace tsf
