// UTF-8 character lengths against a bit-by-bit decoder, and cuts that never
// split a character.
#include "conversion/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Utf8Of;

TEST(Utf8Test, CharacterLengths) {
  const struct {
    std::string text;
    std::size_t at;
    std::size_t length;
  } cases[] = {
      {"a", 0, 1},
      {std::string(1, '\0'), 0, 1},
      {"\x7f", 0, 1},
      {"\xc3\xbc", 0, 2},          // u with diaeresis
      {"x\xc3\xbc", 1, 2},         // at an offset
      {"\xe2\x82\xac", 0, 3},      // euro sign
      {"\xf0\x9f\x98\x80", 0, 4},  // U+1F600
      {"\xf4\x8f\xbf\xbf", 0, 4},  // U+10FFFF, the last
      {"\xef\xbf\xbf", 0, 3},      // U+FFFF is a character here
      {"\xc3", 0, 0},              // cut short by the end
      {"\xe2\x82", 0, 0},          // cut short by the end
      {"\xf0\x9f\x98", 0, 0},      // cut short by the end
      {"\xc3x", 0, 0},             // a continuation byte missing
      {"\xe2\x82x", 0, 0},         // the last continuation byte missing
      {"\xbc", 0, 0},              // a continuation byte alone
      {"\xc3\xbc", 1, 0},          // inside a character
      {"\xc0\xaf", 0, 0},          // an overlong '/'
      {"\xc1\xbf", 0, 0},          // an overlong U+7F
      {"\xe0\x9f\xbf", 0, 0},      // an overlong U+7FF
      {"\xf0\x8f\xbf\xbf", 0, 0},  // an overlong U+FFFF
      {"\xed\xa0\x80", 0, 0},      // the surrogate U+D800
      {"\xed\x9f\xbf", 0, 3},      // U+D7FF, just below them
      {"\xf4\x90\x80\x80", 0, 0},  // U+110000, past the last
      {"\xf5\x80\x80\x80", 0, 0},  // a lead byte of no character
      {"\xff", 0, 0},              // never in UTF-8
      {"a", 1, 0},                 // past the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CharacterLength(c.text, c.at), c.length) << ::testing::PrintToString(c.text);
  }
}

// Every code point: its encoding reads as one character of its length, but
// not the surrogates, and never when its last byte is missing.
TEST(Utf8Test, EveryScalarValueReadsWhole) {
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    const std::string bytes = Utf8Of(code_point);
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    ASSERT_EQ(Utf8CharacterLength(bytes, 0), surrogate ? 0 : bytes.size())
        << static_cast<std::uint32_t>(code_point);
    if (bytes.size() > 1) {
      ASSERT_EQ(Utf8CharacterLength(bytes.substr(0, bytes.size() - 1), 0), 0U)
          << static_cast<std::uint32_t>(code_point);
    }
  }
}

// The length of the character that starts `bytes`, decoded bit by bit: the
// lead byte's pattern gives the length, the continuation bytes the rest of
// the bits, and the value must need that length and be a scalar value.
std::size_t DecodedLength(const unsigned char* bytes) {
  if (bytes[0] < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t value = 0;
  if ((bytes[0] & 0xE0U) == 0xC0U) {
    length = 2;
    value = bytes[0] & 0x1FU;
  } else if ((bytes[0] & 0xF0U) == 0xE0U) {
    length = 3;
    value = bytes[0] & 0x0FU;
  } else if ((bytes[0] & 0xF8U) == 0xF0U) {
    length = 4;
    value = bytes[0] & 0x07U;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0U) != 0x80U) return 0;
    value = (value << 6U) | (bytes[k] & 0x3FU);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return length;
}

// Every lead byte with following bytes at each edge of the continuation
// range and beyond it.
TEST(Utf8Test, EveryLeadByteAgreesWithTheBitwiseDecoder) {
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  int checked = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (const unsigned char second : edges) {
      for (const unsigned char third : edges) {
        for (const unsigned char fourth : edges) {
          const unsigned char bytes[] = {static_cast<unsigned char>(lead), second, third, fourth};
          const std::string text(reinterpret_cast<const char*>(bytes), sizeof bytes);
          ASSERT_EQ(Utf8CharacterLength(text, 0), DecodedLength(bytes))
              << ::testing::PrintToString(text);
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 256 * 1000);
}

// A random text of whole characters of every length, and where each ends.
std::string RandomCharacters(std::mt19937& random, std::vector<std::size_t>* ends) {
  const char32_t firsts[] = {0x20, 0x80, 0x800, 0xE000, 0x10000};
  const char32_t lasts[] = {0x7E, 0x7FF, 0xD7FF, 0xFFFF, 0x10FFFF};
  std::string text;
  ends->assign(1, 0);
  const int count = std::uniform_int_distribution<int>(0, 12)(random);
  for (int i = 0; i < count; ++i) {
    const int range = std::uniform_int_distribution<int>(0, 4)(random);
    text += Utf8Of(std::uniform_int_distribution<char32_t>(firsts[range], lasts[range])(random));
    ends->push_back(text.size());
  }
  return text;
}

// For well-formed text the cut is the last character end within the limit;
// with one byte spoilt, all the bytes within the limit are kept.
TEST(Utf8Test, CutsEndAtTheLastWholeCharacter) {
  std::mt19937 random(24);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::size_t> ends;
    std::string text = RandomCharacters(random, &ends);
    ASSERT_TRUE(IsUtf8(text)) << ::testing::PrintToString(text);
    const std::size_t limit =
        std::uniform_int_distribution<std::size_t>(0, text.size() + 3)(random);
    const std::size_t expected = *std::prev(std::upper_bound(ends.begin(), ends.end(), limit));
    ASSERT_EQ(WholeCharacterCut(text, limit), expected) << ::testing::PrintToString(text) << limit;
    if (text.empty()) continue;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    text[at] = static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(random));
    std::vector<unsigned char> padded(text.begin(), text.end());
    padded.resize(text.size() + 4, 0);
    bool well_formed = true;
    for (std::size_t i = 0; i < text.size() && well_formed;) {
      const std::size_t length = DecodedLength(padded.data() + i);
      well_formed = length != 0 && i + length <= text.size();
      i += length;
    }
    ASSERT_EQ(IsUtf8(text), well_formed) << ::testing::PrintToString(text);
    if (!well_formed) {
      ASSERT_EQ(WholeCharacterCut(text, limit), std::min(limit, text.size()));
    }
  }
}

}  // namespace
}  // namespace tsf
