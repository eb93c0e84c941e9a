// The space that records are built in: how it grows.
#include "records/record_buffer.h"

#include <algorithm>
#include <cstdint>

namespace tsf {

namespace {

constexpr std::size_t kRecordSpaceStep = 8192;
constexpr std::size_t kDoublingSpace = std::size_t{1} << 20;

}  // namespace

RecordBuffer::~RecordBuffer() { std::free(data_); }

bool RecordBuffer::Grow(std::size_t size) {
  std::size_t capacity = capacity_ == 0 ? kFirstSpace : capacity_;
  // Doubling stops at the longest record that a read delivers.
  if (capacity >= kDoublingSpace) size = std::max(size, std::min(2 * capacity, kMaxRecordLength));
  while (capacity < size) {
    if (capacity > SIZE_MAX - kRecordSpaceStep) return false;
    capacity += kRecordSpaceStep;
  }
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

}  // namespace tsf
