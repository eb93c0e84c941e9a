#include "records/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "records/byte_moves.h"
#include "records/layout_plan.h"
#include "records/numeric_read.h"
#include "records/numeric_write.h"

namespace tsf {

namespace {

// The record that a write statement builds.
class OutRecord {
 public:
  explicit OutRecord(RecordBuffer& space) : space_(space) {}

  std::string_view view() { return {space_.data(), length_}; }
  void Clear() { position_ = length_ = 0; }
  // `count` skips of n places.
  void Skip(int n, int count) {
    position_ +=
        static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(count, 0));
  }

  // Room for `k` characters at the position; null when no memory is left.
  // Places skipped over since the record's end become blanks.
  char* Place(std::size_t k) {
    if (!space_.Reserve(position_ + k)) return nullptr;
    char* data = space_.data();
    if (position_ > length_) Blanks(data + length_, position_ - length_);
    char* field = data + position_;
    position_ += k;
    length_ = position_;  // positions only move forward
    return field;
  }

 private:
  RecordBuffer& space_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
};

// Places a text field; false when no memory is left for it.
bool PlaceText(OutRecord& record, const LayoutItem& item, std::string_view text) {
  const std::size_t w = item.kind == ItemKind::kTextWhole
                            ? text.size()
                            : static_cast<std::size_t>(std::max(item.w, 0));
  char* field = record.Place(w);
  if (field == nullptr) return false;
  if (w <= text.size()) {
    CopyFew(field, text.data(), w);
  } else {
    FillBytes(field, ' ', w - text.size());
    CopyBytes(field + (w - text.size()), text.data(), text.size());
  }
  return true;
}

// Whether a field of 4 to 8 characters holds a comma: its first four and
// its last four characters, four at a time.
bool HasComma(std::string_view field) {
  constexpr std::uint32_t kLow = 0x01010101U;
  constexpr std::uint32_t kHigh = 0x80808080U;
  constexpr std::uint32_t kCommas = 0x2C2C2C2CU;
  std::uint32_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, field.data(), sizeof head);
  std::memcpy(&tail, field.data() + field.size() - sizeof tail, sizeof tail);
  head ^= kCommas;  // a comma is now a zero byte
  tail ^= kCommas;
  return (((head - kLow) & ~head) | ((tail - kLow) & ~tail)) & kHigh;
}

// The field of width w at the position; numeric fields end at a comma.
std::string_view TakeField(std::string_view record, std::size_t* position, int w, bool numeric) {
  const std::size_t start = std::min(*position, record.size());
  std::string_view field = record.substr(start, static_cast<std::size_t>(std::max(w, 0)));
  *position = start + field.size();
  if (numeric && !(field.size() >= 4 && field.size() <= 8 && !HasComma(field))) {
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] != ',') continue;
      *position = start + i + 1;
      return field.substr(0, i);
    }
  }
  return field;
}

// Stores one input field; false when a numeric field is rejected.
bool StoreField(std::string_view record, std::size_t* position, const LayoutItem& item,
                const InItem& target) {
  switch (item.kind) {
    case ItemKind::kInt: {
      std::int32_t value = 0;
      if (!ReadIntField(TakeField(record, position, item.w, true), &value)) return false;
      if (target.integer != nullptr) *target.integer = value;
      return true;
    }
    case ItemKind::kDec: {
      float value = 0;
      if (!ReadDecField(TakeField(record, position, item.w, true), item.d, &value)) return false;
      if (target.real != nullptr) *target.real = value;
      return true;
    }
    case ItemKind::kText:
    case ItemKind::kTextWhole: {
      const std::span<char> out = target.text;
      const std::size_t n = out.size();
      const std::size_t w =
          item.kind == ItemKind::kTextWhole ? n : static_cast<std::size_t>(std::max(item.w, 0));
      const std::string_view field = TakeField(record, position, static_cast<int>(w), false);
      // A field wider than its target gives the target the field's rightmost
      // n places, the blanks past the record's end included.
      const std::size_t drop = w > n ? w - n : 0;
      const std::string_view kept = field.size() > drop ? field.substr(drop) : std::string_view();
      AssignText(out, kept);
      return true;
    }
    default: return true;
  }
}

// The numeric field of width w at the position, which never lies beyond
// the record's end: it ends at a comma, which it consumes.
std::string_view NumericField(std::string_view record, std::size_t* position, std::size_t w) {
  const std::size_t start = *position;
  const std::string_view field(record.data() + start, std::min(w, record.size() - start));
  *position = start + field.size();
  if (field.size() >= 4 && field.size() <= 8 && !HasComma(field)) return field;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != ',') continue;
    *position = start + i + 1;
    return field.substr(0, i);
  }
  return field;
}

