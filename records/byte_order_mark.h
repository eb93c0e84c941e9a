// The UTF-8 byte-order mark that some editors write at the start of a text
// file, and the unit's skip of it (RecordUnit::SkipByteOrderMark, defined
// in byte_order_mark.cc): the records are then those of the file without it.
#ifndef TSF_RECORDS_BYTE_ORDER_MARK_H_
#define TSF_RECORDS_BYTE_ORDER_MARK_H_

#include <string_view>

namespace tsf {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace tsf

#endif  // TSF_RECORDS_BYTE_ORDER_MARK_H_
