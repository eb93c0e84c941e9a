#include "conversion/svg_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "conversion/colour_scale.h"
#include "conversion/grid.h"
#include "conversion/utf8.h"
#include "records/numeric_write.h"

namespace tsf {

namespace {

// Rows of the largest size, and the height that more rows share.
constexpr long long kFullRowHeight = 2000;
constexpr long long kFullSizeRows = 40;
constexpr long long kSharedHeight = 80000;
constexpr long long kLeastRowHeight = 25;

constexpr long long kMargin = 2000;
constexpr long long kLegendLeft =
    PictureLayout::MapLeft(kKindCount) + 12 * PictureLayout::kCellWidth + 3000;
constexpr long long kLegendBarWidth = 1600;
constexpr long long kLegendBarHeight = 20000;
constexpr long long kLegendWidth = 13000;
constexpr long long kSwatchTop = PictureLayout::kMapTop + kLegendBarHeight + 3000;
constexpr long long kSwatchPitch = 2000;
constexpr long long kSwatchSize = 1400;
constexpr int kSwatchCount = 4;
constexpr long long kLegendBottom = kSwatchTop + kSwatchCount * kSwatchPitch;

constexpr std::string_view kKindWords[] = {"mean", "maximum", "minimum"};
constexpr std::string_view kNoDataFill = "url(#gap)";

// A picture line is built here and handed to the unit as one record.
class Line {
 public:
  explicit Line(RecordUnit& unit) : unit_(unit) { text_.reserve(256); }

  Line& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  Line& operator<<(long long value) {
    std::array<char, 24> digits{};
    auto* const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text_.append(digits.data(), end);
    return *this;
  }
  // A length in hundredths of a pixel, in pixels with no trailing zeros.
  Line& Px(long long hundredths) {
    *this << hundredths / 100;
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
    std::string_view shown(field, static_cast<std::size_t>(width));
    shown.remove_prefix(std::min(shown.find_first_not_of(' '), shown.size()));
    text_.append(shown);
    return *this;
  }
  // True when a halt request is to be taken now.
  bool HaltDue() { return unit_.halt().Due(); }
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
  std::array<char, 4> field{};
  FormatIntField(static_cast<std::int32_t>(
                     std::clamp<long long>(year, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max())),
                 4, field.data());
  return field;
}

// The extreme finite values of the rows, the fill value left out.
ScaleRange RangeOf(RowRange rows) {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (long long year = rows.first; year <= rows.last; ++year) {
    for (int kind = 1; kind <= kKindCount; ++kind) {
      for (int month = 1; month <= kMonthCount; ++month) {
        const float value = GridValue(year, month, kind);
        if (ClassifyCell(value) != CellClass::kValue) continue;
        lowest = std::min<double>(lowest, value);
        highest = std::max<double>(highest, value);
      }
    }
  }
  return MakeScaleRange(lowest, highest);
}

Status WriteHead(Line& line, const PictureLayout& layout, std::string_view title) {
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
  line << R"(<linearGradient id="scale" x1="0" y1="1" x2="0" y2="0">)";
  TSF_RETURN_IF_ERROR(line.End());
  const std::span<const Rgb> stops = ScaleStops();
  const auto segments = static_cast<long long>(stops.size() - 1);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    line << R"(<stop offset=")";
    line.Px(static_cast<long long>(i) * 10000 / segments) << R"(%" stop-color=")";
    line.Colour(stops[i]) << R"("/>)";
    TSF_RETURN_IF_ERROR(line.End());
  }
  line << "</linearGradient>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<pattern id="gap" width="6" height="6" patternUnits="userSpaceOnUse")"
       << R"x( patternTransform="rotate(45)"><rect width="6" height="6" fill=")x";
  line.Colour(kNoDataBackground) << R"("/><rect width="2" height="6" fill=")";
  line.Colour(kNoDataHatch) << R"("/></pattern>)";
  TSF_RETURN_IF_ERROR(line.End());
  line << "</defs>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<rect width="100%" height="100%" fill="#ffffff"/>)";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<text x="20" y="28" font-size="16" font-weight="bold">)" << title << "</text>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<text x="20" y="48" font-size="11">Monthly temperatures in degrees Celsius:)"
       << " one row per year, one column per month; hover over a cell for its value</text>";
  return line.End();
}

