// The floor for timing the program: the same system calls, and no
// conversion.
//
//   tsf_floor        the dialogue: reads a name from standard input, writes
//                    the prompt, each line of that file to standard output
//                    with one write (as the dialogue echoes every record)
//                    and the closing line;
//   tsf_floor [-w] FILE
//                    the command line: no console output (options before
//                    FILE are taken as the program takes them, and ignored).
//
// Either way it reads the file in 8192-byte blocks and counts its year lines
// (the lines that do not start with a letter), then writes as many bytes as
// the table file of that many rows holds (three tables, each a header line
// and one 77-byte row a year) through an 8192-byte buffer to a new file
// beside NAME_tsf, which takes the old table file's owner and permissions,
// is flushed to the disk and renamed into place, and the folder is flushed,
// as the program replaces a table file whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kBlock = 8192;
char block[kBlock];
char line[65536];  // a line of the dialogue's echo that spans two blocks

constexpr std::string_view kPrompt = "\n Enter input file name : ";
constexpr std::string_view kEndLine = " Normal Termination of Program\n";
constexpr std::string_view kHeader = " Khasadrupchu Bhutan   ave.tmp    degrees c.\n";
// The bytes of one table row: the year, then twelve fields of six.
constexpr std::string_view kRow =
    "1978   1.9   4.9   8.1  11.3  15.6  18.9  20.9  20.1  16.4  11.6   6.1   2.5\n";
static_assert(kRow.size() == 77);

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// The name typed on the console: its first line, without blanks around it.
bool TypedName(std::string* path) {
  char name[256];
  const ssize_t got = read(0, name, sizeof name - 1);
  if (got <= 0) return false;
  path->assign(name, static_cast<std::size_t>(got));
  path->erase(path->find_last_not_of("\r\n ") + 1);
  return true;
}

// Opens a new file beside `target`, with the old file's owner and
// permissions when there is one.
int OpenNewFile(const std::string& target, std::string* new_path) {
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  *new_path = target.substr(0, base) + "." + target.substr(base) + ".tsf-floor";
  (void)unlink(new_path->c_str());  // left by a run that was killed
  const int fd = open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
  if (fd < 0 || !exists) return fd;
  (void)fchown(fd, old.st_uid, old.st_gid);
  if (fchmod(fd, old.st_mode & 07777) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool StartsYearLine(char c) { return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')); }

// Reads the file's lines, echoing each with one write in the dialogue;
// gives the number of year lines, or -1 when a read fails.
long long ReadLines(int in, bool dialogue) {
  long long year_lines = 0;
  std::size_t line_length = 0;  // the part of a line carried from the last block
  for (;;) {
    const ssize_t got = read(in, block, kBlock);
    if (got < 0) return -1;
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    std::size_t start = 0;
    while (start < n) {
      const void* lf = std::memchr(block + start, '\n', n - start);
      const std::size_t end = lf == nullptr ? n : static_cast<const char*>(lf) - block + 1;
      if (line_length == 0 && StartsYearLine(block[start])) ++year_lines;
      if (dialogue) {
        if (lf != nullptr && line_length == 0) {
          (void)WriteAll(1, block + start, end - start);
        } else {
          const std::size_t take = std::min(end - start, sizeof line - line_length);
          std::memcpy(line + line_length, block + start, take);
          line_length += take;
          if (lf != nullptr) {
            (void)WriteAll(1, line, line_length);
            line_length = 0;
          }
        }
      } else {
        line_length = lf == nullptr ? 1 : 0;
      }
      start = end;
    }
  }
  return year_lines;
}

// Writes the bytes of the three tables through the 8192-byte buffer.
bool WriteTables(int out, long long rows) {
  char buffer[kBlock];
  std::size_t length = 0;
  const auto put = [&](std::string_view bytes) {
    if (length + bytes.size() > kBlock) {
      if (!WriteAll(out, buffer, length)) return false;
      length = 0;
    }
    std::memcpy(buffer + length, bytes.data(), bytes.size());
    length += bytes.size();
    return true;
  };
  for (int table = 0; table < 3; ++table) {
    if (!put(kHeader)) return false;
    for (long long row = 0; row < rows; ++row) {
      if (!put(kRow)) return false;
    }
  }
  return WriteAll(out, buffer, length);
}

}  // namespace

int main(int argc, char** argv) {
  const bool dialogue = argc < 2;
  std::string path;
  if (dialogue) {
    (void)WriteAll(1, kPrompt.data(), kPrompt.size());
    if (!TypedName(&path)) return 1;
  } else {
    path = argv[argc - 1];
  }
  const std::string table = path + "_tsf";
  std::string new_path;
  const int in = open(path.c_str(), O_RDONLY);
  if (in < 0) return 1;
  const int out = OpenNewFile(table, &new_path);
  if (out < 0) return 1;
  const long long rows = ReadLines(in, dialogue);
  close(in);
  const bool written = rows >= 0 && WriteTables(out, rows) && fsync(out) == 0;
  if (close(out) != 0 || !written || rename(new_path.c_str(), table.c_str()) != 0) {
    (void)unlink(new_path.c_str());
    return 1;
  }
  const std::size_t slash = table.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : table.substr(0, slash + 1);
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder_fd < 0 || (fsync(folder_fd) != 0 && errno != EINVAL)) return 1;
  close(folder_fd);
  if (dialogue) (void)WriteAll(1, kEndLine.data(), kEndLine.size());
  return 0;
}
