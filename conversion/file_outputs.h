// The outputs of a FILE on the command line (its table file, CSV file and
// picture) and the rules they keep before anything is written: no two the
// same file, none the station file of any FILE of the run, and a CSV file
// or picture only beside a table file that is a file.
#ifndef TSF_CONVERSION_FILE_OUTPUTS_H_
#define TSF_CONVERSION_FILE_OUTPUTS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/command_line.h"
#include "records/file_identity.h"
#include "records/os.h"

namespace tsf {

// The name of FILE's table file: -o's TABLE, standard output ("-") for
// standard input, else FILE_tsf.
std::string TableName(const Options& options, const std::string& file);

// What a unit's output is called in messages: "table file", "CSV file",
// "picture".
const char* OutputKind(int unit);

// An output of a FILE: its unit and its name as given ("-": standard
// output).
struct NamedOutput {
  int unit = 0;
  std::string name;
};

// The station files of a run, each with its key, looked up once before the
// first FILE is converted, and kept in key order: a look-up costs a few
// comparisons also in a batch of many FILEs.
class RunFiles {
 public:
  RunFiles(Os& os, const std::vector<std::string>& files);
  // A FILE whose station file is the file of `key`; null when none.
  const std::string* Find(const FileKey& key) const;

 private:
  struct Entry {
    FileKey key;
    std::string file;
  };
  std::vector<Entry> entries_;
};

// Why a FILE's outputs may not be written: the output refused and the
// message, which ends with the other file's name (`other`, shown escaped by
// the caller); empty when there is no reason.
struct Refusal {
  int unit = 0;
  std::string message;  // "the CSV file would overwrite the table file"
  std::string other;    // "st.txt_tsf", or "on standard input"
  bool refused() const { return !message.empty(); }
};

// Looks for an output that is the same file (device and inode, through any
// name or link, also one not made yet) as an output before it, or as the
// station file of any FILE of the run.
Refusal RefuseSameFiles(Os& os, std::span<const NamedOutput> outputs, const RunFiles& run);

// With --csv or --svg, the first table name of the run that is a device or
// a stream (standard output, a name for one of the process's descriptors,
// a device, a pipe or a socket, judged by what the name finally names),
// beside which no CSV file or picture may be made: a usage error.
std::optional<std::string> TableOnStream(Os& os, const Options& options);

// True when the table name of some FILE names standard output by another
// name (/dev/stdout, /dev/fd/1, ...), where --echo may not go with it.
bool TablesOnStandardOutputByName(Os& os, const Options& options);

}  // namespace tsf

#endif  // TSF_CONVERSION_FILE_OUTPUTS_H_
