/*
 * Writes the SVG picture of the table rows. WritePicture first checks the row count, then scans
 * the grid once for the extreme ordinary values and the kinds of cell present. From that scan it
 * picks the colour range (fixed from the options, or the tables' own), builds the legend lines and
 * lays out the picture, and then writes the head, each kind's labels and cells, the legend and the
 * closing tag. Every record passes through one Line, which gathers text until End hands it to the
 * unit and clears it, so each record must be ended before the next is begun. Lengths are kept in
 * hundredths of a pixel and turned into text only by Px; the first failed write ends the picture,
 * and a halt request between bands returns Status::Halt.
 */
#include "conversion/svg_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "conversion/colour_scale.h"
#include "conversion/grid.h"
#include "records/numeric_write.h"

namespace tsf {

namespace {

using Layout = PictureLayout;

// Legend swatches are 14 px square (1400 hundredths).
constexpr long long kSwatchSize = 1400;
// Indexed by kind - 1, for kinds 1 to 3.
constexpr std::string_view kKindWords[] = {"mean", "maximum", "minimum"};
// Refers to the hatched pattern with id "gap" that WriteHead defines in the picture's defs.
constexpr std::string_view kNoDataFill = "url(#gap)";
// An XML character reference for a newline, so each year's text in a band's hover title starts on
// a line of its own.
constexpr std::string_view kLineBreak = "&#10;";  // within a cell's hover text

// A picture line is built here and handed to the unit as one record.
class Line {
 public:
  explicit Line(RecordUnit& unit) : unit_(unit) { text_.reserve(256); }

  Line& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  // 24 chars hold any long long: at most 19 digits and a sign.
  Line& operator<<(long long value) {
    std::array<char, 24> digits{};
    auto* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text_.append(digits.data(), end);
    return *this;
  }
  // A length in hundredths of a pixel, in pixels with no trailing zeros.
  Line& Px(long long hundredths) {
    *this << hundredths / 100;
    // The hundredths become at most two decimals with a trailing zero dropped: 1250 gives "12.5",
    // 1205 gives "12.05", 1200 gives "12".
    const long long part = hundredths % 100;
    if (part != 0) {
      const char tenths = static_cast<char>('0' + part / 10);
      const char rest = static_cast<char>('0' + part % 10);
      text_.push_back('.');
      text_.push_back(tenths);
      if (rest != '0') text_.push_back(rest);
    }
    return *this;
  }
  Line& Colour(Rgb colour) {
    const std::array<char, 7> hex = HexColour(colour);
    text_.append(hex.data(), hex.size());
    return *this;
  }
  // A field of the tables, without its leading blanks.
  Line& Field(const char* field, int width) {
    // The field is read for exactly `width` chars, not up to a terminator. Leading blanks are cut,
    // and an all-blank field gives no text because npos is clamped to the size: "  -3.9" gives
    // "-3.9".
    std::string_view shown(field, static_cast<std::size_t>(width));
    shown.remove_prefix(std::min(shown.find_first_not_of(' '), shown.size()));
    text_.append(shown);
    return *this;
  }
  // True when a halt request is to be taken now.
  bool HaltDue() { return unit_.halt().Due(); }
  // The buffer is cleared whether or not the write succeeded, so a failed record is never carried
  // into the next one.
  Status End() {
    Status status = unit_.WriteRecord(text_, true);
    text_.clear();
    return status;
  }

 private:
  RecordUnit& unit_;
  std::string text_;
};

// A year as the tables show it.
std::array<char, 4> YearField(long long year) {
  // The year is clamped into the int32 range before FormatIntField formats it into four chars.
  std::array<char, 4> field{};
  FormatIntField(static_cast<std::int32_t>(
                     std::clamp<long long>(year, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max())),
                 4, field.data());
  return field;
}

// What the tables hold: the extreme ordinary values (the fill value left
// out) and which kinds of cell occur.
struct TableContents {
  // Starting at the infinities lets the first ordinary value replace both. With no ordinary value
  // in the rows, lowest stays above highest.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
  // Five entries, one per CellClass value, set for each class met in any cell.
  std::array<bool, 5> holds{};  // by CellClass

