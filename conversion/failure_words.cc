// What a station-file line that could not be read holds where its reading
// failed, in words.
#include "conversion/failure_words.h"

#include <array>

#include "conversion/check_words.h"
#include "conversion/grid.h"
#include "conversion/station_format.h"
#include "records/layout.h"
#include "records/numeric_read.h"

namespace tsf {

std::string NotAYear(std::string_view line) {
  FieldCut year;
  CutFields(line, kYearLineLayout, {&year, 1});
  return ": " + Quoted(Trimmed(year.text)) + " is not a year";
}

std::string NotANumber(std::string_view line, int month, std::int32_t year) {
  std::array<FieldCut, 3> fields;
  const std::size_t cut = CutFields(line, kMonthLineLayout, fields);
  for (std::size_t k = 0; k < cut; ++k) {
    float value = 0;
    if (ReadDecField(fields[k].text, 1, &value)) continue;
    return ": " + Quoted(Trimmed(fields[k].text)) + " is not a number (" +
           std::string(ValueName(k)) + " of " + std::string(MonthName(month)) + " " +
           std::to_string(year) + ")";
  }
  return {};
}

}  // namespace tsf