// The headings, month names and year labels of one map.
Status WriteMapLabels(Line& line, const PictureLayout& layout, RowRange rows, int kind) {
  const long long left = PictureLayout::MapLeft(kind);
  line << R"(<text x=")";
  line.Px(left) << R"(" y="76" font-size="13" font-weight="bold">)" << kKindWords[kind - 1]
                << " (\u00b0C)</text>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<g font-size="9" text-anchor="middle">)";
  TSF_RETURN_IF_ERROR(line.End());
  for (int month = 1; month <= kMonthCount; ++month) {
    line << R"(<text x=")";
    line.Px(PictureLayout::CellLeft(kind, month) + PictureLayout::kCellWidth / 2)
        << R"(" y="92">)" << MonthName(month) << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  line << R"(</g><g font-size="10" text-anchor="end">)";
  TSF_RETURN_IF_ERROR(line.End());
  for (long long year = rows.first; year <= rows.last; ++year) {
    if (!layout.Labelled(year)) continue;
    const std::array<char, 4> field = YearField(year);
    line << R"(<text x=")";
    line.Px(left - 400) << R"(" y=")";
    line.Px(layout.RowTop(year - rows.first) + layout.row_height / 2 + 350) << R"(">)";
    line.Field(field.data(), 4) << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  line << "</g>";
  return line.End();
}

Status WriteCells(Line& line, const PictureLayout& layout, RowRange rows, int kind,
                  const ScaleRange& range) {
  line << "<g";
  // Rows of a pixel or more are drawn on whole pixels, without seams
  // between them; rows thinner than a pixel blend together.
  if (layout.row_height >= 100) line << R"( shape-rendering="crispEdges")";
  line << ">";
  TSF_RETURN_IF_ERROR(line.End());
  for (long long year = rows.first; year <= rows.last; ++year) {
    // A large picture takes a while: a halt request ends it between rows.
    if (line.HaltDue()) return Status::Halt();
    const std::array<char, 4> year_field = YearField(year);
    for (int month = 1; month <= kMonthCount; ++month) {
      const float value = GridValue(year, month, kind);
      line << R"(<rect x=")";
      line.Px(PictureLayout::CellLeft(kind, month)) << R"(" y=")";
      line.Px(layout.RowTop(year - rows.first)) << R"(" width=")";
      line.Px(PictureLayout::kCellWidth) << R"(" height=")";
      line.Px(layout.row_height) << R"(" fill=")";
      switch (ClassifyCell(value)) {
        case CellClass::kValue: line.Colour(ScaleColour(range.Position(value))); break;
        case CellClass::kNoData: line << kNoDataFill; break;
        case CellClass::kNaN: line.Colour(kNaNColour); break;
        case CellClass::kPlusInfinity: line.Colour(kPlusInfinityColour); break;
        case CellClass::kMinusInfinity: line.Colour(kMinusInfinityColour); break;
      }
      std::array<char, 6> value_field{};
      FormatDecField(value, 6, 1, value_field.data());
      line << R"("><title>)";
      line.Field(year_field.data(), 4)
          << " " << MonthName(month) << " " << kKindWords[kind - 1] << " ";
      line.Field(value_field.data(), 6) << "</title></rect>";
      TSF_RETURN_IF_ERROR(line.End());
    }
  }
  line << "</g>";
  TSF_RETURN_IF_ERROR(line.End());
  if (rows.first > rows.last) return {};
  line << R"(<rect x=")";
  line.Px(PictureLayout::MapLeft(kind)) << R"(" y=")";
  line.Px(PictureLayout::kMapTop) << R"(" width=")";
  line.Px(kMonthCount * PictureLayout::kCellWidth) << R"(" height=")";
  line.Px(layout.MapsBottom() - PictureLayout::kMapTop)
      << R"(" fill="none" stroke="#808080" stroke-width="1"/>)";
  return line.End();
}

Status WriteSwatch(Line& line, int index, std::string_view fill, std::string_view name) {
  const long long top = kSwatchTop + index * kSwatchPitch;
  line << R"(<rect x=")";
  line.Px(kLegendLeft) << R"(" y=")";
  line.Px(top) << R"(" width=")";
  line.Px(kSwatchSize) << R"(" height=")";
  line.Px(kSwatchSize) << R"(" fill=")" << fill << R"(" stroke="#808080"/><text x=")";
  line.Px(kLegendLeft + kSwatchSize + 600) << R"(" y=")";
  line.Px(top + kSwatchSize - 300) << R"(" font-size="11">)" << name << "</text>";
  return line.End();
}

