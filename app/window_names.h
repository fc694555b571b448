#pragma once
// The main window's Tcl variables. Only app/ includes this file (and tests,
// which read them); the rest of the program goes through app/left_panel.h.

namespace vm {

inline constexpr const char* kValueP = "valueP";      // the level bar .pb, 0 empty to 100 full
inline constexpr const char* kValueCOM = "valueCOM";  // the port searches try; empty: every port

}  // namespace vm
