// Pictures from the command line: `tsf --svg FILE...` run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace tsf::testing {
namespace {

// A station file of `count` one-month blocks, all for 1996: `count` year
// lines, so `count` table rows.
std::string YearLines(int count) {
  std::string station;
  for (int i = 0; i < count; ++i) station += "1996\nDec    1.0   2.0   3.0\n";
  return station;
}

class SvgProgramTest : public ProgramTest {};

TEST_F(SvgProgramTest, WritesThePictureBesideTheTablesWhichStayTheSame) {
  Put("paro.txt", Fixture("paro.txt"));
  Put("b c.txt", Fixture("paro.txt"));
  const RunResult run = Run({"--svg", "paro.txt", "b c.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Contents("paro.txt_tsf"), Fixture("paro.txt_tsf"));
  EXPECT_EQ(Contents("b c.txt_tsf"), Fixture("paro.txt_tsf"));
  const std::string svg = Contents("paro.txt_tsf.svg");
  ASSERT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << svg;
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_NE(svg.find("<title>Khasadrupchu Bhutan \u2014 paro.txt</title>"), std::string::npos);
  EXPECT_NE(Contents("b c.txt_tsf.svg").find("<title>Khasadrupchu Bhutan \u2014 b c.txt</title>"),
            std::string::npos);
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
}

TEST_F(SvgProgramTest, TheLabelAndTheOutputNameCarryOver) {
  Put("paro.txt", Fixture("paro.txt"));
  const RunResult run = Run({"--svg", "-l", "Paro <Bhutan> & co", "-o", "out.txt", "paro.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      Contents("out.txt.svg").find("<title>Paro &lt;Bhutan&gt; &amp; co \u2014 paro.txt</title>"),
      std::string::npos);
  EXPECT_EQ(Contents("paro.txt_tsf.svg"), "<none>");
}

TEST_F(SvgProgramTest, UsageErrors) {
  Put("paro.txt", Fixture("paro.txt"));
  const std::vector<std::vector<std::string>> cases = {
      {"--svg", "-o", "-", "paro.txt"},          // tables on standard output
      {"--svg", "-"},                            // the same, from standard input
      {"--svg", "-o", "/dev/null", "paro.txt"},  // tables on a device
      {"--svg", "--check", "paro.txt"},          // no tables at all
  };
  for (const auto& args : cases) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.out, "") << args[1];
    EXPECT_TRUE(run.err.starts_with("tsf: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(kUsage)) << run.err;
    EXPECT_NE(run.err.find("--svg"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Contents("paro.txt_tsf"), "<none>");
}

TEST_F(SvgProgramTest, APictureThatCannotBeMadeFailsItsFileAndReplacesNothing) {
  Put("many.txt", YearLines(10001));
  Put("many.txt_tsf", "old tables\n");
  Put("many.txt_tsf.svg", "old picture\n");
  std::filesystem::create_directory(program_.Here("folder.txt_tsf.svg"));
  Put("folder.txt", Fixture("paro.txt"));
  Put("ok.txt", YearLines(10000));
  // The same year again and again, by design: -w keeps its warnings away.
  const RunResult run = Run({"--svg", "-w", "many.txt", "folder.txt", "ok.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "tsf: many.txt_tsf.svg: Too many rows for a picture: 10001 rows, at most 10000\n"
            "tsf: folder.txt_tsf.svg: Is a directory\n");
  EXPECT_EQ(Contents("many.txt_tsf"), "old tables\n");
  EXPECT_EQ(Contents("many.txt_tsf.svg"), "old picture\n");
  EXPECT_EQ(Contents("folder.txt_tsf"), "<none>");
  EXPECT_TRUE(std::filesystem::is_directory(program_.Here("folder.txt_tsf.svg")));
  // The file after them is converted, its picture of the most rows drawn:
  // 1996 to 11995, the last years shown as the table shows them.
  const std::string ok = Contents("ok.txt_tsf.svg");
  EXPECT_NE(ok.find("<title>1996 Dec minimum 3.0</title>"), std::string::npos);
  EXPECT_NE(ok.find("<title>**** Dec minimum -99.9</title></rect>\n</g>"), std::string::npos);
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  // Without --svg the first one converts: the picture alone failed.
  EXPECT_EQ(Run({"many.txt"}).status, 0);
  EXPECT_NE(Contents("many.txt_tsf"), "old tables\n");
}

}  // namespace
}  // namespace tsf::testing
