// The checks of monthly lines (the quick test that passes a line in the
// common form without them is in plain_month_line.h).
#include "conversion/month_line_check.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "conversion/check_words.h"
#include "conversion/grid.h"
#include "conversion/line_tabs.h"
#include "conversion/station_format.h"
#include "conversion/value_text.h"

namespace tsf {

namespace {

constexpr std::size_t kValueCount = 3;
constexpr std::size_t kValueWidth = 6;
constexpr std::size_t kNameWidth = 3;
constexpr std::size_t kFirstValue = 4;
constexpr std::string_view kNotMissing = ", not as a missing month";

bool IsBlank(char c) { return c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string::npos; }

// The month whose name `name` is exactly; 0 for none.
int MonthNumber(std::string_view name) {
  for (int p = 1; p <= kMonthCount; ++p) {
    if (MonthName(p) == name) return p;
  }
  return 0;
}

bool NoDigit(std::string_view field) {
  return std::ranges::none_of(field, [](char c) { return IsDigit(c); });
}

// Blanks between the field's first and last characters that are not blanks.
bool BlankInside(std::string_view field) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && field[i] == ' ') ++i;  // leading blanks
  while (i < n && field[i] != ' ') ++i;  // the first run of characters
  while (i < n && field[i] == ' ') ++i;  // blanks after it
  return i < n;                          // and more characters after those
}

// "the minimum", "the maximum and the minimum", "the mean, the maximum and
// the minimum": the values from `first` on.
std::string ValueList(std::size_t first) {
  std::string list;
  for (std::size_t k = first; k < kValueCount; ++k) {
    if (k > first) list += k + 1 == kValueCount ? " and " : ", ";
    list += ValueName(k);
  }
  return list;
}

// The set of the value fields from `first` on.
unsigned FieldsFrom(std::size_t first) { return kAllValues & ~((1U << first) - 1); }

// A comma between two digits among the values of a line that has no point
// there: probably a decimal comma. Its place in the line, or npos.
std::size_t DecimalComma(std::string_view text) {
  if (text.size() <= kFirstValue || text.find('.', kFirstValue) != std::string_view::npos) {
    return std::string_view::npos;
  }
  for (std::size_t i = kFirstValue + 1; i + 1 < text.size(); ++i) {
    if (text[i] == ',' && IsDigit(text[i - 1]) && IsDigit(text[i + 1])) return i;
  }
  return std::string_view::npos;
}

// The digits on both sides of the comma at `at`: "19,6".
std::string_view AroundComma(std::string_view text, std::size_t at) {
  std::size_t first = at;
  while (first > kFirstValue && IsDigit(text[first - 1])) --first;
  std::size_t end = at + 1;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(first, end - first);
}

}  // namespace

// A line that reaches column 22 with no comma in columns 5-22, as most
// lines are, has each field in its own six columns.
void CutMonthValues(std::string_view text, std::span<FieldCut, kValueCount> fields) {
  constexpr std::size_t kEnd = kFirstValue + kValueCount * kValueWidth;
  if (text.size() >= kEnd &&
      std::memchr(text.data() + kFirstValue, ',', kEnd - kFirstValue) == nullptr) {
    for (std::size_t k = 0; k < kValueCount; ++k) {
      const std::size_t start = kFirstValue + k * kValueWidth;
      fields[k] = {start, text.substr(start, kValueWidth), start + kValueWidth};
    }
    return;
  }
  CutFields(text, kMonthLineLayout, fields);
}

struct MonthLineCheck::Line {
  const StationLine& station;
  int month;
  std::span<const float, 3> values;
  std::array<FieldCut, kValueCount> fields{};
  std::size_t read_end = 0;
  std::size_t moved_from = kValueCount;  // the first value field that a tab moved
  std::size_t decimal_comma = std::string_view::npos;
  bool values_named = false;   // a finding says what every value is read as
  bool field_finding = false;  // a finding says what a value field is read as
  unsigned no_point = 0;       // fields of digits alone without a finding of their own

