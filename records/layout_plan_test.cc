// Plans of layouts: the places a plan holds, and reads and writes by a plan
// that give exactly what the walk of the layout gives, for random layouts,
// records and lists, as texts and through units of every kind.
#include "records/layout_plan.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/units.h"
#include "tests/fake_os.h"
#include "tests/record_model.h"
#include "tests/test_util.h"

namespace tsf {
namespace {

using testing::FakeOs;

TEST(LayoutPlanTest, PlacesOfLayouts) {
  constexpr LayoutItem kMonthLine[] = {Skip(4), Repeat(3, Dec(6, 1))};
  constexpr LayoutItem kEcho[] = {Skip(1), Text(3), Skip(4), Repeat(3, Dec(6, 1))};
  constexpr LayoutItem kTrailingSkip[] = {Int(4), Skip(3)};
  constexpr LayoutItem kReport[] = {Skip(1), Lit(" year= "), Int(4)};
  constexpr LayoutItem kPrompt[] = {EndRecord, Skip(1), Lit("Enter: "), NoAdvance};
  constexpr LayoutItem kWhole[] = {Skip(1), Text(), Lit(" c.")};
  constexpr LayoutItem kCrLiteral[] = {Lit("a\rb"), Int(2)};
  constexpr LayoutItem kNoCopies[] = {Skip(3), Repeat(0, Int(4)), Skip(2)};
  constexpr LayoutItem kNegative[] = {Repeat(-2, Skip(4)), Dec(-1, 2), Text(2)};
  constexpr LayoutItem kManyRuns[] = {Int(1), Dec(1, 0), Int(1), Dec(1, 0), Int(1), Dec(1, 0),
                                      Int(1), Dec(1, 0), Int(1), Dec(1, 0), Int(1), Dec(1, 0),
                                      Int(1), Dec(1, 0), Int(1), Dec(1, 0), Int(1)};
  const struct {
    const char* what;
    RecordLayout layout;
    bool reads;
    bool writes;
    std::size_t fields;  // the least list that the plan serves
    std::size_t read_extent;
    std::size_t numeric_from;
    std::size_t numeric_to;
    std::size_t write_length;
    bool advance;
  } cases[] = {
      {"monthly line", kMonthLine, true, true, 3, 22, 4, 22, 22, true},
      {"echo", kEcho, true, true, 4, 26, 8, 26, 26, true},
      {"a trailing skip is no place", kTrailingSkip, true, true, 1, 4, 0, 4, 4, true},
      {"literals are written, not read", kReport, true, true, 1, 5, 1, 5, 12, true},
      {"two records go to the walk", kPrompt, true, false, 0, 0, 0, 0, 8, false},
      {"a whole text goes to the walk", kWhole, false, false, 0, 0, 0, 0, 0, true},
      {"a CR in a literal goes to the walk", kCrLiteral, true, false, 1, 2, 0, 2, 5, true},
      {"a numeric item without copies still places", kNoCopies, true, true, 0, 0, 0, 0, 3, true},
      {"negative counts and widths are 0", kNegative, true, true, 2, 2, 0, 0, 2, true},
      {"more runs than a plan holds", kManyRuns, false, false, 0, 0, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LayoutPlan plan(c.layout);
    EXPECT_EQ(plan.reads(c.fields), c.reads);
    EXPECT_EQ(plan.writes(c.fields), c.writes);
    if (c.fields > 0) {
      EXPECT_FALSE(plan.reads(c.fields - 1));
      EXPECT_FALSE(plan.writes(c.fields - 1));
    }
    if (c.reads) {
      EXPECT_EQ(plan.read_extent(), c.read_extent);
      EXPECT_EQ(plan.numeric_from(), c.numeric_from);
      EXPECT_EQ(plan.numeric_to(), c.numeric_to);
    }
    if (c.writes || c.reads) {
      EXPECT_EQ(plan.write_length(), c.write_length);
      EXPECT_EQ(plan.advance(), c.advance);
    }
  }
}

// A plan is made when the program is compiled.
constexpr LayoutItem kRow[] = {Int(4), Repeat(12, Dec(6, 1))};
constexpr LayoutPlan kRowPlan{kRow};
static_assert(kRowPlan.writes(13) && kRowPlan.write_length() == 76 && kRowPlan.steps().size() == 2);

// Literals for random layouts: they must outlive the layouts.
constexpr std::string_view kLiterals[] = {"", "a", " = ", "x\ry", "long literal text"};

// A random layout of up to seven items of every kind, with widths, counts
// and skips that are 0 or negative now and then.
std::vector<LayoutItem> RandomLayout(std::mt19937& random) {
  std::vector<LayoutItem> layout;
  const std::size_t items = 1 + random() % 7;
  for (std::size_t i = 0; i < items; ++i) {
    const int w = static_cast<int>(random() % 10) - (random() % 16 == 0 ? 3 : 0);
    const int d = static_cast<int>(random() % 4);
    LayoutItem item = Int(w);
    switch (random() % 12) {
      case 0:
      case 1: item = Int(w); break;
      case 2:
      case 3:
      case 4: item = Dec(w, d); break;
      case 5:
      case 6: item = Text(w); break;
      case 7: item = random() % 4 == 0 ? Text() : Skip(w); break;
      case 8: item = Skip(w); break;
      case 9: item = Lit(kLiterals[random() % std::size(kLiterals)]); break;
      case 10: item = random() % 3 == 0 ? EndRecord : NoAdvance; break;
      default: item = Dec(w, d); break;
    }
    const int count = random() % 3 == 0 ? static_cast<int>(random() % 5) - 1 : 1;
    layout.push_back(Repeat(count, item));
  }
  return layout;
}

// The list items that a layout's data items take: an integer, a real or a
// text of a random length for each copy (at most kMost), filled with marks
// that no read stores.
struct Targets {
  static constexpr std::size_t kMost = 32;
  Targets(RecordLayout layout, std::mt19937& random) {
    for (const LayoutItem& item : layout) {
      for (int copy = 0; copy < item.count && item.is_data() && items.size() < kMost; ++copy) {
        const std::size_t k = items.size();
        texts[k].assign(random() % 8, '#');
        if (item.kind == ItemKind::kInt) items.emplace_back(integers[k]);
        if (item.kind == ItemKind::kDec) items.emplace_back(reals[k]);
        if (item.kind == ItemKind::kText || item.kind == ItemKind::kTextWhole) {
          items.emplace_back(std::span<char>(texts[k]));
        }
      }
    }
    integers.fill(-7);
    reals.fill(-7.0F);
  }
  // The same lengths of texts as `other`, with their marks.
  void LikeOf(const Targets& other) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      texts[k] = other.texts[k];
      if (items[k].text.data() != nullptr) items[k].text = std::span<char>(texts[k]);
    }
  }
  std::array<std::int32_t, kMost> integers{};
  std::array<float, kMost> reals{};
  std::array<std::string, kMost> texts;
  std::vector<InItem> items;
};

void ExpectSameTargets(const Targets& got, const Targets& want) {
  EXPECT_EQ(got.integers, want.integers);
  for (std::size_t k = 0; k < Targets::kMost; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.reals[k]),
              std::bit_cast<std::uint32_t>(want.reals[k]))
        << k;
  }
  EXPECT_EQ(got.texts, want.texts);
}

