// One unit's line records: reading blocks and cutting records out of them,
// stepping back, writing records into the output block, flushing it and
// cutting the file for the first bytes of new content.
#include "records/record_unit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tsf {

Status RecordUnit::Allocate() {
  block_.reset(static_cast<char*>(std::malloc(kBlockSize)));
  output_.reset(static_cast<char*>(std::malloc(kBlockSize)));
  if (!block_ || !output_ || !record_.Reserve(RecordBuffer::kFirstSpace) ||
      !line_.Reserve(RecordBuffer::kFirstSpace)) {
    return Failure::Layer(kBufferAllocationFailed, Statement::kOpen, number_);
  }
  return {};
}

// Reads the next block. At the end of the input `*at_end` is set.
Status RecordUnit::Fill(Statement statement, bool* at_end) {
  for (;;) {
    // The console and pipes may keep the run waiting: a halt request ends
    // the wait (race-free, see WaitForInput).
    if (device_) {
      int error = 0;
      switch (halt_.WaitForInput(os_, read_fd_, take_halts_, &error)) {
        case HaltWatch::Wait::kHalt: return Status::Halt();
        case HaltWatch::Wait::kError: return SystemFailure(error, statement);
        case HaltWatch::Wait::kReadable: break;
      }
    }
    const long got = os_.Read(read_fd_, block_.get(), kBlockSize);
    if (got == -EINTR) {
      if (HaltToTake()) return Status::Halt();
      continue;
    }
    if (got < 0) return SystemFailure(static_cast<int>(-got), statement);
    // A halt request and the end of the input often come together (an
    // interrupted pipeline): the request noted by now wins over the end.
    if (got == 0 && device_ && HaltToTake()) {
      return Status::Halt();
    }
    block_offset_ += static_cast<off_t>(block_length_);
    block_length_ = static_cast<std::size_t>(got);
    block_position_ = 0;
    next_cr_ = next_tab_ = next_comma_ = 0;  // not looked for yet
    *at_end = got == 0;
    return {};
  }
}

Status RecordUnit::RecordTooLong() const {
  return Failure::Layer(kBufferAllocationFailed, Statement::kRead, number_);
}

Status RecordUnit::ReadRecordCopied(std::string_view* record, bool* end) {
  *end = false;
  Status read = TakeRecord(record, end);
  if (read.failed()) line_number_ = records_passed_ + 1;
  return read;
}

namespace {

// Where the first `c` at or after `from` lies in the block, or its length.
std::size_t NextInBlock(const char* block, std::size_t from, std::size_t length, char c) {
  const void* found = std::memchr(block + from, c, length - from);
  return found == nullptr ? length
                          : static_cast<std::size_t>(static_cast<const char*>(found) - block);
}

}  // namespace

// A record that lies whole in the block, looked at more closely than
// ReadWholeRecord does: where the CRs, tabs and commas lie is found out
// first. A record without tab whose only CR stands just before its LF (a CR
// LF line end) is delivered where it lies, without the CR.
bool RecordUnit::TakeLaidOutRecord(std::string_view* record) {
  const char* block = block_.get();
  const std::size_t from = block_position_;
  const void* lf = std::memchr(block + from, '\n', block_length_ - from);
  if (lf == nullptr) return false;
  const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - block);
  if (next_cr_ <= from) next_cr_ = NextInBlock(block, from, block_length_, '\r');
  if (next_tab_ <= from) next_tab_ = NextInBlock(block, from, block_length_, '\t');
  if (next_comma_ <= from) next_comma_ = NextInBlock(block, from, block_length_, ',');
  if (at > next_tab_) return false;
  std::size_t length = at - from;
  if (at > next_cr_) {
    if (next_cr_ + 1 != at) return false;
    --length;  // the CR of a CR LF line end
  }
  record_start_ = block_offset_ + static_cast<off_t>(from);
  first_tab_ = 0;
  Deliver(block + from, length, record);
  block_position_ = at + 1;
  return true;
}

