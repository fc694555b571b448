#pragma once
// File names between Tk's dialogs (UTF-8) and the file calls of
// platform/text_file.h. Each system has its own file: file_names_posix.cpp,
// file_names_windows.cpp.

#include <string>

namespace vm {

// The file name a Tk dialog gave (UTF-8) in the form write_file_replacing
// takes: the system encoding on Linux, UTF-8 kept as it is on Windows (the
// write then uses the wide-character calls, so no character is lost).
std::string file_name_from_ui(const std::string& utf8);
// The other way: a file name as file_name_from_ui gives it, in UTF-8 to show.
std::string file_name_to_ui(const std::string& path);

}  // namespace vm
