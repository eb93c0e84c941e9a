/*
 * Tests reading and writing records by layouts of items such as Skip, Int, Dec, Text, Lit,
 * EndRecord and NoAdvance. Reads are tested both on plain record texts and through units, and
 * writes go to a fake console or to real temporary files. CutFields marks where each field lies in
 * a record, and the field conversions ReadDecField, FormatIntField and FormatDecField serve as an
 * independent model. Random property tests compare the results of unit reads and writes with that
 * model, or with reads of the same record text. The fixture keeps a FakeOs, the Units built on it
 * and a temporary folder.
 */
#include "records/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "records/numeric_read.h"
#include "records/numeric_write.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::FakeOs;

// Skip(4) passes over a month name such as "Jan " before three Dec fields of width 6 with one
// implied decimal digit.
constexpr LayoutItem kMonthLine[] = {Skip(4), Repeat(3, Dec(6, 1))};
// A single Int field of width 4, so a longer year or trailing text is cut after four characters.
constexpr LayoutItem kYearLine[] = {Int(4)};

// Every case reads kOk, even for short or empty records, because missing characters read as an
// empty field, which gives 0.
TEST(ReadLayoutTest, MonthlyLines) {
  const struct {
    const char* record;
    float mean, maximum, minimum;
  } cases[] = {
      {"Jan 12.3,18.9,5.1", 12.3F, 18.9F, 5.1F},
      {"Jan  12.3,18.9,5.1", 12.3F, 18.9F, 5.1F},
      {"Jan  12.3  18.9", 12.3F, 18.9F, 0.0F},
      {"Jan  12.3  18.9    5", 12.3F, 18.9F, 0.5F},
      {"Jan", 0.0F, 0.0F, 0.0F},
      {"", 0.0F, 0.0F, 0.0F},
      {"Jan   12.3  18.9   5.1 and a remark", 12.3F, 18.9F, 5.1F},
  };
  for (const auto& c : cases) {
    float mean = -1;
    float maximum = -1;
    float minimum = -1;
    ASSERT_EQ(ReadLayout(c.record, kMonthLine, {mean, maximum, minimum}), IoStatus::kOk);
    EXPECT_EQ(mean, c.mean) << c.record;
    EXPECT_EQ(maximum, c.maximum) << c.record;
    EXPECT_EQ(minimum, c.minimum) << c.record;
  }
}

// Width 4 decides each case: " 1996" gives " 199", "1996,5" never reaches its comma, "1,23" stops
// at the comma, and ",123" leaves an empty field that reads 0.
TEST(ReadLayoutTest, YearLines) {
  const struct {
    const char* record;
    std::int32_t year;
  } cases[] = {
      {" 1996", 199}, {"1996,5", 1996},        {"1,23", 1}, {",123", 0}, {"19", 19},
      {"", 0},        {"1996 and more", 1996},
  };
  for (const auto& c : cases) {
    std::int32_t year = -1;
    ASSERT_EQ(ReadLayout(c.record, kYearLine, {year}), IoStatus::kOk);
    EXPECT_EQ(year, c.year) << c.record;
  }
}

// A field wider than its target keeps its rightmost characters, and a narrower one is padded with
// blanks. For example, "abcd" under Text(5) becomes "abcd " and keeps "cd ". Text() takes the
// target's own length as its width.
TEST(ReadLayoutTest, TextFieldsIntoFixedLengthTexts) {
  const struct {
    const char* record;
    LayoutItem item;
    std::size_t length;
    const char* text;
  } cases[] = {
      {"", Text(3), 3, "   "},           {"Janu", Text(3), 3, "Jan"},
      {"abcde", Text(5), 3, "cde"},      {"abcd", Text(5), 3, "cd "},
      {"ab", Text(5), 3, "   "},         {"abc", Text(2), 3, "ab "},
      {"0123456789", Text(), 4, "0123"}, {"01", Text(), 4, "01  "},
      {"a,b", Text(3), 3, "a,b"},  // no comma rule for text
  };
  for (const auto& c : cases) {
    std::string text(c.length, '?');
    const LayoutItem layout[] = {c.item};
    ASSERT_EQ(ReadLayout(c.record, layout, {std::span<char>(text)}), IoStatus::kOk);
    EXPECT_EQ(text, c.text) << c.record;
  }
  // A record of 45 characters read by Text() into a 40-character target keeps only its first 40
  // characters.
  std::array<char, 40> infl{};
  const LayoutItem whole[] = {Text()};
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";
  ASSERT_EQ(ReadLayout(typed, whole, {std::span<char>(infl)}), IoStatus::kOk);
  EXPECT_EQ(std::string(infl.data(), 40), typed.substr(0, 40));
}

