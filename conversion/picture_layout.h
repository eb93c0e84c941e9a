// Where the parts of a picture lie, and which years each row of its maps
// stands for: one table row, or the average of 2, 5, 10 or 20 of them
// when the table has more than 1000 rows.
//
// Every row of a map is a whole number of pixels high and starts on a whole
// pixel, so that no pixel of a map is shared by two rows: up to 40 rows a
// row is 20 pixels high, up to 800 rows the rows share 800 pixels, and from
// there each row is one pixel. A table of more than 1000 rows is drawn in
// bands of 2, 5, 10 or 20 years (the fewest that make at most 1000 bands),
// aligned on the calendar: with bands of 10 years, 1990 to 1999 is one band.
// Year labels stand at least 12 pixels apart, every 1, 2, 5, 10, 20, 50, ...
// years, always at a band's first year.
#ifndef TSF_CONVERSION_PICTURE_LAYOUT_H_
#define TSF_CONVERSION_PICTURE_LAYOUT_H_

#include "conversion/table_writer.h"

namespace tsf {

inline constexpr long long kMaxPictureRows = 10000;
inline constexpr long long kMaxBands = 1000;

// Lengths are in hundredths of a pixel.
struct PictureLayout {
  static constexpr long long kCellWidth = 2200;
  static constexpr long long kMapPitch = 32000;  // from one map's left edge to the next
  static constexpr long long kFirstMapLeft = 6000;
  static constexpr long long kMapTop = 9600;
  static constexpr long long kLabelSpacing = 1200;  // the least distance of year labels
  static constexpr long long kLegendLeft = kFirstMapLeft + 2 * kMapPitch + 12 * kCellWidth + 3000;
  static constexpr long long kLegendBarWidth = 1600;
  static constexpr long long kLegendBarHeight = 20000;
  static constexpr long long kLegendWidth = 17000;
  static constexpr long long kLegendLinePitch = 2000;

  long long first_year = 1;  // the table rows, both ends included
  long long last_year = 0;
  long long years_per_band = 1;
  long long bands = 0;
  long long band_height = 0;  // whole pixels
  long long label_step = 1;   // years from one label to the next
  long long width = 0;        // of the whole picture
  long long height = 0;

  static constexpr long long MapLeft(int kind) { return kFirstMapLeft + (kind - 1) * kMapPitch; }
  static constexpr long long CellLeft(int kind, int month) {
    return MapLeft(kind) + (month - 1) * kCellWidth;
  }
  // The top of the legend's line `line` under its colour bar, 0 the first.
  static constexpr long long LegendLineTop(int line) {
    return kMapTop + kLegendBarHeight + 3000 + line * kLegendLinePitch;
  }
  long long BandTop(long long band) const { return kMapTop + band * band_height; }
  long long MapsBottom() const { return BandTop(bands); }
  // The band of a year of the table, and the years of a band.
  long long BandOf(long long year) const;
  long long BandFirstYear(long long band) const;
  long long BandLastYear(long long band) const;
  bool Labelled(long long year) const { return year % label_step == 0; }
};

// The layout for the table rows `rows` (at most kMaxPictureRows of them)
// and a legend of `legend_lines` lines under its colour bar.
PictureLayout LayOutPicture(RowRange rows, int legend_lines);

}  // namespace tsf

#endif  // TSF_CONVERSION_PICTURE_LAYOUT_H_
