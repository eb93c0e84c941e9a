// Writing the table file: three tables (mean, maximum, minimum), each a
// header line and one row of twelve months per year.
#ifndef TSF_CONVERSION_TABLE_WRITER_H_
#define TSF_CONVERSION_TABLE_WRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/station_summary.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

// The years of the table rows, both ends included.
struct RowRange {
  long long first;
  long long last;
};

// The rows run from the lower of the first block's year and the lowest year
// that received a value, to the higher of the last counted year (first year
// + year lines - 1) and the highest year that received a value. With no year
// line at all the range is empty (last = first - 1).
RowRange TableRows(const StationSummary& summary);

// Three tables of the rows that TableRows gives; a year without cells in
// the grid shows the fill value in every month. `label` is the station's
// label in the three header lines, kLabelLength bytes.
inline constexpr std::size_t kLabelLength = 22;
inline constexpr std::string_view kDefaultLabel = "Khasadrupchu Bhutan   ";
Status WriteTables(RecordUnit& table, const StationSummary& summary,
                   std::string_view label = kDefaultLabel);

// `text` cut or blank-padded to kLabelLength bytes. Well-formed UTF-8 is cut
// after its last whole character within them; other text after the last
// byte.
std::string StationLabel(std::string_view text);

}  // namespace tsf

#endif  // TSF_CONVERSION_TABLE_WRITER_H_