std::string RandomRecord(std::mt19937& random, std::string_view alphabet, std::size_t longest) {
  std::string record;
  const std::size_t length = random() % (longest + 1);
  for (std::size_t i = 0; i < length; ++i) record += alphabet[random() % alphabet.size()];
  return record;
}

// Reading a record as a text by the plan stores what the walk stores: the
// same outcome, the same values bit for bit, the same targets untouched.
TEST(LayoutPlanTest, PropertyPlannedReadsStoreWhatTheWalkStores) {
  std::mt19937 random(31);
  const std::string_view alphabet = "0123456789   ..,-+eEdDqQIiNnx";
  for (int trial = 0; trial < 30000; ++trial) {
    const std::vector<LayoutItem> layout = RandomLayout(random);
    const LayoutPlan plan(layout);
    const std::string record = RandomRecord(random, alphabet, 40);
    Targets by_plan(layout, random);
    Targets by_walk(layout, random);
    by_walk.LikeOf(by_plan);
    const std::size_t listed = random() % (by_plan.items.size() + 1);
    const std::span<const InItem> plan_list(by_plan.items.data(), listed);
    const std::span<const InItem> walk_list(by_walk.items.data(), listed);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " '" << record << "'");
    ASSERT_EQ(ReadLayout(record, plan, plan_list), ReadLayout(record, layout, walk_list));
    ExpectSameTargets(by_plan, by_walk);
    if (::testing::Test::HasFailure()) return;
  }
}

