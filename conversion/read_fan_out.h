// Two followers of one reading: each line that the reader tells is told to
// both, in turn.
#ifndef TSF_CONVERSION_READ_FAN_OUT_H_
#define TSF_CONVERSION_READ_FAN_OUT_H_

#include <cstdint>
#include <optional>
#include <span>

#include "conversion/read_observer.h"

namespace tsf {

class ReadFanOut final : public ReadObserver {
 public:
  ReadFanOut(ReadObserver& first, ReadObserver& second) : first_(first), second_(second) {}

  void YearLine(const StationLine& line, std::int32_t year) override {
    first_.YearLine(line, year);
    second_.YearLine(line, year);
  }
  void FirstMonthLine(const StationLine& line, int month) override {
    first_.FirstMonthLine(line, month);
    second_.FirstMonthLine(line, month);
  }
  void MonthLine(const StationLine& line, std::int32_t year, int month,
                 std::span<const float, 3> values) override {
    first_.MonthLine(line, year, month, values);
    second_.MonthLine(line, year, month, values);
  }
  void EndAfterYearLine() override {
    first_.EndAfterYearLine();
    second_.EndAfterYearLine();
  }
  void ByteOrderMark() override {
    first_.ByteOrderMark();
    second_.ByteOrderMark();
  }
  void EndOfFile() override {
    first_.EndOfFile();
    second_.EndOfFile();
  }

 private:
  ReadObserver& first_;
  ReadObserver& second_;
};

// The observer for a reading followed by `first`, `second`, both (through
// `both`) or neither (nullptr).
inline ReadObserver* Observing(ReadObserver* first, ReadObserver* second,
                               std::optional<ReadFanOut>* both) {
  if (first == nullptr) return second;
  if (second == nullptr) return first;
  return &both->emplace(*first, *second);
}

}  // namespace tsf

#endif  // TSF_CONVERSION_READ_FAN_OUT_H_