Status RecordUnit::TakeRecord(std::string_view* record, bool* end) {
  if (deliver_again_) {
    deliver_again_ = false;
    Deliver(record_.data(), record_length_, record);
    return {};
  }
  if (!block_) return RecordTooLong();  // a console without memory for its input
  if (mark_ != Mark::kPending && block_position_ < block_length_ && TakeLaidOutRecord(record)) {
    return {};
  }
  record_length_ = 0;  // nothing delivered until the record is taken
  std::size_t length = 0;
  first_tab_ = 0;
  off_t start = block_offset_ + static_cast<off_t>(block_position_);
  if (mark_ == Mark::kPending) {
    TSF_RETURN_IF_ERROR(TakeByteOrderMark(&length));
    // The bytes of a partial mark may have come in earlier blocks.
    start = block_offset_ + static_cast<off_t>(block_position_) - static_cast<off_t>(length);
  }
  for (;;) {
    if (block_position_ == block_length_) {
      bool at_end = false;
      TSF_RETURN_IF_ERROR(Fill(Statement::kRead, &at_end));
      if (at_end) {
        // A last line without LF is still a record, unless it held only CRs.
        if (length > 0) break;
        have_record_ = false;
        *end = true;
        return {};
      }
    }
    const char* bytes = block_.get() + block_position_;
    const std::size_t available = block_length_ - block_position_;
    const void* lf = std::memchr(bytes, '\n', available);
    const std::size_t span =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) : available;
    if (!record_.Reserve(std::min(length + span, kMaxRecordLength))) return RecordTooLong();
    char* out = record_.data();
    if (std::memchr(bytes, '\r', span) == nullptr && std::memchr(bytes, '\t', span) == nullptr) {
      if (length + span > kMaxRecordLength) return RecordTooLong();
      if (span > 0) std::memcpy(out + length, bytes, span);
      length += span;
    } else {
      for (std::size_t i = 0; i < span; ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c == '\t') {
          if (first_tab_ == 0) first_tab_ = length + 1;
          const std::size_t blanks = 8 - length % 8;
          if (length + blanks > kMaxRecordLength) return RecordTooLong();
          // The tab's blanks need room beyond the one place kept for the tab.
          if (!record_.Reserve(std::min(length + blanks + (span - i - 1), kMaxRecordLength))) {
            return RecordTooLong();
          }
          out = record_.data();
          std::memset(out + length, ' ', blanks);
          length += blanks;
          continue;
        }
        if (length == kMaxRecordLength) return RecordTooLong();
        out[length++] = c;
      }
    }
    block_position_ += span;
    if (lf != nullptr) {
      ++block_position_;
      break;
    }
  }
  record_start_ = start;
  Deliver(record_.data(), length, record);
  return {};
}

Status RecordUnit::StepBack() {
  if (halt_.Due()) return Status::Halt();
  if (writable_ && !new_file_.pending()) cut_pending_ = !device_;
  // At the start of the file, or after the end was reported, nothing is
  // given back: the next read reports the end again.
  if (!have_record_) return {};
  have_record_ = false;
  --records_passed_;  // the record keeps its number when delivered again
  if (record_start_ >= block_offset_) {
    block_position_ = static_cast<std::size_t>(record_start_ - block_offset_);
    return {};
  }
  // A pipe cannot be read again: the record itself is delivered once more.
  if (device_) {
    deliver_again_ = true;
    return {};
  }
  // The record began in an earlier block: read the file again from there.
  const long moved = Retried([&] { return os_.Seek(read_fd_, record_start_); });
  if (moved < 0) return SystemFailure(static_cast<int>(-moved), Statement::kBackspace);
  block_offset_ = record_start_;
  block_length_ = block_position_ = 0;
  bool at_end = false;
  return Fill(Statement::kBackspace, &at_end);
}

Status RecordUnit::WriteRecord(std::string_view record, bool advance, bool keep_cr) {
  if (write_failed_ || silent_) return {};
  if (!output_) return WriteUnbuffered(record, advance);
  const char* bytes = record.data();
  std::size_t left = record.size();
  // A record without CR that fits the room left, line end included, goes in
  // with one copy.
  if (left < kBlockSize - output_length_ &&
      (keep_cr || left == 0 || std::memchr(bytes, '\r', left) == nullptr)) {
    char* out = output_.get() + output_length_;
    if (left > 0) std::memcpy(out, bytes, left);
    if (advance) out[left++] = '\n';
    output_length_ += left;
    left = 0;
    advance = false;
  }
  while (left > 0 || advance) {
    if (output_length_ == kBlockSize) TSF_RETURN_IF_ERROR(Flush());
    char* out = output_.get() + output_length_;
    const std::size_t room = kBlockSize - output_length_;
    if (left == 0) {
      *out = '\n';
      ++output_length_;
      advance = false;
      continue;
    }
    // Copy up to the next CR, which is dropped.
    std::size_t take = std::min(left, room);
    const void* cr = take > 0 && !keep_cr ? std::memchr(bytes, '\r', take) : nullptr;
    const bool at_cr = cr != nullptr;
    if (at_cr) take = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes);
    if (take > 0) std::memcpy(out, bytes, take);
    output_length_ += take;
    bytes += take + (at_cr ? 1 : 0);
    left -= take + (at_cr ? 1 : 0);
  }
  // A device unit, the console among them, gets each record as it ends.
  if (device_ && output_length_ > 0) return Flush();
  return {};
}

// A console without memory for its output buffer puts out each piece of a
// record as it comes: the characters between CRs, then the line end.
Status RecordUnit::WriteUnbuffered(std::string_view record, bool advance) {
  std::size_t start = 0;
  while (start < record.size()) {
    const std::size_t cr = std::min(record.find('\r', start), record.size());
    TSF_RETURN_IF_ERROR(WriteOut(record.data() + start, cr - start));
    start = cr + 1;
  }
  return advance ? WriteOut("\n", 1) : Status();
}

