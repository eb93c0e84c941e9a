// A layout compiled once into a plan of fixed places, and the reads and
// writes that follow the plan in one pass instead of walking the layout.
//
//   constexpr LayoutPlan kRowPlan{kRow};
//   WriteLayout(unit, kRowPlan, items);
//
// A plan gives exactly what the walk of its layout gives: where a record or
// a list does not fit the plan (a read's record shorter than its fields, a
// comma in a numeric field, a text with a CR, fewer list items than fields),
// the statement walks the layout instead.
#ifndef TSF_RECORDS_LAYOUT_PLAN_H_
#define TSF_RECORDS_LAYOUT_PLAN_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "records/byte_moves.h"
#include "records/layout.h"
#include "records/numeric_read.h"
#include "records/numeric_write.h"
#include "records/record_unit.h"
#include "records/status.h"

namespace tsf {

// One run of places of a plan: the copies of a field (Int, Dec, Text(w))
// side by side or, in a written record, of a literal.
struct PlanStep {
  ItemKind kind = ItemKind::kLit;
  int count = 0;               // copies
  int w = 0;                   // width of each, at least 0: a literal's length
  int d = 0;                   // digits after the decimal point
  std::uint32_t read_at = 0;   // the first copy's first column in a read, from 0
  std::uint32_t write_at = 0;  // its first column in a written record, from 0
  const char* literal = nullptr;
};

class LayoutPlan {
 public:
  static constexpr std::size_t kMaxSteps = 16;
  // Records whose places lie further out are left to the walk.
  static constexpr std::size_t kMaxColumn = std::size_t{1} << 20;

  constexpr explicit LayoutPlan(RecordLayout layout) : layout_(layout) { Compile(); }

  constexpr RecordLayout layout() const { return layout_; }
  // Whether a statement with `items` list items follows the plan: every
  // field has its list item (more are not used).
  constexpr bool reads(std::size_t items) const { return reads_ && items >= fields_; }
  constexpr bool writes(std::size_t items) const { return writes_ && items >= fields_; }
  constexpr std::span<const PlanStep> steps() const { return {steps_.data(), step_count_}; }
  // A read: the record's length that holds every field whole, and the
  // columns that the numeric fields span (a comma there shortens a field).
  constexpr std::size_t read_extent() const { return read_extent_; }
  constexpr std::size_t numeric_from() const { return numeric_from_; }
  constexpr std::size_t numeric_to() const { return numeric_to_; }
  // A write: the length of the record, and whether it gets its line end.
  constexpr std::size_t write_length() const { return write_length_; }
  constexpr bool advance() const { return advance_; }

 private:
  constexpr void Compile();
  constexpr bool Add(const PlanStep& step) {
    if (step_count_ == kMaxSteps) return false;
    steps_[step_count_++] = step;
    return true;
  }

