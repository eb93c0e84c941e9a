/*
 * Checks ParseCommandLine against tables of argument words. Parse turns each case into an argv,
 * and the resulting Options are compared field by field. For kUsageError the exact one-line
 * problem text is compared instead. Cases cover FILEs and the conversion options, the checking
 * flags, usage errors, --csv with and without a path, and the pictures' --scale. The last test
 * checks that the help, usage and version texts name the program, its version and every listed
 * option.
 */
#include "conversion/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsf {
namespace {

// `words` is a copy, so the argv pointers into its strings stay valid for the whole call.
Options Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "tsf");
  // argv is filled only after "tsf" is inserted: the insert can move the strings and with them the
  // storage that data() points to.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The null pointer ends argv as in a real one; argc counts the words, "tsf" included, but not
  // it.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

using Mode = Options::Mode;

TEST(CommandLineTest, OptionsAndFiles) {
  // The label used when -l/--label is absent. It is 22 bytes, the length every label is cut or
  // padded to. "Paro" becomes 4 bytes plus 18 blanks, and the long label is cut after "th", its
  // 22nd byte.
  const std::string kDefault = "Khasadrupchu Bhutan   ";
  const struct {
    std::vector<std::string> words;
    Mode mode;
    std::vector<std::string> files;
    bool has_output;
    std::string output;
    bool echo;
    // The expected label is compared as stored, after the cut or padding, not as typed.
    std::string label;
  } cases[] = {
      {{"a.txt"}, Mode::kConvert, {"a.txt"}, false, "", false, kDefault},
      {{"a.txt", "b c.txt", "-"},
       Mode::kConvert,
       {"a.txt", "b c.txt", "-"},
       false,
       "",
       false,
       kDefault},
      {{"-o", "out.txt", "st.txt"}, Mode::kConvert, {"st.txt"}, true, "out.txt", false, kDefault},
      {{"--output=out.txt", "st.txt"},
       Mode::kConvert,
       {"st.txt"},
       true,
       "out.txt",
       false,
       kDefault},
      {{"--output", "-", "st.txt"}, Mode::kConvert, {"st.txt"}, true, "-", false, kDefault},
      {{"st.txt", "-e"}, Mode::kConvert, {"st.txt"}, false, "", true, kDefault},
      {{"--echo", "a", "b"}, Mode::kConvert, {"a", "b"}, false, "", true, kDefault},
      {{"-l", "Paro", "a"}, Mode::kConvert, {"a"}, false, "", false, "Paro" + std::string(18, ' ')},
      {{"--label=A label much longer than 22 bytes", "a"},
       Mode::kConvert,
       {"a"},
       false,
       "",
       false,
       "A label much longer th"},
      {{"--label="}, Mode::kUsageError, {}, false, "", false, kDefault},
      {{"--", "-e", "--help"}, Mode::kConvert, {"-e", "--help"}, false, "", false, kDefault},
      {{"-"}, Mode::kConvert, {"-"}, false, "", false, kDefault},
      {{"-h"}, Mode::kHelp, {}, false, "", false, kDefault},
      {{"a", "--help"}, Mode::kHelp, {}, false, "", false, kDefault},
      {{"-V"}, Mode::kVersion, {}, false, "", false, kDefault},
      {{"--version", "a"}, Mode::kVersion, {}, false, "", false, kDefault},
  };
  // Only kConvert cases check the fields below. --help and --version win even after a FILE, and
  // "--label=" (an empty TEXT) is a usage error.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Options options = Parse(c.words);
    // ASSERT rather than EXPECT, so a wrong mode ends the case at once and prints the parser's
    // problem text.
    ASSERT_EQ(options.mode, c.mode) << options.problem;
    if (c.mode != Mode::kConvert) continue;
    EXPECT_EQ(options.files, c.files);
    EXPECT_EQ(options.has_output, c.has_output);
    EXPECT_EQ(options.output, c.output);
    EXPECT_EQ(options.echo, c.echo);
    EXPECT_EQ(options.label, c.label);
  }
}

