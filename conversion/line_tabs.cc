// Tabs in station-file lines: where what follows a tab goes.
#include "conversion/line_tabs.h"

#include <string_view>

namespace tsf {

namespace {

constexpr std::size_t kTabWidth = 8;

}  // namespace

std::size_t AfterTab(std::size_t column) {
  // Rounds down to the tab stop at or before the column, then moves one stop on: column 4 gives 0
  // + 8 + 1 = 9, and column 9 gives 17.
  return (column - 1) / kTabWidth * kTabWidth + kTabWidth + 1;
}

bool TabMovesReadText(const StationLine& line, std::size_t read_end) {
  // A first_tab of 0 means the line has no tab; a tab past read_end moves only text that is not
  // read.
  if (line.first_tab == 0 || line.first_tab > read_end) return false;
  // The index, counting from 0, of the first column after the tab's blanks; the tab moved text
  // only if something other than a blank lies from there on.
  const std::size_t after = AfterTab(line.first_tab) - 1;
  return after < line.text.size() &&
         line.text.find_first_not_of(' ', after) != std::string_view::npos;
}

std::string TabMessage(std::size_t column) {
  const std::size_t after = AfterTab(column);
  return "tab at column " + std::to_string(column) + " is read as blanks up to column " +
         std::to_string(after - 1) + "; what follows it starts at column " + std::to_string(after);
}

}  // namespace tsf
