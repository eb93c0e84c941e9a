// The layout of a picture: its size, its bands of years and its labels.
#include "conversion/picture_layout.h"

#include <algorithm>

namespace tsf {

namespace {

constexpr long long kFullBandHeight = 2000;
constexpr long long kFullSizeBands = 40;
constexpr long long kSharedHeight = 80000;
constexpr long long kPixel = 100;
constexpr long long kMargin = 2000;

// a / b rounded down, also for a negative a.
long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }

long long BandCount(RowRange rows, long long years) {
  if (rows.first > rows.last) return 0;
  return FloorDiv(rows.last, years) - FloorDiv(rows.first, years) + 1;
}

// The next of 1, 2, 5, 10, 20, 50, ...
long long NextRound(long long n) {
  long long power = 1;
  while (n >= 10 * power) power *= 10;
  const long long m = n / power;
  return (m == 1 ? 2 : m == 2 ? 5 : 10) * power;
}

// The fewest years of 1, 2, 5, 10, 20, ... per band that make at most
// kMaxBands bands.
long long YearsPerBand(RowRange rows) {
  long long years = 1;
  while (BandCount(rows, years) > kMaxBands) years = NextRound(years);
  return years;
}

// The least of 1, 2, 5, 10, 20, 50, ... years, a whole number of bands,
// that keeps labels apart.
long long LabelStep(long long years_per_band, long long band_height) {
  long long step = years_per_band;
  while (step % years_per_band != 0 ||
         step / years_per_band * band_height < PictureLayout::kLabelSpacing) {
    step = NextRound(step);
  }
  return step;
}

}  // namespace

long long PictureLayout::BandOf(long long year) const {
  return FloorDiv(year, years_per_band) - FloorDiv(first_year, years_per_band);
}

long long PictureLayout::BandFirstYear(long long band) const {
  return std::max(first_year, (FloorDiv(first_year, years_per_band) + band) * years_per_band);
}

long long PictureLayout::BandLastYear(long long band) const {
  return std::min(last_year,
                  (FloorDiv(first_year, years_per_band) + band + 1) * years_per_band - 1);
}

PictureLayout LayOutPicture(RowRange rows, int legend_lines) {
  PictureLayout layout;
  layout.first_year = rows.first;
  layout.last_year = rows.last;
  layout.years_per_band = YearsPerBand(rows);
  layout.bands = BandCount(rows, layout.years_per_band);
  layout.band_height = layout.bands <= kFullSizeBands
                           ? kFullBandHeight
                           : std::max(kPixel, kSharedHeight / layout.bands / kPixel * kPixel);
  layout.label_step = LabelStep(layout.years_per_band, layout.band_height);
  layout.width = PictureLayout::kLegendLeft + PictureLayout::kLegendWidth;
  layout.height =
      std::max(layout.MapsBottom(), PictureLayout::LegendLineTop(std::max(legend_lines, 0))) +
      kMargin;
  return layout;
}

}  // namespace tsf