// The four flags are independent of one another and of the FILEs. Without options warnings stays
// true and the others false.
TEST(CommandLineTest, CheckingOptions) {
  const struct {
    std::vector<std::string> words;
    // "--check -e -" parses even though the FILE is standard input. Plain "-e -" is a usage error,
    // because with --check there are no tables on standard output for the echo to clash with.
    bool check, strict, warnings, qc;
  } cases[] = {
      {{"a"}, false, false, true, false},
      {{"--check", "a"}, true, false, true, false},
      {{"a", "--strict"}, false, true, true, false},
      {{"-w", "a"}, false, false, false, false},
      {{"--no-warnings", "--check", "--strict", "a"}, true, true, false, false},
      {{"--check", "-e", "-"}, true, false, true, false},  // no tables, so the echo may go there
      {{"--qc", "a"}, false, false, true, true},
      {{"a", "--strict", "--qc", "-w"}, false, true, false, true},
      {{"--qc", "--check", "a"}, true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Options options = Parse(c.words);
    ASSERT_EQ(options.mode, Mode::kConvert) << options.problem;
    EXPECT_EQ(options.check, c.check);
    EXPECT_EQ(options.strict, c.strict);
    EXPECT_EQ(options.warnings, c.warnings);
    EXPECT_EQ(options.qc, c.qc);
  }
}

// Problems are compared as whole strings. An option that takes no argument but is given one with
// "=" is reported as an unknown option, with the "=..." part included.
TEST(CommandLineTest, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> words;
    std::string problem;
  } cases[] = {
      {{"-x", "a"}, "unknown option: -x"},
      {{"--frobnicate", "a"}, "unknown option: --frobnicate"},
      {{"a", "-o"}, "option requires an argument: -o"},
      {{"-e"}, "no FILE given"},
      {{"--label=x"}, "no FILE given"},
      {{"--"}, "no FILE given"},
      {{"-o", "t", "a", "b"}, "-o/--output names the table file of one FILE only"},
      {{"-e", "-"}, "--echo cannot be used with tables on standard output"},
      {{"-e", "-o", "-", "a"}, "--echo cannot be used with tables on standard output"},
      {{"-l", "tab\there", "a"}, "the label holds a control character"},
      {{"-l", std::string("del\x7f"), "a"}, "the label holds a control character"},
      {{"--check", "-o", "t", "a"},
       "--check writes no table file: -o/--output cannot be used with it"},
      {{"--check=yes", "a"}, "unknown option: --check=yes"},
      {{"--no-warnings=x", "a"}, "unknown option: --no-warnings=x"},
      {{"--no-tables=x", "--csv=c", "a"}, "unknown option: --no-tables=x"},
      {{"--qc=yes", "a"}, "unknown option: --qc=yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Options options = Parse(c.words);
    // EXPECT, not ASSERT, so every case is reported even when an earlier one parses.
    EXPECT_EQ(options.mode, Mode::kUsageError);
    EXPECT_EQ(options.problem, c.problem);
  }
  // Standard input with the tables in a named file may echo.
  EXPECT_EQ(Parse({"-e", "-o", "t.txt", "-"}).mode, Mode::kConvert);
}

// --csv takes its PATH only as --csv=PATH: a word after --csv is a FILE.
// Of --csv and --csv=PATH the last counts.
TEST(CommandLineTest, CsvWithAndWithoutPath) {
  // `csv` (one CSV beside each table) and `has_csv_path` (one CSV for the run) are never both
  // expected true.
  const struct {
    std::vector<std::string> words;
    bool csv;
    bool has_path;
    std::string path;
    std::vector<std::string> files;
  } cases[] = {
      {{"--csv", "a"}, true, false, "", {"a"}},
      {{"--csv", "all.csv", "a"}, true, false, "", {"all.csv", "a"}},
      {{"--csv=all.csv", "a", "b"}, false, true, "all.csv", {"a", "b"}},
      {{"a", "--csv=-"}, false, true, "-", {"a"}},
      {{"--csv=x", "--csv", "a"}, true, false, "", {"a"}},
      {{"--csv", "--csv=my dir/x,y.csv", "a"}, false, true, "my dir/x,y.csv", {"a"}},
      {{"--no-tables", "--csv=-", "-"}, false, true, "-", {"-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Options options = Parse(c.words);
    ASSERT_EQ(options.mode, Mode::kConvert) << options.problem;
    EXPECT_EQ(options.csv, c.csv);
    EXPECT_EQ(options.has_csv_path, c.has_path);
    EXPECT_EQ(options.csv_path, c.path);
    EXPECT_EQ(options.files, c.files);
  }
  // No tables: nothing goes to standard output but the CSV.
  EXPECT_TRUE(Parse({"--no-tables", "--csv=-", "-"}).no_tables);
  // With --no-tables the FILE "-" puts no table on standard output, so --csv=- can own it.
  EXPECT_FALSE(Parse({"--no-tables", "--csv=-", "-"}).TablesOnStandardOutput());
}

TEST(CommandLineTest, ScaleOfThePictures) {
  // The numbers must be plain decimals with an optional sign. "1e1", infinities, NaN, an empty
  // half or a trailing blank give kMalformed. MIN must be strictly below MAX, so "5:5" and "-0:0"
  // (equal as doubles) give kOrder.
  const std::string kMalformed = "--scale takes MIN:MAX, two numbers such as -20:35.5";
  const std::string kOrder = "--scale takes MIN:MAX with MIN below MAX";
  const struct {
    std::vector<std::string> words;
    std::string problem;  // empty: parsed
    // low and high are read only when problem is empty.
    double low, high;
  } cases[] = {
      {{"--svg", "--scale=-20:35.5", "a"}, "", -20, 35.5},
      {{"--svg", "--scale", "0:1", "a"}, "", 0, 1},
      {{"--scale=-5.25:+5", "a", "--svg"}, "", -5.25, 5},
      {{"--svg", "--scale=1:2", "--scale=-3:4", "a"}, "", -3, 4},  // the last one counts
      {{"--svg", "--scale=", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=abc", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=5", "a"}, kMalformed, 0, 0},  // no colon
      {{"--svg", "--scale=:5", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=0:10x", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=0:10 ", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=1e1:20", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=-inf:5", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=0:inf", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=nan:nan", "a"}, kMalformed, 0, 0},
      {{"--svg", "--scale=30:-5", "a"}, kOrder, 0, 0},
      {{"--svg", "--scale=5:5", "a"}, kOrder, 0, 0},
      {{"--svg", "--scale=-0:0", "a"}, kOrder, 0, 0},
      {{"--svg", "a", "--scale"}, "option requires an argument: --scale", 0, 0},
      {{"--scale=0:10", "a"}, "--scale colours pictures: it needs --svg", 0, 0},
      {{"--scale=0:10", "--check", "a"}, "--scale colours pictures: it needs --svg", 0, 0},
      {{"--scale=0:10", "-o", "-", "a"}, "--scale colours pictures: it needs --svg", 0, 0},
  };
  // --scale also takes its MIN:MAX as the next word. When given twice, the last one counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Options options = Parse(c.words);
    // A nonempty problem means this case must be a usage error with exactly that text.
    if (!c.problem.empty()) {
      EXPECT_EQ(options.mode, Mode::kUsageError);
      EXPECT_EQ(options.problem, c.problem);
      continue;
    }
    ASSERT_EQ(options.mode, Mode::kConvert) << options.problem;
    // A parsed --scale always yields a value; EXPECT_EQ on the doubles is exact, which works since
    // every expected number here is exactly representable.
    ASSERT_TRUE(options.scale.has_value());
    EXPECT_EQ(options.scale->low, c.low);
    EXPECT_EQ(options.scale->high, c.high);
  }
  // Without --scale the optional stays empty, and the pictures use the tables' own scale.
  EXPECT_FALSE(Parse({"--svg", "a"}).scale.has_value());  // the tables' own scale
}

TEST(CommandLineTest, TextsNameTheProgramAndItsVersion) {
  // The version text is a single line: "tsf ", the version and a line end.
  EXPECT_EQ(VersionText(), std::string("tsf ") + TSF_TEST_VERSION + "\n");
  EXPECT_TRUE(UsageText().starts_with("Usage: tsf [OPTION]... FILE...\n"));
  // Each option's name must appear somewhere in the help text. Only its presence is checked, not
  // its place or wording.
  for (const char* option :
       {"--output", "--echo", "--label", "--help", "--version", "--check", "--strict",
        "--no-warnings", "--svg", "--scale=MIN:MAX", "--qc", "--csv=PATH", "--no-tables"}) {
    // The option is streamed on failure, so a missing name is reported by itself.
    EXPECT_NE(HelpText().find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace tsf
