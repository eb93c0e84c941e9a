#include "conversion/svg_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/colour_scale.h"
#include "conversion/grid.h"
#include "conversion/table_writer.h"
#include "records/halt.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::ReadFile;
using testing::TempFolder;

constexpr const char* kLabel = "Khasadrupchu Bhutan   ";
constexpr const char* kKinds[] = {"mean", "maximum", "minimum"};

// One cell of a picture, as written.
struct PictureCell {
  double x, y, width, height;
  std::string fill;
  std::string title;
};

std::vector<PictureCell> CellsOf(const std::string& svg) {
  static const std::regex kCell(
      R"re(<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([0-9.]+)" height="([0-9.]+)" fill="([^"]+)"><title>([^<]*)</title></rect>)re");
  std::vector<PictureCell> cells;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kCell); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    cells.push_back(
        {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5], m[6]});
  }
  return cells;
}

std::string Hex(Rgb colour) {
  const std::array<char, 7> hex = HexColour(colour);
  return {hex.data(), hex.size()};
}

std::string Trimmed(std::string_view field) {
  field.remove_prefix(std::min(field.find_first_not_of(' '), field.size()));
  return std::string(field);
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override { FillGrid(); }

  // Writes the picture into a file and returns its content.
  std::string Picture(const StationSummary& summary, std::string_view label = kLabel,
                      std::string_view name = "station.txt") {
    Units units;
    EXPECT_TRUE(units.Connect(kPictureUnit, path_, OpenStatus::kUnknown).ok());
    const Status written = WritePicture(*units.Find(kPictureUnit), summary, label, name);
    EXPECT_TRUE(written.ok()) << (written.failed() ? written.failure().Report() : "halt");
    EXPECT_TRUE(units.Complete(kPictureUnit).ok());
    return ReadFile(path_);
  }

  std::string Tables(const StationSummary& summary) {
    const std::string path = folder_ / "tables";
    Units units;
    EXPECT_TRUE(units.Connect(kTableUnit, path, OpenStatus::kUnknown).ok());
    EXPECT_TRUE(WriteTables(*units.Find(kTableUnit), summary).ok());
    EXPECT_TRUE(units.Complete(kTableUnit).ok());
    return ReadFile(path);
  }

  TempFolder folder_;
  std::string path_ = folder_ / "picture.svg";
};

StationSummary OneYear(int year) { return {year, 1, year, year}; }

TEST_F(PictureTest, EveryCellNamesItsValueAsTheTableShowsIt) {
  const float values[3][3] = {{12.3F, 18.9F, 5.1F}, {7.4F, 13.0F, 1.8F}, {3.2F, 8.1F, -1.5F}};
  for (int month = 10; month <= 12; ++month) {
    for (int kind = 1; kind <= 3; ++kind) Cell(1996, month, kind) = values[month - 10][kind - 1];
  }
  const std::vector<PictureCell> cells = CellsOf(Picture(OneYear(1996)));
  std::vector<std::string> titles;
  for (const PictureCell& cell : cells) titles.push_back(cell.title);
  const std::vector<std::string> expected = {
      "1996 Jan mean -99.9",    "1996 Feb mean -99.9",    "1996 Mar mean -99.9",
      "1996 Apr mean -99.9",    "1996 May mean -99.9",    "1996 Jun mean -99.9",
      "1996 Jul mean -99.9",    "1996 Aug mean -99.9",    "1996 Sep mean -99.9",
      "1996 Oct mean 12.3",     "1996 Nov mean 7.4",      "1996 Dec mean 3.2",
      "1996 Jan maximum -99.9", "1996 Feb maximum -99.9", "1996 Mar maximum -99.9",
      "1996 Apr maximum -99.9", "1996 May maximum -99.9", "1996 Jun maximum -99.9",
      "1996 Jul maximum -99.9", "1996 Aug maximum -99.9", "1996 Sep maximum -99.9",
      "1996 Oct maximum 18.9",  "1996 Nov maximum 13.0",  "1996 Dec maximum 8.1",
      "1996 Jan minimum -99.9", "1996 Feb minimum -99.9", "1996 Mar minimum -99.9",
      "1996 Apr minimum -99.9", "1996 May minimum -99.9", "1996 Jun minimum -99.9",
      "1996 Jul minimum -99.9", "1996 Aug minimum -99.9", "1996 Sep minimum -99.9",
      "1996 Oct minimum 5.1",   "1996 Nov minimum 1.8",   "1996 Dec minimum -1.5",
  };
  EXPECT_EQ(titles, expected);
  // The scale runs from -5 to 20 in steps of 5: 18.9 lies near its warm end,
  // -1.5 near its cold end, and months without data are hatched.
  ASSERT_EQ(cells.size(), 36U);
  EXPECT_EQ(cells[21].fill, Hex(ScaleColour((18.9F + 5.0) / 25)));
  EXPECT_EQ(cells[35].fill, Hex(ScaleColour((-1.5F + 5.0) / 25)));
  EXPECT_EQ(cells[0].fill, "url(#gap)");
}

