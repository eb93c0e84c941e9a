// Checking station-file lines for what is probably misread: the checks of
// year lines and monthly lines, and the wording of their findings.
#include "conversion/line_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/grid.h"
#include "conversion/station_format.h"
#include "conversion/value_text.h"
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

// "columns 5-10 read as 12.31"
std::string ReadAs(const FieldCut& field, float value) {
  return Columns(field.start, field.text.size()) + " read as " + ValueText(value);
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
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && field[i] == ' ') ++i;  // leading blanks
  while (i < n && field[i] != ' ') ++i;  // the first run of characters
  while (i < n && field[i] == ' ') ++i;  // blanks after it
  return i < n;                          // and more characters after those
}

constexpr std::size_t kPlainLength = 4 + kValueCount * kValueWidth;  // 22

// Bit i set where character i of a line of 22 characters is `c`.
std::uint32_t Positions(const char* text, char c) {
#if defined(__SSE2__)
  // Two loads of 16 characters, 0-15 and 6-21.
  const __m128i wanted = _mm_set1_epi8(c);
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 6));
  const auto head_bits =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, wanted)));
  const auto tail_bits =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(tail, wanted)));
  return head_bits | tail_bits << 6U;
#else
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kPlainLength; ++i) {
    if (text[i] == c) bits |= 1U << i;
  }
  return bits;
#endif
}

// A monthly line as most are: named for the month it is read as, the values
// right-justified in their columns and nothing after them, no tab. None of
// the checks can find anything in it.
bool PlainMonthLine(const StationLine& line, int month) {
  const std::string_view text = line.text;
  if (text.size() != kPlainLength || line.first_tab != 0) return false;
  const char* name = months.data() + kNameWidth * static_cast<std::size_t>(month - 1);
  if (text[0] != name[0] || text[1] != name[1] || text[2] != name[2]) return false;
  constexpr std::uint32_t kColumn4 = 1U << kNameWidth;
  constexpr std::uint32_t kValues = ((1U << kPlainLength) - 1) & ~((kColumn4 << 1U) - 1);
  constexpr std::uint32_t kFieldStarts = 1U << 4U | 1U << 10U | 1U << 16U;
  const std::uint32_t blanks = Positions(text.data(), ' ');
  const std::uint32_t commas = Positions(text.data(), ',');
  // Within a field no blank follows a character that is not a blank.
  const std::uint32_t blank_after_other = blanks & ~(blanks << 1U) & kValues & ~kFieldStarts;
  return (blanks & kColumn4) != 0 && (commas & kValues) == 0 && blank_after_other == 0;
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

// A line that reaches column 22 with no comma in columns 5-22, as most
// lines are, has each field in its own six columns.
void CutMonthValues(std::string_view text, std::span<FieldCut, kValueCount> fields) {
  constexpr std::size_t kFirst = 4;
  constexpr std::size_t kEnd = kFirst + kValueCount * kValueWidth;
  if (text.size() >= kEnd && std::memchr(text.data() + kFirst, ',', kEnd - kFirst) == nullptr) {
    for (std::size_t k = 0; k < kValueCount; ++k) {
      const std::size_t start = kFirst + k * kValueWidth;
      fields[k] = {start, text.substr(start, kValueWidth), start + kValueWidth};
    }
    return;
  }
  CutFields(text, kMonthLineLayout, fields);
}

std::string FindingLine(std::string_view file, std::int64_t line, std::size_t column,
                        std::string_view what, std::string_view message) {
  std::string text = "tsf: ";
  text += file;
  text += ':' + std::to_string(line) + ':' + Number(column) + ": ";
  text += what;
  text += ": ";
  text += message;
  text += '\n';
  return text;
}

std::string WarningLine(std::string_view file, const LineFinding& finding) {
  return FindingLine(file, finding.line, finding.column, "warning", finding.message);
}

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
  if (line_findings_.empty()) return;
  // By column, keeping the order of findings in the same column: a line has
  // a handful at most.
  for (std::size_t i = 1; i < line_findings_.size(); ++i) {
    for (std::size_t j = i; j > 0 && line_findings_[j].column < line_findings_[j - 1].column; --j) {
      std::swap(line_findings_[j], line_findings_[j - 1]);
    }
  }
  for (const LineFinding& finding : line_findings_) sink_.Report(finding);
  findings_ += static_cast<std::int64_t>(line_findings_.size());
  line_findings_.clear();
}

