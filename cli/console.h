#pragma once
// The terminal velmora-cli writes to and reads from: its texts are UTF-8
// (the decoder's lines are in Russian), so a Windows console is switched to
// UTF-8 output; a password is read from it without echo.

#include <optional>
#include <string>

namespace vm::cli {

void use_utf8_console();

// Standard input and output carry bytes as they are (a CSV's CR LF line ends,
// a journal's lines): on Windows they leave text mode; elsewhere nothing.
void use_binary_standard_streams();

// Whether standard input, and standard error, are a terminal.
bool input_is_terminal();
bool errors_are_terminal();

// Writes `prompt` to standard error and reads one line from the terminal on
// standard input with its echo switched off (put back afterwards, and on
// Ctrl+C too). The line without its line end; nullopt at the end of input
// or when the terminal cannot be read.
std::optional<std::string> read_hidden_line(const std::string& prompt);

}  // namespace vm::cli
