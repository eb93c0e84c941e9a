#include "conversion/table_writer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "conversion/grid.h"
#include "conversion/utf8.h"
#include "records/layout.h"

namespace tsf {

namespace {

constexpr LayoutItem kHeader[] = {Skip(1), Text(), Text(), Lit(" degrees c.")};
constexpr LayoutItem kRow[] = {Int(4), Repeat(kMonthCount, Dec(6, 1))};

Status WriteRow(RecordUnit& table, long long year, int kind) {
  const auto shown = static_cast<std::int32_t>(std::clamp<long long>(
      year, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  OutItem items[1 + kMonthCount] = {shown, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F,
                                    0.0F,  0.0F, 0.0F, 0.0F, 0.0F, 0.0F};
  for (int month = 1; month <= kMonthCount; ++month) {
    items[month].real = GridValue(year, month, kind);
  }
  return WriteLayout(table, kRow, items);
}

}  // namespace

std::string StationLabel(std::string_view text) {
  std::string label(kLabelLength, ' ');
  AssignText(label, text.substr(0, WholeCharacterCut(text, kLabelLength)));
  return label;
}

RowRange TableRows(const StationSummary& summary) {
  RowRange rows{summary.iyr, static_cast<long long>(summary.iyr) + summary.yrcnt - 1};
  if (summary.has_values()) {
    rows.first = std::min<long long>(rows.first, summary.lowest);
    rows.last = std::max<long long>(rows.last, summary.highest);
  }
  return rows;
}

Status WriteTables(RecordUnit& table, const StationSummary& summary, std::string_view label) {
  const RowRange rows = TableRows(summary);
  for (int kind = 1; kind <= kKindCount; ++kind) {
    TSF_RETURN_IF_ERROR(WriteLayout(table, kHeader, {label, KindName(kind)}));
    for (long long year = rows.first; year <= rows.last; ++year) {
      TSF_RETURN_IF_ERROR(WriteRow(table, year, kind));
    }
  }
  return {};
}

}  // namespace tsf
