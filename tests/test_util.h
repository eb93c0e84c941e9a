// Helpers for tests: temporary folders, files, and runs of the built program.
#ifndef TSF_TESTS_TEST_UTIL_H_
#define TSF_TESTS_TEST_UTIL_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace tsf::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
mode_t ModeOf(const std::string& path);

// The lines of `text`, without their line ends; a last line without one too.
std::vector<std::string> Lines(const std::string& text);

// A file of tests/fixtures.
std::string Fixture(const std::string& name);

// A station file of the years `first` to `last`, each a year line and twelve
// monthly lines, January to December, each the month's name and `values`.
std::string FullYears(int first, int last, const std::string& values);

// What a missing file reads as in expectations.
inline constexpr const char* kNoFile = "<none>";

// The short usage text of the command line's usage errors.
inline const std::string kUsage =
    "Usage: tsf [OPTION]... FILE...\nTry 'tsf --help' for more information.\n";

// The UTF-8 bytes of a code point (surrogates included, encoded as their
// bits would be), written out bit by bit.
std::string Utf8Of(char32_t code_point);

// The hidden files (the program's new files) anywhere under `folder`.
std::vector<std::string> HiddenFilesUnder(const std::string& folder);
// The names in `folder` itself that begin with a dot: the new files.
std::vector<std::string> HiddenFiles(const std::string& folder);

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

// A copy of the built program in its own folder, started the way a user
// starts it: from another folder, with `input` as its standard input.
class ProgramCopy {
 public:
  ProgramCopy();
  const std::string& folder() const { return folder_.path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }
  const std::string& program() const { return program_; }

  // Runs the program with `args` as its arguments (none: the dialogue).
  RunResult Run(const std::string& input, const std::vector<std::string>& args = {}) const;
  // The same, as the user and group `user` (a root test only): the folders
  // that it is to reach must let that user in.
  RunResult RunAs(uid_t user, const std::string& input,
                  const std::vector<std::string>& args = {}) const;

  // The folder that the program is started from, and a name in it.
  const std::string& workdir() const { return elsewhere_.path(); }
  std::string Here(const std::string& name) const { return elsewhere_ / name; }
  // Puts `bytes` at `name` there, making its folders; returns the path.
  std::string Put(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name` there, or kNoFile when there is none.
  std::string Contents(const std::string& name) const;

 private:
  RunResult RunWith(uid_t user, const std::string& input,
                    const std::vector<std::string>& args) const;

  TempFolder folder_;
  TempFolder elsewhere_;
  std::string program_;
};

// True when the tests run as root, who can run the program as other users
// (kUser, kOtherUser: user and group numbers that need no account).
bool RunAsRoot();
inline constexpr uid_t kUser = 4242;
inline constexpr uid_t kOtherUser = 4343;
// A descriptor that StartProgram leaves closed.
inline constexpr int kClosed = -1;

// Starts the program from the folder of `program` that it is started from
// (workdir), with `args`, and with the descriptors `in`, `out` and `err`
// (each 3 or above) as its standard input, output and error; kClosed leaves
// one closed. No other descriptor of the test reaches it.
pid_t StartProgram(const ProgramCopy& program, const std::vector<std::string>& args, int in,
                   int out, int err);

// How a started program ended.
struct Ended {
  int status = -1;  // exit status, or 128 + signal; -1 when it had to be killed
  bool by_signal = false;
  double seconds = 0;  // from the call of WaitForEnd to the end
};

// Waits for `child` to end. A child still running after `seconds` is killed
// and reported with status -1: a check for a hang, not a measurement.
Ended WaitForEnd(pid_t child, int seconds);

// The console text of a run up to and including the typed name's prompt.
inline constexpr const char* kPrompt = "\n Enter input file name : ";

}  // namespace tsf::testing

#endif  // TSF_TESTS_TEST_UTIL_H_