  RecordLayout layout_;
  std::array<PlanStep, kMaxSteps> steps_{};
  std::size_t step_count_ = 0;
  std::size_t fields_ = 0;
  bool reads_ = true;
  bool writes_ = true;
  bool advance_ = true;
  std::size_t read_extent_ = 0;
  std::size_t numeric_from_ = 0;
  std::size_t numeric_to_ = 0;
  std::size_t write_length_ = 0;
};

// The walk, place by place (see layout.cc): a read's position moves with
// skips and fields only; a write's with skips, fields and literals, and the
// record ends at the end of its last field or literal (a numeric item
// places its copies even when it has none). Text(), an EndRecord or a CR in
// a literal leave writes to the walk; Text() leaves reads to it too.
constexpr void LayoutPlan::Compile() {
  std::size_t read_at = 0;
  std::size_t write_at = 0;
  bool numeric_seen = false;
  for (const LayoutItem& item : layout_) {
    const auto count = static_cast<std::size_t>(std::max(item.count, 0));
    const auto w = static_cast<std::size_t>(std::max(item.w, 0));
    const std::size_t n = item.kind == ItemKind::kLit ? item.literal.size() : w;
    const bool placed = item.kind == ItemKind::kLit || item.kind == ItemKind::kInt ||
                        item.kind == ItemKind::kDec || item.kind == ItemKind::kText;
    if (item.kind == ItemKind::kSkip) {
      read_at += w * count;
      write_at += w * count;
    } else if (item.kind == ItemKind::kTextWhole && count > 0) {
      reads_ = writes_ = false;
    } else if (item.kind == ItemKind::kEndRecord && count > 0) {
      writes_ = false;
    } else if (item.kind == ItemKind::kNoAdvance && count > 0) {
      advance_ = false;
    } else if (placed && count > 0) {
      const bool field = item.kind != ItemKind::kLit;
      if (count > kMaxColumn || read_at + n * count > kMaxColumn ||
          write_at + n * count > kMaxColumn ||
          !Add({item.kind, static_cast<int>(count), static_cast<int>(n), item.d,
                static_cast<std::uint32_t>(read_at), static_cast<std::uint32_t>(write_at),
                item.literal.data()})) {
        reads_ = writes_ = false;
        return;
      }
      if (!field) {
        for (const char c : item.literal) {
          if (c == '\r') writes_ = false;
        }
      } else {
        if (item.kind != ItemKind::kText) {
          if (!numeric_seen) numeric_from_ = read_at;
          numeric_seen = true;
          numeric_to_ = read_at + n * count;
        }
        read_at += n * count;
        read_extent_ = read_at;
        fields_ += count;
      }
      write_at += n * count;
      write_length_ = write_at;
    } else if (item.kind == ItemKind::kInt || item.kind == ItemKind::kDec) {
      write_length_ = write_at;  // a numeric item without copies still places them
    }
  }
}

namespace internal {

// Whether eight bytes hold a comma: a comma becomes a zero byte, and the
// test for one is exact.
inline bool CommaIn8(const char* bytes) {
  constexpr std::uint64_t kLow = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  word ^= kCommas;
  return ((word - kLow) & ~word & kHigh) != 0;
}

// Whether n bytes hold a comma: eight at a time, the last eight overlapping.
inline bool HoldsComma(const char* bytes, std::size_t n) {
  if (n < 8) return HoldsByte(bytes, n, ',');
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (CommaIn8(bytes + i)) return true;
  }
  return CommaIn8(bytes + n - 8);
}

// Reads the fields of one step from the record at `at` into the next
// targets; false at a rejected field.
[[gnu::always_inline]] inline bool ReadStep(const PlanStep& step, const char* at,
                                            const InItem*& target, DecReadCache* decs) {
  const auto w = static_cast<std::size_t>(step.w);
  const auto count = static_cast<std::size_t>(step.count);
  switch (step.kind) {
    case ItemKind::kDec:
      if (decs != nullptr) {
        const DecReadCache::Reader reader(*decs, step.d);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < count; ++i, at += w, ++target) {
          float value = 0;
          if (!reader.Read(std::string_view(at, w), &value)) return false;
          if (target->real != nullptr) *target->real = value;
        }
        return true;
      }
      for (std::size_t i = 0; i < count; ++i, at += w, ++target) {
        float value = 0;
        if (!ReadDecField(std::string_view(at, w), step.d, &value)) return false;
        if (target->real != nullptr) *target->real = value;
      }
      return true;
    case ItemKind::kInt:
      for (std::size_t i = 0; i < count; ++i, at += w, ++target) {
        std::int32_t value = 0;
        if (!ReadIntField(std::string_view(at, w), &value)) return false;
        if (target->integer != nullptr) *target->integer = value;
      }
      return true;
    case ItemKind::kText:
      // A field wider than its target gives the target its rightmost places.
      for (std::size_t i = 0; i < count; ++i, at += w, ++target) {
        const std::size_t n = target->text.size();
        AssignText(target->text, std::string_view(at, w).substr(w > n ? w - n : 0));
      }
      return true;
    default: return true;  // literals are not read
  }
}

// Builds the places of one step at `out` (the record) from the next items;
// false when a text holds a CR.
[[gnu::always_inline]] inline bool BuildStep(const PlanStep& step, char* out, const OutItem*& item,
                                             DecWriteCache& decs) {
  const auto w = static_cast<std::size_t>(step.w);
  const auto count = static_cast<std::size_t>(step.count);
  char* field = out + step.write_at;
  switch (step.kind) {
    case ItemKind::kDec: {
      const DecWriteCache::Writer writer(decs, step.w, step.d);
#pragma GCC unroll 16
      for (std::size_t i = 0; i < count; ++i, field += w) writer.Format((item++)->real, field);
      return true;
    }
    case ItemKind::kInt:
      for (std::size_t i = 0; i < count; ++i, field += w) {
        FormatIntField((item++)->integer, step.w, field);
      }
      return true;
    case ItemKind::kText:
      // Each text cut to w, or put at the right with blanks before it.
      for (std::size_t i = 0; i < count; ++i, field += w) {
        const std::string_view used = (item++)->text.substr(0, w);
        if (HoldsByte(used.data(), used.size(), '\r')) return false;
        Blanks(field, w - used.size());
        CopyFew(field + (w - used.size()), used.data(), used.size());
      }
      return true;
    default:
      for (std::size_t i = 0; i < count; ++i, field += w) CopyFew(field, step.literal, w);
      return true;
  }
}

// The read statement's ways when the record is not taken at once, or does
// not fit the plan (layout.cc): ReadLayoutTaking takes the record itself;
// ReadLayoutTaken reads the record taken by walking the layout.
Status ReadLayoutTaking(RecordUnit& unit, const LayoutPlan& plan, std::span<const InItem> items,
                        Routes routes, IoStatus* io, Failure* routed);
Status ReadLayoutTaken(RecordUnit& unit, std::string_view record, RecordLayout layout,
                       std::span<const InItem> items, Routes routes, IoStatus* io, Failure* routed);
// The write statement's way when the record is not built where it goes
// (layout_plan.cc).
Status WriteLayoutAside(RecordUnit& unit, const LayoutPlan& plan, std::span<const OutItem> items);

}  // namespace internal

