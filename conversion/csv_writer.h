// Writing CSV lines: the values read from a station file as one line per
// station, year and month, for analysis tools and spreadsheets.
//
//   station,year,month,mean,max,min
//   st.txt,1996,1,12.3,18,-0.55
//
// The rows are the table file's rows, January to December in each. A value
// is the grid's 4-byte real as the shortest plain decimal that reads back as
// the same real (never an exponent); the fill value is empty, NaN is "NaN"
// and the infinities are "inf" and "-inf". The station field is quoted when
// it holds a comma, a double quote, CR or LF. Lines end with LF.
#ifndef TSF_CONVERSION_CSV_WRITER_H_
#define TSF_CONVERSION_CSV_WRITER_H_

#include <cstddef>
#include <string_view>

#include "conversion/station_format.h"
#include "conversion/station_summary.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

// Room for the longest value field that FormatCsvValue writes: the smallest
// negative normal real, "-0." and 45 digits (every 4-byte real was tried).
inline constexpr std::size_t kCsvValueSpace = 48;

// Writes the CSV field of one value to `out` and returns its length (0 for
// the fill value). Pure; allocates nothing.
std::size_t FormatCsvValue(float value, char* out);

// The header line alone.
Status WriteCsvHeader(RecordUnit& csv);

// One line per month of every table row, with `station` as the station field
// of every line, over the grid as it stands; written in pieces of a block,
// so that a device gets one write per block.
Status WriteCsvLines(RecordUnit& csv, const StationSummary& summary, std::string_view station);

// The whole CSV file of one station: the header line, then its lines.
Status WriteCsv(RecordUnit& csv, const StationSummary& summary, std::string_view station);

}  // namespace tsf

#endif  // TSF_CONVERSION_CSV_WRITER_H_
