// A FILE's outputs: their names and kinds, and the refusals of outputs that
// would overwrite one another or a station file, or stand beside a stream.
#include "conversion/file_outputs.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "conversion/station_format.h"

namespace tsf {

namespace {

constexpr std::string_view kStandardStream = "-";
constexpr std::string_view kTableSuffix = "_tsf";
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// The key of the file that `name` names (`stream` for "-"), if it is one to
// keep apart from others.
std::optional<FileKey> KeyOfName(Os& os, const std::string& name, int stream) {
  FileKey key;
  if (name == kStandardStream) {
    if (!KeyOfDescriptor(os, stream, &key)) return std::nullopt;
    return key;
  }
  NamedFile named;
  if (LookUp(os, name, &named) != 0 || !KeyOf(os, named, &key)) return std::nullopt;
  return key;
}

// The order that RunFiles keeps its keys in.
bool KeyBefore(const FileKey& one, const FileKey& other) {
  return std::tie(one.device, one.inode, one.name) <
         std::tie(other.device, other.inode, other.name);
}

}  // namespace

std::string TableName(const Options& options, const std::string& file) {
  if (options.has_output) return options.output;
  if (file == kStandardStream) return std::string(kStandardStream);
  return file + std::string(kTableSuffix);
}

const char* OutputKind(int unit) {
  switch (unit) {
    case kCsvUnit: return "CSV file";
    case kPictureUnit: return "picture";
    default: return "table file";
  }
}

RunFiles::RunFiles(Os& os, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (std::optional<FileKey> key = KeyOfName(os, file, kStandardInput)) {
      entries_.push_back({std::move(*key), file});
    }
  }
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& one, const Entry& other) {
    return KeyBefore(one.key, other.key);
  });
}

const std::string* RunFiles::Find(const FileKey& key) const {
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const Entry& entry, const FileKey& wanted) { return KeyBefore(entry.key, wanted); });
  return found != entries_.end() && found->key == key ? &found->file : nullptr;
}

Refusal RefuseSameFiles(Os& os, std::span<const NamedOutput> outputs, const RunFiles& run) {
  std::vector<std::optional<FileKey>> keys;
  for (const NamedOutput& output : outputs) {
    keys.push_back(KeyOfName(os, output.name, kStandardOutput));
    const std::optional<FileKey>& key = keys.back();
    if (!key) continue;
    const std::string refused = std::string("the ") + OutputKind(output.unit) + " would overwrite ";
    for (std::size_t earlier = 0; earlier + 1 < keys.size(); ++earlier) {
      if (keys[earlier] != key) continue;
      const NamedOutput& other = outputs[earlier];
      return {output.unit, refused + "the " + OutputKind(other.unit),
              other.name == kStandardStream ? "on standard output" : other.name};
    }
    if (const std::string* station = run.Find(*key)) {
      return {output.unit, refused + "the station file",
              *station == kStandardStream ? "on standard input" : *station};
    }
  }
  return {};
}

bool TablesOnStandardOutputByName(Os& os, const Options& options) {
  for (const std::string& file : options.files) {
    const std::string table = TableName(options, file);
    NamedFile named;
    if (table != kStandardStream && LookUp(os, table, &named) == 0 &&
        named.kind == NamedFile::Kind::kDescriptor && named.descriptor == kStandardOutput) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> TableOnStream(Os& os, const Options& options) {
  if (!options.csv && !options.svg) return std::nullopt;
  for (const std::string& file : options.files) {
    std::string table = TableName(options, file);
    if (table == kStandardStream) return table;
    NamedFile named;
    // A name that cannot be looked up fails its FILE when it is connected.
    if (LookUp(os, table, &named) != 0) continue;
    using Kind = NamedFile::Kind;
    if (named.kind == Kind::kDescriptor || named.kind == Kind::kOther) return table;
  }
  return std::nullopt;
}

}  // namespace tsf