  bool Holds(CellClass kind) const { return holds[static_cast<std::size_t>(kind)]; }
};

// Visits every year of the rows (both ends included), every kind and every month, so each cell of
// the tables counts once.
TableContents ContentsOf(RowRange rows) {
  TableContents contents;
  for (long long year = rows.first; year <= rows.last; ++year) {
    for (int kind = 1; kind <= kKindCount; ++kind) {
      for (int month = 1; month <= kMonthCount; ++month) {
        const float value = GridValue(year, month, kind);
        const CellClass cell = ClassifyCell(value);
        contents.holds[static_cast<std::size_t>(cell)] = true;
        if (cell != CellClass::kValue) continue;
        contents.lowest = std::min<double>(contents.lowest, value);
        contents.highest = std::max<double>(contents.highest, value);
      }
    }
  }
  return contents;
}

// One month of one kind over the years of a band: the average of its
// ordinary values, unless a NaN, INF or -INF among them shows that instead
// (in that order); no data when there is neither.
class BandCell {
 public:
  void Add(float value) {
    switch (ClassifyCell(value)) {
      case CellClass::kValue:
        sum_ += value;
        ++values_;
        break;
      case CellClass::kNoData: break;
      case CellClass::kNaN: nan_ = true; break;
      case CellClass::kPlusInfinity: plus_infinity_ = true; break;
      case CellClass::kMinusInfinity: minus_infinity_ = true; break;
    }
  }
  // A band shows NaN over +INF over -INF over an average, and no data only when none of these
  // occurred.
  CellClass Shown() const {
    if (nan_) return CellClass::kNaN;
    if (plus_infinity_) return CellClass::kPlusInfinity;
    if (minus_infinity_) return CellClass::kMinusInfinity;
    return values_ > 0 ? CellClass::kValue : CellClass::kNoData;
  }
  long long values() const { return values_; }
  // Divides by the count of ordinary values. The callers use it only where values() > 0:
  // WriteCells checks, and BandText calls it only when Shown is kValue, which needs a value.
  double Average() const { return sum_ / static_cast<double>(values_); }

