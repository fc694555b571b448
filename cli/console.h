#pragma once
// The terminal velmora-cli writes to: its texts are UTF-8 (the decoder's
// lines are in Russian), so a Windows console is switched to UTF-8 output.

namespace vm::cli {

void use_utf8_console();

}  // namespace vm::cli
