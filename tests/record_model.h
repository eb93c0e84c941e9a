// The records that a unit should deliver for a file's bytes, worked out the
// plain way: the model that reads and fuzzing compare the unit against.
#ifndef TSF_TESTS_RECORD_MODEL_H_
#define TSF_TESTS_RECORD_MODEL_H_

#include <string>
#include <vector>

namespace tsf::testing {

// The records of `bytes`: LF ends one, CR is dropped, TAB goes to the next
// multiple of 8, and a last line without LF counts when it holds anything.
inline std::vector<std::string> RecordsOf(const std::string& bytes) {
  std::vector<std::string> records;
  std::string record;
  for (const char c : bytes) {
    if (c == '\n') {
      records.push_back(record);
      record.clear();
    } else if (c == '\t') {
      record.append(8 - record.size() % 8, ' ');
    } else if (c != '\r') {
      record += c;
    }
  }
  if (!record.empty()) records.push_back(record);
  return records;
}

}  // namespace tsf::testing

#endif  // TSF_TESTS_RECORD_MODEL_H_
