// Tests of turning a file's name as given into its path.
#include "records/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tsf {
namespace {

std::string Name40(const std::string& path) {
  return path + std::string(40 - std::min<std::size_t>(40, path.size()), ' ');
}

TEST(NameToPathTest, BlanksAroundTheNameGo) {
  const struct {
    std::string name;
    bool ok;
    const char* path;
  } cases[] = {
      {Name40("station.txt"), true, "station.txt"},
      {Name40("   station.txt"), true, "station.txt"},
      {Name40("my data.txt"), true, "my data.txt"},
      {Name40("\tstation"), true, "\tstation"},  // only code 32 is a blank here
      {Name40(""), false, ""},
      {Name40(std::string("a\0b", 3)), false, ""},
      {Name40(std::string("\0", 1)), false, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(NameToPath(c.name, &path), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(path, c.path);
    }
  }
}

}  // namespace
}  // namespace tsf
