// UTF-8 text: where a character ends, whether a text is well-formed, and
// where to cut it without splitting a character.
#ifndef TSF_CONVERSION_UTF8_H_
#define TSF_CONVERSION_UTF8_H_

#include <cstddef>
#include <string_view>

namespace tsf {

// The length in bytes (1 to 4) of the well-formed UTF-8 character that
// starts at text[at]; 0 when the bytes there are none: a continuation byte,
// an overlong form, a surrogate, a value past U+10FFFF, or a sequence that
// the text's end cuts short.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at);

// True when the whole text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// How many of the first `limit` bytes of `text` to keep so that no
// character is split: for well-formed UTF-8, up to the end of the last whole
// character within them; for other text, all of them (bytes as they come).
std::size_t WholeCharacterCut(std::string_view text, std::size_t limit);

}  // namespace tsf

#endif  // TSF_CONVERSION_UTF8_H_
