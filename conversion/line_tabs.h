// Tabs in station-file lines: a tab becomes blanks up to the next multiple
// of 8 columns, so that what follows it moves; whether it moved text that
// is read, and the words that say where it went.
#ifndef TSF_CONVERSION_LINE_TABS_H_
#define TSF_CONVERSION_LINE_TABS_H_

#include <cstddef>
#include <string>

#include "conversion/read_observer.h"

namespace tsf {

// The column where what follows a tab at `column` starts.
std::size_t AfterTab(std::size_t column);

// Whether the line's first tab moved characters that are read (those of its
// first `read_end` columns) to other columns.
bool TabMovesReadText(const StationLine& line, std::size_t read_end);

// "tab at column 4 is read as blanks up to column 8; what follows it starts
// at column 9"
std::string TabMessage(std::size_t column);

}  // namespace tsf

#endif  // TSF_CONVERSION_LINE_TABS_H_
