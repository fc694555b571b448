// File names on Windows: UTF-8 throughout; the file calls widen them.

#include "ui/tk/file_names.h"

namespace vm {

std::string file_name_from_ui(const std::string& utf8) { return utf8; }

std::string file_name_to_ui(const std::string& path) { return path; }

}  // namespace vm