  std::string_view text() const { return station.text; }
  void Add(LineFindings& out, std::size_t column, LineWarning code, std::string message) const {
    out.Add(station.number, column, code, std::move(message));
  }
  // The line's values as read, unless a finding has said them already.
  std::string AllValues() {
    if (values_named) return {};
    values_named = true;
    return ": " + ValuesReadAs(values, kAllValues);
  }
};

void MonthLineCheck::FirstLine(const StationLine& line, int month, bool later_block,
                               LineFindings& out) {
  first_line_ = line.number;
  month_shift_ = 0;
  // The block starts at the month that the name gives, when it is one.
  const std::string_view name = line.text.substr(0, kNameWidth);
  const std::string_view month_name = MonthName(month);
  const bool named = name.size() == kNameWidth && name[0] == month_name[0] &&
                     name[1] == month_name[1] && name[2] == month_name[2];
  if (later_block && !named) {
    out.Add(line.number, 1, LineWarning::kUnknownMonth,
            "no month name in columns 1-3 (" + Quoted(name) +
                "): the block is read as starting in " + std::string(MonthName(month)) +
                ", like the block before it");
  }
}

void MonthLineCheck::Check(const StationLine& station, int month, std::span<const float, 3> values,
                           LineFindings& out) {
  Line line{station, month, values};
  CutMonthValues(line.text(), line.fields);
  line.read_end = line.fields.back().end;
  if (TabMovesReadText(station, line.read_end)) {
    while (line.moved_from > 0 && line.fields[line.moved_from - 1].end >= station.first_tab) {
      --line.moved_from;
    }
    line.Add(
        out, station.first_tab, LineWarning::kTab,
        TabMessage(station.first_tab) + ": " + ValuesReadAs(values, FieldsFrom(line.moved_from)));
    line.values_named = line.moved_from == 0;
    line.field_finding = true;
  }
  line.decimal_comma = DecimalComma(line.text());
  if (line.decimal_comma != std::string_view::npos) {
    const std::size_t at = line.decimal_comma;
    line.Add(out, at + 1, LineWarning::kShortValue,
             "probable decimal comma at column " + std::to_string(at + 1) + " (" +
                 Quoted(AroundComma(line.text(), at)) + "): a comma ends a value, so " +
                 ValuesReadAs(values, kAllValues) + "; write a point instead");
    line.values_named = true;
  }
  if (station.number != first_line_) CheckName(line, out);
  const std::string_view text = line.text();
  if (text.size() > kNameWidth && !IsBlank(text[kNameWidth])) {
    line.Add(out, kNameWidth + 1, LineWarning::kColumn4,
             "column 4 holds " + Quoted(text.substr(kNameWidth, 1)) +
                 ", which is not read; the values start at column 5" + line.AllValues());
  }
  CheckFields(line, out);
  if (line.decimal_comma != std::string_view::npos) return;
  CheckPoints(line, out);
  if (const std::size_t rest = text.find_first_not_of(' ', line.read_end);
      rest != std::string_view::npos) {
    line.Add(
        out, rest + 1, LineWarning::kTextAfterValues,
        "text after column " + std::to_string(line.read_end) + " is not read" + line.AllValues());
  }
  if (!line.field_finding && !Plausible(values)) {
    unsigned named = 0;
    std::string words = Implausibility(values, &named);
    std::size_t first = 0;
    while (((named >> first) & 1U) == 0) ++first;
    line.Add(out, line.fields[first].start + 1, LineWarning::kNoTemperature, std::move(words));
  }
}

// The names of later lines are not read. A line named for another month
// shifts the months of the lines after it too: only a change of the shift
// is reported.
void MonthLineCheck::CheckName(const Line& line, LineFindings& out) {
  const std::string_view text = line.text();
  if (text.size() < kNameWidth) return;
  const std::string_view name = text.substr(0, kNameWidth);
  const int month = line.month;
  const int named = name == MonthName(month) ? month : MonthNumber(name);
  if (named != 0 && named != month && named - month != month_shift_) {
    const std::string how = "line named " + std::string(MonthName(named)) + " is read as " +
                            std::string(MonthName(month));
    line.Add(out, 1, LineWarning::kOtherMonth,
             named > month ? how + ": a monthly line is probably missing before it"
                           : how + ": this line or one before it is probably extra");
  }
  if (named != 0) month_shift_ = named - month;
}