 private:
  double sum_ = 0;
  long long values_ = 0;
  bool nan_ = false;
  bool plus_infinity_ = false;
  bool minus_infinity_ = false;
};

// The fill of a cell that shows `shown`; `value` for an ordinary value.
Line& Fill(Line& line, CellClass shown, double value, const ScaleRange& range) {
  switch (shown) {
    case CellClass::kValue: return line.Colour(ScaleColour(range.Position(value)));
    case CellClass::kNoData: return line << kNoDataFill;
    case CellClass::kNaN: return line.Colour(kNaNColour);
    case CellClass::kPlusInfinity: return line.Colour(kPlusInfinityColour);
    case CellClass::kMinusInfinity: return line.Colour(kMinusInfinityColour);
  }
  // Reached only for a CellClass outside the five handled above; nothing is then written for the
  // fill.
  return line;
}

// "YEAR Mon kind VALUE", as the table shows the year and the value.
Line& CellText(Line& line, long long year, int month, int kind) {
  // E.g. "1996 Nov mean 7.4": the four-char year and the six-char value field, each without its
  // leading blanks.
  const std::array<char, 4> year_field = YearField(year);
  std::array<char, 6> value_field{};
  FormatDecField(GridValue(year, month, kind), 6, 1, value_field.data());
  line.Field(year_field.data(), 4) << " " << MonthName(month) << " " << kKindWords[kind - 1] << " ";
  return line.Field(value_field.data(), 6);
}

// The hover text of a band of several years: what the band shows, then each
// year's cell as the table shows it.
Line& BandText(Line& line, const Layout& layout, long long band, int month, int kind,
               const BandCell& cell) {
  // For a band of years 1990 to 1994 with four ordinary January means, the text reads "1990-1994
  // Jan mean: average 3.2 (4 years)", followed by five lines of one year each. A band of a single
  // year shows only that year.
  const long long first = layout.BandFirstYear(band);
  const long long last = layout.BandLastYear(band);
  const std::array<char, 4> first_field = YearField(first);
  line.Field(first_field.data(), 4);
  if (last != first) {
    const std::array<char, 4> last_field = YearField(last);
    line << "-";
    line.Field(last_field.data(), 4);
  }
  line << " " << MonthName(month) << " " << kKindWords[kind - 1] << ": ";
  switch (cell.Shown()) {
    case CellClass::kValue: {
      std::array<char, 6> average{};
      FormatDecField(static_cast<float>(cell.Average()), 6, 1, average.data());
      line << "average ";
      line.Field(average.data(), 6)
          << " (" << cell.values() << (cell.values() == 1 ? " year)" : " years)");
      break;
    }
    case CellClass::kNoData: line << "no data"; break;
    case CellClass::kNaN: line << "NaN among them"; break;
    case CellClass::kPlusInfinity: line << "INF among them"; break;
    case CellClass::kMinusInfinity: line << "-INF among them"; break;
  }
  for (long long year = first; year <= last; ++year) {
    CellText(line << kLineBreak, year, month, kind);
  }
  return line;
}

// What a band of years shows, in a few words.
std::string Subtitle(long long years_per_band) {
  std::string text = "Monthly temperatures in degrees Celsius: ";
  if (years_per_band == 1) {
    return text + "one row per year, one column per month; hover over a cell for its value";
  }
  return text + "one row per " + std::to_string(years_per_band) +
         " years, coloured by their average; one column per month;"
         " hover over a cell for each year's value";
}

Status WriteHead(Line& line, const Layout& layout, std::string_view title) {
  // The XML declaration must be the file's first record, before the svg element.
  line << R"(<?xml version="1.0" encoding="UTF-8"?>)";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width=")";
  line.Px(layout.width) << R"(" height=")";
  line.Px(layout.height) << R"(" viewBox="0 0 )";
  line.Px(layout.width) << " ";
  line.Px(layout.height)
      << R"(" font-family="DejaVu Sans, Verdana, Arial, sans-serif" fill="#222222">)";
  TSF_RETURN_IF_ERROR(line.End());
  line << "<title>" << title << "</title>";
  TSF_RETURN_IF_ERROR(line.End());
  line << "<defs>";
  TSF_RETURN_IF_ERROR(line.End());
  // y1="1" to y2="0" runs the gradient from the bar's bottom to its top, so the first stop lies at
  // the bottom.
  line << R"(<linearGradient id="scale" x1="0" y1="1" x2="0" y2="0">)";
  TSF_RETURN_IF_ERROR(line.End());
  const std::span<const Rgb> stops = ScaleStops();
  // Stop offsets are written through Px as hundredths of a percent: with 5 stops there are 4
  // segments, so stop 1 is at 1 * 10000 / 4 = 2500, shown as "25%".
  const auto segments = static_cast<long long>(stops.size() - 1);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    line << R"(<stop offset=")";
    line.Px(static_cast<long long>(i) * 10000 / segments) << R"(%" stop-color=")";
    line.Colour(stops[i]) << R"("/>)";
    TSF_RETURN_IF_ERROR(line.End());
  }
  line << "</linearGradient>";
  TSF_RETURN_IF_ERROR(line.End());
  // The "gap" pattern is a background with a 2 px stripe, tiled every 6 px and turned 45 degrees,
  // giving diagonal hatching for no-data cells.
  line << R"(<pattern id="gap" width="6" height="6" patternUnits="userSpaceOnUse")"
       << R"x( patternTransform="rotate(45)"><rect width="6" height="6" fill=")x";
  line.Colour(kNoDataBackground) << R"("/><rect width="2" height="6" fill=")";
  line.Colour(kNoDataHatch) << R"("/></pattern>)";
  TSF_RETURN_IF_ERROR(line.End());
  line << "</defs>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<rect width="100%" height="100%" fill="#ffffff"/>)";
  TSF_RETURN_IF_ERROR(line.End());
  // The title arrives already escaped by WritePicture, so it can go into the element text as it
  // is.
  line << R"(<text x="20" y="28" font-size="16" font-weight="bold">)" << title << "</text>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<text x="20" y="48" font-size="11">)" << Subtitle(layout.years_per_band) << "</text>";
  return line.End();
}

// The headings, month names and year labels of one map.
Status WriteMapLabels(Line& line, const Layout& layout, int kind) {
  const long long left = Layout::MapLeft(kind);
  line << R"(<text x=")";
  line.Px(left) << R"(" y="76" font-size="13" font-weight="bold">)" << kKindWords[kind - 1]
                << " (\u00b0C)</text>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<g font-size="9" text-anchor="middle">)";
  TSF_RETURN_IF_ERROR(line.End());
  for (int month = 1; month <= kMonthCount; ++month) {
    line << R"(<text x=")";
    line.Px(Layout::CellLeft(kind, month) + Layout::kCellWidth / 2)
        << R"(" y="92">)" << MonthName(month) << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  line << R"(</g><g font-size="10" text-anchor="end">)";
  TSF_RETURN_IF_ERROR(line.End());
  for (long long year = layout.first_year; year <= layout.last_year; ++year) {
    // Only years the layout marks as labelled get a label, which keeps labels apart on tall maps.
    if (!layout.Labelled(year)) continue;
    const std::array<char, 4> field = YearField(year);
    line << R"(<text x=")";
    // Labels end 4 px left of the map, since they are right-anchored. Their baseline sits 3.5 px
    // below the middle of the year's band.
    line.Px(left - 400) << R"(" y=")";
    line.Px(layout.BandTop(layout.BandOf(year)) + layout.band_height / 2 + 350) << R"(">)";
    line.Field(field.data(), 4) << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  line << "</g>";
  return line.End();
}