namespace internal {

// ReadPlanned for a record known to hold no comma.
[[gnu::always_inline]] inline bool ReadPlannedFields(std::string_view record,
                                                     const LayoutPlan& plan,
                                                     std::span<const InItem> items,
                                                     DecReadCache* decs, IoStatus* io) {
  if (!plan.reads(items.size()) || record.size() < plan.read_extent()) return false;
  const InItem* target = items.data();
  // A constant plan's steps unroll into code of fixed places.
#pragma GCC unroll 16
  for (const PlanStep& step : plan.steps()) {
    if (!ReadStep(step, record.data() + step.read_at, target, decs)) {
      *io = IoStatus::kError;
      return true;
    }
  }
  *io = IoStatus::kOk;
  return true;
}

}  // namespace internal

// Applies a read's plan to its record: `*io` is kError when a numeric field
// is rejected, kOk otherwise. Dec fields go through `decs` when it is given.
// False when the record or the list does not fit the plan (nothing stored
// then, or what the walk stores too): the walk of the layout reads it.
inline bool ReadPlanned(std::string_view record, const LayoutPlan& plan,
                        std::span<const InItem> items, DecReadCache* decs, IoStatus* io) {
  // A comma ends a numeric field early, and moves the fields after it.
  if (record.size() >= plan.numeric_to() &&
      internal::HoldsComma(record.data() + plan.numeric_from(),
                           plan.numeric_to() - plan.numeric_from())) {
    return false;
  }
  return internal::ReadPlannedFields(record, plan, items, decs, io);
}

// Builds the plan's record into `out`: write_length() bytes. False when a
// text holds a CR (the walk then drops it from the record).
[[gnu::always_inline]] inline bool BuildPlanned(const LayoutPlan& plan,
                                                std::span<const OutItem> items, DecWriteCache& decs,
                                                char* out) {
  std::size_t filled = 0;
  const OutItem* item = items.data();
#pragma GCC unroll 16
  for (const PlanStep& step : plan.steps()) {
    if (step.write_at > filled) Blanks(out + filled, step.write_at - filled);
    if (!internal::BuildStep(step, out, item, decs)) return false;
    filled =
        step.write_at + static_cast<std::size_t>(step.w) * static_cast<std::size_t>(step.count);
  }
  if (plan.write_length() > filled) Blanks(out + filled, plan.write_length() - filled);
  return true;
}

// The statements of layout.h, following a plan. The common case (a record
// that lies whole in the unit's block, a record built where it goes) is
// inline, so that a constant plan makes code of fixed places.
[[gnu::always_inline]] inline Status ReadLayout(RecordUnit& unit, const LayoutPlan& plan,
                                                std::span<const InItem> items, Routes routes,
                                                IoStatus* io, Failure* routed = nullptr) {
  std::string_view record;
  if (unit.halt().Due() || !unit.ReadWholeRecord(&record)) {
    return internal::ReadLayoutTaking(unit, plan, items, routes, io, routed);
  }
  IoStatus read = IoStatus::kOk;
  if (!internal::ReadPlannedFields(record, plan, items, &unit.dec_reads(), &read) ||
      read != IoStatus::kOk) {
    return internal::ReadLayoutTaken(unit, record, plan.layout(), items, routes, io, routed);
  }
  if (io != nullptr) *io = IoStatus::kOk;
  return {};
}
[[gnu::always_inline]] inline Status ReadLayout(RecordUnit& unit, const LayoutPlan& plan,
                                                std::initializer_list<InItem> items,
                                                Routes routes = {}, IoStatus* io = nullptr,
                                                Failure* routed = nullptr) {
  return ReadLayout(unit, plan, std::span<const InItem>(items.begin(), items.size()), routes, io,
                    routed);
}
IoStatus ReadLayout(std::string_view record, const LayoutPlan& plan, std::span<const InItem> items);
inline IoStatus ReadLayout(std::string_view record, const LayoutPlan& plan,
                           std::initializer_list<InItem> items) {
  return ReadLayout(record, plan, std::span<const InItem>(items.begin(), items.size()));
}

[[gnu::always_inline]] inline Status WriteLayout(RecordUnit& unit, const LayoutPlan& plan,
                                                 std::span<const OutItem> items) {
  if (unit.halt().Due()) return Status::Halt();
  // A unit that drops its records gets none built.
  if (unit.silent()) return {};
  const std::size_t length = plan.write_length();
  if (plan.writes(items.size()) && length > 0) {
    char* room = unit.RecordRoom(length);
    if (room != nullptr && BuildPlanned(plan, items, unit.dec_writes(), room)) {
      return unit.PutRecordInRoom(length, plan.advance());
    }
  }
  return internal::WriteLayoutAside(unit, plan, items);
}
[[gnu::always_inline]] inline Status WriteLayout(RecordUnit& unit, const LayoutPlan& plan,
                                                 std::initializer_list<OutItem> items = {}) {
  return WriteLayout(unit, plan, std::span<const OutItem>(items.begin(), items.size()));
}

}  // namespace tsf

#endif  // TSF_RECORDS_LAYOUT_PLAN_H_