// The second field " 1x.9 " fails to convert. The first field is already stored when that happens.
TEST(ReadLayoutTest, RejectedFieldEndsTheReadWhereItStands) {
  float mean = -1;
  float maximum = -1;
  float minimum = -1;
  EXPECT_EQ(ReadLayout("Jan  12.3  1x.9   5.1", kMonthLine, {mean, maximum, minimum}),
            IoStatus::kError);
  EXPECT_EQ(mean, 12.3F);     // converted before the bad field
  EXPECT_EQ(maximum, -1.0F);  // the bad field and those after it keep their values
  EXPECT_EQ(minimum, -1.0F);
}

// start and end are positions in the record, and text is the field without the comma that ended
// it. end passes over a consumed comma. In "Jan -100.0,200" the first field fills all six
// characters, so the second field begins at the comma and is empty.
TEST(CutFieldsTest, FieldsWhereTheReadTakesThem) {
  struct Cut {
    std::size_t start;
    const char* text;
    std::size_t end;
    bool comma;
  };
  const struct {
    const char* record;
    std::vector<Cut> fields;
  } cases[] = {
      {"Jan   12.3  18.9   5.1 rest",
       {{4, "  12.3", 10, false}, {10, "  18.9", 16, false}, {16, "   5.1", 22, false}}},
      {"Jan 12.3,18.9,5.1", {{4, "12.3", 9, true}, {9, "18.9", 14, true}, {14, "5.1", 17, false}}},
      {"Jan  12.3  18.9",
       {{4, " 12.3 ", 10, false}, {10, " 18.9", 15, false}, {15, "", 15, false}}},
      {"Jan", {{3, "", 3, false}, {3, "", 3, false}, {3, "", 3, false}}},
      {"Jan ,,", {{4, "", 5, true}, {5, "", 6, true}, {6, "", 6, false}}},
      {"Jan -100.0,200", {{4, "-100.0", 10, false}, {10, "", 11, true}, {11, "200", 14, false}}},
  };
  for (const auto& c : cases) {
    std::array<FieldCut, 3> fields;
    // CutFields returns how many cuts it filled. This is 3 here because the span has room for
    // every Dec copy of the layout.
    ASSERT_EQ(CutFields(c.record, kMonthLine, fields), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(fields[k].start, c.fields[k].start) << c.record << " field " << k;
      EXPECT_EQ(fields[k].text, c.fields[k].text) << c.record << " field " << k;
      EXPECT_EQ(fields[k].end, c.fields[k].end) << c.record << " field " << k;
      EXPECT_EQ(fields[k].ended_by_comma(), c.fields[k].comma) << c.record << " field " << k;
    }
  }
  std::array<FieldCut, 1> year;
  ASSERT_EQ(CutFields("19,96", kYearLine, year), 1U);
  EXPECT_EQ(year[0].text, "19");
  EXPECT_TRUE(year[0].ended_by_comma());
  // With an empty span, no cut is written and the result is 0.
  EXPECT_EQ(CutFields("1996", kYearLine, std::span<FieldCut>()), 0U);
}

// For every record, the fields cut read as the read itself reads them.
TEST(CutFieldsTest, PropertyCutFieldsReadAsTheReadDoes) {
  // Each record starts with "Jan" so that Skip(4) passes over letters and the random tail supplies
  // the fields.
  std::mt19937 random(7);
  const std::string alphabet = "0123456789 .,-+eE";
  for (int trial = 0; trial < 20000; ++trial) {
    std::string record = "Jan";
    const std::size_t length = random() % 30;
    for (std::size_t i = 0; i < length; ++i) record += alphabet[random() % alphabet.size()];
    float read[3] = {-1, -1, -1};
    const IoStatus io = ReadLayout(record, kMonthLine, {read[0], read[1], read[2]});
    std::array<FieldCut, 3> fields;
    ASSERT_EQ(CutFields(record, kMonthLine, fields), 3U);
    bool all_read = true;
    for (std::size_t k = 0; k < 3 && all_read; ++k) {
      // The cut text must lie inside the record and match its characters exactly at the reported
      // start.
      ASSERT_LE(fields[k].start + fields[k].text.size(), record.size());
      ASSERT_EQ(record.substr(fields[k].start, fields[k].text.size()), fields[k].text);
      float value = -1;
      // Fields are checked only up to the first one that fails to convert, since later targets are
      // not stored by the read.
      all_read = ReadDecField(fields[k].text, 1, &value);
      if (all_read) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(read[k]))
            << record;
      }
    }
    // The read succeeds exactly when every cut field converts.
    ASSERT_EQ(all_read, io == IoStatus::kOk) << record;
  }
}

