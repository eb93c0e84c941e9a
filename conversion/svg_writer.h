// The picture of the tables: an SVG 1.1 file of three heat maps side by side
// (mean, maximum, minimum), one row per table row (or per band of years, see
// picture_layout.h) and one column per month, on one colour scale, with a
// legend and the station's title. Each cell takes about 120 bytes of the
// file, a band's cell about 25 bytes more per year of the band.
#ifndef TSF_CONVERSION_SVG_WRITER_H_
#define TSF_CONVERSION_SVG_WRITER_H_

#include <optional>
#include <string>
#include <string_view>

#include "conversion/colour_scale.h"
#include "conversion/picture_layout.h"
#include "conversion/station_format.h"
#include "conversion/station_summary.h"
#include "conversion/table_writer.h"
#include "conversion/xml_text.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

// What the command line sets of a picture.
struct PictureOptions {
  std::string_view title;          // the station's: its label, or its file's name
  std::optional<ScaleEnds> scale;  // a fixed colour scale; without, the tables' own
};

// Writes the picture of the table rows that TableRows gives. A table of more
// rows than kMaxPictureRows fails before anything is written.
Status WritePicture(RecordUnit& picture, const StationSummary& summary,
                    const PictureOptions& options);

}  // namespace tsf

#endif  // TSF_CONVERSION_SVG_WRITER_H_
