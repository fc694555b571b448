#pragma once
// The Tcl variables and widget paths of the calibration and tank table tabs.
// Only ui/calibration/ includes this file (and tests, which find widgets by
// path); the rest of the program goes through calibration_tab.h and
// tank_table.h.

namespace vm {

// UI variables of the calibration tab.
inline constexpr const char* kValueF = "valueF";          // full point, entry Full
inline constexpr const char* kValueE = "valueE";          // empty point, entry Empty
inline constexpr const char* kLengthFUEL = "lengthFUEL";  // probe length in centimetres
inline constexpr const char* kVaredit = "Varedit";        // edit mode 0/1

// Widget paths of the calibration tab.
inline constexpr const char* kFullEntry = ".nb.f2.full";
inline constexpr const char* kEmptyEntry = ".nb.f2.empty";
inline constexpr const char* kLengthEntry = ".nb.f2.length";
inline constexpr const char* kBtnFullCurrent = ".nb.f2.btnFullCurrent";
inline constexpr const char* kBtnEmptyCurrent = ".nb.f2.btnEmptyCurrent";
inline constexpr const char* kEditCheckbutton = ".nb.f2.edit_checkbutton";
inline constexpr const char* kBtnCalculate = ".nb.f2.btnСalculate";  // Cyrillic Es

// UI variable of the portion entry.
inline constexpr const char* kValuePortion = "valuePortion";

// Widget paths of the tank table tab.
inline constexpr const char* kPortionListbox = ".nb.f3.portion_listbox";
inline constexpr const char* kPortionScrollbar = ".nb.f3.scrollbar";
inline constexpr const char* kGraf = ".nb.f3.graf";
inline constexpr const char* kPortionEntry = ".nb.f3.portion";
inline constexpr const char* kBtnPortion = ".nb.f3.btnPortion";
inline constexpr const char* kBtnPortionDel = ".nb.f3.btnPortionDel";
inline constexpr const char* kBtnSaveLog = ".nb.f3.btnSaveLog";

}  // namespace vm