// Reads through a unit by a plan (records taken where they lie in the
// block, Dec fields through the unit's remembered values) store what the
// walk stores for the record as the unit delivers it: files and pipe-like
// consoles, lines with CR LF, tabs and commas, lines longer than a block,
// and a step back now and then.
TEST(LayoutPlanTest, PropertyPlannedReadsThroughUnits) {
  testing::TempFolder folder;
  std::mt19937 random(37);
  constexpr LayoutItem kMonthLine[] = {Skip(4), Repeat(3, Dec(6, 1))};
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    std::vector<LayoutItem> layout = RandomLayout(random);
    if (round % 3 == 0) layout.assign(std::begin(kMonthLine), std::end(kMonthLine));
    const LayoutPlan plan(layout);
    std::string bytes;
    for (int line = 0; line < 600; ++line) {
      const std::string_view alphabets[] = {"0123456789  .-", "0123456789  .-,NI",
                                            "0123456789 .,\t\r-E"};
      const std::string_view alphabet = alphabets[random() % 3];
      bytes += RandomRecord(random, alphabet, random() % 40 == 0 ? 9000 : 30);
      bytes += random() % 6 == 0 ? "\r\n" : "\n";
    }
    const std::vector<std::string> records = testing::RecordsOf(bytes);
    testing::WriteFile(folder / "in", bytes);
    for (const bool from_console : {false, true}) {
      SCOPED_TRACE(from_console ? "console" : "file");
      FakeOs os;
      os.console_input = bytes;
      os.max_read = from_console ? 1 + random() % 3000 : 0;
      Units units(os);
      RecordUnit* unit = &units.console();
      if (from_console) {
        ASSERT_TRUE(unit->AttachConsole().ok());
      } else {
        ASSERT_TRUE(units.Connect(69, folder / "in", OpenStatus::kOld).ok());
        unit = units.Find(69);
      }
      for (std::size_t next = 0; next < records.size(); ++next) {
        Targets by_plan(layout, random);
        Targets by_walk(layout, random);
        by_walk.LikeOf(by_plan);
        const std::size_t listed = random() % (by_plan.items.size() + 1);
        IoStatus io = IoStatus::kEnd;
        ASSERT_TRUE(ReadLayout(*unit, plan, std::span<const InItem>(by_plan.items.data(), listed),
                               {.end = true, .error = true}, &io)
                        .ok());
        ASSERT_EQ(unit->last_record(), records[next]);
        ASSERT_EQ(unit->line_number(), static_cast<std::int64_t>(next + 1));
        const IoStatus want = ReadLayout(records[next], layout,
                                         std::span<const InItem>(by_walk.items.data(), listed));
        ASSERT_EQ(io, want) << records[next];
        ExpectSameTargets(by_plan, by_walk);
        if (::testing::Test::HasFailure()) return;
        if (random() % 4 != 0) continue;
        ASSERT_TRUE(unit->StepBack().ok());
        --next;  // the record comes again
      }
      IoStatus io = IoStatus::kOk;
      ASSERT_TRUE(ReadLayout(*unit, plan, {}, {.end = true}, &io).ok());
      EXPECT_EQ(io, IoStatus::kEnd);
    }
  }
}

