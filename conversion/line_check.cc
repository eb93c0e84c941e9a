#include "conversion/line_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "conversion/grid.h"
#include "conversion/station_reader.h"
#include "records/layout.h"
#include "records/numeric_read.h"

namespace tsf {

namespace {

constexpr std::size_t kValueCount = 3;
constexpr std::size_t kValueWidth = 6;
constexpr int kValueDigits = 1;
constexpr std::size_t kTabWidth = 8;
constexpr std::size_t kNameWidth = 3;
constexpr std::size_t kYearWidth = 4;
constexpr std::string_view kValueNames[kValueCount] = {"the mean", "the maximum", "the minimum"};

bool IsBlank(char c) { return c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllBlank(std::string_view text) { return std::ranges::all_of(text, IsBlank); }

std::string Number(std::size_t n) { return std::to_string(n); }

// A value as read, as short as it can be written and still read back the
// same, always with a point or an exponent: 12.31, 0.5, 0.0, -0.0, 1e+20.
std::string Value(float value) {
  std::array<char, 32> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  std::string shown(text.data(), error == std::errc() ? end : text.data());
  if (shown.find_first_of(".ein") == std::string::npos) shown += ".0";
  return shown;
}

// Text from the file in double quotes, control characters escaped so that
// a message stays one line.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr std::string_view kHex = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[byte >> 4U];
      quoted += kHex[byte & 0xFU];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// "columns 5-10", or "column 5" for a field of one character.
std::string Columns(std::size_t start, std::size_t length) {
  if (length <= 1) return "column " + Number(start + 1);
  return "columns " + Number(start + 1) + "-" + Number(start + length);
}

// The month whose name `name` is exactly; 0 for none.
int MonthNumber(std::string_view name) {
  for (int p = 1; p <= kMonthCount; ++p) {
    if (MonthName(p) == name) return p;
  }
  return 0;
}

// A field whose characters, blanks left out, are digits with at most a sign
// before them: without a point its last digit becomes the fraction.
bool DigitsWithoutPoint(std::string_view field) {
  bool digits = false;
  bool first = true;
  for (const char c : field) {
    if (IsBlank(c)) continue;
    const bool sign = first && (c == '+' || c == '-');
    first = false;
    if (sign) continue;
    if (!IsDigit(c)) return false;
    digits = true;
  }
  return digits;
}

// Blanks between the field's first and last characters that are not blanks.
bool BlankInside(std::string_view field) {
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1).find(' ') != std::string_view::npos;
}

// The column where what follows a tab at `column` starts.
std::size_t AfterTab(std::size_t column) {
  return (column - 1) / kTabWidth * kTabWidth + kTabWidth + 1;
}

// A tab that stood at `column` of `line` moved characters that are read
// (those up to `read_end` columns) to other columns.
bool TabMovesReadText(const StationLine& line, std::size_t read_end) {
  if (line.first_tab == 0 || line.first_tab > read_end) return false;
  const std::size_t after = AfterTab(line.first_tab) - 1;
  return after < line.text.size() && !AllBlank(line.text.substr(after));
}

std::string TabMessage(std::size_t column) {
  const std::size_t after = AfterTab(column);
  return "tab at column " + Number(column) + " is read as blanks up to column " +
         Number(after - 1) + "; what follows it starts at column " + Number(after);
}

// "the minimum", "the maximum and the minimum", "the mean, the maximum and
// the minimum": the values from `first` on.
std::string ValueList(std::size_t first) {
  std::string list;
  for (std::size_t k = first; k < kValueCount; ++k) {
    if (k > first) list += k + 1 == kValueCount ? " and " : ", ";
    list += kValueNames[k];
  }
  return list;
}

}  // namespace

LineChecker::LineChecker(FindingSink& sink) : sink_(sink) {
  // The most findings one line can have, so that checking allocates only
  // for the texts of what it finds.
  line_findings_.reserve(8);
}

void LineChecker::Add(std::int64_t line, std::size_t column, LineWarning code,
                      std::string message) {
  line_findings_.push_back({line, column, code, std::move(message)});
}

void LineChecker::ReportLine() {
  std::ranges::stable_sort(line_findings_, {}, &LineFinding::column);
  for (const LineFinding& finding : line_findings_) sink_.Report(finding);
  findings_ += static_cast<std::int64_t>(line_findings_.size());
  line_findings_.clear();
}

void LineChecker::YearLine(const StationLine& line) {
  ++year_lines_;
  const std::string_view text = line.text;
  blank_year_line_ = AllBlank(text) ? line.number : 0;
  FieldCut year;
  CutFields(text, kYearLineLayout, {&year, 1});
  std::int32_t value = 0;
  if (!ReadIntField(year.text, &value)) return;  // the read fails there

  if (TabMovesReadText(line, year.end)) {
    Add(line.number, line.first_tab, LineWarning::kTab, TabMessage(line.first_tab));
  }
  if (!year.ended_by_comma() && text.size() > kYearWidth && IsDigit(text[kYearWidth])) {
    Add(line.number, kYearWidth + 1, LineWarning::kLongYear,
        "year continues past column 4: read as " + std::to_string(value) + " from columns 1-4");
  }
  ReportLine();
}

void LineChecker::EndAfterYearLine() {
  if (blank_year_line_ == 0) return;
  Add(blank_year_line_, 1, LineWarning::kBlankLastLine,
      "blank line at the end of the file is read as one more year line (year 0)");
  blank_year_line_ = 0;
  ReportLine();
}

void LineChecker::FirstMonthLine(const StationLine& line, int month) {
  blank_year_line_ = 0;
  month_shift_ = 0;
  if (MonthNumber(line.text.substr(0, kNameWidth)) == 0 && year_lines_ > 1) {
    Add(line.number, 1, LineWarning::kUnknownMonth,
        "no month name in columns 1-3 (" + Quoted(line.text.substr(0, kNameWidth)) +
            "): the block is read as starting in " + std::string(MonthName(month)) +
            ", like the block before it");
  }
  CheckMonthLine(line, month, /*first_of_block=*/true);
}

void LineChecker::MonthLine(const StationLine& line, int month) {
  // The block's first monthly line is read again for its values.
  if (line.number == checked_month_line_) return;
  CheckMonthLine(line, month, /*first_of_block=*/false);
}

void LineChecker::CheckMonthLine(const StationLine& line, int month, bool first_of_block) {
  checked_month_line_ = line.number;
  const std::string_view text = line.text;
  std::array<FieldCut, kValueCount> fields;
  CutFields(text, kMonthLineLayout, fields);
  const std::size_t read_end = fields.back().end;

  if (TabMovesReadText(line, read_end)) {
    Add(line.number, line.first_tab, LineWarning::kTab, TabMessage(line.first_tab));
  }
  // The names of later lines are not read. A line named for another month
  // shifts the months of the lines after it too: only a change of the shift
  // is reported.
  if (!first_of_block && text.size() >= kNameWidth) {
    const int named = MonthNumber(text.substr(0, kNameWidth));
    if (named != 0 && named != month && named - month != month_shift_) {
      const std::string how = "line named " + std::string(MonthName(named)) + " is read as " +
                              std::string(MonthName(month));
      Add(line.number, 1, LineWarning::kOtherMonth,
          named > month ? how + ": a monthly line is probably missing before it"
                        : how + ": this line or one before it is probably extra");
    }
    if (named != 0) month_shift_ = named - month;
  }
  if (text.size() > kNameWidth && !IsBlank(text[kNameWidth])) {
    Add(line.number, kNameWidth + 1, LineWarning::kColumn4,
        "column 4 holds " + Quoted(text.substr(kNameWidth, 1)) +
            ", which is not read; the values start at column 5");
  }

  bool values_read = true;
  for (std::size_t k = 0; k < kValueCount; ++k) {
    const FieldCut& field = fields[k];
    if (field.start == text.size() && !field.ended_by_comma()) {
      Add(line.number, text.size() + 1, LineWarning::kNoValue,
          "the line ends before " + ValueList(k) + ": " +
              (k + 1 == kValueCount ? "it is" : "they are") +
              " read as 0.0, not as a missing month");
      break;
    }
    float value = 0;
    // A field that does not read fails the line: that is an error, and the
    // fields after it are not read.
    if (!ReadDecField(field.text, kValueDigits, &value)) {
      values_read = false;
      break;
    }
    const std::string where = Columns(field.start, field.text.size()) + " read as " + Value(value);
    if (BlankInside(field.text)) {
      Add(line.number, field.start + 1, LineWarning::kBlankInValue,
          "blank inside value field (" + where +
              "); values are probably not in columns 5-10, 11-16 and 17-22");
    }
    const bool cut_by_end = field.text.size() < kValueWidth && !field.ended_by_comma();
    if ((cut_by_end || field.ended_by_comma()) && DigitsWithoutPoint(field.text)) {
      Add(line.number, field.start + 1, LineWarning::kShortValue,
          std::string("value field cut short by ") +
              (cut_by_end ? "the end of the line" : "a comma") + " (" + where +
              "); without a point its last digit is the fraction");
    }
  }

  if (const std::size_t rest = text.find_first_not_of(' ', read_end);
      values_read && rest != std::string_view::npos) {
    Add(line.number, rest + 1, LineWarning::kTextAfterValues,
        "text after column " + Number(read_end) + " is not read");
  }
  ReportLine();
}

}  // namespace tsf
