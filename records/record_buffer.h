// The space that records are built in: malloc'd memory that grows in steps
// and is kept from one record to the next, and the longest record a read
// delivers.
#ifndef TSF_RECORDS_RECORD_BUFFER_H_
#define TSF_RECORDS_RECORD_BUFFER_H_

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tsf {

// The record layer's memory comes from malloc and goes back with free: a
// failure to get it is a null pointer, never an exception (the library's
// nothrow new may still end the process when memory is short).
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};
using BlockMemory = std::unique_ptr<char, FreeMemory>;
// The longest record that a read delivers: a longer one fails with
// kBufferAllocationFailed as soon as it passes this length.
inline constexpr std::size_t kMaxRecordLength = std::size_t{64} * 1024 * 1024;

// The space for one record: it starts at 1024 characters and grows in steps
// of 8192; past 1 MiB it at least doubles at each step, so that a long record
// is not copied over and over where memory cannot grow in place. It is kept
// from one record to the next.
class RecordBuffer {
 public:
  // The space that a buffer takes at its first growth.
  static constexpr std::size_t kFirstSpace = 1024;

  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  ~RecordBuffer();

  // Makes room for `size` characters; false when no memory is left.
  bool Reserve(std::size_t size) { return size <= capacity_ || Grow(size); }
  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  bool Grow(std::size_t size);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace tsf

#endif  // TSF_RECORDS_RECORD_BUFFER_H_
