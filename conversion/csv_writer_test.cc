// The CSV lines: exact bytes for a station file with values of every kind,
// every value read back as the real read from its field, the rows, the
// station field's quoting, and a failing write.
#include "conversion/csv_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "conversion/grid.h"
#include "conversion/station_reader.h"
#include "records/numeric_read.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::Call;
using testing::FakeOs;
using testing::ReadFile;
using testing::WriteFile;

std::string CsvValue(float value) {
  char out[kCsvValueSpace];
  return {out, FormatCsvValue(value, out)};
}

// Reads `station_file` into the grid as the conversion does and writes the
// CSV file `csv_path` for it; returns the status of the CSV unit's writes.
Status ConvertToCsv(FakeOs& os, const std::string& station_file, const std::string& csv_path,
                    std::string_view station) {
  Units units(os);
  TSF_RETURN_IF_ERROR(units.console().AttachConsole());
  FillGrid();
  TSF_RETURN_IF_ERROR(units.Connect(kStationUnit, station_file, OpenStatus::kOld));
  TSF_RETURN_IF_ERROR(units.Connect(kCsvUnit, csv_path, OpenStatus::kUnknown));
  StationSummary summary;
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  TSF_RETURN_IF_ERROR(ReadStation(units, &summary, &end, &exit));
  EXPECT_EQ(end, ReadEnd::kEndOfFile);
  TSF_RETURN_IF_ERROR(WriteCsv(*units.Find(kCsvUnit), summary, station));
  TSF_RETURN_IF_ERROR(units.Complete(kCsvUnit));
  return units.Disconnect(kStationUnit);
}

// Writes the CSV for the rows of `summary` over the grid as it stands.
std::string CsvOfGrid(const StationSummary& summary, std::string_view station) {
  testing::TempFolder folder;
  Units units;
  EXPECT_TRUE(units.Connect(kCsvUnit, folder / "out.csv", OpenStatus::kUnknown).ok());
  EXPECT_TRUE(WriteCsv(*units.Find(kCsvUnit), summary, station).ok());
  EXPECT_TRUE(units.Complete(kCsvUnit).ok());
  return ReadFile(folder / "out.csv");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

TEST(CsvWriterTest, ExactBytesForValuesOfEveryKind) {
  testing::TempFolder folder;
  // Fields of six columns after the month name: 123456 has no point and
  // reads as 12345.6; -99.90 is the fill value, -99.94 is not.
  WriteFile(folder / "st.txt",
            "1996\n"
            "Jan   12.3  -0.0   0.0\n"
            "Feb   -0.5 -0.04 12.25\n"
            "Mar 123456-10000 -99.9\n"
            "Apr    NaN   Inf  -Inf\n"
            "May 1.0E10  -NaN999999\n"
            "Jun 23.110 0.125 1.0e1\n"
            "Jul -99.90-99.941.E-45\n"
            "Aug 3.4E38 .0001      \n");
  FakeOs os;
  const Status status =
      ConvertToCsv(os, folder / "st.txt", folder / "st.txt_tsf.csv", "Paro, \"Dzong\" 2");
  ASSERT_TRUE(status.ok()) << status.failure().Report();
  const std::string station = "\"Paro, \"\"Dzong\"\" 2\",1996,";
  EXPECT_EQ(ReadFile(folder / "st.txt_tsf.csv"),
            "station,year,month,mean,max,min\n" +                                   //
                station + "1,12.3,-0,0\n" +                                         //
                station + "2,-0.5,-0.04,12.25\n" +                                  //
                station + "3,12345.6,-1000,\n" +                                    //
                station + "4,NaN,inf,-inf\n" +                                      //
                station + "5,10000000000,NaN,99999.9\n" +                           //
                station + "6,23.11,0.125,10\n" +                                    //
                station + "7,,-99.94,0." + std::string(44, '0') + "1\n" +           //
                station + "8,340000000000000000000000000000000000000,0.0001,0\n" +  //
                station + "9,,,\n" + station + "10,,,\n" + station + "11,,,\n" + station +
                "12,,,\n");
}

TEST(CsvValueTest, TheShortestPlainDecimalOfTheRealRead) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    std::string text;
  } cases[] = {
      {12.3F, "12.3"},
      {-0.5F, "-0.5"},
      {0.0F, "0"},
      {-0.0F, "-0"},  // reads back as negative zero
      {23.110F, "23.11"},
      {0.125F, "0.125"},
      {1.0E1F, "10"},
      {-0.04F, "-0.04"},
      {12.25F, "12.25"},
      {26.47F, "26.47"},
      {9.96F, "9.96"},
      {0.1F, "0.1"},     // not the 0.100000001490116... that the real holds
      {kFillValue, ""},  // no data
      {-99.94F, "-99.94"},
      {-99.85F, "-99.85"},
      {99999.9F, "99999.9"},
      {12345.6F, "12345.6"},
      {1.0E10F, "10000000000"},
      {16777217.0F, "16777216"},  // the real nearest to it
      {1.0E-5F, "0.00001"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::lowest(), "-340282350000000000000000000000000000000"},
      {3.4E38F, "340000000000000000000000000000000000000"},  // not 339999995...
      {1.0E38F, "100000000000000000000000000000000000000"},
      {std::numeric_limits<float>::denorm_min(), "0." + std::string(44, '0') + "1"},
      {-std::numeric_limits<float>::min(), "-0." + std::string(37, '0') + "11754944"},
      {nan, "NaN"},
      {-nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvValue(c.value), c.text) << c.value;
  }
}

