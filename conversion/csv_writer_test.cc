// The CSV file: exact bytes for a station file with values of every kind,
// the value fields against the table's own fields, the rows, the station
// field's quoting, and a failing write.
#include "conversion/csv_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "conversion/grid.h"
#include "conversion/station_reader.h"
#include "records/numeric_write.h"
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

std::string TableField(float value) {
  char field[6];
  FormatDecField(value, 6, 1, field);
  return {field, sizeof field};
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
  // reads as 12345.6, which the table shows as asterisks; so do -1000.0 and
  // 99999.9.
  WriteFile(folder / "st.txt",
            "1996\n"
            "Jan   12.3  -0.0   0.0\n"
            "Feb   -0.5 -0.04 12.25\n"
            "Mar 123456-10000 -99.9\n"
            "Apr    NaN   Inf  -Inf\n"
            "May 1.0E10  -NaN999999\n");
  FakeOs os;
  const Status status =
      ConvertToCsv(os, folder / "st.txt", folder / "st.txt_tsf.csv", "Paro, \"Dzong\" 2");
  ASSERT_TRUE(status.ok()) << status.failure().Report();
  EXPECT_EQ(ReadFile(folder / "st.txt_tsf.csv"),
            "station,year,month,mean,max,min\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,1,12.3,0.0,0.0\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,2,-0.5,0.0,12.3\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,3,12345.6,-1000,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,4,NaN,inf,-inf\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,5,1e+10,NaN,99999.9\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,6,,,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,7,,,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,8,,,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,9,,,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,10,,,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,11,,,\n"
            "\"Paro, \"\"Dzong\"\" 2\",1996,12,,,\n");
}

TEST(CsvValueTest, TheTableFieldWithoutBlanksOrTheValueInFull) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {12.3F, "12.3"},
      {-0.5F, "-0.5"},
      {0.0F, "0.0"},
      {-0.0F, "0.0"},
      {-0.04F, "0.0"},      // the table shows no minus sign for a zero
      {0.05F, "0.1"},       // stored a little above 0.05
      {12.25F, "12.3"},     // the table's rounding, not a second one
      {12.75F, "12.7"},     //
      {9.96F, "10.0"},      //
      {-999.9F, "-999.9"},  // full width
      {9999.9F, "9999.9"},  //
      {kFillValue, ""},     // no data
      {-99.94F, ""},        // shows as the fill value
      {-99.85F, "-99.8"},   // stored as -99.84999...
      {-999.95F, "-999.95"},
      {9999.95F, "9999.95"},
      {12345.6F, "12345.6"},
      {1.0E10F, "1e+10"},
      {-1.0E-30F, "0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::lowest(), "-3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "0.0"},
      {nan, "NaN"},
      {-nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvValue(c.value), c.text) << c.value;
  }
}

// Every value: the CSV text reads back (as pandas, R and Python read it) as
// a value that the table shows with the same field; behind asterisks it is
// the same real, bit for bit; an empty text stands for the fill value's field.
TEST(CsvValueTest, ReadsBackAsTheTableShowsIt) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> temperatures(-1200.0F, 12000.0F);
  for (int i = 0; i < 400000; ++i) {
    const float value = i % 2 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                                   : temperatures(random);
    const std::string text = CsvValue(value);
    const std::string field = TableField(value);
    ASSERT_LE(text.size(), kCsvValueSpace);
    ASSERT_EQ(text.find_first_of(" ,\"\n"), std::string::npos) << text;
    if (text.empty()) {
      ASSERT_EQ(field, TableField(kFillValue)) << value;
      continue;
    }
    float back = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(error, std::errc()) << text;
    ASSERT_EQ(end, text.data() + text.size()) << text;
    if (std::isnan(value)) {
      ASSERT_TRUE(std::isnan(back)) << text;
    } else if (field.front() == '*') {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value)) << text;
    } else {
      ASSERT_EQ(TableField(back), field) << text;
      ASSERT_EQ(text, field.substr(field.find_first_not_of(' '))) << value;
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
          if (year == 1 && month == 1 && kind == 1) expected += "-7.0";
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
