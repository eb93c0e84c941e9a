// What a path names, with its links followed: a file, a folder, a device or
// stream, nothing yet, or one of the process's own open descriptors (such as
// /dev/stdout); and the identity that tells two files apart.
#ifndef TSF_RECORDS_FILE_IDENTITY_H_
#define TSF_RECORDS_FILE_IDENTITY_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "records/os.h"

namespace tsf {

// The folder part of `path`, with its slash ("" for a bare name).
std::string_view FolderOf(std::string_view path);

// Follows links from `path` to the file that they name (which may not
// exist): 0, or the errno of the failure. A walk that reaches a link in the
// process's own descriptor folder (/proc/self/fd/N, by any name: /dev/fd/N,
// /dev/stdout, ...) stops there and sets `*descriptor` to N when it is
// given; otherwise `*descriptor` is -1.
int ResolveLinks(Os& os, const std::string& path, std::string* resolved, int* descriptor = nullptr);

struct NamedFile {
  enum class Kind : unsigned char { kMissing, kRegular, kFolder, kOther, kDescriptor };
  Kind kind = Kind::kMissing;
  std::string resolved;  // the path with its links followed
  int descriptor = -1;   // kDescriptor: the descriptor's number
  struct stat info {};   // the file's status; for kDescriptor, the open file's
};

// Looks up what `path` names: 0, or the errno of the failure.
int LookUp(Os& os, const std::string& path, NamedFile* named);

// What tells one file from another: its device and inode; for a file not
// there yet, the device and inode of its folder and its name there.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file
  bool operator==(const FileKey&) const = default;
};

// The key of the file that `named` names; false for what is no file to
// keep apart (a folder, a device or a stream, a folder that cannot be
// looked up).
bool KeyOf(Os& os, const NamedFile& named, FileKey* key);
// The key of the regular file open on `fd`; false for anything else.
bool KeyOfDescriptor(Os& os, int fd, FileKey* key);

}  // namespace tsf

#endif  // TSF_RECORDS_FILE_IDENTITY_H_
