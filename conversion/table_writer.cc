/*
 * Writes the table file as three tables: for each kind, a header line of the label and the kind's
 * name, then one row per year of the range TableRows gives. A row is the year in four columns and
 * the twelve months in fields of six with one decimal, taken from the year's stored cells, or the
 * fill value when the grid holds none for that year. Each line goes through WriteLayout with a
 * constant plan, and the first failing write ends the whole file's writing and is returned.
 */
#include "conversion/table_writer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "conversion/grid.h"
#include "conversion/utf8.h"
#include "records/layout.h"
#include "records/layout_plan.h"

namespace tsf {

namespace {

constexpr LayoutItem kHeader[] = {Skip(1), Text(), Text(), Lit(" degrees c.")};
constexpr LayoutItem kRow[] = {Int(4), Repeat(kMonthCount, Dec(6, 1))};
constexpr LayoutPlan kRowPlan{kRow};

// The rows of one kind: the list items are made once, and each row gives
// them its year and its values.
Status WriteRows(RecordUnit& table, const RowRange& rows, int kind) {
  OutItem items[1 + kMonthCount] = {0,    0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F,
                                    0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F};
  for (long long year = rows.first; year <= rows.last; ++year) {
    // Years are long long, but the integer item is 32 bits: clamping keeps a row such as 2 *
    // INT32_MAX - 1 from wrapping and shows INT32_MAX instead.
    items[0].integer = static_cast<std::int32_t>(std::clamp<long long>(
        year, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    const YearCells* cells = YearCellsStored(year);
    for (int month = 1; month <= kMonthCount; ++month) {
      items[month].real = cells != nullptr ? (*cells)[month - 1][kind - 1] : kFillValue;
    }
    TSF_RETURN_IF_ERROR(WriteLayout(table, kRowPlan, items));
  }
  return {};
}

}  // namespace

std::string StationLabel(std::string_view text) {
  std::string label(kLabelLength, ' ');
  AssignText(label, text.substr(0, WholeCharacterCut(text, kLabelLength)));
  return label;
}

RowRange TableRows(const StationSummary& summary) {
  // Computed in long long, since iyr + yrcnt - 1 can pass INT32_MAX; with yrcnt 0 last is first -
  // 1, so WriteRows writes no row.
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
    TSF_RETURN_IF_ERROR(WriteRows(table, rows, kind));
  }
  return {};
}

}  // namespace tsf
