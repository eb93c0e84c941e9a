// Writing numeric fields: a 4-byte integer or real becomes exactly w
// characters of an Int(w) or Dec(w,d) field.
//
// No plus sign is ever written, a value that shows as zero has no minus
// sign, and a value that does not fit shows as w asterisks. Both functions
// are pure, keep no state and allocate nothing; they write exactly w
// characters to `out` (none when w is not positive).
#ifndef TSF_RECORDS_NUMERIC_WRITE_H_
#define TSF_RECORDS_NUMERIC_WRITE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tsf {

void FormatIntField(std::int32_t value, int w, char* out);
void FormatDecField(float value, int w, int d, char* out);

// Remembers the texts of the Dec fields written through it, by the value's
// bits, w and d, in a fixed table of 2^index_bits places (index_bits 0 to
// 20): station data repeats a small set of values. Each place holds the last
// value whose key falls on it; any other value goes through FormatDecField,
// so the texts are always exactly FormatDecField's. The table is allocated
// at the first field; without memory for it, every value goes through
// FormatDecField. Fields wider than 8 characters are not remembered.
class DecWriteCache {
 public:
  explicit DecWriteCache(int index_bits = 12);

  void Format(float value, int w, int d, char* out) {
    const std::uint64_t key = Key(value, w, d);
    if (key == 0 || (table_ == nullptr && !Allocate())) {
      FormatDecField(value, w, d, out);
      return;
    }
    Entry& entry = table_[Index(key)];
    if (entry.key != key) {
      Miss(value, w, d, key, &entry);
    }
    if (w == kUsualWidth) {
      std::memcpy(out, entry.text, kUsualWidth);
    } else {
      std::memcpy(out, entry.text, static_cast<std::size_t>(w));
    }
  }

 private:
  static constexpr int kMaxWidth = 8;
  static constexpr int kUsualWidth = 6;  // Dec(6,1)
  struct Entry {
    std::uint64_t key;  // 0: no value yet
    char text[kMaxWidth];
  };

  // The value's bits, w and d + 1, so that no key is 0; 0 for a w outside 1
  // to 8 or a d out of range.
  static std::uint64_t Key(float value, int w, int d) {
    if (w < 1 || w > kMaxWidth || d < 0 || d > 254) return 0;
    return std::bit_cast<std::uint32_t>(value) | static_cast<std::uint64_t>(w) << 32U |
           static_cast<std::uint64_t>(d + 1) << 40U;
  }
  std::size_t Index(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40U) & mask_;
  }
  bool Allocate();
  static void Miss(float value, int w, int d, std::uint64_t key, Entry* entry);

  std::size_t mask_;
  bool unavailable_ = false;
  std::unique_ptr<Entry[]> table_;
};

}  // namespace tsf

#endif  // TSF_RECORDS_NUMERIC_WRITE_H_