// A random grid for the years around 1990..2010 with every kind of value the
// tables can show: tenths, the fill value, NaN, infinities, negative zero,
// values too wide for their field.
void FillRandomly(std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 19);
  std::uniform_real_distribution<float> tenths(-400, 500);
  for (int year = 1985; year <= kLastYear; ++year) {
    for (int month = 1; month <= kMonthCount; ++month) {
      for (int kind = 1; kind <= kKindCount; ++kind) {
        float value = std::round(tenths(random)) / 10;
        switch (pick(random)) {
          case 0: value = kFillValue; break;
          case 1: value = std::numeric_limits<float>::quiet_NaN(); break;
          case 2: value = -std::numeric_limits<float>::quiet_NaN(); break;
          case 3: value = std::numeric_limits<float>::infinity(); break;
          case 4: value = -std::numeric_limits<float>::infinity(); break;
          case 5: value = -0.0F; break;
          case 6: value = 123456.7F; break;
          case 7: value = -0.04F; break;
          default: break;
        }
        Cell(year, month, kind) = value;
      }
    }
  }
}

// The fill of a cell that holds no ordinary value; empty for a value.
std::string ExpectedFill(float value) {
  switch (ClassifyCell(value)) {
    case CellClass::kNoData: return "url(#gap)";
    case CellClass::kNaN: return Hex(kNaNColour);
    case CellClass::kPlusInfinity: return Hex(kPlusInfinityColour);
    case CellClass::kMinusInfinity: return Hex(kMinusInfinityColour);
    case CellClass::kValue: return "";
  }
  return "";
}

TEST_F(PictureTest, OneCellPerYearMonthAndKindWithTheTablesText) {
  std::mt19937 random(1996);
  const StationSummary summaries[] = {
      {1990, 25, 1990, 2007},  // rows past the grid's last year
      {1995, 3, 1985, 2001},   // rows widened to the years with values
      {2000, 1, 2000, 2000},
  };
  for (const StationSummary& summary : summaries) {
    FillRandomly(random);
    const RowRange rows = TableRows(summary);
    const long long count = rows.last - rows.first + 1;
    const PictureLayout layout = LayOutPicture(count);
    std::istringstream table(Tables(summary));
    const std::vector<PictureCell> cells = CellsOf(Picture(summary));
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(count * 36)) << summary.iyr;

    std::set<std::string> keys;
    std::size_t at = 0;
    std::string line;
    for (int kind = 1; kind <= kKindCount; ++kind) {
      ASSERT_TRUE(std::getline(table, line));  // the header
      for (long long row = 0; row < count; ++row) {
        ASSERT_TRUE(std::getline(table, line));
        ASSERT_EQ(line.size(), 76U);
        for (int month = 1; month <= kMonthCount; ++month, ++at) {
          const PictureCell& cell = cells[at];
          const std::string key = Trimmed(line.substr(0, 4)) + " " + std::string(MonthName(month)) +
                                  " " + kKinds[kind - 1];
          EXPECT_EQ(cell.title, key + " " + Trimmed(line.substr(4 + 6 * (month - 1), 6)));
          keys.insert(key);
          EXPECT_DOUBLE_EQ(cell.x * 100, PictureLayout::CellLeft(kind, month)) << cell.title;
          EXPECT_NEAR(cell.y * 100, static_cast<double>(layout.RowTop(row)), 1e-6) << cell.title;
          EXPECT_NEAR(cell.height * 100, static_cast<double>(layout.row_height), 1e-6);
          const std::string special = ExpectedFill(GridValue(rows.first + row, month, kind));
          if (!special.empty()) {
            EXPECT_EQ(cell.fill, special) << cell.title;
          } else {
            EXPECT_TRUE(cell.fill.size() == 7 && cell.fill[0] == '#') << cell.title;
          }
        }
      }
    }
    EXPECT_FALSE(std::getline(table, line));
    EXPECT_EQ(keys.size(), cells.size());  // no year, month and kind twice
  }
}

