/*
 * Writes failure reports into fixed spaces that the caller gives, so that a report never needs
 * memory of its own. Appender copies text into a span and cuts what does not fit, and Digits
 * writes a number into a stack array. FormatReport builds the header, message and statement lines
 * through these. Report and HeaderAndMessage run it on a kReportSpace array on the stack and only
 * then copy the result into a string.
 */
#include "records/status.h"

#include <algorithm>
#include <cstring>

namespace tsf {

namespace {

// Appends to a fixed space, cutting what does not fit.
class Appender {
 public:
  explicit Appender(std::span<char> out) : out_(out) {}
  Appender& operator<<(std::string_view text) {
    // length_ never exceeds out_.size(), so the room left cannot underflow; with 5 bytes of room,
    // "? System Error:\n" gives 5 bytes and the rest is dropped.
    const std::size_t n = std::min(text.size(), out_.size() - length_);
    if (n > 0) std::memcpy(out_.data() + length_, text.data(), n);
    length_ += n;
    return *this;
  }
  std::size_t length() const { return length_; }

 private:
  std::span<char> out_;
  std::size_t length_ = 0;
};

// The decimal digits of `value`, written backwards from the end of `space`.
std::string_view Digits(long long value, std::array<char, 24>& space) {
  // 24 bytes hold the longest long long, which is 19 digits and a sign.
  std::size_t at = space.size();
  const bool negative = value < 0;
  // Negated digit by digit, so that the lowest value needs no special case.
  do {
    // The remainder takes the sign of value: for -1 it is -1, written as '1', and value then
    // becomes 0.
    const long long digit = value % 10;
    space[--at] = static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  if (negative) space[--at] = '-';
  return {space.data() + at, space.size() - at};
}

}  // namespace

const char* StatementName(Statement statement) {
  switch (statement) {
    case Statement::kOpen: return "OPEN";
    case Statement::kRead: return "READ";
    case Statement::kWrite: return "WRITE";
    case Statement::kBackspace: return "BACKSPACE";
    case Statement::kClose: return "CLOSE";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

FailureText& FailureText::Append(std::string_view more) {
  // size_ never exceeds kCapacity, so appending to a full text copies nothing.
  const std::size_t n = std::min(more.size(), kCapacity - size_);
  if (n > 0) std::memcpy(chars_.data() + size_, more.data(), n);
  size_ += n;
  return *this;
}

FailureText& FailureText::AppendNumber(long long value) {
  std::array<char, 24> space{};
  return Append(Digits(value, space));
}

std::size_t Failure::FormatReport(std::span<char> out, bool with_statement) const {
  Appender lines(out);
  lines << (kind == Kind::kLayer ? "? Record I/O run-time error:\n" : "? System Error:\n") << "? ";
  if (kind == Kind::kLayer) {
    lines << text.view();
  } else {
    // The GNU strerror_r: the text, from a table or from `space`.
    std::array<char, 128> space{};
    lines << strerror_r(error, space.data(), space.size());
  }
  lines << "\n";
  // The unit is shown as "*" for kConsoleUnit, otherwise as its decimal number.
  if (with_statement && !during_disconnection) {
    std::array<char, 24> digits{};
    lines << "? " << StatementName(statement)
          << "(UNIT=" << (unit == kConsoleUnit ? std::string_view("*") : Digits(unit, digits))
          << ",...\n";
  }
  return lines.length();
}

std::string Failure::Message() const {
  return kind == Kind::kLayer ? std::string(text.view()) : std::string(std::strerror(error));
}

std::string Failure::HeaderAndMessage() const {
  std::array<char, kReportSpace> space{};
  // Without the statement line.
  return {space.data(), FormatReport(space, false)};
}

std::string Failure::Report() const {
  std::array<char, kReportSpace> space{};
  return {space.data(), FormatReport(space)};
}

}  // namespace tsf
