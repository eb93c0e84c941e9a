// Reading numeric fields: the characters of an Int(w) or Dec(w,d) field of
// an input record become a 4-byte integer or a 4-byte real.
//
// Blanks and tabs are ignored wherever they stand. Both functions are pure,
// keep no state and allocate nothing. They return false, leaving `*value`
// alone, for a field holding a character that the field may not hold: the
// read then fails with "Illegal character in numeric input".
#ifndef TSF_RECORDS_NUMERIC_READ_H_
#define TSF_RECORDS_NUMERIC_READ_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace tsf {

// An optional sign, then digits. An empty field is 0. A value outside the
// 4-byte range (only a field wider than any the program reads holds one) is
// rejected like an illegal character.
bool ReadIntField(std::string_view field, std::int32_t* value);

// A decimal number with d implied fraction digits when it has no point, an
// optional exponent (E, e, D, d or a bare sign), Q or q ending the number,
// and the special texts I... (infinity) and N... (NaN).
bool ReadDecField(std::string_view field, int d, float* value);

// The double-precision power of ten used to scale a decimal field: 10^n by
// square-and-multiply, each product rounded. Exact up to 22, infinite from 309.
double PowerOfTen(unsigned n);

// Remembers the values of the Dec fields read through it, by their
// characters and d, in a fixed table of 2^index_bits places (index_bits 0 to
// 20): station files repeat a small set of values. Each place holds the last
// field whose key falls on it; any other field goes through ReadDecField, so
// the results are always exactly ReadDecField's. The table is allocated at
// the first field; without memory for it, every field goes through
// ReadDecField. Fields of more than 6 characters are not remembered.
class DecReadCache {
 private:
  struct Entry;

 public:
  explicit DecReadCache(int index_bits = 12);

  // Reads the fields of one d: the checks of d and the table are made once,
  // when the reader is made.
  class Reader {
   public:
    Reader(DecReadCache& cache, int d) : d_(d), mask_(cache.mask_) {
      if (d >= 0 && d <= kMaxD && cache.Ready()) table_ = cache.table_.get();
    }

    bool Read(std::string_view field, float* value) const {
      const std::size_t size = field.size();
      if (table_ == nullptr || size > kMaxLength) return ReadDecField(field, d_, value);
      const std::uint64_t key = Characters(field) | std::uint64_t{size} << 48U |
                                static_cast<std::uint64_t>(d_ + 1) << 56U;
      Entry& entry = table_[static_cast<std::size_t>((key * kMultiplier) >> 40U) & mask_];
      if (entry.key != key) return Miss(field, d_, key, &entry, value);
      *value = entry.value;
      return true;
    }

   private:
    int d_;
    std::size_t mask_;
    Entry* table_ = nullptr;
  };

  bool Read(std::string_view field, int d, float* value) {
    return Reader(*this, d).Read(field, value);
  }

 private:
  static constexpr std::size_t kMaxLength = 6;
  static constexpr int kMaxD = 254;
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  // A key holds the field's characters, its length and d + 1, so that no
  // key is 0 (a place without a field).
  struct Entry {
    std::uint64_t key;
    float value;
  };

  // The characters of a field of at most 6, one byte each.
  static std::uint64_t Characters(std::string_view field) {
    if (field.size() == kMaxLength) {
      std::uint32_t head = 0;
      std::uint16_t tail = 0;
      std::memcpy(&head, field.data(), sizeof head);
      std::memcpy(&tail, field.data() + sizeof head, sizeof tail);
      return head | std::uint64_t{tail} << 32U;
    }
    std::uint64_t chars = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
      chars |= std::uint64_t{static_cast<unsigned char>(field[i])} << (8 * i);
    }
    return chars;
  }
  bool Ready() { return table_ != nullptr || Allocate(); }
  bool Allocate();
  static bool Miss(std::string_view field, int d, std::uint64_t key, Entry* entry, float* value);

  std::size_t mask_;
  bool unavailable_ = false;
  std::unique_ptr<Entry[]> table_;
};

}  // namespace tsf

#endif  // TSF_RECORDS_NUMERIC_READ_H_
