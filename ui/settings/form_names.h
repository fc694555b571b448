#pragma once
// The settings tab's Tcl variables and the widgets its own code places or
// relabels. Only ui/settings/ includes this file (and tests, which find widgets
// by path); the rest of the program goes through ui/settings/settings_form.h.

#include "ui/shell/window_names.h"

namespace vm {

// The form's variables (Tcl globals).
namespace form {
inline constexpr const char* valueIP = "valueIP";
inline constexpr const char* varD = "varD";
inline constexpr const char* varT = "varT";
inline constexpr const char* varG = "varG";
inline constexpr const char* varS = "varS";
inline constexpr const char* varMaxD = "varMaxD";
inline constexpr const char* varMinD = "varMinD";
inline constexpr const char* varAutoGenType = "varAutoGenType";
inline constexpr const char* varAutoGenint = "varAutoGenint";
inline constexpr const char* varTypeA = "varTypeA";
inline constexpr const char* varRez = "varRez";
inline constexpr const char* varMinA = "varMinA";
inline constexpr const char* varMaxA = "varMaxA";
inline constexpr const char* varMinI = "varMinI";
inline constexpr const char* varMaxI = "varMaxI";
inline constexpr const char* varFrequency = "varFrequency";  // frequency output
inline constexpr const char* VarComSpeed = kVarComSpeed;     // line speed, also set from the menu
}  // namespace form

// Widgets of the tab that its own code places or relabels.
inline constexpr const char* kTextMaxD = ".nb.f1.textMaxD";
inline constexpr const char* kTextMinD = ".nb.f1.textMinD";
inline constexpr const char* kRezPodtCheckbutton = ".nb.f1.rezPodtCheckbutton";
inline constexpr const char* kOptionCOMSpeed = ".nb.f1.optionCOMSpeed";
inline constexpr const char* kOptionTypeA = ".nb.f1.optionTypeA";
inline constexpr const char* kSettingsInstall = ".nb.f1.btnInstall";

}  // namespace vm
