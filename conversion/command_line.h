// The command line: `tsf [OPTION]... FILE...`.
#ifndef TSF_CONVERSION_COMMAND_LINE_H_
#define TSF_CONVERSION_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/colour_scale.h"

namespace tsf {

// What the command line asks for.
struct Options {
  enum class Mode : unsigned char { kConvert, kHelp, kVersion, kUsageError };
  Mode mode = Mode::kConvert;
  std::string problem;  // for kUsageError: what is wrong, one line

  std::vector<std::string> files;  // the FILEs, "-" for standard input
  bool has_output = false;         // -o/--output was given
  std::string output;              // its TABLE, "-" for standard output
  bool echo = false;               // -e/--echo
  std::string label;               // -l/--label, cut or padded to the label's length
  bool has_label = false;          // -l/--label was given
  std::string label_text;          // its TEXT as given
  bool csv = false;                // --csv: TABLE.csv beside each table file
  bool has_csv_path = false;       // --csv=PATH: one CSV file for the run
  std::string csv_path;            // its PATH, "-" for standard output
  bool no_tables = false;          // --no-tables: no table file (with --csv=PATH)
  bool check = false;              // --check: read and check only, write no table file
  bool strict = false;             // --strict: a FILE with warnings is not converted
  bool qc = false;                 // --qc: the quality checks during a conversion too
  bool warnings = true;            // cleared by -w/--no-warnings
  bool svg = false;                // --svg: TABLE.svg, a picture, beside each table file
  std::optional<ScaleEnds> scale;  // --scale=MIN:MAX: the pictures' fixed colour scale
  bool wait = true;                // cleared by --no-wait: fail at once on another run's lock

  // True when the tables of some FILE go to standard output (never with
  // --no-tables).
  bool TablesOnStandardOutput() const;
};

// Parses the arguments with getopt_long; `--` ends the options.
Options ParseCommandLine(int argc, char* const argv[]);

// The texts of --help (standard output), of a usage error (standard error,
// after the problem's line) and of --version.
std::string HelpText();
std::string UsageText();
std::string VersionText();

}  // namespace tsf

#endif  // TSF_CONVERSION_COMMAND_LINE_H_
