// One line's findings handed on by column, and the line that reports one.
#include "conversion/line_finding.h"

#include <utility>

namespace tsf {

std::string FindingLine(std::string_view file, std::int64_t line, std::size_t column,
                        std::string_view what, std::string_view message) {
  std::string text = "tsf: ";
  text += file;
  if (line > 0) text += ':' + std::to_string(line) + ':' + std::to_string(column);
  text += ": ";
  text += what;
  text += ": ";
  text += message;
  text += '\n';
  return text;
}

std::string WarningLine(std::string_view file, const LineFinding& finding) {
  return FindingLine(file, finding.line, finding.column, "warning", finding.message);
}

LineFindings::LineFindings(FindingSink& sink) : sink_(sink) {
  // More than any line has, so that checking allocates only for the texts
  // of what it finds.
  findings_.reserve(8);
}

void LineFindings::Add(std::int64_t line, std::size_t column, LineWarning code,
                       std::string message) {
  findings_.push_back({line, column, code, std::move(message)});
}

void LineFindings::ReportAll() {
  // By column, keeping the order of findings in the same column: a line has
  // a handful at most.
  for (std::size_t i = 1; i < findings_.size(); ++i) {
    for (std::size_t j = i; j > 0 && findings_[j].column < findings_[j - 1].column; --j) {
      std::swap(findings_[j], findings_[j - 1]);
    }
  }
  for (const LineFinding& finding : findings_) sink_.Report(finding);
  reported_ += static_cast<std::int64_t>(findings_.size());
  findings_.clear();
}

}  // namespace tsf
