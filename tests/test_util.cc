/*
 * Test helpers: self-removing temporary folders, whole-file reads and writes, station-text
 * builders, and two ways to run a copy of the built program. ProgramCopy copies the binary into
 * one temporary folder and runs it from a second one, so files named relative to the current
 * folder land in workdir rather than beside the binary. RunWith forks, connects files in that
 * folder to descriptors 0 to 2 and waits for the end. StartProgram takes the caller's descriptors
 * and returns at once, leaving WaitForEnd to reap the child or kill it. Exit codes 120 to 122 mark
 * a child that failed before the program ran.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/program_fixture.h"

namespace tsf::testing {

TempFolder::TempFolder() {
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern string itself becomes the new
  // folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "tsf_test_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Every error goes into `ignored`, so the destructor never throws and removes whatever it can.
  std::error_code ignored;
  // Folders made unwritable by a test are opened up again first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows symlinks, so links are skipped to leave folders outside the tree
    // untouched.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  // The state is checked after writing, so a file that could not be opened and a failed write both
  // throw.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  // A missing file yields an empty string here; Contents checks Exists first to tell "missing"
  // from "empty".
  bytes << file.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat, so a dangling symlink still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  // Keeps the permission bits plus setuid, setgid and sticky; a path that stat cannot reach gives
  // 0.
  return info.st_mode & 07777;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\nb" gives {"a", "b"}, "a\n" gives {"a"} and "" gives no lines.
  for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(TSF_SOURCE_DIR) + "/tests/fixtures/" + name);
}

std::string FullYears(int first, int last, const std::string& values) {
  std::string station;
  for (int year = first; year <= last; ++year) {
    station += std::to_string(year) + "\n";
    for (const char* month :
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
      // `values` follows the month name directly, so it must carry its own leading spaces, e.g. "
      // 1.0   2.0   3.0".
      station += std::string(month) + values + "\n";
    }
  }
  return station;
}

std::string Utf8Of(char32_t code_point) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code_point < 0x80) return {byte(code_point)};
  // Worked example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
  if (code_point < 0x800) return {byte(0xC0 | (code_point >> 6)), byte(0x80 | (code_point & 0x3F))};
  if (code_point < 0x10000) {
    return {byte(0xE0 | (code_point >> 12)), byte(0x80 | ((code_point >> 6) & 0x3F)),
            byte(0x80 | (code_point & 0x3F))};
  }
  return {byte(0xF0 | (code_point >> 18)), byte(0x80 | ((code_point >> 12) & 0x3F)),
          byte(0x80 | ((code_point >> 6) & 0x3F)), byte(0x80 | (code_point & 0x3F))};
}

std::vector<std::string> HiddenFilesUnder(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Matches on the last path component, so hidden folders are listed and searched; paths keep
    // the `folder` prefix.
    if (entry.path().filename().string().starts_with('.')) found.push_back(entry.path());
  }
  return found;
}

std::vector<std::string> ProgramTest::Files() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(program_.workdir())) {
    // Names are relative to workdir. The stdin, stdout and stderr files that RunWith keeps there
    // are skipped, and sorting gives a stable order to compare.
    const std::string name = entry.path().lexically_relative(program_.workdir());
    if (entry.is_regular_file() && name != "stdin" && name != "stdout" && name != "stderr") {
      found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> names;
  // Not recursive, unlike HiddenFilesUnder, and it returns bare names.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) names.push_back(name);
  }
  return names;
}

std::string ProgramCopy::Put(const std::string& name, const std::string& bytes) const {
  const std::string path = Here(name);
  // For a plain name the parent is workdir itself, which already exists.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, bytes);
  return path;
}

std::string ProgramCopy::Contents(const std::string& name) const {
  const std::string path = Here(name);
  return Exists(path) ? ReadFile(path) : kNoFile;
}

// program_ is built from folder_, which works because folder_ is declared first; the mode is then
// set to owner-only rwx.
ProgramCopy::ProgramCopy() : program_(folder_ / "tsf") {
  std::filesystem::copy_file(TSF_PROGRAM, program_);
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

RunResult ProgramCopy::Run(const std::string& input, const std::vector<std::string>& args) const {
  return RunWith(0, input, args);
}

RunResult ProgramCopy::RunAs(uid_t user, const std::string& input,
                             const std::vector<std::string>& args) const {
  return RunWith(user, input, args);
}

bool RunAsRoot() { return geteuid() == 0; }

// Runs the program; as `user` and its group when it is not 0.
RunResult ProgramCopy::RunWith(uid_t user, const std::string& input,
                               const std::vector<std::string>& args) const {
  const std::string in = elsewhere_ / "stdin";
  const std::string out = elsewhere_ / "stdout";
  const std::string err = elsewhere_ / "stderr";
  WriteFile(in, input);
  const pid_t child = fork();
  if (child == 0) {
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Each open and the chdir are checked before any dup2, so a setup failure shows as exit 120,
    // not as a program error.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(elsewhere_.path().c_str()) != 0) _exit(120);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Groups are dropped before setuid, because after it the process may no longer change them;
    // the group number equals `user`.
    if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
      _exit(122);
    }
    std::vector<char*> argv{const_cast<char*>(program_.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program_.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  // A child killed by a signal is reported as 128 + signal, as a shell reports it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

pid_t StartProgram(const ProgramCopy& program, const std::vector<std::string>& args, int in,
                   int out, int err) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int sources[] = {in, out, err};
  for (int fd = 0; fd < 3; ++fd) {
    // Sources are 3 or above, so filling 0 to 2 in order cannot overwrite a source that has not
    // been copied yet.
    if (sources[fd] == kClosed) {
      close(fd);
    } else if (dup2(sources[fd], fd) != fd) {
      _exit(120);
    }
  }
  // This also closes the original source descriptors once they are duplicated, so only the three
  // standard ones reach the program.
  if (close_range(3, ~0U, 0) != 0 || chdir(program.workdir().c_str()) != 0) _exit(120);
  std::vector<char*> argv{const_cast<char*>(program.program().c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.program().c_str(), argv.data());
  _exit(121);
}

Ended WaitForEnd(pid_t child, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  Ended ended;
  int status = 0;
  // Polls every millisecond without blocking, so the deadline can be checked between polls.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // The killed child is reaped; `ended` keeps status -1 and seconds 0.
      waitpid(child, &status, 0);
      return ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ended.by_signal = WIFSIGNALED(status);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

}  // namespace tsf::testing
