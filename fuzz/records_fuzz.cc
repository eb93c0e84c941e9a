// Record reading with step-backs, against a simple model of the records: the
// input's first byte picks where to step back and whether a byte-order mark
// at the start is to be skipped, the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/byte_order_mark.h"
#include "records/record_unit.h"
#include "records/units.h"
#include "tests/record_model.h"

namespace {

std::string TempPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/tsf_fuzz_records_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned steps = data[0];
  // Repeat the body to reach past the 8192-byte blocks now and then.
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((steps & 0x80U) != 0 && !bytes.empty()) {
    while (bytes.size() < 20000) bytes += bytes;
  }
  const std::string path = TempPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  // With the skip asked for, the records are those of the bytes after a mark.
  const bool skip_mark = (steps & 0x40U) != 0;
  const bool marked = bytes.starts_with(tsf::kByteOrderMark);
  const std::vector<std::string> expected = tsf::testing::RecordsOf(
      skip_mark && marked ? bytes.substr(tsf::kByteOrderMark.size()) : bytes);
  tsf::Units units;
  if (!units.Connect(69, path, tsf::OpenStatus::kOld).ok()) std::abort();
  tsf::RecordUnit& unit = *units.Find(69);
  if (skip_mark) unit.SkipByteOrderMark();
  std::size_t next = 0;
  for (std::size_t i = 0; i < expected.size() + 3; ++i) {
    std::string_view record;
    bool end = false;
    if (!unit.ReadRecord(&record, &end).ok()) std::abort();
    if (next == expected.size()) {
      if (!end) std::abort();  // every read after the end reports the end
    } else {
      if (end || record != expected[next] || unit.last_record() != record) std::abort();
      // Step back over this record now and then: it comes again.
      if (((i * 7 + steps) % 5) == 0) {
        if (!unit.StepBack().ok() || unit.last_record() != expected[next]) std::abort();
        if (!unit.ReadRecord(&record, &end).ok() || end || record != expected[next]) std::abort();
      }
      ++next;
    }
  }
  if (unit.skipped_byte_order_mark() != (skip_mark && marked)) std::abort();
  if (!units.DisconnectAll().ok()) std::abort();
  return 0;
}
