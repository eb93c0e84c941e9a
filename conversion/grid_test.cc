#include "conversion/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>

namespace tsf {
namespace {

// The fill value bit for bit.
bool IsFill(float value) { return std::bit_cast<std::uint32_t>(value) == 0xC2C7CCCDU; }

TEST(GridTest, NamesOfMonthsAndKinds) {
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(9), "Sep");
  EXPECT_EQ(MonthName(12), "Dec");
  EXPECT_EQ(KindName(1), "ave.tmp   ");
  EXPECT_EQ(KindName(3), "mn.tmp    ");
}

TEST(GridTest, EveryCellReadsTheFillValueAfterAFill) {
  FillGrid();
  for (long long year = kFirstYear - 2; year <= kLastYear + 2; ++year) {
    for (int month = 1; month <= kMonthCount; ++month) {
      for (int kind = 1; kind <= kKindCount; ++kind) {
        ASSERT_TRUE(IsFill(GridValue(year, month, kind))) << year << " " << month << " " << kind;
      }
    }
  }
  for (const long long year : {INT32_MIN - 1LL, 10000LL, INT32_MAX + 1LL}) {
    EXPECT_TRUE(IsFill(GridValue(year, 1, 1))) << year;
  }
}

// Stores random values into random cells over several fills, against a
// plain model of the grid: each cell reads what was last stored into it
// since the last fill, and the fill value otherwise.
TEST(GridTest, CellsReadWhatWasStoredSinceTheLastFill) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick_year(kFirstYear, kLastYear);
  // Few years, so that stores meet years stored before a fill.
  int years[8];
  for (int& year : years) year = pick_year(random);
  years[0] = kFirstYear;
  years[1] = kLastYear;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    FillGrid();
    float model[8][kMonthCount][kKindCount];
    for (auto& year : model) {
      for (auto& month : year) std::fill(std::begin(month), std::end(month), kFillValue);
    }
    const int stores = static_cast<int>(random() % 40);
    for (int n = 0; n < stores; ++n) {
      const auto y = random() % 8;
      const int month = static_cast<int>(random() % kMonthCount) + 1;
      const int kind = static_cast<int>(random() % kKindCount) + 1;
      const float value = static_cast<float>(random() % 2000) / 10.0F - 100.0F;
      Cell(years[y], month, kind) = value;
      model[y][month - 1][kind - 1] = value;
    }
    for (int y = 0; y < 8; ++y) {
      for (int month = 1; month <= kMonthCount; ++month) {
        for (int kind = 1; kind <= kKindCount; ++kind) {
          const float want = model[y][month - 1][kind - 1];
          const float got = GridValue(years[y], month, kind);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
              << years[y] << " " << month << " " << kind << ": " << got;
        }
      }
    }
  }
}

// A month's cells are the cells that Cell hands out for its kinds, and a
// year's other cells read the fill value once one month's are handed out.
TEST(GridTest, MonthCellsAreTheCellsOfTheirKinds) {
  const struct {
    int year;
    int month;
  } cases[] = {{kFirstYear, 1},
               {kFirstYear, kMonthCount},
               {1978, 7},
               {kLastYear, 1},
               {kLastYear, kMonthCount}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << " " << c.month);
    FillGrid();
    const std::span<float, kKindCount> cells = MonthCells(c.year, c.month);
    EXPECT_TRUE(YearStored(c.year));
    for (int kind = 1; kind <= kKindCount; ++kind) {
      float& cell = cells[static_cast<std::size_t>(kind - 1)];
      EXPECT_EQ(&cell, &Cell(c.year, c.month, kind)) << kind;
      EXPECT_EQ(cell, kFillValue) << kind;
      cell = static_cast<float>(kind) + 0.5F;
    }
    for (int month = 1; month <= kMonthCount; ++month) {
      for (int kind = 1; kind <= kKindCount; ++kind) {
        const float want = month == c.month ? static_cast<float>(kind) + 0.5F : kFillValue;
        EXPECT_EQ(GridValue(c.year, month, kind), want) << month << " " << kind;
      }
    }
  }
}

// A year's cells, for storing and for reading, are the cells that Cell and
// GridValue give; a year is stored from the moment its cells are handed out
// for storing, and reads as the fill value until then.
TEST(GridTest, YearCellsAreTheCellsOfTheirMonthsAndKinds) {
  for (const int year : {kFirstYear, 1978, kLastYear}) {
    SCOPED_TRACE(year);
    FillGrid();
    EXPECT_EQ(YearCellsStored(year), nullptr);
    YearCells& cells = YearCellsToStore(year);
    EXPECT_TRUE(YearStored(year));
    ASSERT_EQ(YearCellsStored(year), &cells);
    for (int month = 1; month <= kMonthCount; ++month) {
      for (int kind = 1; kind <= kKindCount; ++kind) {
        float& cell = cells[month - 1][kind - 1];
        EXPECT_TRUE(IsFill(cell));
        EXPECT_EQ(&cell, &Cell(year, month, kind));
        cell = static_cast<float>(month * 10 + kind);
        EXPECT_EQ(GridValue(year, month, kind), cell);
      }
    }
    // Handed out again, the cells keep what they hold.
    EXPECT_EQ(YearCellsToStore(year)[11][2], 123.0F);
  }
  for (const long long year : {0LL, -5LL, 10000LL, INT32_MAX + 1LL}) {
    EXPECT_EQ(YearCellsStored(year), nullptr) << year;
  }
}

TEST(GridTest, ACellHandedOutButNotStoredIntoKeepsTheFillValue) {
  FillGrid();
  Cell(2008, 3, 1) = 5.0F;
  FillGrid();
  (void)Cell(2008, 4, 2);
  EXPECT_TRUE(IsFill(GridValue(2008, 4, 2)));
  EXPECT_TRUE(IsFill(GridValue(2008, 3, 1)));
}

}  // namespace
}  // namespace tsf
