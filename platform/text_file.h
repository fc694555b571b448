#pragma once
// Text files the user saves: the system's line break, today's date, and a
// whole-file write that replaces the target only once complete. Each system
// has its own file: text_file_posix.cpp, text_file_windows.cpp.

#include <ctime>
#include <string>

namespace vm {

// "\n" on Linux, "\r\n" on Windows.
const char* text_line_break();

// The local date and time of t, and of now.
std::tm local_time(std::time_t t);
std::tm local_today();

// Writes `bytes` to a new file beside `path` and moves it over `path` once
// every byte is written and flushed, so a failure leaves any earlier file as
// it was and no partly written one. A path that names an existing file that
// is not a regular file (a folder, a device) is refused. True on success;
// otherwise *error (when given) holds the reason as an errno value (EACCES,
// EROFS, ENOSPC, EFBIG, ENOENT, ENOTDIR, EISDIR, EINVAL for a file that is
// not regular, ENAMETOOLONG, or another), on Windows too.
bool write_file_replacing(const std::string& path, const std::string& bytes, int* error = nullptr);

// Appends `bytes` to the file at `path` and returns once they are on the disk
// (flushed and synced, so a power cut keeps them). With `create_new` the
// file must not exist yet and is made, and on Linux its folder is synced
// too so that the new name survives. True on success; otherwise *error holds
// the reason as an errno value (EEXIST for a file that is already there).
bool append_durably(const std::string& path, const std::string& bytes, bool create_new, int* error = nullptr);

// Cuts the file at `path` to its first `size` bytes and syncs it.
bool cut_file_durably(const std::string& path, unsigned long long size, int* error = nullptr);

}  // namespace vm
