#pragma once
// How the desktop knows the main window: its class, which a desktop entry
// names as StartupWMClass, and its icon.

#include "ui/tk/tcl.h"

namespace vm {

// The main window's class (the class part of WM_CLASS).
inline constexpr const char* kWindowClass = "VelmoraMonitor";

// Gives the main window its class and icon; called before it is first shown.
void set_window_identity(Tcl& tcl);

}  // namespace vm
