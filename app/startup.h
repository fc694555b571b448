#pragma once
// Start-up and shutdown of the program.

#include <memory>

#include "ui/shell/app.h"

namespace vm {

// Creates the shared state, the closed port, the interpreter with Tk and the
// UI bridge. Throws TclError when Tk cannot start (no display).
std::unique_ptr<App> create_app();

// Builds the window and the four tabs, fills the task table and applies the
// serial defaults to the port.
void build_program(App& app);

// Runs the event loop until the main window is gone.
void run_event_loop(App& app);

// After the loop: pending UI calls fail from now on and the port is closed.
void shutdown(App& app);

// The whole program: returns the process exit code once the window is
// closed. The App is left alive for any worker still finishing; the caller
// ends the process without waiting for it.
int run_program();

}  // namespace vm
