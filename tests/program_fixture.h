// A fixture for tests of the command line: a copy of the built program,
// started from a folder of its own, and the files in that folder.
#ifndef TSF_TESTS_PROGRAM_FIXTURE_H_
#define TSF_TESTS_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace tsf::testing {

class ProgramTest : public ::testing::Test {
 protected:
  // Puts `bytes` at `name` in the folder the program is started from.
  std::string Put(const std::string& name, const std::string& bytes) {
    return program_.Put(name, bytes);
  }
  // The bytes of the file `name` there, or kNoFile.
  std::string Contents(const std::string& name) { return program_.Contents(name); }
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return program_.Run(input, args);
  }
  // Every file under the folder the program is started from, sorted; not the
  // files that hold the run's standard streams.
  std::vector<std::string> Files() const;

  ProgramCopy program_;
};

}  // namespace tsf::testing

#endif  // TSF_TESTS_PROGRAM_FIXTURE_H_