// Random list items for a layout's data items: integers, reals of every
// kind (fill, rounding cases, bit patterns) and texts, some with CRs.
std::vector<OutItem> RandomItems(RecordLayout layout, std::mt19937& random,
                                 std::vector<std::string>& texts) {
  std::vector<OutItem> items;
  for (const LayoutItem& item : layout) {
    for (int copy = 0; copy < item.count && item.is_data() && items.size() < 32; ++copy) {
      if (item.kind == ItemKind::kInt) {
        items.emplace_back(static_cast<std::int32_t>(random() % 200000) - 100000);
      } else if (item.kind == ItemKind::kDec) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        const float value = random() % 4 == 0 ? std::bit_cast<float>(bits)
                            : random() % 3 == 0
                                ? -99.9F
                                : static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 20;
        items.emplace_back(value);
      } else {
        texts.push_back(RandomRecord(random, random() % 5 == 0 ? "ab\rc" : "abc de", 9));
        items.emplace_back(std::string_view(texts.back()));
      }
    }
  }
  return items;
}

// Writing by a plan puts out what the walk puts out, byte for byte: on the
// console (a device: a record a write, short and interrupted writes), on
// files (records across the output block), silent or not.
TEST(LayoutPlanTest, PropertyPlannedWritesPutOutWhatTheWalkPutsOut) {
  testing::TempFolder folder;
  std::mt19937 random(41);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::vector<LayoutItem> layout = RandomLayout(random);
    const LayoutPlan plan(layout);
    FakeOs plan_os;
    FakeOs walk_os;
    plan_os.max_write = walk_os.max_write = random() % 2 == 0 ? 1 + random() % 40 : 0;
    plan_os.eintr_every = walk_os.eintr_every = random() % 3 == 0 ? 2 : 0;
    Units by_plan(plan_os);
    Units by_walk(walk_os);
    const bool to_console = round % 2 == 0;
    RecordUnit* plan_unit = &by_plan.console();
    RecordUnit* walk_unit = &by_walk.console();
    if (to_console) {
      ASSERT_TRUE(plan_unit->AttachConsole().ok());
      ASSERT_TRUE(walk_unit->AttachConsole().ok());
    } else {
      ASSERT_TRUE(by_plan.Connect(70, folder / "by_plan", OpenStatus::kReplace).ok());
      ASSERT_TRUE(by_walk.Connect(70, folder / "by_walk", OpenStatus::kReplace).ok());
      plan_unit = by_plan.Find(70);
      walk_unit = by_walk.Find(70);
    }
    for (int statement = 0; statement < 400; ++statement) {
      std::vector<std::string> texts;
      texts.reserve(64);
      std::vector<OutItem> items = RandomItems(layout, random, texts);
      items.resize(random() % 8 == 0 ? random() % (items.size() + 1) : items.size(), OutItem(0));
      const bool silent = random() % 10 == 0;
      plan_unit->set_silent(silent);
      walk_unit->set_silent(silent);
      ASSERT_TRUE(WriteLayout(*plan_unit, plan, items).ok());
      ASSERT_TRUE(WriteLayout(*walk_unit, layout, items).ok());
    }
    if (to_console) {
      EXPECT_EQ(plan_os.console_output, walk_os.console_output);
    } else {
      ASSERT_TRUE(by_plan.Complete(70).ok());
      ASSERT_TRUE(by_walk.Complete(70).ok());
      EXPECT_EQ(testing::ReadFile(folder / "by_plan"), testing::ReadFile(folder / "by_walk"));
    }
  }
}

}  // namespace
}  // namespace tsf
