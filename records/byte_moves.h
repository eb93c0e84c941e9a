// Copying and blank-filling the few bytes of a field or a skip: short
// counts go without a library call; counts may be 0 with null pointers.
#ifndef TSF_RECORDS_BYTE_MOVES_H_
#define TSF_RECORDS_BYTE_MOVES_H_

#include <cstddef>
#include <cstring>

namespace tsf {

// memcpy and memset, for counts that may be 0 with pointers that may be null.
inline void CopyBytes(char* to, const char* from, std::size_t count) {
  if (count > 0) std::memcpy(to, from, count);
}
inline void FillBytes(char* to, char c, std::size_t count) {
  if (count > 0) std::memset(to, c, count);
}

// Copies n characters.
[[gnu::always_inline]] inline void CopyFew(char* to, const char* from, std::size_t n) {
  if (n == 0) return;
  if (n < 4) {  // three copies cover 1 to 3 places
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n <= 8) {  // two copies of four cover 4 to 8 places
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    std::memcpy(to, from, n);
  }
}

// n blanks.
[[gnu::always_inline]] inline void Blanks(char* to, std::size_t n) {
  static constexpr char kFour[] = {' ', ' ', ' ', ' '};
  if (n == 0) return;
  if (n < 4) {  // three stores cover 1 to 3 places
    to[0] = to[n / 2] = to[n - 1] = ' ';
  } else if (n <= 8) {  // two stores of four cover 4 to 8 places
    std::memcpy(to, kFour, 4);
    std::memcpy(to + n - 4, kFour, 4);
  } else {
    std::memset(to, ' ', n);
  }
}

// Whether n characters hold `c`.
inline bool HoldsByte(const char* bytes, std::size_t n, char c) {
  if (n > 8) return std::memchr(bytes, c, n) != nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == c) return true;
  }
  return false;
}

}  // namespace tsf

#endif  // TSF_RECORDS_BYTE_MOVES_H_
