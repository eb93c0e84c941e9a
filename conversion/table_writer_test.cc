/*
 * Checks TableRows and the station label of the header lines. TableRows cases build summaries and
 * compare both ends of the range, including ranges beyond 32-bit years. Label cases compare
 * StationLabel with expected bytes for UTF-8 characters that end before, at or across byte 22, and
 * for bytes that are not UTF-8. A random test writes real table files through a fake system layer
 * and reads the label back out of each header line.
 */
#include "conversion/table_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "conversion/station_format.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

// Sets only the first year and the count; lowest and highest stay as StationSummary leaves them.
StationSummary Summary(std::int32_t iyr, std::int32_t yrcnt) {
  StationSummary summary;
  summary.iyr = iyr;
  summary.yrcnt = yrcnt;
  return summary;
}

StationSummary Summary(std::int32_t iyr, std::int32_t yrcnt, std::int32_t lowest,
                       std::int32_t highest) {
  StationSummary summary = Summary(iyr, yrcnt);
  summary.lowest = lowest;
  summary.highest = highest;
  return summary;
}

TEST(TableRowsTest, FollowTheYearLinesAndTheYearsWithValues) {
  struct Case {
    const char* name;
    StationSummary summary;
    long long first;
    long long last;
  };
  // Worked example for the descending case: iyr 1998 and yrcnt 2 count the rows 1998 to 1999, and
  // the lowest year with a value, 1996, moves the first row down to 1996.
  const Case cases[] = {
      {"no year line", Summary(0, 0), 0, -1},
      {"one block", Summary(1996, 1, 1996, 1996), 1996, 1996},
      {"a lone year line", Summary(1996, 1), 1996, 1996},
      {"a gap: rows by count", Summary(1996, 2, 1996, 1998), 1996, 1998},
      {"descending blocks reach down", Summary(1998, 2, 1996, 1998), 1996, 1999},
      {"values above the counted rows", Summary(1, 2, 1, 9999), 1, 9999},
      {"count beyond the last year", Summary(9999, 2, 9999, 9999), 9999, 10000},
      {"a negative first year", Summary(-5, 1), -5, -5},
      {"the largest count", Summary(INT32_MAX, INT32_MAX), INT32_MAX, 2LL * INT32_MAX - 1},
      {"the lowest first year", Summary(INT32_MIN, 1), INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    // Puts the case's name into any failure message from the checks that follow.
    SCOPED_TRACE(c.name);
    const RowRange rows = TableRows(c.summary);
    EXPECT_EQ(rows.first, c.first);
    EXPECT_EQ(rows.last, c.last);
  }
}

// Labels of UTF-8 text lose no half characters: the cut falls after the
// last whole character within 22 bytes; other bytes are cut at 22.
TEST(StationLabelTest, CutAfterTheLastWholeCharacter) {
  // Twenty bytes of 'a' leave two bytes before the cut. A three-byte character starting at byte 21
  // runs past byte 22, so it is dropped and two blanks pad the label.
  const std::string a20(20, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string label;
  } cases[] = {
      {"short, padded", "Z\xc3\xbcrich", "Z\xc3\xbcrich" + std::string(15, ' ')},
      {"2 bytes across byte 22", "Z\xc3\xbcrich-Fluntern-556-\xc3\xbc",
       "Z\xc3\xbcrich-Fluntern-556- "},
      {"2 bytes ending at byte 22", a20 + "\xc3\xbc", a20 + "\xc3\xbc"},
      {"2 bytes after byte 22", a20 + "bb\xc3\xbc", a20 + "bb"},
      {"3 bytes from byte 21", a20 + "\xe2\x82\xac", a20 + "  "},
      {"3 bytes from byte 22", a20 + "b\xe2\x82\xac", a20 + "b "},
      {"3 bytes ending at byte 22", "aaaaaaaaaaaaaaaaaaa\xe2\x82\xac",
       "aaaaaaaaaaaaaaaaaaa\xe2\x82\xac"},
      {"4 bytes from byte 20", "aaaaaaaaaaaaaaaaaaa\xf0\x9f\x98\x80", "aaaaaaaaaaaaaaaaaaa   "},
      {"4 bytes from byte 21", a20 + "\xf0\x9f\x98\x80", a20 + "  "},
      {"4 bytes from byte 22", a20 + "b\xf0\x9f\x98\x80", a20 + "b "},
      {"4 bytes ending at byte 22", "aaaaaaaaaaaaaaaaaa\xf0\x9f\x98\x80",
       "aaaaaaaaaaaaaaaaaa\xf0\x9f\x98\x80"},
      {"exactly 22 bytes", a20 + "bb", a20 + "bb"},
      {"not UTF-8: cut at 22 bytes", "Z\xfcrich-Fluntern-556-\xfc\xfc\xfc",
       "Z\xfcrich-Fluntern-556-\xfc\xfc"},
      {"not UTF-8 before byte 22", "\xff" + a20 + "\xc3\xbc", "\xff" + a20 + "\xc3"},
      {"not UTF-8 after byte 22", a20 + "b\xc3\xbc\xff", a20 + "b\xc3"},
      {"a lone lead byte at byte 22", a20 + "b\xc3", a20 + "b\xc3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StationLabel(c.text), c.label) << c.name;
  }
}

// For random labels of UTF-8 text the header's label field (columns 2 to
// 23) is 22 bytes: the longest start of the label that ends on a character
// end, and blanks.
TEST(StationLabelTest, HeaderFieldOfRandomUtf8Labels) {
  testing::TempFolder folder;
  std::mt19937 random(22);
  // The five ranges give characters of one, two, three, three and four bytes. They skip the
  // surrogates from D800 to DFFF and the controls below 0x20, so every generated character is
  // valid UTF-8.
  const char32_t firsts[] = {0x20, 0xA0, 0x800, 0xE000, 0x10000};
  const char32_t lasts[] = {0x7E, 0x7FF, 0xD7FF, 0xFFFD, 0x10FFFF};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Holds every byte offset where a whole character ends, starting with 0 for the empty start.
    std::vector<std::size_t> ends{0};
    const int count = std::uniform_int_distribution<int>(0, 16)(random);
    for (int i = 0; i < count; ++i) {
      const int range = std::uniform_int_distribution<int>(0, 4)(random);
      text += testing::Utf8Of(
          std::uniform_int_distribution<char32_t>(firsts[range], lasts[range])(random));
      ends.push_back(text.size());
    }
    testing::FakeOs os;
    Units units(os);
    const std::string path = folder / "tables";
    ASSERT_TRUE(units.Connect(kTableUnit, path, OpenStatus::kUnknown).ok());
    // Summary(0, 0) gives an empty row range, so the file holds only the three header lines.
    ASSERT_TRUE(WriteTables(*units.Find(kTableUnit), Summary(0, 0), StationLabel(text)).ok());
    ASSERT_TRUE(units.Complete(kTableUnit).ok());
    const std::string tables = testing::ReadFile(path);
    // The label field starts after the single blank that the header's Skip(1) writes.
    const std::string field = tables.substr(1, kLabelLength);
    std::size_t kept = 0;
    // The largest character end within 22 bytes; ends ascend, so the last end that fits wins.
    for (const std::size_t end : ends) {
      if (end <= kLabelLength) kept = end;
    }
    EXPECT_EQ(field, text.substr(0, kept) + std::string(kLabelLength - kept, ' '))
        << ::testing::PrintToString(text);
    // Each header line holds the same label, so all three must match the field read from the
    // first.
    EXPECT_EQ(tables, " " + field + "ave.tmp    degrees c.\n " + field +
                          "mx.tmp     degrees c.\n " + field + "mn.tmp     degrees c.\n");
  }
}

}  // namespace
}  // namespace tsf
