// The words of the line checks and of the command line's failure lines.
#include "conversion/check_words.h"

#include "conversion/value_text.h"

namespace tsf {

namespace {

// Indexed by value field, so the order must match the bits of kAllValues: index 0 the mean, 1 the
// maximum, 2 the minimum.
constexpr std::string_view kValueNames[] = {"the mean", "the maximum", "the minimum"};

}  // namespace

std::string Quoted(std::string_view text, std::size_t limit) {
  std::string quoted = "\"";
  // Measured in bytes of the input, so an escaped byte counts once towards `limit` though it adds
  // four characters to the result.
  const bool cut = text.size() > limit;
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    // Escapes bytes below 0x20 and bytes from 0x7F up. For example, a tab (0x09) becomes \x09 and
    // byte 0xC3 becomes \xc3, with high nibble first.
    if (byte < 0x20 || byte >= 0x7F) {
      constexpr std::string_view kHex = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4U];
      quoted += kHex[byte & 0xFU];
    } else {
      quoted += c;
    }
  }
  return quoted + (cut ? "...\"" : "\"");
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // The last non-blank cannot be npos here, because `first` found one.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Columns(std::size_t start, std::size_t length) {
  // Lengths 0 and 1 both give the one-column form. Start 4 with length 6 gives "columns 5-10".
  if (length <= 1) return "column " + std::to_string(start + 1);
  return "columns " + std::to_string(start + 1) + "-" + std::to_string(start + length);
}

// Field must be 0, 1 or 2.
std::string_view ValueName(std::size_t field) { return kValueNames[field]; }

std::string ValuesReadAs(std::span<const float, 3> values, unsigned set) {
  std::string words;
  std::size_t named = 0;
  std::size_t left = 0;
  // Counts only bits 0 to 2, so higher bits of `set` are ignored.
  for (std::size_t k = 0; k < values.size(); ++k) left += (set >> k) & 1U;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (((set >> k) & 1U) == 0) continue;
    // `left` still counts the current field, so the last one joins with " and ". For set 0b110
    // this gives "the maximum is read as X and the minimum as Y".
    if (named > 0) words += left == 1 ? " and " : ", ";
    words += kValueNames[k];
    words += named == 0 ? " is read as " : " as ";
    words += ValueText(values[k]);
    ++named;
    --left;
  }
  return words;
}

}  // namespace tsf