Status WriteLegend(Line& line, const ScaleRange& range) {
  line << R"(<text x=")";
  line.Px(kLegendLeft) << R"(" y="86" font-size="11" font-weight="bold">)"
                       << "\u00b0C</text>";
  TSF_RETURN_IF_ERROR(line.End());
  line << R"(<rect x=")";
  line.Px(kLegendLeft) << R"(" y=")";
  line.Px(PictureLayout::kMapTop) << R"(" width=")";
  line.Px(kLegendBarWidth) << R"(" height=")";
  line.Px(kLegendBarHeight) << R"x(" fill="url(#scale)" stroke="#808080"/>)x";
  TSF_RETURN_IF_ERROR(line.End());
  const long long bottom = PictureLayout::kMapTop + kLegendBarHeight;
  const auto steps = std::llround((range.high - range.low) / range.step);
  for (long long i = 0; i <= steps; ++i) {
    const double value = range.low + static_cast<double>(i) * range.step;
    const long long y =
        bottom - std::llround(range.Position(value) * static_cast<double>(kLegendBarHeight));
    std::array<char, 32> text{};
    // Adding 0 turns a negative zero into a plain one.
    const int n = std::snprintf(text.data(), text.size(), "%g", value + 0.0);
    line << R"(<line x1=")";
    line.Px(kLegendLeft + kLegendBarWidth) << R"(" x2=")";
    line.Px(kLegendLeft + kLegendBarWidth + 400) << R"(" y1=")";
    line.Px(y) << R"(" y2=")";
    line.Px(y) << R"(" stroke="#444444"/><text x=")";
    line.Px(kLegendLeft + kLegendBarWidth + 600) << R"(" y=")";
    line.Px(y + 350) << R"(" font-size="10">)"
                     << std::string_view(text.data(), static_cast<std::size_t>(std::max(n, 0)))
                     << "</text>";
    TSF_RETURN_IF_ERROR(line.End());
  }
  std::array<char, 7> hex{};
  TSF_RETURN_IF_ERROR(WriteSwatch(line, 0, kNoDataFill, "no data (-99.9)"));
  hex = HexColour(kNaNColour);
  TSF_RETURN_IF_ERROR(WriteSwatch(line, 1, {hex.data(), hex.size()}, "NaN"));
  hex = HexColour(kPlusInfinityColour);
  TSF_RETURN_IF_ERROR(WriteSwatch(line, 2, {hex.data(), hex.size()}, "INF"));
  hex = HexColour(kMinusInfinityColour);
  return WriteSwatch(line, 3, {hex.data(), hex.size()}, "-INF");
}

// The least of 1, 2, 5, 10, 20, 50, ... years that keeps labels apart.
long long LabelStep(long long row_height) {
  for (long long power = 1;; power *= 10) {
    for (const long long m : {1, 2, 5}) {
      if (m * power * row_height >= PictureLayout::kLabelSpacing) return m * power;
    }
  }
}

// The picture's title: the station label without its trailing blanks, and
// the station file's name.
std::string Title(std::string_view label, std::string_view station_name) {
  label.remove_suffix(label.size() - std::min(label.find_last_not_of(' ') + 1, label.size()));
  std::string title = XmlEscape(label);
  if (!title.empty()) title += " \u2014 ";
  title += XmlEscape(station_name);
  return title;
}

}  // namespace

PictureLayout LayOutPicture(long long rows) {
  PictureLayout layout;
  layout.rows = rows;
  layout.row_height =
      rows <= kFullSizeRows ? kFullRowHeight : std::max(kLeastRowHeight, kSharedHeight / rows);
  layout.label_step = LabelStep(layout.row_height);
  layout.width = kLegendLeft + kLegendWidth;
  layout.height = std::max(layout.MapsBottom(), kLegendBottom) + kMargin;
  return layout;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::string_view entity = byte == '&'    ? "&amp;"
                                    : byte == '<'  ? "&lt;"
                                    : byte == '>'  ? "&gt;"
                                    : byte == '"'  ? "&quot;"
                                    : byte == '\'' ? "&apos;"
                                                   : "";
    if (!entity.empty()) {
      out += entity;
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    const std::size_t length = Utf8CharacterLength(text, i);
    // U+FFFE and U+FFFF are not XML characters either.
    const bool valid = length != 0 && !(length == 3 && byte == 0xEF &&
                                        static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                                        static_cast<unsigned char>(text[i + 2]) >= 0xBE);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

Status WritePicture(RecordUnit& picture, const StationSummary& summary, std::string_view label,
                    std::string_view station_name) {
  const RowRange rows = TableRows(summary);
  const long long count = rows.last - rows.first + 1;
  if (count > kMaxPictureRows) {
    return Failure::Layer("Too many rows for a picture: " + std::to_string(count) +
                              " rows, at most " + std::to_string(kMaxPictureRows),
                          Statement::kWrite, picture.number());
  }
  const PictureLayout layout = LayOutPicture(std::max(count, 0LL));
  const ScaleRange range = RangeOf(rows);
  Line line(picture);
  TSF_RETURN_IF_ERROR(WriteHead(line, layout, Title(label, station_name)));
  for (int kind = 1; kind <= kKindCount; ++kind) {
    TSF_RETURN_IF_ERROR(WriteMapLabels(line, layout, rows, kind));
    TSF_RETURN_IF_ERROR(WriteCells(line, layout, rows, kind, range));
  }
  TSF_RETURN_IF_ERROR(WriteLegend(line, range));
  line << "</svg>";
  return line.End();
}

}  // namespace tsf
