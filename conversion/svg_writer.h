// The picture of the tables: an SVG 1.1 file of three heat maps side by side
// (mean, maximum, minimum), one row per table row and one column per month,
// on one colour scale, with a legend and a title.
//
// Size: up to 40 rows a row is 20 pixels high; then the rows shrink to fill
// 800 pixels, down to a quarter of a pixel at 3200 rows, and from there the
// maps grow by a quarter of a pixel per row, 2500 pixels at the largest
// picture of 10000 rows. Year labels stand every 1, 2, 5, 10, 20, 50, ...
// years, at least 12 pixels apart. A table of more than 10000 rows gets no
// picture. Each cell takes about 120 bytes of the file (44 MB at 10000 rows).
#ifndef TSF_CONVERSION_SVG_WRITER_H_
#define TSF_CONVERSION_SVG_WRITER_H_

#include <string>
#include <string_view>

#include "conversion/station_format.h"
#include "conversion/station_summary.h"
#include "conversion/table_writer.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

inline constexpr long long kMaxPictureRows = 10000;

// Where the parts of a picture lie. Lengths are in hundredths of a pixel.
struct PictureLayout {
  static constexpr long long kCellWidth = 2200;
  static constexpr long long kMapPitch = 32000;  // from one map's left edge to the next
  static constexpr long long kFirstMapLeft = 6000;
  static constexpr long long kMapTop = 9600;
  static constexpr long long kLabelSpacing = 1200;  // the least distance of year labels

  long long rows = 0;
  long long row_height = 0;
  long long label_step = 1;  // years from one label to the next
  long long width = 0;       // of the whole picture
  long long height = 0;

  static constexpr long long MapLeft(int kind) { return kFirstMapLeft + (kind - 1) * kMapPitch; }
  static constexpr long long CellLeft(int kind, int month) {
    return MapLeft(kind) + (month - 1) * kCellWidth;
  }
  long long RowTop(long long row) const { return kMapTop + row * row_height; }
  long long MapsBottom() const { return RowTop(rows); }
  bool Labelled(long long year) const { return year % label_step == 0; }
};

// The layout for a table of `rows` rows, 0 to kMaxPictureRows.
PictureLayout LayOutPicture(long long rows);

// `text` made safe as XML character data or attribute value: the five
// special characters as entities, control characters and bytes that are not
// UTF-8 as U+FFFD.
std::string XmlEscape(std::string_view text);

// Writes the picture of the table rows that TableRows gives. `label` is the
// station label of the tables' header lines, `station_name` the station
// file's name; both go into the title. A table of more rows than
// kMaxPictureRows fails before anything is written.
Status WritePicture(RecordUnit& picture, const StationSummary& summary, std::string_view label,
                    std::string_view station_name);

}  // namespace tsf

#endif  // TSF_CONVERSION_SVG_WRITER_H_
