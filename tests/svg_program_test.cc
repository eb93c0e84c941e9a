// Pictures from the command line: `tsf --svg FILE...` run as a user runs it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion/grid.h"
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
  EXPECT_NE(svg.find("<title>paro.txt</title>"), std::string::npos);
  EXPECT_NE(Contents("b c.txt_tsf.svg").find("<title>b c.txt</title>"), std::string::npos);
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
}

// The title is the station's: the label as given, else FILE as given;
// the table file's header lines stay as they are.
TEST_F(SvgProgramTest, ThePictureIsTitledForItsStation) {
  Put("paro.txt", Fixture("paro.txt"));
  Put("a&b <c>.txt", Fixture("paro.txt"));
  const struct {
    std::vector<std::string> args;
    std::string input, picture, title;
  } cases[] = {
      {{"--svg", "paro.txt"}, "", "paro.txt_tsf.svg", "paro.txt"},
      {{"--svg", "./paro.txt"}, "", "./paro.txt_tsf.svg", "./paro.txt"},
      {{"--svg", "a&b <c>.txt"}, "", "a&b <c>.txt_tsf.svg", "a&amp;b &lt;c&gt;.txt"},
      {{"--svg", "-o", "in.txt", "-"}, Fixture("paro.txt"), "in.txt.svg", "standard input"},
      {{"--svg", "-l", "Paro <Bhutan> & co", "-o", "out.txt", "paro.txt"},
       "",
       "out.txt.svg",
       "Paro &lt;Bhutan&gt; &amp; co"},
      {{"--svg", "--label=Paro Dzong, Bhutan, 2200 m", "paro.txt"},
       "",
       "paro.txt_tsf.svg",
       "Paro Dzong, Bhutan, 2200 m"},  // longer than the table's 22 bytes
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.args, c.input);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = Contents(c.picture);
    EXPECT_NE(svg.find("<title>" + c.title + "</title>"), std::string::npos) << c.title;
    EXPECT_NE(svg.find(R"(font-weight="bold">)" + c.title + "</text>"), std::string::npos);
    EXPECT_EQ(svg.find("Khasadrupchu"), std::string::npos) << c.title;
  }
  // Without a label the tables keep the classic header label.
  EXPECT_EQ(Contents("a&b <c>.txt_tsf"), Fixture("paro.txt_tsf"));
  EXPECT_EQ(Contents("in.txt"), Fixture("paro.txt_tsf"));
  EXPECT_NE(Contents("paro.txt_tsf").find(" Paro Dzong, Bhutan, 22ave.tmp"), std::string::npos);
}

// One value of each tenth from -15.0 to 35.0 at a station, the next
// station the same values from another year on: on a shared --scale every
// value has one colour in both pictures.
TEST_F(SvgProgramTest, StationsDrawnOnOneScaleGiveAValueOneColour) {
  const auto station = [](int shift) {
    std::string text;
    for (int block = 0; block < 18; ++block) {
      text += std::to_string(1900 + block) + "\n";
      for (int month = 1; month <= 12; ++month) {
        std::array<char, 32> line{};
        const int at = (block * 12 + month - 1 + shift) * 3;
        const std::string_view name = MonthName(month);
        (void)std::snprintf(line.data(), line.size(), "%.3s %6.1f%6.1f%6.1f\n", name.data(),
                            (at % 501 - 150) / 10.0, ((at + 1) % 501 - 150) / 10.0,
                            ((at + 2) % 501 - 150) / 10.0 - (shift > 0 ? 20 : 0));
        text += line.data();
      }
    }
    return text;
  };
  Put("a.txt", station(0));
  Put("b.txt", station(60));
  const RunResult run = Run({"--svg", "--scale=-10:30", "a.txt", "b.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> colours;  // by the value's text
  int compared = 0;
  for (const char* picture : {"a.txt_tsf.svg", "b.txt_tsf.svg"}) {
    const std::string svg = Contents(picture);
    EXPECT_NE(svg.find(">fixed scale: -10 to 30</text>"), std::string::npos);
    EXPECT_NE(svg.find(">some values below -10</text>"), std::string::npos);
    for (std::size_t at = svg.find(R"(" fill="#)"); at != std::string::npos;
         at = svg.find(R"(" fill="#)", at + 1)) {
      const std::string fill = svg.substr(at + 8, 7);
      const std::size_t title = svg.find("<title>", at);
      if (title == std::string::npos || title > svg.find('\n', at)) continue;  // not a cell
      const std::size_t end = svg.find("</title>", title);
      const std::size_t value = svg.rfind(' ', end) + 1;
      const auto [known, added] = colours.emplace(svg.substr(value, end - value), fill);
      compared += !added;
      EXPECT_EQ(known->second, fill) << known->first << " in " << picture;
    }
  }
  EXPECT_GT(compared, 400);
  EXPECT_EQ(colours["-15.0"], "#440154");  // below the scale: its cold end
  EXPECT_EQ(colours["-10.0"], "#440154");
  EXPECT_EQ(colours["30.0"], "#fde725");
  EXPECT_EQ(colours["35.0"], "#fde725");
}

TEST_F(SvgProgramTest, UsageErrors) {
  Put("paro.txt", Fixture("paro.txt"));
  const std::vector<std::vector<std::string>> cases = {
      {"--svg", "-o", "-", "paro.txt"},          // tables on standard output
      {"--svg", "-"},                            // the same, from standard input
      {"--svg", "-o", "/dev/null", "paro.txt"},  // tables on a device
      {"--svg", "--check", "paro.txt"},          // no tables at all
      {"--scale=0:10", "paro.txt"},              // no picture to colour
      {"--svg", "--scale=10:0", "paro.txt"},
      {"--svg", "--scale=", "paro.txt"},
      {"--svg", "--scale=0:1.5.5", "paro.txt"},
  };
  for (const auto& args : cases) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_EQ(run.out, "") << args[1];
    EXPECT_TRUE(run.err.starts_with("tsf: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(kUsage)) << run.err;
    EXPECT_TRUE(run.err.find("--svg") != std::string::npos ||
                run.err.find("--scale") != std::string::npos)
        << run.err;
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
  EXPECT_NE(ok.find("&#10;1996 Dec minimum 3.0&#10;"), std::string::npos);
  EXPECT_NE(ok.find("<title>****-**** Dec minimum: no data&#10;"), std::string::npos);
  EXPECT_TRUE(HiddenFilesUnder(program_.workdir()).empty());
  // Without --svg the first one converts: the picture alone failed.
  EXPECT_EQ(Run({"many.txt"}).status, 0);
  EXPECT_NE(Contents("many.txt_tsf"), "old tables\n");
}

}  // namespace
}  // namespace tsf::testing
