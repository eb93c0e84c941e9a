// What the reading of a station file tells about each line that it takes:
// the line as read, and what it was read as. The reader declares it; a
// follower of the reading (the line checks) implements it.
#ifndef TSF_CONVERSION_READ_OBSERVER_H_
#define TSF_CONVERSION_READ_OBSERVER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tsf {

// A line as the reading sees it.
struct StationLine {
  std::string_view text;      // tabs expanded, CRs dropped
  std::int64_t number = 0;    // from 1
  std::size_t first_tab = 0;  // the column where the line's first tab stood; 0 for none
};

// Told of every line in the order of reading; the first monthly line of a
// block comes twice, read for its name and then for its values. The calls
// that a follower need not take have empty bodies.
class ReadObserver {
 public:
  // A line read as a year line, and the year read from it.
  virtual void YearLine(const StationLine& line, std::int32_t year) = 0;
  // The first monthly line of a block, read for its name: the block starts
  // at `month`, the month its name gives or, when its name is none of the
  // twelve, the previous block's first month.
  virtual void FirstMonthLine(const StationLine& line, int month) = 0;
  // A monthly line read for its values, stored as month `month` of year
  // `year`: the mean, the maximum and the minimum.
  virtual void MonthLine(const StationLine& line, std::int32_t year, int month,
                         std::span<const float, 3> values) = 0;
  // The end of the file, met where a block's first monthly line was due.
  virtual void EndAfterYearLine() = 0;
  // The file began with a UTF-8 byte-order mark, which the reading skipped:
  // told once, before the first line, where the reading asked for the skip.
  virtual void ByteOrderMark() {}
  // The end of the file, where a year line was due: the reading is complete.
  virtual void EndOfFile() {}

 protected:
  ReadObserver() = default;
  ReadObserver(const ReadObserver&) = default;
  ReadObserver& operator=(const ReadObserver&) = default;
  ~ReadObserver() = default;
};

}  // namespace tsf

#endif  // TSF_CONVERSION_READ_OBSERVER_H_