// The cells of one map, each a whole number of pixels on whole pixels, and
// a frame just outside them.
Status WriteCells(Line& line, const Layout& layout, int kind, const ScaleRange& range) {
  line << R"(<g shape-rendering="crispEdges">)";
  TSF_RETURN_IF_ERROR(line.End());
  // One row of cells per band. A halt is checked before each band, so the records already written
  // stay in the file.
  for (long long band = 0; band < layout.bands; ++band) {
    // A large picture takes a while: a halt request ends it between rows.
    if (line.HaltDue()) return Status::Halt();
    for (int month = 1; month <= kMonthCount; ++month) {
      BandCell cell;
      for (long long year = layout.BandFirstYear(band); year <= layout.BandLastYear(band); ++year) {
        cell.Add(GridValue(year, month, kind));
      }
      line << R"(<rect x=")";
      line.Px(Layout::CellLeft(kind, month)) << R"(" y=")";
      line.Px(layout.BandTop(band)) << R"(" width=")";
      line.Px(Layout::kCellWidth) << R"(" height=")";
      line.Px(layout.band_height) << R"(" fill=")";
      // The 0 passed when a band has no ordinary value is never used, because Shown is then not
      // kValue and Fill ignores the value.
      Fill(line, cell.Shown(), cell.values() > 0 ? cell.Average() : 0, range) << R"("><title>)";
      // With one year per band, a cell's hover text is that year's table entry; otherwise it is
      // the band's summary followed by each year's entry.
      if (layout.years_per_band == 1) {
        CellText(line, layout.BandFirstYear(band), month, kind);
      } else {
        BandText(line, layout, band, month, kind, cell);
      }
      line << "</title></rect>";
      TSF_RETURN_IF_ERROR(line.End());
    }
  }
  line << "</g>";
  TSF_RETURN_IF_ERROR(line.End());
  // With no bands there are no cells, so no frame is drawn.
  if (layout.bands == 0) return {};
  // The frame lies 0.5 px outside the cells on every side: x starts 50 hundredths left of the map,
  // and the width adds 100 hundredths to the twelve cells.
  line << R"(<rect x=")";
  line.Px(Layout::MapLeft(kind) - 50) << R"(" y=")";
  line.Px(Layout::kMapTop - 50) << R"(" width=")";
  line.Px(kMonthCount * Layout::kCellWidth + 100) << R"(" height=")";
  line.Px(layout.MapsBottom() - Layout::kMapTop + 100)
      << R"(" fill="none" stroke="#808080" stroke-width="1" shape-rendering="crispEdges"/>)";
  return line.End();
}

// A line of the legend under its colour bar: a swatch and its name, or
// (without a fill) a note.
struct LegendLine {
  // An empty fill marks a note, which is written as text only with no swatch.
  std::string fill;
  std::string text;
};

std::string HexText(Rgb colour) {
  const std::array<char, 7> hex = HexColour(colour);
  return {hex.data(), hex.size()};
}

// With a fixed scale, note lines come first: the scale's ends, then whether values fall below or
// above it. After them comes a swatch for each special cell class that occurs; ordinary values
// never get a swatch.
std::vector<LegendLine> LegendLines(const TableContents& contents, const PictureOptions& options) {
  std::vector<LegendLine> lines;
  if (options.scale) {
    const std::string low = ShortestText(options.scale->low);
    const std::string high = ShortestText(options.scale->high);
    lines.push_back({"", "fixed scale: " + low + " to " + high});
    // With no ordinary values, lowest is +infinity and highest is -infinity, so neither comparison
    // holds and the note "no value outside it" follows.
    const bool below = contents.lowest < options.scale->low;
    const bool above = contents.highest > options.scale->high;
    if (below) lines.push_back({"", "some values below " + low});
    if (above) lines.push_back({"", "some values above " + high});
    if (!below && !above) lines.push_back({"", "no value outside it"});
  }
  const struct {
    CellClass kind;
    std::string fill;
    const char* name;
  } swatches[] = {
      {CellClass::kNoData, std::string(kNoDataFill), "no data (-99.9)"},
      {CellClass::kNaN, HexText(kNaNColour), "NaN"},
      {CellClass::kPlusInfinity, HexText(kPlusInfinityColour), "INF"},
      {CellClass::kMinusInfinity, HexText(kMinusInfinityColour), "-INF"},
  };
  for (const auto& swatch : swatches) {
    if (contents.Holds(swatch.kind)) lines.push_back({swatch.fill, swatch.name});
  }
  return lines;
}

