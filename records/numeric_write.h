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
 private:
  struct Entry;

 public:
  explicit DecWriteCache(int index_bits = 12);

  // Writes the fields of one w and d: the checks of w, d and the table are
  // made once, when the writer is made.
  class Writer {
   public:
    Writer(DecWriteCache& cache, int w, int d)
        : w_(w), d_(d), shape_(Shape(w, d)), mask_(cache.mask_) {
      if (shape_ != 0 && cache.Ready()) table_ = cache.table_.get();
    }

    void Format(float value, char* out) const {
      if (table_ == nullptr) {
        FormatDecField(value, w_, d_, out);
        return;
      }
      const std::uint64_t key = std::bit_cast<std::uint32_t>(value) | shape_;
      Entry& entry = table_[static_cast<std::size_t>((key * kMultiplier) >> 40U) & mask_];
      if (entry.key != key) Miss(value, w_, d_, key, &entry);
      if (w_ == kUsualWidth) {
        std::memcpy(out, entry.text, kUsualWidth);
      } else {
        std::memcpy(out, entry.text, static_cast<std::size_t>(w_));
      }
    }

   private:
    int w_;
    int d_;
    std::uint64_t shape_;
    std::size_t mask_;
    Entry* table_ = nullptr;
  };

  void Format(float value, int w, int d, char* out) { Writer(*this, w, d).Format(value, out); }

 private:
  static constexpr int kMaxWidth = 8;
  static constexpr int kUsualWidth = 6;  // Dec(6,1)
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  struct Entry {
    std::uint64_t key;  // 0: no value yet
    char text[kMaxWidth];
  };

  // The key bits of w and d + 1 (beside the value's 32 bits), so that no key
  // is 0; 0 for a w outside 1 to 8 or a d out of range.
  static std::uint64_t Shape(int w, int d) {
    if (w < 1 || w > kMaxWidth || d < 0 || d > 254) return 0;
    return static_cast<std::uint64_t>(w) << 32U | static_cast<std::uint64_t>(d + 1) << 40U;
  }
  bool Ready() { return table_ != nullptr || Allocate(); }
  bool Allocate();
  static void Miss(float value, int w, int d, std::uint64_t key, Entry* entry);

  std::size_t mask_;
  bool unavailable_ = false;
  std::unique_ptr<Entry[]> table_;
};

}  // namespace tsf

#endif  // TSF_RECORDS_NUMERIC_WRITE_H_