TEST_F(PictureTest, WarmerIsLighterOnTheOneSharedScale) {
  // The maximum of one month and the minimum of another take their colours
  // from the same scale: equal values, equal colours, across the maps.
  Cell(2001, 1, 1) = 4.0F;
  Cell(2001, 1, 2) = 30.0F;
  Cell(2001, 1, 3) = -10.0F;
  Cell(2001, 7, 1) = 20.0F;
  Cell(2001, 7, 2) = 4.0F;
  Cell(2001, 7, 3) = 30.0F;
  const std::vector<PictureCell> cells = CellsOf(Picture(OneYear(2001)));
  ASSERT_EQ(cells.size(), 36U);
  EXPECT_EQ(cells[0].fill, cells[12 + 6].fill);          // 4.0 in mean Jan and maximum Jul
  EXPECT_EQ(cells[12].fill, cells[24 + 6].fill);         // 30.0
  EXPECT_EQ(cells[12].fill, Hex(ScaleStops().back()));   // the warmest value ends the scale
  EXPECT_EQ(cells[24].fill, Hex(ScaleStops().front()));  // and the coldest begins it
}

TEST_F(PictureTest, TitleAndLegend) {
  const std::string svg = Picture(OneYear(1996), kLabel, "data/st.txt");
  EXPECT_NE(svg.find("<title>Khasadrupchu Bhutan \u2014 data/st.txt</title>"), std::string::npos);
  for (const char* text : {">mean (\u00b0C)</text>", ">maximum (\u00b0C)</text>",
                           ">minimum (\u00b0C)</text>", ">no data (-99.9)</text>", ">NaN</text>",
                           ">INF</text>", ">-INF</text>", ">\u00b0C</text>"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  // No value at all: a scale from 0 to 10 in steps of 2.
  for (const char* tick : {">0</text>", ">2</text>", ">10</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
  EXPECT_EQ(svg.find(">12</text>"), std::string::npos);
  // A blank label leaves the file's name alone.
  EXPECT_NE(Picture(OneYear(1996), "      ", "st.txt").find("<title>st.txt</title>"),
            std::string::npos);
}

TEST_F(PictureTest, IsWellFormedXmlWhateverTheNames) {
  const char* xmllint = "xmllint --noout --nonet ";
  if (std::system("command -v xmllint >/dev/null") != 0) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "xmllint is missing";
    GTEST_SKIP() << "xmllint is not installed";
  }
  Cell(1996, 3, 1) = std::numeric_limits<float>::quiet_NaN();
  Cell(1996, 4, 2) = -std::numeric_limits<float>::infinity();
  const std::string names[] = {"station.txt",
                               "a&b <c> \"d\" 'e'.txt",
                               std::string("tab\there\nline\x01\x7f.txt"),
                               "bad \xff\xfe utf-8 \xc3 \xe2\x82.txt",
                               "ok \xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt",
                               "surrogate \xed\xa0\x80 overlong \xc0\xaf \xef\xbf\xbf.txt"};
  for (const std::string& name : names) {
    Picture({1995, 3, 1995, 1997}, "Station <&> \"x\"", name);
    EXPECT_EQ(std::system((xmllint + path_).c_str()), 0) << name;
  }
}

TEST(XmlEscapeTest, SpecialCharactersControlsAndBadBytes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", "&amp;amp;"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"\t\n\r\x1f\x7f", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xff", "\xEF\xBF\xBD"},
      {"\xc3", "\xEF\xBF\xBD"},                  // cut short at the end
      {"\xc3x", "\xEF\xBF\xBDx"},                // not followed by a continuation byte
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xe0\x80\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xef\xbf\xbe", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // U+FFFE
      {"\x80", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

TEST(PictureLayoutTest, KnownSizes) {
  const struct {
    long long rows;
    long long row_height;
    long long label_step;
    long long height;
  } cases[] = {
      {0, 2000, 1, 42600},  {1, 2000, 1, 42600},   {40, 2000, 1, 91600},  {41, 1951, 1, 91591},
      {100, 800, 2, 91600}, {400, 200, 10, 91600}, {3200, 25, 50, 91600}, {10000, 25, 50, 261600},
  };
  for (const auto& c : cases) {
    const PictureLayout layout = LayOutPicture(c.rows);
    EXPECT_EQ(layout.row_height, c.row_height) << c.rows;
    EXPECT_EQ(layout.label_step, c.label_step) << c.rows;
    EXPECT_EQ(layout.height, c.height) << c.rows;
    EXPECT_EQ(layout.width, 112400) << c.rows;
  }
  EXPECT_EQ(PictureLayout::CellLeft(1, 1), 6000);
  EXPECT_EQ(PictureLayout::CellLeft(1, 12), 6000 + 11 * 2200);
  EXPECT_EQ(PictureLayout::CellLeft(2, 1), 38000);
  EXPECT_EQ(PictureLayout::CellLeft(3, 12), 70000 + 11 * 2200);
}

TEST(PictureLayoutTest, EveryRowCountGivesAReadablePictureOfBoundedSize) {
  const long long nice[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  long long previous_height = 1LL << 62;
  for (long long rows = 0; rows <= kMaxPictureRows; ++rows) {
    const PictureLayout layout = LayOutPicture(rows);
    // Rows never grow as there are more of them, and never vanish.
    ASSERT_LE(layout.row_height, previous_height) << rows;
    ASSERT_GE(layout.row_height, 25) << rows;
    previous_height = layout.row_height;
    // Labels at least 12 pixels apart, and no thinner than that needs.
    const long long* step = std::find(std::begin(nice), std::end(nice), layout.label_step);
    ASSERT_NE(step, std::end(nice)) << rows;
    ASSERT_GE(layout.label_step * layout.row_height, 1200) << rows;
    if (step != std::begin(nice)) {
      ASSERT_LT(*(step - 1) * layout.row_height, 1200) << rows;
    }
    // The maps fit the picture; it stays within 1124 by 2616 pixels.
    ASSERT_LE(layout.MapsBottom(), layout.height) << rows;
    ASSERT_LE(PictureLayout::CellLeft(3, 12) + PictureLayout::kCellWidth, layout.width);
    ASSERT_LE(layout.height, 261600) << rows;
    // Up to 3200 rows the maps take at most 800 pixels.
    if (rows <= 3200) {
      ASSERT_LE(layout.MapsBottom() - PictureLayout::kMapTop, 80000) << rows;
    }
  }
}

TEST_F(PictureTest, TheLargestPictureAndOneRowTooMany) {
  const std::string svg = Picture({1, 10000, 1, 2007});
  std::size_t cells = 0;  // counted plainly: a pattern match over 40 MB is slow
  for (std::size_t at = svg.find("</title></rect>"); at != std::string::npos;
       at = svg.find("</title></rect>", at + 1)) {
    ++cells;
  }
  EXPECT_EQ(cells, 360000U);
  // The last cell: the 10000th row, a quarter of a pixel high, 2500 pixels
  // below the first; its year does not fit the table's four columns.
  EXPECT_NE(svg.find(R"x(<rect x="942" y="2595.75" width="22" height="0.25" fill="url(#gap)">)x"
                     R"(<title>**** Dec minimum -99.9</title></rect>)"),
            std::string::npos);
  EXPECT_TRUE(svg.find(R"(width="1124" height="2616")") != std::string::npos);

  const std::string other = folder_ / "other.svg";
  Units units;
  ASSERT_TRUE(units.Connect(kPictureUnit, other, OpenStatus::kUnknown).ok());
  const Status status = WritePicture(*units.Find(kPictureUnit), {1, 10001, 1, 2007}, kLabel, "x");
  ASSERT_TRUE(status.failed());
  EXPECT_EQ(status.failure().text, "Too many rows for a picture: 10001 rows, at most 10000");
  EXPECT_EQ(status.failure().unit, kPictureUnit);
  EXPECT_TRUE(units.Disconnect(kPictureUnit).ok());
  EXPECT_TRUE(ReadFile(other).empty());  // nothing written at all
}

TEST_F(PictureTest, AHaltRequestEndsTheLargestPictureAtOnce) {
  Units units;
  units.halt().TakeAtOnce();
  ASSERT_TRUE(units.ConnectPath(kPictureUnit, path_, OpenStatus::kReplace).ok());
  internal::halt_requested = SIGTERM;
  const Status status = WritePicture(*units.Find(kPictureUnit), {1, 10000, 1, 2007}, kLabel, "x");
  ClearHaltRequest();
  EXPECT_TRUE(status.halted());
  (void)units.DisconnectAll();
  EXPECT_FALSE(testing::Exists(path_));  // the new file is gone, none put in place
}

TEST_F(PictureTest, AFailedWriteIsReported) {
  testing::FakeOs os;
  os.FailAt(testing::Call::kWrite, 2, ENOSPC);
  Units units(os);
  ASSERT_TRUE(units.Connect(kPictureUnit, path_, OpenStatus::kUnknown).ok());
  const Status status =
      WritePicture(*units.Find(kPictureUnit), {1990, 40, 1990, 1990}, kLabel, "x");
  ASSERT_TRUE(status.failed());
  EXPECT_EQ(status.failure().kind, Failure::Kind::kSystem);
  EXPECT_EQ(status.failure().error, ENOSPC);
  EXPECT_EQ(status.failure().unit, kPictureUnit);
  (void)units.DisconnectAll();
}

}  // namespace
}  // namespace tsf
