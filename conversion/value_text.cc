// A value as a message shows it.
#include "conversion/value_text.h"

#include <array>
#include <charconv>

namespace tsf {

std::string ValueText(float value) {
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  std::string shown(text.data(), error == std::errc() ? end : text.data());
  if (shown.find_first_of(".ein") == std::string::npos) shown += ".0";
  return shown;
}

}  // namespace tsf
