// The floor for timing the program: the same system calls, and no
// conversion.
//
//   tsf_floor        reads a name from standard input (the dialogue), and
//                    writes each line of that file to standard output with
//                    one write, as the dialogue echoes every record;
//   tsf_floor [-w] FILE
//                    the command line: no console output (options before
//                    FILE are taken as the program takes them, and ignored).
//
// Either way it reads the file in 8192-byte blocks and copies its bytes
// through an 8192-byte buffer to a new file beside NAME_tsf, which takes
// the old table file's owner and permissions, then is flushed to the disk
// and renamed into place, and the folder is flushed, as the program
// replaces a table file whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

char block[8192];
char output[8192];
std::size_t output_length = 0;
char line[65536];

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
  const int fd = open(new_path->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
  if (fd < 0 || !exists) return fd;
  (void)fchown(fd, old.st_uid, old.st_gid);
  if (fchmod(fd, old.st_mode & 07777) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const bool dialogue = argc < 2;
  std::string path;
  if (dialogue) {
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
  std::size_t line_length = 0;
  for (;;) {
    const ssize_t n = read(in, block, sizeof block);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = block[i];
      if (dialogue) {
        if (line_length < sizeof line) line[line_length++] = c;
        if (c == '\n') {
          (void)WriteAll(1, line, line_length);
          line_length = 0;
        }
      }
      output[output_length++] = c;
      if (output_length == sizeof output) {
        if (!WriteAll(out, output, output_length)) return 1;
        output_length = 0;
      }
    }
  }
  close(in);
  const bool written = WriteAll(out, output, output_length) && fsync(out) == 0;
  if (close(out) != 0 || !written || rename(new_path.c_str(), table.c_str()) != 0) {
    (void)unlink(new_path.c_str());
    return 1;
  }
  const std::size_t slash = table.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : table.substr(0, slash + 1);
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder_fd < 0 || (fsync(folder_fd) != 0 && errno != EINVAL)) return 1;
  close(folder_fd);
  return 0;
}