// The significant digits of a plain decimal text and the power of ten of
// the first: "-0.0450" gives "45" and -2.
std::pair<std::string, int> Significant(std::string_view text) {
  const std::size_t point = std::min(text.find('.'), text.size());
  std::string digits;
  int exponent = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    if (digits.empty() && text[i] == '0') continue;
    if (digits.empty())
      exponent = static_cast<int>(point) - static_cast<int>(i) - (i < point ? 1 : 0);
    digits += text[i];
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  return {digits, exponent};
}

// True when the decimal of `digits` (a first digit, then the rest) times
// ten to `exponent`, with `sign`, reads back as `bits`.
bool ReadsBackAs(const std::string& sign, std::string digits, int exponent, std::uint32_t bits) {
  const std::string text =
      sign + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
  float back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return std::bit_cast<std::uint32_t>(back) == bits;
}

// The rule for every real: plain digits, no exponent, no blank; the text
// reads back (as R, Python and C read it) as the same real, bit for bit,
// with as few significant digits as the shortest form that does; only the
// fill value is empty. Every 16411th bit pattern and the patterns next to
// every power of two (a walk over all 2^32 patterns found the same, and 48
// characters at most).
TEST(CsvValueTest, EveryRealReadsBackBitForBitWithoutExponent) {
  std::vector<std::uint32_t> patterns;
  for (std::uint64_t bits = 0; bits <= 0xffffffffU; bits += 16411) {
    patterns.push_back(static_cast<std::uint32_t>(bits));
  }
  for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
    for (const std::uint32_t sign : {0U, 0x80000000U}) {
      const std::uint32_t power = sign | exponent << 23U;
      for (const std::uint32_t mantissa : {0U, 1U, 2U, 0x7fffffU, 0x7ffffeU}) {
        patterns.push_back(power | mantissa);
      }
    }
  }
  for (const std::uint32_t bits : patterns) {
    const float value = std::bit_cast<float>(bits);
    const std::string text = CsvValue(value);
    ASSERT_LE(text.size(), kCsvValueSpace);
    if (text.empty()) {
      ASSERT_EQ(bits, std::bit_cast<std::uint32_t>(kFillValue));
      continue;
    }
    if (std::isnan(value) || std::isinf(value)) continue;  // the table above
    ASSERT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
    float back = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(error, std::errc()) << text;
    ASSERT_EQ(end, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
    // No decimal of one digit less reads back as the same real: neither
    // the text cut after its last but one significant digit nor the next
    // decimal up.
    const auto [digits, exponent] = Significant(text);
    if (digits.size() < 2) continue;
    const std::string sign = value < 0 ? "-" : "";
    std::string cut = digits.substr(0, digits.size() - 1);
    ASSERT_FALSE(ReadsBackAs(sign, cut, exponent, bits)) << text;
    int up_exponent = exponent;
    std::size_t carry = cut.size();
    while (carry > 0 && cut[carry - 1] == '9') cut[--carry] = '0';
    if (carry == 0) {
      cut.insert(0, "1");
      ++up_exponent;
    } else {
      ++cut[carry - 1];
    }
    ASSERT_FALSE(ReadsBackAs(sign, cut, up_exponent, bits)) << text;
  }
}

