// For tests of the line checks: a station file read as the run reads it,
// with a line checker or without one, and what the reading gave.
#ifndef TSF_TESTS_CHECK_READING_H_
#define TSF_TESTS_CHECK_READING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "conversion/line_check.h"
#include "conversion/station_reader.h"

namespace tsf::testing {

struct Reading {
  std::vector<std::string> findings;  // "LINE:COLUMN: Wn message"
  std::vector<LineFinding> found;
  std::string console;
  bool ok = false;
  ReadEnd end = ReadEnd::kEndOfFile;
  StationSummary summary;
};

struct ReadingWay {
  bool check = true;         // with a line checker
  std::size_t max_read = 0;  // when not 0, the file comes in pieces of this many bytes
  bool quick = true;         // the checker's quick test for plain lines
  bool skip_mark = true;     // a byte-order mark is skipped, as the command line asks
};

// Reads `station` from a file into the grid (left filled for the caller).
Reading ReadChecked(const std::string& station, ReadingWay way = {});

// The findings of `station`, each "LINE:COLUMN: Wn message".
inline std::vector<std::string> FindingsOf(const std::string& station) {
  return ReadChecked(station).findings;
}

}  // namespace tsf::testing

#endif  // TSF_TESTS_CHECK_READING_H_