Status WriteLegend(Line& line, const ScaleRange& range, const std::vector<LegendLine>& lines) {
  line << R"(<text x=")";
  line.Px(Layout::kLegendLeft) << R"(" y="86" font-size="11" font-weight="bold">)"
                               << "\u00b0C</text>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<rect x=")";
  line.Px(Layout::kLegendLeft) << R"(" y=")";
  line.Px(Layout::kMapTop) << R"(" width=")";
  line.Px(Layout::kLegendBarWidth) << R"(" height=")";
  line.Px(Layout::kLegendBarHeight) << R"x(" fill="url(#scale)" stroke="#808080"/>)x";
  TSF_RETURN_IF_ERROR(line.End());
  const long long bottom = Layout::kMapTop + Layout::kLegendBarHeight;
  const long long tick_left = Layout::kLegendLeft + Layout::kLegendBarWidth;
  for (const ScaleTick& tick : ScaleTicks(range)) {
    // A tick's height is its scale position times the bar's height, measured up from the bar's
    // bottom. For example, position 0.25 on a bar of 200 px puts the tick 50 px above the bottom.
    const long long y = bottom - std::llround(range.Position(tick.value) *
                                              static_cast<double>(Layout::kLegendBarHeight));
    line << R"(<line x1=")";
    line.Px(tick_left) << R"(" x2=")";
    line.Px(tick_left + 400) << R"(" y1=")";
    line.Px(y) << R"(" y2=")";
    line.Px(y) << R"(" stroke="#444444"/><text x=")";
    line.Px(tick_left + 600) << R"(" y=")";
    line.Px(y + 350) << R"(" font-size="10">)" << tick.text << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long long top = Layout::LegendLineTop(static_cast<int>(i));
    long long text_left = Layout::kLegendLeft;
    if (!lines[i].fill.empty()) {
      line << R"(<rect x=")";
      line.Px(Layout::kLegendLeft) << R"(" y=")";
      line.Px(top) << R"(" width=")";
      line.Px(kSwatchSize) << R"(" height=")";
      line.Px(kSwatchSize) << R"(" fill=")" << lines[i].fill << R"(" stroke="#808080"/>)";
      // When a swatch is drawn, the text moves right past it plus a 6 px gap.
      text_left += kSwatchSize + 600;
    }
    line << R"(<text x=")";
    line.Px(text_left) << R"(" y=")";
    // The text's baseline is 3 px above the swatch's bottom edge.
    line.Px(top + kSwatchSize - 300) << R"(" font-size="11">)" << lines[i].text << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  return {};
}

}  // namespace

Status WritePicture(RecordUnit& picture, const StationSummary& summary,
                    const PictureOptions& options) {
  const RowRange rows = TableRows(summary);
  // Both ends of the row range count: rows 1990 to 1999 give 10.
  const long long count = rows.last - rows.first + 1;
  // This check comes before any record is written, so a refused picture leaves the unit untouched.
  if (count > kMaxPictureRows) {
    return Failure::Layer("Too many rows for a picture: " + std::to_string(count) +
                              " rows, at most " + std::to_string(kMaxPictureRows),
                          Statement::kWrite, picture.number());
  }
  const TableContents contents = ContentsOf(rows);
  // Both the cell fills and the legend ticks use this one range for all three maps.
  const ScaleRange range = options.scale ? FixedScaleRange(*options.scale)
                                         : MakeScaleRange(contents.lowest, contents.highest);
  const std::vector<LegendLine> legend = LegendLines(contents, options);
  // The legend's line count goes into the layout, so the layout knows how many legend lines it
  // must leave room for.
  const Layout layout = LayOutPicture(rows, static_cast<int>(legend.size()));
  Line line(picture);
  TSF_RETURN_IF_ERROR(WriteHead(line, layout, XmlEscape(options.title)));
  for (int kind = 1; kind <= kKindCount; ++kind) {
    TSF_RETURN_IF_ERROR(WriteMapLabels(line, layout, kind));
    TSF_RETURN_IF_ERROR(WriteCells(line, layout, kind, range));
  }
  TSF_RETURN_IF_ERROR(WriteLegend(line, range, legend));
  line << "</svg>";
  return line.End();
}

}  // namespace tsf
