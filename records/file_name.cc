// A file's name turned into its path.
#include "records/file_name.h"

namespace tsf {

bool NameToPath(std::string_view name, std::string_view* path) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t last = name.find_last_not_of(' ');
  const std::string_view trimmed = name.substr(first, last - first + 1);
  // A NUL would end the path early and name another file than the one typed.
  if (trimmed.find('\0') != std::string_view::npos) return false;
  *path = trimmed;
  return true;
}

bool NameToPath(std::string_view name, std::string* path) {
  std::string_view trimmed;
  if (!NameToPath(name, &trimmed)) return false;
  path->assign(trimmed);
  return true;
}

}  // namespace tsf