// The value that a six-character field gives: random fields of the
// characters that fields hold, each read as the program reads it, written
// into a station file, converted, and every CSV value read back as a 4-byte
// real: bit for bit what was read (NaN as NaN), empty for the fill value.
TEST(CsvWriterTest, EveryValueReadsBackAsTheRealReadFromItsField) {
  static constexpr std::string_view kCharacters = "0123456789012345678901234567890.. +--eEdDqQIN";
  std::mt19937 random(25);
  std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
  std::uniform_int_distribution<int> kind_of_field(0, 3);
  std::uniform_real_distribution<float> temperature(-60.0F, 60.0F);
  const auto random_field = [&]() {
    char field[7];
    if (kind_of_field(random) == 0) {
      // A value as stations write it, with up to three decimals.
      (void)std::snprintf(field, sizeof field, "%6.*f", kind_of_field(random),
                          static_cast<double>(temperature(random)));
      return std::string(field, 6);
    }
    for (char& c : field) c = kCharacters[pick(random)];
    return std::string(field, 6);
  };
  testing::TempFolder folder;
  for (int round = 0; round < 20; ++round) {
    // 200 years of three fields a month that the reader takes.
    std::string text;
    std::vector<float> read;
    for (int year = 1801; year <= 2000; ++year) {
      text += std::to_string(year) + "\n";
      for (int month = 1; month <= 12; ++month) {
        text += std::string(MonthName(month)) + " ";
        for (int kind = 0; kind < 3; ++kind) {
          std::string field;
          float value = 0;
          do {
            field = random_field();
          } while (!ReadDecField(field, 1, &value));
          text += field;
          read.push_back(value);
        }
        text += "\n";
      }
    }
    WriteFile(folder / "st.txt", text);
    FakeOs os;
    const Status status = ConvertToCsv(os, folder / "st.txt", folder / "st.csv", "s");
    ASSERT_TRUE(status.ok()) << status.failure().Report();
    const std::vector<std::string> lines = Lines(ReadFile(folder / "st.csv"));
    ASSERT_EQ(lines.size(), 1 + read.size() / 3);
    for (std::size_t n = 0; n < read.size(); ++n) {
      const std::string& line = lines[1 + n / 3];
      // "s,YEAR,MONTH," then the three values.
      std::size_t start = 0;
      for (std::size_t comma = 0; comma < 3 + n % 3; ++comma) start = line.find(',', start) + 1;
      const std::string text_value = line.substr(start, line.find(',', start) - start);
      const float value = read[n];
      if (std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(kFillValue)) {
        ASSERT_EQ(text_value, "") << line;
        continue;
      }
      ASSERT_EQ(text_value.find_first_of("eE"), std::string::npos) << line;
      float back = 0;
      const auto [end, error] =
          std::from_chars(text_value.data(), text_value.data() + text_value.size(), back);
      ASSERT_EQ(error, std::errc()) << line;
      ASSERT_EQ(end, text_value.data() + text_value.size()) << line;
      if (std::isnan(value)) {
        ASSERT_TRUE(std::isnan(back)) << line;
      } else {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value)) << line;
      }
    }
  }
}