Status RecordUnit::WriteOut(const char* bytes, std::size_t size) {
  // Console writes never fail: what the console does not take is dropped.
  if (!WriteUnlessHalted(os_, write_fd_, std::string_view(bytes, size)) && HaltToTake()) {
    return Status::Halt();
  }
  return {};
}

Status RecordUnit::SkipRecord() {
  if (mark_ == Mark::kPending) mark_ = Mark::kKept;  // the input's start goes unread
  // The line is taken up to the record limit, so that an input without line
  // ends (a device of zeros) cannot keep the run waiting.
  std::size_t taken = 0;
  if (!block_) {
    // No block to read into: a small one of its own; the rest of what it
    // reads is not needed.
    std::array<char, 256> spare{};
    while (taken < kMaxRecordLength) {
      if (device_) {
        int error = 0;
        if (halt_.WaitForInput(os_, read_fd_, take_halts_, &error) != HaltWatch::Wait::kReadable) {
          return {};
        }
      }
      const long got =
          os_.Read(read_fd_, spare.data(), std::min(spare.size(), kMaxRecordLength - taken));
      if (got == -EINTR) {
        if (HaltToTake()) return Status::Halt();
        continue;
      }
      if (got <= 0 || std::memchr(spare.data(), '\n', static_cast<std::size_t>(got)) != nullptr) {
        return {};
      }
      taken += static_cast<std::size_t>(got);
    }
    return {};
  }
  while (taken < kMaxRecordLength) {
    if (block_position_ == block_length_) {
      bool at_end = false;
      TSF_RETURN_IF_ERROR(Fill(Statement::kRead, &at_end));
      if (at_end) return {};
    }
    const char* bytes = block_.get() + block_position_;
    const std::size_t available =
        std::min(block_length_ - block_position_, kMaxRecordLength - taken);
    const void* lf = std::memchr(bytes, '\n', available);
    if (lf != nullptr) {
      block_position_ += static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
      return {};
    }
    block_position_ += available;
    taken += available;
  }
  return {};
}

// Writes the whole output buffer, retrying interrupted and short writes.
Status RecordUnit::Flush() {
  // The first bytes to reach an existing file replace its old content whole.
  // The file is cut before they are written, so that a file that cannot be
  // cut keeps its old content untouched.
  if (cut_pending_) TSF_RETURN_IF_ERROR(Cut());
  if (output_length_ == 0) return {};
  return FlushAfter(os_.Write(write_fd_, output_.get(), output_length_));
}

// The rest of Flush, after a write of the buffer's start that gave `wrote`.
Status RecordUnit::FlushAfter(long wrote) {
  const char* bytes = output_.get();
  std::size_t done = 0;
  int error = 0;
  bool halted = false;
  for (;;) {
    if (wrote != -EINTR) {
      if (wrote <= 0) {
        error = wrote == 0 ? EIO : static_cast<int>(-wrote);
        break;
      }
      // Where the last whole record ends: a failed write cuts the file there.
      const void* lf =
          device_ ? nullptr : memrchr(bytes + done, '\n', static_cast<std::size_t>(wrote));
      if (lf != nullptr) {
        last_line_end_ = reached_ + static_cast<off_t>(static_cast<const char*>(lf) - bytes + 1);
      }
      done += static_cast<std::size_t>(wrote);
      if (done >= output_length_) break;
    }
    // A reader that takes nothing (a full pipe or FIFO, a stopped terminal)
    // must not keep a halt request waiting: a write made again after an
    // interruption or a short write first looks for one, and the request is
    // taken at once; the rest of the output is dropped.
    if (internal::halt_requested != 0) {
      halted = take_halts_;
      break;
    }
    wrote = os_.Write(write_fd_, bytes + done, output_length_ - done);
  }
  reached_ += static_cast<off_t>(done);
  output_length_ = 0;
  if (halted) {
    DropPartialRecord();
    return Status::Halt();
  }
  // Console writes never fail: what the console does not take is dropped.
  if (console_ || error == 0) return {};
  write_failed_ = true;
  DropPartialRecord();
  return SystemFailure(error, Statement::kWrite);
}

Status RecordUnit::Cut() {
  cut_pending_ = false;
  if (const int result = TruncateTo(reached_); result < 0) {
    write_failed_ = true;
    output_length_ = 0;
    if (result == -EINTR) return Status::Halt();  // see SystemFailure
    return Failure::Layer(kUnableToTruncate, Statement::kWrite, number_);
  }
  return {};
}

int RecordUnit::TruncateTo(off_t length) {
  return Retried([&] { return os_.Truncate(write_fd_, length); });
}

// After a failed write the file ends with the last whole record that reached
// it: no partial record and no old content behind the new one.
void RecordUnit::DropPartialRecord() {
  if (!device_ && reached_ > last_line_end_) (void)TruncateTo(last_line_end_);
}

}  // namespace tsf