// Each value field on its own: beyond the line's end, blank or empty,
// blanks inside, digits cut short; and the fields of digits alone. A line
// with a decimal comma has said it all; fields that a tab moved too.
void MonthLineCheck::CheckFields(Line& line, LineFindings& out) {
  if (line.decimal_comma != std::string_view::npos) return;
  const std::string_view text = line.text();
  for (std::size_t k = 0; k < line.moved_from; ++k) {
    const FieldCut& field = line.fields[k];
    const float value = line.values[k];
    const auto read_as = [&] {
      return Columns(field.start, field.text.size()) + " read as " + ValueText(value);
    };
    if (field.start == text.size() && !field.ended_by_comma()) {
      line.Add(out, text.size() + 1, LineWarning::kNoValue,
               "the line ends before " + ValueList(k) + ": " +
                   (k + 1 == kValueCount ? "it is" : "they are") + " read as 0.0" +
                   std::string(kNotMissing));
      line.field_finding = true;
      return;
    }
    if (NoDigit(field.text) && value == 0) {
      std::string what;
      if (!AllBlank(field.text)) {
        what = "value field without a digit (" + Columns(field.start, field.text.size()) +
               " hold " + Quoted(Trimmed(field.text)) + ")";
      } else if (!field.text.empty()) {
        what = "blank value field (" + Columns(field.start, field.text.size()) + ")";
      } else {
        // A comma right after a value that fills its six columns begins the
        // next field, which it ends at once.
        const bool after_full = k > 0 && line.fields[k - 1].text.size() == kValueWidth &&
                                !line.fields[k - 1].ended_by_comma();
        what = "empty value field: the comma at column " + std::to_string(field.start + 1) +
               (after_full ? " follows a value that fills its six columns and ends this field"
                           : " ends this field") +
               " at once";
      }
      line.Add(out, field.start + 1, LineWarning::kBlankValue,
               what + ": " + ValuesReadAs(line.values, 1U << k) + std::string(kNotMissing) +
                   " (write -99.9 for that)");
      line.field_finding = true;
      continue;
    }
    const bool blank_inside = BlankInside(field.text);
    const bool cut_by_end = field.text.size() < kValueWidth && !field.ended_by_comma();
    const bool digits = KindOf(field.text) == FieldKind::kDigits;
    const bool cut_short = (cut_by_end || field.ended_by_comma()) && digits;
    if (blank_inside) {
      line.Add(out, field.start + 1, LineWarning::kBlankInValue,
               "blank inside value field (" + read_as() +
                   "); values are probably not in columns 5-10, 11-16 and 17-22");
    }
    if (cut_short) {
      line.Add(out, field.start + 1, LineWarning::kShortValue,
               std::string("value field cut short by ") +
                   (cut_by_end ? "the end of the line" : "a comma") + " (" + read_as() +
                   "); without a point its last digit is the fraction");
    }
    line.field_finding = line.field_finding || blank_inside || cut_short;
    if (digits && !blank_inside && !cut_short && value != kFillValue) line.no_point |= 1U << k;
  }
}

// Fields of digits alone where the file writes its values with a point;
// then the line's fields are counted for the lines after it.
void MonthLineCheck::CheckPoints(Line& line, LineFindings& out) {
  if (line.no_point != 0 && style_.DigitsOutOfStep()) {
    std::size_t first = 0;
    while (((line.no_point >> first) & 1U) == 0) ++first;
    const bool one = (line.no_point & (line.no_point - 1)) == 0;
    line.Add(out, line.fields[first].start + 1, LineWarning::kNoPoint,
             std::string(one ? "value" : "values") +
                 " without a point where the values before have one: " +
                 ValuesReadAs(line.values, line.no_point) +
                 " (without a point the last digit is the fraction)");
    line.field_finding = true;
  }
  for (std::size_t k = 0; k < kValueCount; ++k) {
    style_.Count(KindOf(line.fields[k].text), line.values[k]);
  }
}

}  // namespace tsf
