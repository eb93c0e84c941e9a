// Tests of the picture's layout: sizes, bands of years and year labels, for
// every number of rows a picture takes.
#include "conversion/picture_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace tsf {
namespace {

constexpr long long kRound[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

TEST(PictureLayoutTest, KnownSizes) {
  const struct {
    RowRange rows;
    long long years_per_band, bands, band_height, label_step, height;
  } cases[] = {
      {{1996, 1995}, 1, 0, 2000, 1, 38600},  // no row: the legend's height
      {{1996, 1996}, 1, 1, 2000, 1, 38600},
      {{1961, 2000}, 1, 40, 2000, 1, 91600},
      {{1960, 2000}, 1, 41, 1900, 1, 89500},  // 19 whole pixels, not 19.51
      {{1901, 2000}, 1, 100, 800, 2, 91600},
      {{1601, 2000}, 1, 400, 200, 10, 91600},
      {{1600, 2000}, 1, 401, 100, 20, 51700},  // from here one pixel a row
      {{1301, 2000}, 1, 700, 100, 20, 81600},
      {{1001, 2000}, 1, 1000, 100, 20, 111600},
      {{1000, 2000}, 2, 501, 100, 50, 61700},  // 1000 to 1001 is one band
      {{1, 3000}, 5, 601, 100, 100, 71700},    // 1-4, 5-9, ..., 2995-2999, 3000
      {{1, 9999}, 10, 1000, 100, 200, 111600},
      {{1, 10000}, 20, 501, 100, 500, 61700},  // 1001 bands of 10 are too many
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows.first << ".." << c.rows.last);
    const PictureLayout layout = LayOutPicture(c.rows, 2);
    EXPECT_EQ(layout.years_per_band, c.years_per_band);
    EXPECT_EQ(layout.bands, c.bands);
    EXPECT_EQ(layout.band_height, c.band_height);
    EXPECT_EQ(layout.label_step, c.label_step);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_EQ(layout.width, 116400);
  }
  // The legend's lines make a short picture taller.
  EXPECT_EQ(LayOutPicture({1996, 1996}, 0).height, 34600);
  EXPECT_EQ(LayOutPicture({1996, 1996}, 7).height, 48600);
  EXPECT_EQ(LayOutPicture({1001, 2000}, 7).height, 111600);
  EXPECT_EQ(PictureLayout::CellLeft(1, 1), 6000);
  EXPECT_EQ(PictureLayout::CellLeft(1, 12), 6000 + 11 * 2200);
  EXPECT_EQ(PictureLayout::CellLeft(2, 1), 38000);
  EXPECT_EQ(PictureLayout::CellLeft(3, 12), 70000 + 11 * 2200);
}

TEST(PictureLayoutTest, BandsOfYearsOnTheCalendar) {
  const PictureLayout layout = LayOutPicture({1, 9999}, 0);
  ASSERT_EQ(layout.years_per_band, 10);
  EXPECT_EQ(layout.BandFirstYear(0), 1);  // there is no year 0
  EXPECT_EQ(layout.BandLastYear(0), 9);
  EXPECT_EQ(layout.BandOf(1990), 199);
  EXPECT_EQ(layout.BandFirstYear(199), 1990);
  EXPECT_EQ(layout.BandLastYear(199), 1999);
  EXPECT_EQ(layout.BandOf(9999), 999);
  const PictureLayout rows = LayOutPicture({1958, 2011}, 0);
  EXPECT_EQ(rows.years_per_band, 1);
  EXPECT_EQ(rows.BandOf(1958), 0);
  EXPECT_EQ(rows.BandFirstYear(53), 2011);
}

// Every row count and a few first years: every year in exactly one band, in
// order, the fewest round years per band, bands of whole pixels that meet,
// and labels at least 12 pixels apart at the first years of bands.
TEST(PictureLayoutTest, EveryTableGivesBandsOfWholePixelsThatCoverEveryYearOnce) {
  for (const long long first : {1LL, 1751LL}) {
    long long previous_years = 1;
    for (long long count = 0; count <= kMaxPictureRows; ++count) {
      const RowRange rows{first, first + count - 1};
      const PictureLayout layout = LayOutPicture(rows, 4);
      const long long g = layout.years_per_band;
      ASSERT_LE(layout.bands, kMaxBands) << count;
      ASSERT_GE(g, previous_years) << count;  // more rows never take fewer years a band
      previous_years = g;
      ASSERT_NE(std::find(std::begin(kRound), std::end(kRound), g), std::end(kRound)) << count;
      if (g > 1) {  // the next smaller round number would make too many bands
        const long long smaller = *(std::find(std::begin(kRound), std::end(kRound), g) - 1);
        ASSERT_GT(rows.last / smaller - rows.first / smaller + 1, kMaxBands) << count;
      }
      ASSERT_EQ(layout.bands == 0, count == 0) << count;
      if (count == 0) continue;
      ASSERT_EQ(layout.BandFirstYear(0), rows.first) << count;
      ASSERT_EQ(layout.BandLastYear(layout.bands - 1), rows.last) << count;
      for (long long band = 0; band < layout.bands; ++band) {
        const long long from = layout.BandFirstYear(band);
        const long long to = layout.BandLastYear(band);
        ASSERT_LE(from, to) << count << " " << band;
        ASSERT_LE(to - from + 1, g);
        if (band > 0) {
          ASSERT_EQ(from, layout.BandLastYear(band - 1) + 1) << count << " " << band;
          ASSERT_EQ(from % g, 0) << count << " " << band;  // on the calendar
        }
        ASSERT_EQ(layout.BandOf(from), band);
        ASSERT_EQ(layout.BandOf(to), band);
      }
      // Rows of whole pixels, at least one; the maps within the picture
      // and at most 1000 pixels high.
      ASSERT_EQ(layout.band_height % 100, 0) << count;
      ASSERT_GE(layout.band_height, 100) << count;
      ASSERT_LE(layout.MapsBottom() - PictureLayout::kMapTop, 100000) << count;
      ASSERT_LE(layout.MapsBottom(), layout.height) << count;
      ASSERT_LE(PictureLayout::CellLeft(3, 12) + PictureLayout::kCellWidth,
                PictureLayout::kLegendLeft);
      // Labels: a round number of years, whole bands, 12 pixels apart, and
      // no more years apart than that needs.
      const long long step = layout.label_step;
      ASSERT_NE(std::find(std::begin(kRound), std::end(kRound), step), std::end(kRound)) << count;
      ASSERT_EQ(step % g, 0) << count;
      ASSERT_GE(step / g * layout.band_height, PictureLayout::kLabelSpacing) << count;
      for (const long long smaller : kRound) {
        if (smaller >= step) break;
        ASSERT_TRUE(smaller % g != 0 ||
                    smaller / g * layout.band_height < PictureLayout::kLabelSpacing)
            << count << " " << smaller;
      }
    }
  }
}

}  // namespace
}  // namespace tsf
