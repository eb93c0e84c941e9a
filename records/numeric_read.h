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
 public:
  explicit DecReadCache(int index_bits = 12);

  bool Read(std::string_view field, int d, float* value) {
    const std::uint64_t key = Key(field, d);
    if (key == 0 || (table_ == nullptr && !Allocate())) return ReadDecField(field, d, value);
    Entry& entry = table_[Index(key)];
    if (entry.key != key) return Miss(field, d, key, &entry, value);
    *value = entry.value;
    return true;
  }

 private:
  struct Entry {
    std::uint64_t key;  // 0: no field yet
    float value;
  };

  // The field's characters, its length and d + 1, so that no key is 0; 0
  // for a field of more than 6 characters or a d out of range.
  static std::uint64_t Key(std::string_view field, int d) {
    const std::size_t size = field.size();
    if (size > 6 || d < 0 || d > 254) return 0;
    std::uint64_t chars = 0;
    if (size == 6) {
      std::uint32_t head = 0;
      std::uint16_t tail = 0;
      std::memcpy(&head, field.data(), sizeof head);
      std::memcpy(&tail, field.data() + sizeof head, sizeof tail);
      chars = head | std::uint64_t{tail} << 32U;
    } else {
      for (std::size_t i = 0; i < size; ++i) {
        chars |= std::uint64_t{static_cast<unsigned char>(field[i])} << (8 * i);
      }
    }
    return chars | std::uint64_t{size} << 48U | static_cast<std::uint64_t>(d + 1) << 56U;
  }
  std::size_t Index(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40U) & mask_;
  }
  bool Allocate();
  static bool Miss(std::string_view field, int d, std::uint64_t key, Entry* entry, float* value);

  std::size_t mask_;
  bool unavailable_ = false;
  std::unique_ptr<Entry[]> table_;
};

}  // namespace tsf

#endif  // TSF_RECORDS_NUMERIC_READ_H_
