// Skipping a UTF-8 byte-order mark at the very start of a unit's input: the
// mark is matched a byte at a time, so that it may come in pieces of any
// size (a pipe may give one byte a read).
#include "records/byte_order_mark.h"

#include <cstring>

#include "records/record_unit.h"

namespace tsf {

void RecordUnit::SkipByteOrderMark() {
  // Only before anything was read: later the start of the input is gone.
  if (block_offset_ == 0 && block_length_ == 0 && records_passed_ == 0) mark_ = Mark::kPending;
}

Status RecordUnit::TakeByteOrderMark(std::size_t* kept) {
  std::size_t matched = 0;
  while (matched < kByteOrderMark.size()) {
    if (block_position_ == block_length_) {
      bool at_end = false;
      TSF_RETURN_IF_ERROR(Fill(Statement::kRead, &at_end));
      if (at_end) break;
    }
    if (block_.get()[block_position_] != kByteOrderMark[matched]) break;
    ++block_position_;
    ++matched;
  }
  mark_ = matched == kByteOrderMark.size() ? Mark::kSkipped : Mark::kKept;
  // The bytes of a partial match are no mark: they begin the first record.
  *kept = mark_ == Mark::kSkipped ? 0 : matched;
  if (*kept == 0) return {};
  if (!record_.Reserve(*kept)) return RecordTooLong();
  std::memcpy(record_.data(), kByteOrderMark.data(), *kept);
  return {};
}

}  // namespace tsf
