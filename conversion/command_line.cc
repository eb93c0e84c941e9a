/*
 * Turns the program's arguments into an Options value with getopt_long, then applies the rules
 * between options and FILEs. The result's mode tells the caller whether to show help, show the
 * version, report a usage problem or convert. ParseCommandLine resets getopt's global state,
 * optind and opterr, before scanning, and reads optarg and optopt as each option is taken.
 * Offending reads the same state right after getopt_long reports a problem. UsageText, HelpText
 * and VersionText give the fixed texts for those modes, the version from TSF_VERSION defined by
 * the build.
 */
#include "conversion/command_line.h"

#include <getopt.h>

#include <algorithm>

#include "conversion/table_writer.h"

#ifndef TSF_VERSION
#error "TSF_VERSION must be defined by the build"
#endif

namespace tsf {

namespace {

// Leading ':' : a missing argument is told apart from an unknown option.
// Options may also follow FILEs; `--` ends them.
constexpr const char* kOptionString = ":hVo:el:w";

// Long options without a short form.
constexpr int kCheckOption = 256;
// Each long-only value is 256 or more, outside the range of a short option's character, so
// Offending can tell a short letter in optopt from a long-only option.
constexpr int kStrictOption = 257;
constexpr int kSvgOption = 258;
constexpr int kCsvOption = 259;
constexpr int kScaleOption = 260;
constexpr int kQcOption = 261;
constexpr int kNoTablesOption = 262;
constexpr int kNoWaitOption = 263;

// One option a line, however many there are.
// clang-format off
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"output", required_argument, nullptr, 'o'},
    {"echo", no_argument, nullptr, 'e'},
    {"label", required_argument, nullptr, 'l'},
    {"no-warnings", no_argument, nullptr, 'w'},
    {"check", no_argument, nullptr, kCheckOption},
    {"strict", no_argument, nullptr, kStrictOption},
    {"svg", no_argument, nullptr, kSvgOption},
    {"csv", optional_argument, nullptr, kCsvOption},
    {"no-tables", no_argument, nullptr, kNoTablesOption},
    {"scale", required_argument, nullptr, kScaleOption},
    {"qc", no_argument, nullptr, kQcOption},
    {"no-wait", no_argument, nullptr, kNoWaitOption},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

bool HasControlCharacter(std::string_view text) {
  // Bytes below 0x20 and DEL count as control characters. Bytes from 0x80 up, such as those of
  // UTF-8 text, are allowed.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// All other fields keep their defaults. Only `mode` and `problem` matter to a caller of a usage
// error.
Options UsageError(std::string problem) {
  Options options;
  options.mode = Options::Mode::kUsageError;
  options.problem = std::move(problem);
  return options;
}

// The option that getopt_long could not take, as it was written.
std::string Offending(int argc, char* const argv[]) {
  // A long option is shown as written: its optopt may be a long-only value.
  const int index = std::min(optind, argc) - 1;
  // After an error, optind has moved past the word just scanned, so index points at it. A long
  // option is shown whole, for example "--scale" with its argument missing.
  if (index >= 0 && std::string_view(argv[index]).starts_with("--")) return argv[index];
  // Only a value from 1 to 255 is a short option's letter.
  if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
  return index >= 0 ? std::string(argv[index]) : std::string();
}

// The rules between options and FILEs once all are parsed.
Options Checked(Options options) {
  // Help, version and usage errors pass through unchanged, so later arguments are never judged
  // against these rules.
  if (options.mode != Options::Mode::kConvert) return options;
  // The rules are tried in this order and the first that fails gives the message. For example,
  // "--check -o T A B" is refused for naming one table file for two FILEs, not for the --check
  // conflict.
  if (options.files.empty()) return UsageError("no FILE given");
  if (options.has_output && options.files.size() > 1) {
    return UsageError("-o/--output names the table file of one FILE only");
  }
  if (options.check && options.has_output) {
    return UsageError("--check writes no table file: -o/--output cannot be used with it");
  }
  if (options.echo && !options.check && options.TablesOnStandardOutput()) {
    return UsageError("--echo cannot be used with tables on standard output");
  }
  if (options.check && (options.csv || options.has_csv_path)) {
    return UsageError("--check writes no table file: --csv cannot be used with it");
  }
  // --no-tables is only allowed with a CSV path, since it disables the table files.
  if (options.no_tables && !options.has_csv_path) {
    return UsageError("--no-tables needs --csv=PATH: without it nothing would be written");
  }
  if (options.no_tables && options.has_output) {
    return UsageError("--no-tables writes no table file: -o/--output cannot be used with it");
  }
  if (options.no_tables && options.svg) {
    return UsageError("--no-tables writes no table file: --svg cannot be used with it");
  }
  if (options.csv && options.TablesOnStandardOutput()) {
    return UsageError("--csv cannot be used with tables on standard output");
  }
  // A CSV path of "-" means standard output, so it conflicts with tables or echo there.
  if (options.has_csv_path && options.csv_path == "-") {
    if (options.TablesOnStandardOutput()) {
      return UsageError("--csv=- cannot be used with tables on standard output");
    }
    if (options.echo) return UsageError("--echo cannot be used with --csv=-");
  }
  if (options.svg && options.check) {
    return UsageError("--check writes no table file: --svg cannot be used with it");
  }
  if (options.svg && options.TablesOnStandardOutput()) {
    return UsageError("--svg cannot be used with tables on standard output");
  }
  // A valid --scale without --svg is still refused.
  if (options.scale && !options.svg) return UsageError("--scale colours pictures: it needs --svg");
  return options;
}

}  // namespace

// With --no-tables nothing goes to standard output as a table, even for FILE "-". With -o, only
// "-" as the output counts. Otherwise any FILE named "-" sends its tables there.
bool Options::TablesOnStandardOutput() const {
  if (no_tables) return false;
  if (has_output) return output == "-";
  return std::find(files.begin(), files.end(), "-") != files.end();
}

Options ParseCommandLine(int argc, char* const argv[]) {
  Options options;
  // The default label applies until -l replaces it. has_label tells an explicit label apart from
  // the default.
  options.label = StationLabel(kDefaultLabel);
  optind = 0;  // a fresh scan, also when parsed before
  // With opterr 0 getopt prints nothing itself, and the leading ':' of kOptionString makes a
  // missing argument return ':' rather than '?'.
  opterr = 0;  // the messages are the program's own
  for (;;) {
    // Without a longindex pointer, the case is chosen by the returned value only.
    const int option = getopt_long(argc, argv, kOptionString, kLongOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      // Help and version return at once, so arguments after them, even wrong ones, are not
      // examined.
      case 'h': options.mode = Options::Mode::kHelp; return options;
      case 'V': options.mode = Options::Mode::kVersion; return options;
      case 'o':
        options.has_output = true;
        // A repeated -o keeps the last path.
        options.output = optarg;
        break;
      case 'e': options.echo = true; break;
      case 'w': options.warnings = false; break;
      case kCheckOption: options.check = true; break;
      case kStrictOption: options.strict = true; break;
      case kQcOption: options.qc = true; break;
      case 'l':
        // Checked before the label is stored, so that a rejected label never reaches Options.
        if (HasControlCharacter(optarg)) return UsageError("the label holds a control character");
        options.label = StationLabel(optarg);
        options.has_label = true;
        options.label_text = optarg;
        break;
      case kCsvOption:
        // The last of --csv and --csv=PATH counts.
        options.csv = optarg == nullptr;
        options.has_csv_path = optarg != nullptr;
        options.csv_path = optarg != nullptr ? optarg : "";
        // "--csv=" gives an empty, non-null argument, which is refused here rather than taken as a
        // path.
        if (options.has_csv_path && options.csv_path.empty()) {
          return UsageError("--csv=PATH needs a PATH");
        }
        break;
      case kNoTablesOption: options.no_tables = true; break;
      case kSvgOption: options.svg = true; break;
      case kScaleOption:
        options.scale = ParseScaleEnds(optarg);
        if (!options.scale)
          return UsageError("--scale takes MIN:MAX, two numbers such as -20:35.5");
        // ParseScaleEnds does not check the order, so "30:-5" and "5:5" are refused here.
        if (!(options.scale->low < options.scale->high)) {
          return UsageError("--scale takes MIN:MAX with MIN below MAX");
        }
        break;
      case kNoWaitOption: options.wait = false; break;
      // Reached for a missing required argument, thanks to the leading ':' of the option string.
      case ':': return UsageError("option requires an argument: " + Offending(argc, argv));
      default: return UsageError("unknown option: " + Offending(argc, argv));
    }
  }
  // getopt_long has moved the non-option words to the end, so everything from optind on is a FILE,
  // including words after "--".
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  return Checked(std::move(options));
}

std::string UsageText() {
  return "Usage: tsf [OPTION]... FILE...\n"
         "Try 'tsf --help' for more information.\n";
}

std::string HelpText() {
  return "Usage: tsf [OPTION]... FILE...\n"
         "Convert each station FILE of monthly temperatures into a table file, FILE_tsf.\n"
         "With no arguments at all, ask for one station file's name on the console.\n"
         "\n"
         "  -o, --output=TABLE  write the tables of the one FILE to TABLE\n"
         "                      ('-': standard output)\n"
         "  -e, --echo          show the year and monthly lines as they are read\n"
         "  -l, --label=TEXT    the station's label in the table headers (22 bytes)\n"
         "      --csv           also write TABLE.csv beside each table file: one line per\n"
         "                      station, year and month, the values as read\n"
         "      --csv=PATH      write the CSV lines of every FILE into one file, PATH\n"
         "                      ('-': standard output), with one header line\n"
         "      --no-tables     write no table file, only the CSV of --csv=PATH\n"
         "      --svg           also write TABLE.svg beside each table file: heat maps of\n"
         "                      the three tables for a browser, titled with the label\n"
         "                      TEXT or else FILE; past 1000 rows each row of a map is\n"
         "                      the average of 2, 5, 10 or 20 years\n"
         "      --scale=MIN:MAX with --svg: one colour scale from MIN to MAX degrees for\n"
         "                      every picture, so that stations compare\n"
         "      --check         only read and check each FILE: warnings, suspect values\n"
         "                      and errors, no table file; exit status 1 when anything\n"
         "                      was found\n"
         "      --qc            also check each FILE for suspect values once it is read:\n"
         "                      repeated years, months of zeros, copied columns, stuck\n"
         "                      values, gaps and outliers (always with --check)\n"
         "      --strict        do not convert a FILE that gives a warning, or with --qc\n"
         "                      a suspect value (it fails)\n"
         "  -w, --no-warnings   do not look for what is probably misread\n"
         "      --no-wait       fail a FILE at once when another run is writing its table\n"
         "                      file, instead of waiting for that run to finish\n"
         "  -h, --help          show this help and exit\n"
         "  -V, --version       show the version and exit\n"
         "\n"
         "FILE '-' reads standard input; its tables go to standard output unless -o names\n"
         "a file. A UTF-8 byte-order mark at the start of a FILE is skipped, with a\n"
         "warning. A FILE's table file, CSV file and picture are replaced together,\n"
         "and only when all of them are complete.\n"
         "Exit status: 0 when every FILE was converted, 1 when some FILE failed,\n"
         "2 for a usage error.\n";
}

// TSF_VERSION is a string literal from the build, and the #error above stops a build without it.
std::string VersionText() { return std::string("tsf ") + TSF_VERSION + "\n"; }

}  // namespace tsf
