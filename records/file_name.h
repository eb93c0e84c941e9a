// A file's name as the program is given it (a 40-character field, blanks
// around the name) turned into the path of the file.
#ifndef TSF_RECORDS_FILE_NAME_H_
#define TSF_RECORDS_FILE_NAME_H_

#include <string>
#include <string_view>

namespace tsf {

// Turns a 40-character name into a path: leading and trailing blanks go; an
// all-blank name, or one holding a NUL, is a bad file name (kBadFileName).
bool NameToPath(std::string_view name, std::string* path);
// The same, as the part of `name` that is the path.
bool NameToPath(std::string_view name, std::string_view* path);

}  // namespace tsf

#endif  // TSF_RECORDS_FILE_NAME_H_
