// The checks of year lines: a tab, a year past column 4 or below 1000, text
// after the year; and of the order of the blocks: a year given again, a
// year below the block before. It also follows the rows that the tables get
// from the count of year lines.
#ifndef TSF_CONVERSION_YEAR_LINE_CHECK_H_
#define TSF_CONVERSION_YEAR_LINE_CHECK_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "conversion/line_finding.h"
#include "conversion/read_observer.h"

namespace tsf {

class YearLineCheck {
 public:
  // Checks a year line read as `year`, and counts it.
  void Check(const StationLine& line, std::int32_t year, LineFindings& out);
  // The block of the last year line has monthly lines: its year has values.
  void BlockHasMonths() {
    if (year_ > highest_) highest_ = year_;
    if (year_ < lowest_) lowest_ = year_;
  }

  std::int64_t year_lines() const { return year_lines_; }
  bool has_values() const { return highest_ != kNone; }
  // The tables run from the first block's year over as many rows as the
  // file has year lines, and further to every year with values. The last
  // of the rows counted from the year lines, when it lies beyond `year` and
  // every year with values so far: a row without values unless a later
  // block gives them; 0 when there is none.
  std::int64_t CountedRowBeyond(std::int32_t year) const;

 private:
  void CheckOrder(const StationLine& line, std::int32_t year, LineFindings& out);

  static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
  std::int64_t year_lines_ = 0;
  std::int32_t first_year_ = 0;
  std::int32_t year_ = 0;               // of the last year line
  std::int32_t previous_year_ = kNone;  // of the block before, in 1 to 9999
  std::int32_t highest_ = kNone;        // the highest year with values
  std::int32_t lowest_ = std::numeric_limits<std::int32_t>::max();  // the lowest
  // For each year 1 to 9999, the line of its last block so far (0: none):
  // made at the first block.
  std::unique_ptr<std::int64_t[]> block_lines_;
};

// ", the tables get a row 2007 without values unless a later block gives
// them"-like words for a row counted from the year lines; empty for 0.
std::string CountedRowWords(std::int64_t row, bool later_blocks_may_come);

}  // namespace tsf

#endif  // TSF_CONVERSION_YEAR_LINE_CHECK_H_
