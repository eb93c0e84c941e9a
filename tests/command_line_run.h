// The command line run in the test process: `tsf WORDS...` through a test
// Os, with the working folder set to a test folder for the run.
#ifndef TSF_TESTS_COMMAND_LINE_RUN_H_
#define TSF_TESTS_COMMAND_LINE_RUN_H_

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/batch.h"
#include "records/os.h"
#include "tests/test_util.h"

namespace tsf::testing {

// Runs `tsf WORDS...` in `folder` and gives its exit status.
inline int RunIn(const TempFolder& folder, Os& os, std::vector<std::string> words) {
  words.insert(words.begin(), "tsf");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path());
  const int status = RunCommandLine(os, static_cast<int>(words.size()), argv.data());
  std::filesystem::current_path(before);
  return status;
}

}  // namespace tsf::testing

#endif  // TSF_TESTS_COMMAND_LINE_RUN_H_