// The console of each fixture is attached at construction, so Written can write to it without
// further setup.
class LayoutOnUnitsTest : public ::testing::Test {
 protected:
  LayoutOnUnitsTest() { EXPECT_TRUE(units_.console().AttachConsole().ok()); }

  // Clearing console_output first means the returned text holds only the output of this one write.
  std::string Written(RecordLayout layout, std::initializer_list<OutItem> items) {
    os_.console_output.clear();
    EXPECT_TRUE(WriteLayout(units_.console(), layout, items).ok());
    return os_.console_output;
  }

  // os_ is declared before units_ because units_ is built from it, and members are constructed in
  // declaration order.
  FakeOs os_;
  Units units_{os_};
  testing::TempFolder folder_;
};

TEST_F(LayoutOnUnitsTest, WritesBuildTheirRecords) {
  constexpr LayoutItem kPrompt[] = {EndRecord, Skip(1), Lit("Enter input file name : "), NoAdvance};
  constexpr LayoutItem kYearEcho[] = {Skip(1), Int(4)};
  constexpr LayoutItem kTrailingSkip[] = {Int(4), Skip(3)};
  constexpr LayoutItem kSkipBetween[] = {Text(1), Skip(3), Text(1)};
  constexpr LayoutItem kEndLine[] = {Skip(1), Lit("Normal Termination of Program")};
  constexpr LayoutItem kText2[] = {Text(2)};
  constexpr LayoutItem kText5[] = {Text(5)};
  constexpr LayoutItem kTwoRecords[] = {Int(4), EndRecord, Int(4)};
  constexpr LayoutItem kHeader[] = {Skip(1), Lit("Khasadrupchu Bhutan   "), Text(),
                                    Lit(" degrees c.")};
  constexpr LayoutItem kRow[] = {Int(4), Repeat(3, Dec(6, 1))};
  // EndRecord ends an empty record first, giving the leading newline. NoAdvance then leaves the
  // prompt without a closing newline.
  EXPECT_EQ(Written(kPrompt, {}), "\n Enter input file name : ");
  EXPECT_EQ(Written(kYearEcho, {1996}), " 1996\n");
  // A trailing Skip writes no blanks, so the record ends right after the integer.
  EXPECT_EQ(Written(kTrailingSkip, {7}), "   7\n");
  EXPECT_EQ(Written(kSkipBetween, {std::string_view("a"), std::string_view("b")}), "a   b\n");
  EXPECT_EQ(Written(kEndLine, {}), " Normal Termination of Program\n");
  // Text output is the reverse of text input: a value longer than the width keeps its left part,
  // and a shorter one is right-justified with blanks.
  EXPECT_EQ(Written(kText2, {std::string_view("abc")}), "ab\n");
  EXPECT_EQ(Written(kText5, {std::string_view("abc")}), "  abc\n");
  EXPECT_EQ(Written(kTwoRecords, {1, 2}), "   1\n   2\n");
  EXPECT_EQ(Written(kHeader, {std::string_view("ave.tmp   ")}),
            " Khasadrupchu Bhutan   ave.tmp    degrees c.\n");
  // 12.25 at one decimal digit is written as 12.3. The all-ones bit pattern is written as -NaN.
  EXPECT_EQ(Written(kRow, {1996, -99.9F, 12.25F, std::bit_cast<float>(0xFFFFFFFFU)}),
            "1996 -99.9  12.3  -NaN\n");
}

TEST_F(LayoutOnUnitsTest, SilentUnitGetsNothing) {
  constexpr LayoutItem kRow[] = {Int(4), Repeat(12, Dec(6, 1))};
  constexpr LayoutItem kPrompt[] = {EndRecord, Skip(1), Lit("Enter input file name : "), NoAdvance};
  // A silent unit writes nothing at all, including the newline that EndRecord would produce.
  units_.console().set_silent(true);
  EXPECT_EQ(Written(kRow, {1996, 1.5F}), "");
  EXPECT_EQ(Written(kPrompt, {}), "");
  units_.console().set_silent(false);
  // Only two list items are given, so the record ends after the first Dec field.
  EXPECT_EQ(Written(kRow, {1996, 1.5F}), "1996   1.5\n");
}

