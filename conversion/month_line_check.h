// The checks of monthly lines: a tab, blanks in a value, values beyond the
// line's end, blank or empty value fields, digits cut short, a decimal
// comma, a line named for another month, column 4, text after the values,
// values without a point among values with one, values that no monthly
// temperatures can be, and a later block's first name that is no month.
#ifndef TSF_CONVERSION_MONTH_LINE_CHECK_H_
#define TSF_CONVERSION_MONTH_LINE_CHECK_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "conversion/line_finding.h"
#include "conversion/plain_month_line.h"
#include "conversion/read_observer.h"
#include "conversion/value_check.h"
#include "records/layout.h"

namespace tsf {

// The three value fields of a monthly line, as the read cuts them.
void CutMonthValues(std::string_view text, std::span<FieldCut, 3> fields);

class MonthLineCheck {
 public:
  // The first monthly line of a block, read for its name as the first line
  // of the block, which starts at `month`. Blocks after the first one take
  // the month of the block before when the name is none of the twelve.
  void FirstLine(const StationLine& line, int month, bool later_block, LineFindings& out);
  // A monthly line read as month `month`, with the values read from it:
  // Plain passes it when it is in the common form (a quick test that finds
  // nothing in it), and false sends it to every check.
  bool Plain(const StationLine& line, int month, std::span<const float, 3> values) {
    if (!quick_ || !PlainMonthText(line, month) || !PlainValues(values)) return false;
    month_shift_ = 0;
    style_.CountPoints(3);
    return true;
  }
  void Check(const StationLine& station, int month, std::span<const float, 3> values,
             LineFindings& out);
  // The end of a block: a year line follows.
  void BlockEnd() { style_.BlockEnd(); }

  // Whether Plain passes lines at all (on by default; tests compare).
  void set_quick(bool quick) { quick_ = quick; }

 private:
  // The checks of one line, in the order of its columns, and what they
  // know of the line; defined in month_line_check.cc.
  struct Line;
  void CheckName(const Line& line, LineFindings& out);
  static void CheckFields(Line& line, LineFindings& out);
  void CheckPoints(Line& line, LineFindings& out);

  PointStyle style_;
  std::int64_t first_line_ = 0;  // the line that began the block
  int month_shift_ = 0;  // named month less the month read as, of the block's last named line
  bool quick_ = true;
};

}  // namespace tsf

#endif  // TSF_CONVERSION_MONTH_LINE_CHECK_H_