void LineChecker::YearLine(const StationLine& line, std::int32_t /*year*/) {
  ++year_lines_;
  const std::string_view text = line.text;
  blank_year_line_ = AllBlank(text) ? line.number : 0;
  // Only a tab or what follows column 4 can make a year line misread.
  if (line.first_tab == 0 && text.size() <= kYearWidth) return;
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
  if (quick_ && line_findings_.empty() && PlainMonthLine(line, month)) {
    checked_month_line_ = line.number;
    return;
  }
  CheckMonthLine(line, month, /*first_of_block=*/true);
}

void LineChecker::MonthLine(const StationLine& line, std::int32_t /*year*/, int month,
                            std::span<const float, 3> /*values*/) {
  // The block's first monthly line is read again for its values.
  if (line.number == checked_month_line_) return;
  if (quick_ && PlainMonthLine(line, month)) {
    checked_month_line_ = line.number;
    month_shift_ = 0;
    return;
  }
  CheckMonthLine(line, month, /*first_of_block=*/false);
}

void LineChecker::CheckMonthLine(const StationLine& line, int month, bool first_of_block) {
  checked_month_line_ = line.number;
  const std::string_view text = line.text;
  std::array<FieldCut, kValueCount> fields;
  CutMonthValues(text, fields);
  const std::size_t read_end = fields.back().end;

  if (TabMovesReadText(line, read_end)) {
    Add(line.number, line.first_tab, LineWarning::kTab, TabMessage(line.first_tab));
  }
  // The names of later lines are not read. A line named for another month
  // shifts the months of the lines after it too: only a change of the shift
  // is reported.
  if (!first_of_block && text.size() >= kNameWidth) {
    const std::string_view name = text.substr(0, kNameWidth);
    const int named = name == MonthName(month) ? month : MonthNumber(name);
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

  // A field that does not read fails the line: that is an error, and the
  // fields after it are not read. A line read for its values has read
  // without failure; the first monthly line of a block is checked before.
  bool values_read = true;
  for (std::size_t k = 0; k < kValueCount && values_read; ++k) {
    const FieldCut& field = fields[k];
    if (field.start == text.size() && !field.ended_by_comma()) {
      Add(line.number, text.size() + 1, LineWarning::kNoValue,
          "the line ends before " + ValueList(k) + ": " +
              (k + 1 == kValueCount ? "it is" : "they are") +
              " read as 0.0, not as a missing month");
      break;
    }
    const bool blank_inside = BlankInside(field.text);
    const bool cut_by_end = field.text.size() < kValueWidth && !field.ended_by_comma();
    const bool no_point = (cut_by_end || field.ended_by_comma()) && DigitsWithoutPoint(field.text);
    float value = 0;
    if (!(blank_inside || no_point || first_of_block)) continue;
    values_read = ReadDecField(field.text, kValueDigits, &value);
    if (!values_read) break;
    if (blank_inside) {
      Add(line.number, field.start + 1, LineWarning::kBlankInValue,
          "blank inside value field (" + ReadAs(field, value) +
              "); values are probably not in columns 5-10, 11-16 and 17-22");
    }
    if (no_point) {
      Add(line.number, field.start + 1, LineWarning::kShortValue,
          std::string("value field cut short by ") +
              (cut_by_end ? "the end of the line" : "a comma") + " (" + ReadAs(field, value) +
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