TEST_F(LayoutOnUnitsTest, ReadsTakeOneRecordAndRouteTheirOutcomes) {
  // The first record has trailing text after the year. The second has a bad digit, and after it
  // comes end of file.
  testing::WriteFile(folder_ / "in", "1996 rest\n19x6\n");
  ASSERT_TRUE(units_.Connect(69, folder_ / "in", OpenStatus::kOld).ok());
  RecordUnit& in = *units_.Find(69);
  std::int32_t year = 0;
  IoStatus io = IoStatus::kError;
  ASSERT_TRUE(ReadLayout(in, kYearLine, {year}, {}, &io).ok());
  EXPECT_EQ(io, IoStatus::kOk);
  EXPECT_EQ(year, 1996);
  // The rest of a record is never used: the next read takes the next record.
  Status unrouted = ReadLayout(in, kYearLine, {year});
  // With no routes given, the bad digit turns into a failed Status whose report names the unit,
  // and year keeps its old value.
  ASSERT_TRUE(unrouted.failed());
  EXPECT_EQ(unrouted.failure().Report(),
            "? Record I/O run-time error:\n? Illegal character in numeric input\n"
            "? READ(UNIT=69,...\n");
  EXPECT_EQ(year, 1996);
  ASSERT_TRUE(ReadLayout(in, kYearLine, {year}, {.end = true}, &io).ok());
  EXPECT_EQ(io, IoStatus::kEnd);
  // An error route alone does not catch end of file, so the read past the end still fails.
  unrouted = ReadLayout(in, kYearLine, {year}, {.error = true}, &io);
  ASSERT_TRUE(unrouted.failed());
  EXPECT_EQ(unrouted.failure().Report(),
            "? Record I/O run-time error:\n? Attempt to read past end of file\n"
            "? READ(UNIT=69,...\n");
  // A failed record read goes to the error route when there is one.
  os_.FailAt(testing::Call::kRead, os_.calls(testing::Call::kRead) + 1, EIO);
  // FailAt makes the next operating-system read fail with EIO. Because an error route is given,
  // that failure is reported through io as kError and not as a failed Status.
  ASSERT_TRUE(ReadLayout(in, kYearLine, {year}, {.end = true, .error = true}, &io).ok());
  EXPECT_EQ(io, IoStatus::kError);
}

// Reading through a unit, whose Dec fields go through its remembered values,
// gives what the field conversions give for the fields as a plain model
// cuts them: w characters from the position, ended early by a comma, which
// is consumed. A rejected field ends the read; the targets after it keep
// their values.
TEST_F(LayoutOnUnitsTest, PropertyUnitReadsMatchTheModelOfCuttingAndReading) {
  // A pool of 300 records is repeated across 5000 lines, so the same record texts are read many
  // times through the unit's remembered values.
  std::mt19937 random(11);
  const std::string alphabet = "0123456789 .,-+eEqx";
  std::vector<std::string> pool;
  for (int i = 0; i < 300; ++i) {
    std::string record = "Jan";
    const std::size_t length = random() % 24;
    for (std::size_t j = 0; j < length; ++j) record += alphabet[random() % alphabet.size()];
    pool.push_back(record);
  }
  std::vector<std::string> records;
  std::string file;
  for (int i = 0; i < 5000; ++i) {
    records.push_back(pool[random() % pool.size()]);
    file += records.back() + "\n";
  }
  testing::WriteFile(folder_ / "in", file);
  ASSERT_TRUE(units_.Connect(69, folder_ / "in", OpenStatus::kOld).ok());
  RecordUnit& in = *units_.Find(69);
  for (const std::string& record : records) {
    float read[3] = {-1, -1, -1};
    IoStatus io = IoStatus::kEnd;
    ASSERT_TRUE(
        ReadLayout(in, kMonthLine, {read[0], read[1], read[2]}, {.end = true, .error = true}, &io)
            .ok());
    // This models Skip(4): a record shorter than four characters leaves the position at its end.
    std::size_t position = std::min<std::size_t>(4, record.size());
    bool rejected = false;
    for (std::size_t k = 0; k < 3; ++k) {
      std::string field = record.substr(position, 6);
      position += field.size();
      // A comma inside the six characters ends the field and is consumed. For "12.3,1" taken at 4,
      // the position goes from 10 back by 6 - 4 - 1 = 1 to 9.
      if (const std::size_t comma = field.find(','); comma != std::string::npos) {
        position -= field.size() - comma - 1;
        field.resize(comma);
      }
      float value = -1;
      // Once a field is rejected, it and every later target must keep their -1 marks.
      if (rejected || !ReadDecField(field, 1, &value)) {
        rejected = true;
        ASSERT_EQ(read[k], -1.0F) << record << " field " << k;
        continue;
      }
      ASSERT_EQ(std::bit_cast<std::uint32_t>(read[k]), std::bit_cast<std::uint32_t>(value))
          << record << " field " << k;
    }
    ASSERT_EQ(io, rejected ? IoStatus::kError : IoStatus::kOk) << record;
  }
}

