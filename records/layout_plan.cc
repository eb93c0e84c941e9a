// Reads and writes that follow a layout's plan, where the inline common
// case of layout_plan.h does not serve: reads of a record as a text, and
// records built aside (no room in the output block, a silent unit, a halt
// request, a text with a CR, too few list items).
#include "records/layout_plan.h"

namespace tsf {

IoStatus ReadLayout(std::string_view record, const LayoutPlan& plan,
                    std::span<const InItem> items) {
  IoStatus io = IoStatus::kOk;
  if (ReadPlanned(record, plan, items, nullptr, &io)) return io;
  return ReadLayout(record, plan.layout(), items);
}

namespace internal {

Status WriteLayoutAside(RecordUnit& unit, const LayoutPlan& plan, std::span<const OutItem> items) {
  if (!plan.writes(items.size())) return WriteLayout(unit, plan.layout(), items);
  if (unit.halt().Due()) return Status::Halt();
  // A unit that drops its records gets none built.
  if (unit.silent()) return {};
  const std::size_t length = plan.write_length();
  if (length == 0) return unit.WriteRecord({}, plan.advance());
  if (char* room = unit.RecordRoom(length)) {
    if (BuildPlanned(plan, items, unit.dec_writes(), room)) {
      return unit.PutRecordInRoom(length, plan.advance());
    }
    return WriteLayout(unit, plan.layout(), items);
  }
  // No room in the output block: the record is built in the unit's line
  // space, and written as any other.
  RecordBuffer& line = unit.line();
  if (!line.Reserve(length) || !BuildPlanned(plan, items, unit.dec_writes(), line.data())) {
    return WriteLayout(unit, plan.layout(), items);
  }
  return unit.WriteRecord({line.data(), length}, plan.advance());
}

}  // namespace internal

}  // namespace tsf