// The walk of a read over its record (the walk below, for reads): skips
// move the position, and each data item's copies, as many as there are list
// items left, go to `take(item, first, copies, &position)`, which cuts the
// fields of list items first to first + copies - 1 from the position. False
// when `take` is. The position never lies beyond the record's end.
template <typename Take>
[[gnu::always_inline]] inline bool WalkRead(std::string_view record, RecordLayout layout,
                                            std::size_t items, Take take) {
  std::size_t position = 0;
  std::size_t next = 0;
  for (const LayoutItem& item : layout) {
    const auto count = static_cast<std::size_t>(std::max(item.count, 0));
    if (item.kind == ItemKind::kSkip) {
      const auto n = static_cast<std::size_t>(std::max(item.w, 0));
      position = std::min(position + n * count, record.size());
    } else if (item.is_data()) {
      // The item's copies take the next list items, as many as are left.
      const std::size_t copies = std::min(count, items - next);
      if (!take(item, next, copies, &position)) return false;
      next += copies;
      if (copies < count) return true;
    }
  }
  return true;
}

// Stores the Dec fields of `targets` through `decs`, one reader for them
// all; false when a field is rejected.
bool StoreDecFields(std::string_view record, std::size_t* position, const LayoutItem& item,
                    std::span<const InItem> targets, DecReadCache& decs) {
  const DecReadCache::Reader reader(decs, item.d);
  const auto w = static_cast<std::size_t>(std::max(item.w, 0));
  for (const InItem& target : targets) {
    float value = 0;
    if (!reader.Read(NumericField(record, position, w), &value)) return false;
    if (target.real != nullptr) *target.real = value;
  }
  return true;
}

// Applies a read's layout to its record. The copies of a Dec item go
// together through `decs` when there is one.
IoStatus ReadFields(std::string_view record, RecordLayout layout, std::span<const InItem> items,
                    DecReadCache* decs) {
  const bool stored = WalkRead(
      record, layout, items.size(),
      [&](const LayoutItem& item, std::size_t first, std::size_t copies, std::size_t* at) {
        const std::span<const InItem> targets = items.subspan(first, copies);
        if (decs != nullptr && item.kind == ItemKind::kDec) {
          return StoreDecFields(record, at, item, targets, *decs);
        }
        return std::ranges::all_of(
            targets, [&](const InItem& target) { return StoreField(record, at, item, target); });
      });
  return stored ? IoStatus::kOk : IoStatus::kError;
}

}  // namespace

// The walk: the layout's items in order, each as often as its count says.
// A data item takes the next list item; once the list is used up, the walk
// stops at the next data item. Items between data items apply on the way.

Status WriteLayout(RecordUnit& unit, RecordLayout layout, std::span<const OutItem> items) {
  HaltWatch& halt = unit.halt();
  if (halt.Due()) return Status::Halt();
  // A unit that drops its records gets none built.
  if (unit.silent()) return {};
  OutRecord record(unit.line());
  DecWriteCache& decs = unit.dec_writes();
  const auto out_of_memory = [&unit] {
    return Failure::Layer(kBufferAllocationFailed, Statement::kWrite, unit.number());
  };
  bool advance = true;
  std::size_t next = 0;
  for (const LayoutItem& item : layout) {
    if (item.is_data()) {
      // The item's copies take the next list items, as many as are left.
      const auto count = static_cast<std::size_t>(std::max(item.count, 0));
      const std::size_t copies = std::min(count, items.size() - next);
      const std::span<const OutItem> values = items.subspan(next, copies);
      next += copies;
      if (item.kind == ItemKind::kInt || item.kind == ItemKind::kDec) {
        // Numeric fields have a fixed width: one place for all the copies.
        const auto w = static_cast<std::size_t>(std::max(item.w, 0));
        if (copies > 0 && halt.Due()) return Status::Halt();
        char* field = record.Place(copies * w);
        if (field == nullptr) return out_of_memory();
        // A halt request is taken at each list item; it drops the record.
        if (item.kind == ItemKind::kDec) {
          const DecWriteCache::Writer writer(decs, item.w, item.d);
          for (std::size_t i = 0; i < copies; ++i, field += w) {
            if (i > 0 && halt.Due()) return Status::Halt();
            writer.Format(values[i].real, field);
          }
        } else {
          for (std::size_t i = 0; i < copies; ++i, field += w) {
            if (i > 0 && halt.Due()) return Status::Halt();
            FormatIntField(values[i].integer, item.w, field);
          }
        }
      } else {
        for (const OutItem& value : values) {
          if (halt.Due()) return Status::Halt();
          if (!PlaceText(record, item, value.text)) return out_of_memory();
        }
      }
      if (copies < count) return unit.WriteRecord(record.view(), advance);
      continue;
    }
    if (item.kind == ItemKind::kSkip) {
      record.Skip(item.w, item.count);
      continue;
    }
    for (int copy = 0; copy < item.count; ++copy) {
      switch (item.kind) {
        case ItemKind::kLit: {
          char* place = record.Place(item.literal.size());
          if (place == nullptr) return out_of_memory();
          CopyBytes(place, item.literal.data(), item.literal.size());
          break;
        }
        case ItemKind::kEndRecord:
          TSF_RETURN_IF_ERROR(unit.WriteRecord(record.view(), true));
          record.Clear();
          break;
        case ItemKind::kNoAdvance: advance = false; break;
        default: break;
      }
    }
  }
  return unit.WriteRecord(record.view(), advance);
}

