// Text made safe for an XML file.
#include "conversion/xml_text.h"

#include "conversion/utf8.h"

namespace tsf {

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Entities are chosen first and written whatever precedes them, so text escaped twice gains
    // another layer: "&amp;" becomes "&amp;amp;".
    const std::string_view entity = byte == '&'    ? "&amp;"
                                    : byte == '<'  ? "&lt;"
                                    : byte == '>'  ? "&gt;"
                                    : byte == '"'  ? "&quot;"
                                    : byte == '\'' ? "&apos;"
                                                   : "";
    if (!entity.empty()) {
      out += entity;
      ++i;
      continue;
    }
    // Tab, line feed and carriage return are replaced as well, like every other byte below 0x20.
    if (byte < 0x20 || byte == 0x7F) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    // On a length of 0 only the one byte is replaced and the next byte is examined afresh, so a
    // surrogate's three bytes give three U+FFFD; text[i + 1] and text[i + 2] are read only when
    // the length is 3, within the text.
    const std::size_t length = Utf8CharacterLength(text, i);
    // U+FFFE and U+FFFF are not XML characters either.
    const bool valid = length != 0 && !(length == 3 && byte == 0xEF &&
                                        static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                                        static_cast<unsigned char>(text[i + 2]) >= 0xBE);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

}  // namespace tsf