TEST(CsvWriterTest, OneLinePerMonthOfEveryTableRow) {
  const struct {
    StationSummary summary;
    long long first;
    long long last;
  } cases[] = {
      {{.iyr = 0, .yrcnt = 0}, 0, -1},          // an empty station file
      {{.iyr = 1996, .yrcnt = 3}, 1996, 1998},  //
      {{.iyr = 2006, .yrcnt = 4}, 2006, 2009},  // rows past the grid
      {{.iyr = 1996, .yrcnt = 1, .lowest = 1990, .highest = 1999}, 1990, 1999},
      {{.iyr = -1, .yrcnt = 2}, -1, 0},  // rows before the grid
  };
  FillGrid();
  Cell(2007, 12, 3) = 4.5F;
  Cell(1, 1, 1) = -7.0F;
  for (const auto& c : cases) {
    const std::vector<std::string> lines = Lines(CsvOfGrid(c.summary, "s"));
    ASSERT_EQ(lines.size(), 1 + 12 * static_cast<std::size_t>(c.last - c.first + 1)) << c.first;
    EXPECT_EQ(lines[0], "station,year,month,mean,max,min");
    std::size_t n = 1;
    for (long long year = c.first; year <= c.last; ++year) {
      for (int month = 1; month <= 12; ++month, ++n) {
        std::string expected = "s," + std::to_string(year) + "," + std::to_string(month);
        for (int kind = 1; kind <= 3; ++kind) {
          expected += ",";
          if (year == 2007 && month == 12 && kind == 3) expected += "4.5";
          if (year == 1 && month == 1 && kind == 1) expected += "-7";
        }
        EXPECT_EQ(lines[n], expected);
      }
    }
  }
  FillGrid();
}

TEST(CsvWriterTest, StationFieldQuotedWhenItHoldsACommaAQuoteOrALineEnd) {
  const struct {
    std::string station;
    std::string field;
  } cases[] = {
      {"st.txt", "st.txt"},
      {"my data/st 1.txt", "my data/st 1.txt"},  // blanks stay as they are
      {"", ""},
      {"a,b", "\"a,b\""},
      {"\"", R"("""")"},
      {R"(say "hi")", R"("say ""hi""")"},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},                      // kept: records elsewhere drop CR
      {"K\xC3\xA4lte", "K\xC3\xA4lte"},                  // bytes pass as they are
      {std::string(5000, 'x'), std::string(5000, 'x')},  // longer than a first record
      {std::string(3000, '"'), "\"" + std::string(6000, '"') + "\""},
  };
  FillGrid();
  for (const auto& c : cases) {
    std::string expected = "station,year,month,mean,max,min\n";
    for (int month = 1; month <= 12; ++month) {
      expected += c.field + ",1996," + std::to_string(month) + ",,,\n";
    }
    EXPECT_EQ(CsvOfGrid({.iyr = 1996, .yrcnt = 1}, c.station), expected) << c.station.substr(0, 20);
  }
}

TEST(CsvWriterTest, AFailedWriteIsAFailureOfTheCsvUnit) {
  testing::TempFolder folder;
  FillGrid();
  for (const bool during_rows : {true, false}) {
    FakeOs os;
    os.FailAt(Call::kWrite, 1, ENOSPC);
    Units units(os);
    ASSERT_TRUE(units.Connect(kCsvUnit, folder / "st.csv", OpenStatus::kUnknown).ok());
    // A hundred years fill several output blocks; one year fills none.
    const StationSummary summary{.iyr = 1900, .yrcnt = during_rows ? 100 : 1};
    Status status = WriteCsv(*units.Find(kCsvUnit), summary, "st.txt");
    EXPECT_EQ(status.failed(), during_rows);
    if (!during_rows) status = units.Complete(kCsvUnit);
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.failure().kind, Failure::Kind::kSystem);
    EXPECT_EQ(status.failure().error, ENOSPC);
    EXPECT_EQ(status.failure().unit, kCsvUnit);
  }
}

}  // namespace
}  // namespace tsf