// The targets of one read: an integer, a real or a text of 4 for each copy
// of the layout's data items, filled with marks that no read stores.
struct ReadTargets {
  // One list item is made per copy of each data item. at() bounds the layouts to eight copies of a
  // kind.
  explicit ReadTargets(RecordLayout layout) {
    for (const LayoutItem& item : layout) {
      for (int copy = 0; copy < item.count && item.is_data(); ++copy) {
        const std::size_t k = items.size();
        if (item.kind == ItemKind::kInt) items.emplace_back(integers.at(k));
        if (item.kind == ItemKind::kDec) items.emplace_back(reals.at(k));
        if (item.kind == ItemKind::kText) items.emplace_back(std::span<char>(texts.at(k)));
      }
    }
  }
  // -7 and zero characters serve as marks. A read that leaves a target alone keeps the mark, and
  // so differences show up when the two reads are compared.
  std::array<std::int32_t, 8> integers{-7, -7, -7, -7, -7, -7, -7, -7};
  std::array<float, 8> reals{-7, -7, -7, -7, -7, -7, -7, -7};
  std::array<std::array<char, 4>, 8> texts{};
  std::vector<InItem> items;
};

// A read through a unit, whose Dec fields go through its remembered values
// and whose copies of an item go together, stores what a read of the same
// record as a text stores, for every layout, list length and record: the
// same outcome, the same values bit for bit, the same targets untouched.
TEST_F(LayoutOnUnitsTest, PropertyUnitReadsStoreWhatTextReadsStore) {
  // These layouts mix repeated items, skips between data and text fields. This checks that copies
  // read together through a unit still line up with the text read.
  constexpr LayoutItem kMixed[] = {Int(3), Repeat(2, Dec(5, 2)), Skip(2), Text(4), Dec(6, 1)};
  constexpr LayoutItem kEchoed[] = {Text(3), Skip(4), Repeat(3, Dec(6, 1))};
  constexpr LayoutItem kSkipsBetween[] = {Skip(1), Repeat(2, Dec(4, 0)), Repeat(2, Skip(2)),
                                          Repeat(2, Int(2)), Dec(8, 3)};
  constexpr LayoutItem kWide[] = {Repeat(3, Dec(9, 2)), Repeat(2, Text(3))};
  const RecordLayout layouts[] = {kMixed, kEchoed, kSkipsBetween, kWide, kMonthLine, kYearLine};
  std::mt19937 random(23);
  const std::string alphabet = "0123456789  ...,-+eEdDqJn";
  std::vector<std::string> records;
  std::string file;
  for (int i = 0; i < 3000; ++i) {
    std::string record;
    const std::size_t length = random() % 32;
    for (std::size_t j = 0; j < length; ++j) record += alphabet[random() % alphabet.size()];
    records.push_back(record);
    file += record + "\n";
  }
  testing::WriteFile(folder_ / "in", file);
  ASSERT_TRUE(units_.Connect(69, folder_ / "in", OpenStatus::kOld).ok());
  RecordUnit& in = *units_.Find(69);
  for (const std::string& record : records) {
    // The layout changes from record to record while the unit keeps its state, and the unit read
    // must still match.
    const RecordLayout layout = layouts[random() % std::size(layouts)];
    ReadTargets by_unit(layout);
    ReadTargets by_text(layout);
    // The list may be shorter than the layout's data items, including empty. The read then stops
    // where the list ends.
    const std::size_t listed = random() % (by_unit.items.size() + 1);
    IoStatus io = IoStatus::kEnd;
    ASSERT_TRUE(ReadLayout(in, layout, std::span<const InItem>(by_unit.items.data(), listed),
                           {.end = true, .error = true}, &io)
                    .ok());
    const IoStatus want =
        ReadLayout(record, layout, std::span<const InItem>(by_text.items.data(), listed));
    SCOPED_TRACE(::testing::Message() << "'" << record << "' listed " << listed);
    ASSERT_EQ(io, want);
    EXPECT_EQ(by_unit.integers, by_text.integers);
    // Reals are compared as bits, so NaNs and the sign of zero must match exactly.
    for (std::size_t k = 0; k < by_unit.reals.size(); ++k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(by_unit.reals[k]),
                std::bit_cast<std::uint32_t>(by_text.reals[k]))
          << k;
    }
    EXPECT_EQ(by_unit.texts, by_text.texts);
  }
}

