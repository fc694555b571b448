#pragma once

namespace vm {

// Builds the window, runs the event loop until the window is closed, closes
// the port and returns the process exit code.
int run_program();

}  // namespace vm
