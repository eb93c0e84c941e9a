// Writing the CSV file: the table file's numbers as one line per station,
// year and month, for analysis tools and spreadsheets.
//
//   station,year,month,mean,max,min
//   st.txt,1996,1,12.3,18.0,-0.5
//
// The rows are the table file's rows, January to December in each. A value
// is its table field with the blanks removed; a field that shows the fill
// value is empty, a field of asterisks gives the value in full (the shortest
// decimal that reads back as the same 4-byte real), NaN is "NaN" and the
// infinities are "inf" and "-inf". The station field is quoted when it holds
// a comma, a double quote, CR or LF. Lines end with LF.
#ifndef TSF_CONVERSION_CSV_WRITER_H_
#define TSF_CONVERSION_CSV_WRITER_H_

#include <cstddef>
#include <string_view>

#include "conversion/station_format.h"
#include "conversion/station_summary.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

// Room for the longest value field that FormatCsvValue writes.
inline constexpr std::size_t kCsvValueSpace = 16;

// Writes the CSV field of one value to `out` and returns its length (0 for
// the fill value). Pure; allocates nothing.
std::size_t FormatCsvValue(float value, char* out);

// Writes the whole CSV file on `csv`: the header line and one line per month
// of every table row, with `station` as the station field of every line.
Status WriteCsv(RecordUnit& csv, const StationSummary& summary, std::string_view station);

}  // namespace tsf

#endif  // TSF_CONVERSION_CSV_WRITER_H_