IoStatus ReadLayout(std::string_view record, RecordLayout layout, std::span<const InItem> items) {
  return ReadFields(record, layout, items, nullptr);
}

std::size_t CutFields(std::string_view record, RecordLayout layout, std::span<FieldCut> fields) {
  std::size_t cut = 0;
  WalkRead(
      record, layout, fields.size(),
      [&](const LayoutItem& item, std::size_t first, std::size_t copies, std::size_t* position) {
        const bool numeric = item.kind == ItemKind::kInt || item.kind == ItemKind::kDec;
        const int w = item.kind == ItemKind::kTextWhole ? 0 : item.w;
        for (FieldCut& field : fields.subspan(first, copies)) {
          field.start = std::min(*position, record.size());
          field.text = TakeField(record, position, w, numeric);
          field.end = *position;
          ++cut;
        }
        return true;
      });
  return cut;
}

namespace {

// Ends a read statement whose record gave `read`: the error route when the
// statement has one, otherwise a failure.
Status RouteFields(RecordUnit& unit, IoStatus read, Routes routes, IoStatus* io, Failure* routed) {
  if (read == IoStatus::kError) {
    if (!routes.error) return Failure::Layer(kIllegalCharacter, Statement::kRead, unit.number());
    if (routed != nullptr) {
      *routed = Failure::Layer(kIllegalCharacter, Statement::kRead, unit.number());
    }
    *io = IoStatus::kError;
    return {};
  }
  if (io != nullptr) *io = IoStatus::kOk;
  return {};
}

// A read statement: takes one record from the unit and applies
// `fields(record)` to it; routes the outcomes as ReadLayout says.
template <typename Fields>
Status ReadStatement(RecordUnit& unit, Routes routes, IoStatus* io, Failure* routed,
                     Fields fields) {
  if (unit.halt().Due()) return Status::Halt();
  std::string_view record;
  bool end = false;
  Status read = unit.ReadRecord(&record, &end);
  if (read.halted()) return read;
  if (read.failed()) {
    if (!routes.error) return read;
    if (routed != nullptr) *routed = read.failure();
    *io = IoStatus::kError;
    return {};
  }
  if (end) {
    if (!routes.end) return Failure::Layer(kReadPastEnd, Statement::kRead, unit.number());
    *io = IoStatus::kEnd;
    return {};
  }
  return RouteFields(unit, fields(record), routes, io, routed);
}

}  // namespace

Status ReadLayout(RecordUnit& unit, RecordLayout layout, std::span<const InItem> items,
                  Routes routes, IoStatus* io, Failure* routed) {
  return ReadStatement(unit, routes, io, routed, [&](std::string_view record) {
    return ReadFields(record, layout, items, &unit.dec_reads());
  });
}

namespace internal {

Status ReadLayoutTaking(RecordUnit& unit, const LayoutPlan& plan, std::span<const InItem> items,
                        Routes routes, IoStatus* io, Failure* routed) {
  return ReadStatement(unit, routes, io, routed, [&](std::string_view record) {
    IoStatus read = IoStatus::kOk;
    if (ReadPlanned(record, plan, items, &unit.dec_reads(), &read)) return read;
    return ReadFields(record, plan.layout(), items, &unit.dec_reads());
  });
}

Status ReadLayoutTaken(RecordUnit& unit, std::string_view record, RecordLayout layout,
                       std::span<const InItem> items, Routes routes, IoStatus* io,
                       Failure* routed) {
  return RouteFields(unit, ReadFields(record, layout, items, &unit.dec_reads()), routes, io,
                     routed);
}

}  // namespace internal

void AssignText(std::span<char> target, std::string_view text) {
  const std::size_t copied = std::min(target.size(), text.size());
  CopyBytes(target.data(), text.data(), copied);
  FillBytes(target.data() + copied, ' ', target.size() - copied);
}

void JoinText(std::span<char> target, std::string_view first, std::string_view second) {
  AssignText(target, first);
  if (first.size() < target.size()) AssignText(target.subspan(first.size()), second);
}

std::string JoinText(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined += second;
  return joined;
}

}  // namespace tsf
