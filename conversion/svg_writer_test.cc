#include "conversion/svg_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/colour_scale.h"
#include "conversion/grid.h"
#include "conversion/table_writer.h"
#include "records/halt.h"
#include "records/numeric_write.h"
#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::ReadFile;
using testing::TempFolder;

constexpr const char* kKinds[] = {"mean", "maximum", "minimum"};

// One cell of a picture, as written.
struct PictureCell {
  double x, y, width, height;
  std::string fill;
  std::string title;
};

// The value of the attribute `name` of the element that starts at `at`.
std::string Attribute(const std::string& svg, std::size_t at, const std::string& name) {
  const std::size_t start = svg.find(" " + name + "=\"", at) + name.size() + 3;
  return svg.substr(start, svg.find('"', start) - start);
}

// The cells of a picture, in the order written: read plainly, since a
// pattern match over many megabytes is slow.
std::vector<PictureCell> CellsOf(const std::string& svg) {
  std::vector<PictureCell> cells;
  constexpr std::string_view kEnd = "</title></rect>";
  for (std::size_t end = svg.find(kEnd); end != std::string::npos; end = svg.find(kEnd, end + 1)) {
    const std::size_t rect = svg.rfind("<rect ", end);
    const std::size_t title = svg.find("><title>", rect) + 8;
    cells.push_back({std::stod(Attribute(svg, rect, "x")), std::stod(Attribute(svg, rect, "y")),
                     std::stod(Attribute(svg, rect, "width")),
                     std::stod(Attribute(svg, rect, "height")), Attribute(svg, rect, "fill"),
                     svg.substr(title, end - title)});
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
  std::string Picture(const StationSummary& summary, std::string_view title = "station.txt",
                      std::optional<ScaleEnds> scale = std::nullopt) {
    Units units;
    EXPECT_TRUE(units.Connect(kPictureUnit, path_, OpenStatus::kUnknown).ok());
    const Status written = WritePicture(*units.Find(kPictureUnit), summary, {title, scale});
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
    const PictureLayout layout = LayOutPicture(rows, 0);
    ASSERT_EQ(layout.years_per_band, 1);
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
          EXPECT_NEAR(cell.y * 100, static_cast<double>(layout.BandTop(row)), 1e-6) << cell.title;
          EXPECT_NEAR(cell.height * 100, static_cast<double>(layout.band_height), 1e-6);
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

TEST_F(PictureTest, TheTitleIsTheStationsWhateverItsCharacters) {
  const struct {
    std::string title, shown;
  } cases[] = {
      {"station.txt", "station.txt"},
      {"standard input", "standard input"},
      {"Paro, Bhutan", "Paro, Bhutan"},
      {"data/st 2.txt", "data/st 2.txt"},
      {"a&b <c> \"d\" 'e'.txt", "a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;.txt"},
      {std::string("tab\there"), "tab\xEF\xBF\xBDhere"},
      {"Khasadrupchu Bhutan   ", "Khasadrupchu Bhutan   "},  // as given
  };
  for (const auto& c : cases) {
    const std::string svg = Picture(OneYear(1996), c.title);
    EXPECT_NE(svg.find("<title>" + c.shown + "</title>"), std::string::npos) << c.title;
    EXPECT_NE(svg.find(R"(font-weight="bold">)" + c.shown + "</text>"), std::string::npos)
        << c.title;
  }
}

TEST_F(PictureTest, TheLegendNamesOnlyWhatTheTablesHold) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string names[] = {">no data (-99.9)</text>", ">NaN</text>", ">INF</text>",
                               ">-INF</text>"};
  const struct {
    std::vector<float> specials;  // besides 12 ordinary months in each table
    std::array<bool, 4> named;
  } cases[] = {
      {{}, {false, false, false, false}},
      {{kFillValue}, {true, false, false, false}},
      {{nan}, {false, true, false, false}},
      {{-nan}, {false, true, false, false}},
      {{inf}, {false, false, true, false}},
      {{-inf}, {false, false, false, true}},
      {{-inf, kFillValue}, {true, false, false, true}},
      {{kFillValue, nan, inf, -inf}, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    FillGrid();
    for (int kind = 1; kind <= kKindCount; ++kind) {
      for (int month = 1; month <= kMonthCount; ++month) {
        Cell(2001, month, kind) = static_cast<float>(month + kind);
      }
    }
    // The specials in the second year, the one after them given a value:
    // the tables hold no month without data unless one is placed there.
    for (int month = 1; month <= kMonthCount; ++month) {
      const auto at = static_cast<std::size_t>(month - 1);
      Cell(2002, month, 3) = at < c.specials.size() ? c.specials[at] : 5.0F;
      Cell(2002, month, 1) = Cell(2002, month, 2) = 6.0F;
    }
    const std::string svg = Picture({2001, 2, 2001, 2002});
    for (std::size_t i = 0; i < std::size(names); ++i) {
      EXPECT_EQ(svg.find(names[i]) != std::string::npos, c.named[i])
          << names[i] << " with " << c.specials.size() << " specials";
    }
    EXPECT_EQ(svg.find("fixed scale"), std::string::npos);
  }
  // No value at all: a scale from 0 to 10 in steps of 2, and months without
  // data the only thing to name.
  FillGrid();
  const std::string svg = Picture(OneYear(1996));
  for (const char* tick : {">0</text>", ">2</text>", ">10</text>", ">no data (-99.9)</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
  EXPECT_EQ(svg.find(">12</text>"), std::string::npos);
}

// Random ordinary values of tenths from -40 to 60 degrees, a few months
// without data, for the years of `rows`.
void FillValues(std::mt19937& random, RowRange rows, int low_tenths, int high_tenths) {
  std::uniform_int_distribution<int> tenths(low_tenths, high_tenths);
  std::uniform_int_distribution<int> pick(0, 29);
  for (long long year = rows.first; year <= rows.last; ++year) {
    for (int month = 1; month <= kMonthCount; ++month) {
      for (int kind = 1; kind <= kKindCount; ++kind) {
        Cell(static_cast<int>(year), month, kind) =
            pick(random) == 0 ? kFillValue : static_cast<float>(tenths(random)) / 10;
      }
    }
  }
}

// The colour of every ordinary value of a picture, by the table's text.
std::map<std::string, std::string> ColoursByValue(const std::vector<PictureCell>& cells) {
  std::map<std::string, std::string> colours;
  for (const PictureCell& cell : cells) {
    if (cell.fill.starts_with("url")) continue;
    const std::string value = cell.title.substr(cell.title.rfind(' ') + 1);
    const auto [at, added] = colours.emplace(value, cell.fill);
    EXPECT_EQ(at->second, cell.fill) << cell.title;  // one colour for a value in one picture
  }
  return colours;
}

TEST_F(PictureTest, StationsOnTheSameFixedScaleGiveTheSameValueTheSameColour) {
  std::mt19937 random(23);
  const ScaleEnds ends{-12.5, 31};
  // Two stations of quite different ranges, many values in common, some
  // beyond either end of the scale.
  FillValues(random, {1901, 1960}, -400, 200);
  const std::vector<PictureCell> cold = CellsOf(Picture({1901, 60, 1901, 1960}, "cold", ends));
  const std::string cold_auto = Picture({1901, 60, 1901, 1960}, "cold");
  FillValues(random, {1901, 1960}, -100, 600);
  const std::vector<PictureCell> warm = CellsOf(Picture({1901, 60, 1901, 1960}, "warm", ends));
  const std::string warm_auto = Picture({1901, 60, 1901, 1960}, "warm");

  const std::map<std::string, std::string> a = ColoursByValue(cold);
  const std::map<std::string, std::string> b = ColoursByValue(warm);
  int common = 0;
  for (const auto& [value, colour] : a) {
    const double degrees = std::stod(value);
    // Beyond either end, the end's colour.
    if (degrees <= ends.low) {
      EXPECT_EQ(colour, Hex(ScaleStops().front())) << value;
    }
    if (degrees >= ends.high) {
      EXPECT_EQ(colour, Hex(ScaleStops().back())) << value;
    }
    const auto other = b.find(value);
    if (other == b.end()) continue;
    ++common;
    EXPECT_EQ(colour, other->second) << value;
  }
  EXPECT_GT(common, 250);
  // Each on its own scale, the same value takes different colours.
  const std::map<std::string, std::string> own_a = ColoursByValue(CellsOf(cold_auto));
  const std::map<std::string, std::string> own_b = ColoursByValue(CellsOf(warm_auto));
  int differ = 0;
  for (const auto& [value, colour] : own_a) {
    const auto other = own_b.find(value);
    differ += other != own_b.end() && other->second != colour;
  }
  EXPECT_GT(differ, 250);
}

TEST_F(PictureTest, TheLegendOfAFixedScaleSaysWhetherValuesFallOutsideIt) {
  const struct {
    ScaleEnds ends;
    float lowest, highest;
    std::vector<std::string> notes;
  } cases[] = {
      {{-20, 35.5}, -19.9F, 35.5F, {"fixed scale: -20 to 35.5", "no value outside it"}},
      {{-20, 35.5}, -20.1F, 30.0F, {"fixed scale: -20 to 35.5", "some values below -20"}},
      {{-20, 35.5}, 0.0F, 35.6F, {"fixed scale: -20 to 35.5", "some values above 35.5"}},
      {{0.25, 0.5},
       -1.0F,
       1.0F,
       {"fixed scale: 0.25 to 0.5", "some values below 0.25", "some values above 0.5"}},
  };
  for (const auto& c : cases) {
    FillGrid();
    Cell(2001, 1, 3) = c.lowest;
    Cell(2001, 7, 2) = c.highest;
    for (int month = 2; month <= 6; ++month) Cell(2001, month, 1) = (c.lowest + c.highest) / 2;
    Cell(2001, 8, 1) = std::numeric_limits<float>::infinity();  // not a value beyond the scale
    const std::string svg = Picture(OneYear(2001), "st", c.ends);
    std::vector<std::string> notes;
    for (std::size_t at = svg.find(R"(font-size="11">)"); at != std::string::npos;
         at = svg.find(R"(font-size="11">)", at + 1)) {
      const std::size_t start = at + 15;
      const std::string text = svg.substr(start, svg.find('<', start) - start);
      if (text.starts_with("fixed") || text.starts_with("some") || text.starts_with("no value")) {
        notes.push_back(text);
      }
    }
    EXPECT_EQ(notes, c.notes) << c.ends.low << ":" << c.ends.high;
    EXPECT_NE(svg.find(">no data (-99.9)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">INF</text>"), std::string::npos);
  }
  // The bar's ends are the scale's ends; its labels whole steps within them.
  const std::string svg = Picture(OneYear(2001), "st", ScaleEnds{-20, 35.5});
  for (const char* tick : {">-20</text>", ">-10</text>", ">0</text>", ">30</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
  EXPECT_EQ(svg.find(">40</text>"), std::string::npos);
}

// Rows of several years: each cell the average of its years' ordinary
// values, or what a NaN, INF or -INF among them shows, with each year's
// value in its hover text.
TEST_F(PictureTest, ABandOfYearsShowsTheirAverageAndEachYearsValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int year = 1990; year <= 1999; ++year) {
    Cell(year, 1, 1) = static_cast<float>(year - 1989);  // 1 to 10
    Cell(year, 2, 1) = year == 1993 ? 4.0F : kFillValue;
  }
  Cell(1994, 3, 1) = 40.0F;
  Cell(1995, 3, 1) = inf;
  Cell(1996, 3, 1) = nan;
  Cell(1994, 4, 1) = -inf;
  Cell(2000, 1, 1) = -10.0F;
  const std::string svg = Picture({1, 9999, 1, 9999});
  EXPECT_NE(svg.find("one row per 10 years, coloured by their average; one column per month;"
                     " hover over a cell for each year's value"),
            std::string::npos);
  const std::vector<PictureCell> cells = CellsOf(svg);
  ASSERT_EQ(cells.size(), 36000U);
  const PictureCell* band = &cells[std::size_t{199} * 12];  // 1990 to 1999
  EXPECT_EQ(band[0].title,
            "1990-1999 Jan mean: average 5.5 (10 years)&#10;1990 Jan mean 1.0&#10;"
            "1991 Jan mean 2.0&#10;1992 Jan mean 3.0&#10;1993 Jan mean 4.0&#10;"
            "1994 Jan mean 5.0&#10;1995 Jan mean 6.0&#10;1996 Jan mean 7.0&#10;"
            "1997 Jan mean 8.0&#10;1998 Jan mean 9.0&#10;1999 Jan mean 10.0");
  // The scale runs from -10 to 40: 5.5 lies at 0.31 of it.
  EXPECT_EQ(band[0].fill, Hex(ScaleColour(15.5 / 50)));
  EXPECT_TRUE(band[1].title.starts_with("1990-1999 Feb mean: average 4.0 (1 year)&#10;"))
      << band[1].title;
  EXPECT_EQ(band[1].fill, Hex(ScaleColour(14.0 / 50)));
  EXPECT_TRUE(band[2].title.starts_with("1990-1999 Mar mean: NaN among them&#10;"));
  EXPECT_EQ(band[2].fill, Hex(kNaNColour));
  EXPECT_TRUE(band[3].title.starts_with("1990-1999 Apr mean: -INF among them&#10;"));
  EXPECT_EQ(band[3].fill, Hex(kMinusInfinityColour));
  EXPECT_TRUE(band[4].title.starts_with("1990-1999 May mean: no data&#10;1990 May mean -99.9"));
  EXPECT_EQ(band[4].fill, "url(#gap)");
  // INF wins over the values, NaN over INF.
  Cell(1996, 3, 1) = 1.0F;
  EXPECT_EQ(CellsOf(Picture({1, 9999, 1, 9999}))[199 * 12 + 2].fill, Hex(kPlusInfinityColour));
  // A band of one year: its first band, 1 to 9.
  EXPECT_TRUE(cells[0].title.starts_with("1-9 Jan mean: no data&#10;1 Jan mean -99.9&#10;"));
  EXPECT_EQ(cells[0].y, 96);
  EXPECT_EQ(cells[12].y, 97);
  EXPECT_EQ(cells[11988].y, 1095);
}

// A random long record: every band's colour is that of its years, its
// hover text lists each year, its place follows the one before.
TEST_F(PictureTest, EveryBandOfALongRecordShowsItsYears) {
  std::mt19937 random(3000);
  FillValues(random, {1, 3000}, -300, 400);
  std::uniform_int_distribution<int> year(1, 3000);
  for (int i = 0; i < 100; ++i) {
    Cell(year(random), 1 + i % 12, 1 + i % 3) = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                           : std::numeric_limits<float>::infinity();
  }
  const std::vector<PictureCell> cells = CellsOf(Picture({1, 3000, 1, 3000}));
  const PictureLayout layout = LayOutPicture({1, 3000}, 0);
  ASSERT_EQ(layout.years_per_band, 5);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(layout.bands * 36));
  const ScaleRange range = MakeScaleRange(-30, 40);
  std::size_t at = 0;
  for (int kind = 1; kind <= kKindCount; ++kind) {
    double top = 96;
    for (long long band = 0; band < layout.bands; ++band) {
      for (int month = 1; month <= kMonthCount; ++month, ++at) {
        const PictureCell& cell = cells[at];
        ASSERT_EQ(cell.y, top) << cell.title;
        ASSERT_EQ(cell.height, 1) << cell.title;
        double sum = 0;
        int values = 0;
        std::string special;
        std::string listed;
        for (long long y = layout.BandFirstYear(band); y <= layout.BandLastYear(band); ++y) {
          const float value = GridValue(y, month, kind);
          const std::string shown = ExpectedFill(value);
          if (shown.empty()) {
            sum += value;
            ++values;
          } else if (!shown.starts_with("url") &&
                     (special.empty() || special == Hex(kPlusInfinityColour))) {
            special = shown;  // NaN before INF
          }
          std::array<char, 6> field{};
          FormatDecField(value, 6, 1, field.data());
          listed += "&#10;" + std::to_string(y) + " " + std::string(MonthName(month)) + " " +
                    kKinds[kind - 1] + " " + Trimmed({field.data(), 6});
        }
        const std::string expected = !special.empty() ? special
                                     : values == 0    ? "url(#gap)"
                                                   : Hex(ScaleColour(range.Position(sum / values)));
        ASSERT_EQ(cell.fill, expected) << cell.title;
        ASSERT_TRUE(cell.title.ends_with(listed)) << cell.title;
      }
      top += 1;
    }
  }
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
    Picture({1995, 3, 1995, 1997}, name, ScaleEnds{-5, 5.5});
    EXPECT_EQ(std::system((xmllint + path_).c_str()), 0) << name;
  }
  // Rows of several years, with their hover texts of several lines.
  Picture({1001, 2000, 1001, 2000}, "long");
  EXPECT_EQ(std::system((xmllint + path_).c_str()), 0);
}

TEST_F(PictureTest, TheLargestPictureAndOneRowTooMany) {
  const std::string svg = Picture({1, 10000, 1, 2007});
  const std::vector<PictureCell> cells = CellsOf(svg);
  // 10000 rows make bands of 20 years: 1 to 19, 20 to 39, ..., 9980 to
  // 9999, and the 10000th row alone, one pixel high, 500 pixels below the
  // first. Its year does not fit the table's four columns.
  EXPECT_EQ(cells.size(), 501U * 36);
  EXPECT_NE(
      svg.find(R"x(<rect x="942" y="596" width="22" height="1" fill="url(#gap)">)x"
               R"(<title>**** Dec minimum: no data&#10;**** Dec minimum -99.9</title></rect>)"),
      std::string::npos);
  EXPECT_TRUE(svg.find(R"(width="1164" height="617")") != std::string::npos);

  const std::string other = folder_ / "other.svg";
  Units units;
  ASSERT_TRUE(units.Connect(kPictureUnit, other, OpenStatus::kUnknown).ok());
  const Status status =
      WritePicture(*units.Find(kPictureUnit), {1, 10001, 1, 2007}, {"x", std::nullopt});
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
  const Status status =
      WritePicture(*units.Find(kPictureUnit), {1, 10000, 1, 2007}, {"x", std::nullopt});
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
      WritePicture(*units.Find(kPictureUnit), {1990, 40, 1990, 1990}, {"x", std::nullopt});
  ASSERT_TRUE(status.failed());
  EXPECT_EQ(status.failure().kind, Failure::Kind::kSystem);
  EXPECT_EQ(status.failure().error, ENOSPC);
  EXPECT_EQ(status.failure().unit, kPictureUnit);
  (void)units.DisconnectAll();
}

}  // namespace
}  // namespace tsf
