#pragma once
// The main window's Tcl variables. Only the shell includes this file (and the
// settings form for the line speed it shares, and tests, which read them); the
// rest of the program goes through ui/shell/left_panel.h.

namespace vm {

inline constexpr const char* kValueP = "valueP";      // the level bar .pb, 0 empty to 100 full
inline constexpr const char* kValueCOM = "valueCOM";  // the port searches try; empty: every port
// The line speed searches open the ports at: the menu sets it, and the
// settings form's speed list shows and sets it.
inline constexpr const char* kVarComSpeed = "VarComSpeed";

}  // namespace vm
