// UTF-8 text: character lengths, well-formedness, and cuts between
// characters.
#include "conversion/utf8.h"

#include <algorithm>

namespace tsf {

std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms and 0xF5 to 0xFF would pass
  // U+10FFFF, so those, like the continuation bytes 0x80 to 0xBF, give 0.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  // The subtraction cannot wrap because at is below the size here; a lead 0xE2 with only one byte
  // after it gives 0.
  if (length == 0 || text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0U) != 0x80U) return 0;
  }
  // The second byte's range rules out overlong forms, the surrogates and
  // values past U+10FFFF.
  const unsigned char second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8CharacterLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t WholeCharacterCut(std::string_view text, std::size_t limit) {
  const std::size_t kept = std::min(limit, text.size());
  // Text that is not UTF-8 has no character bounds to respect, so the cut is just the limit capped
  // to the size.
  if (!IsUtf8(text)) return kept;
  std::size_t end = 0;
  while (end < kept) {
    // Well-formed text never gives a length of 0 here, so the loop always advances; for 'x'
    // followed by a two-byte character with limit 2, end goes from 0 to 1, then next is 3 and the
    // cut is 1.
    const std::size_t next = end + Utf8CharacterLength(text, end);
    if (next > kept) break;
    end = next;
  }
  return end;
}

}  // namespace tsf