// Writing through a unit, whose Dec fields go through its remembered texts,
// gives the records that the field conversions give, field by field.
TEST_F(LayoutOnUnitsTest, PropertyUnitWritesMatchTheFieldConversions) {
  constexpr LayoutItem kRow[] = {Int(4), Repeat(12, Dec(6, 1))};
  constexpr LayoutItem kEcho[] = {Skip(1), Text(3), Skip(4), Repeat(3, Dec(6, 1))};
  std::mt19937 random(5);
  std::vector<float> values;
  // Every third value is a random bit pattern, which can be a NaN or an infinity. The rest are
  // tenths from -40.0 to 40.0.
  for (int i = 0; i < 200; ++i) {
    values.push_back(i % 3 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                                : static_cast<float>(static_cast<int>(random() % 801) - 400) / 10);
  }
  // This is the model field: the formatted text of one value, at width 6 with one decimal digit.
  const auto field = [](float value) {
    std::string text(6, '?');
    FormatDecField(value, 6, 1, text.data());
    return text;
  };
  for (int i = 0; i < 3000; ++i) {
    // Years range from -1000 to 10999, so some do not fit in four characters. The expected text
    // then comes from whatever FormatIntField writes.
    const auto year = static_cast<std::int32_t>(random() % 12000) - 1000;
    std::vector<OutItem> row = {year};
    std::string year_text(4, '?');
    FormatIntField(year, 4, year_text.data());
    std::string expected = year_text;
    for (int month = 0; month < 12; ++month) {
      row.emplace_back(values[random() % values.size()]);
      expected += field(row.back().real);
    }
    os_.console_output.clear();
    ASSERT_TRUE(WriteLayout(units_.console(), kRow, row).ok());
    ASSERT_EQ(os_.console_output, expected + "\n");
    const float mean = values[random() % values.size()];
    const float maximum = values[random() % values.size()];
    const float minimum = values[random() % values.size()];
    // The expected " Feb    " is Skip(1), the three letters of Text(3), and the four blanks of
    // Skip(4).
    ASSERT_EQ(Written(kEcho, {std::string_view("Feb"), mean, maximum, minimum}),
              " Feb    " + field(mean) + field(maximum) + field(minimum) + "\n");
  }
}

TEST(TextValuesTest, AssignAndJoin) {
  std::array<char, 6> text{};
  // AssignText pads with blanks up to the array's length, and cuts a longer text at that length.
  AssignText(text, "abc");
  EXPECT_EQ(std::string(text.data(), text.size()), "abc   ");
  AssignText(text, "abcdefgh");
  EXPECT_EQ(std::string(text.data(), text.size()), "abcdef");
  AssignText(text, "");
  EXPECT_EQ(std::string(text.data(), text.size()), "      ");
  EXPECT_EQ(JoinText("station.txt", "_tsf"), "station.txt_tsf");
  // Joined into a fixed-length text: the same as assigning the joined text.
  for (std::size_t base = 0; base <= 44; ++base) {
    // Base lengths from 0 to 44 cover joins that fit within 40 characters, one that fills it
    // exactly at 36, and ones that must be cut.
    const std::string first(base, 'a');
    std::array<char, 40> joined{};
    std::array<char, 40> assigned{};
    JoinText(joined, first, "_tsf");
    AssignText(assigned, JoinText(first, "_tsf"));
    EXPECT_EQ(joined, assigned) << base;
  }
  // Joining to an empty first text gives just the second.
  EXPECT_EQ(JoinText("", "_tsf"), "_tsf");
}

}  // namespace
}  // namespace tsf
