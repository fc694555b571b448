#pragma once
// The program's diagnostic lines: what a user or a developer reads on
// standard error to follow a search, a write or a failure. One event is one
// line with the local time to the millisecond; lines of different threads
// never mix. Callers never pass a secret or the bytes of a frame that holds one.

#include <string>

namespace vm {

// Writes "YYYY-MM-DD HH:MM:SS.mmm <text>" and a line break to standard
// error. Line breaks inside text are written as "\n", so the event stays one line.
void diagnostic_line(const std::string& text);

// Whether diagnostic_line writes at all; on unless switched off (velmora-cli
// switches them off unless asked with -v). For the whole process.
void show_diagnostics(bool on);

// The line as diagnostic_line writes it, without its time stamp and line break.
std::string diagnostic_text(const std::string& text);

}  // namespace vm
