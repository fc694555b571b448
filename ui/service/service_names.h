#pragma once
// The Service tab's Tcl variables and widget paths. Only ui/service/ includes
// this file (and tests, which find widgets by path); the rest of the program
// goes through service_view.h.

namespace vm {

// Variables of the tab (Tcl globals).
namespace service {
inline constexpr const char* comFWUP = "comFWUP";  // selection of the port list
inline constexpr const char* VarDistance = "VarDistance";
inline constexpr const char* valueIPforGen = "valueIPforGen";
inline constexpr const char* Zapr = "Zapr";
inline constexpr const char* Newlevel = "Newlevel";
inline constexpr const char* NewVarD = "NewVarD";
inline constexpr const char* NewvarT = "NewvarT";
inline constexpr const char* NewvarG = "NewvarG";
inline constexpr const char* NewvarS = "NewvarS";
inline constexpr const char* StrZapr = "StrZapr";
}  // namespace service

// Widgets its own code reads, places or presses.
inline constexpr const char* kOptionfw = ".nb.f4.optionfw";
inline constexpr const char* kPasswordEntry = ".nb.f4.e";
inline constexpr const char* kBtnInstallFrimware = ".nb.f4.btnInstallFrimware";
inline constexpr const char* kBtnInstallCOM = ".nb.f4.btnInstallCOM";
inline constexpr const char* kBtnRefreshPorts = ".nb.f4.btnInstall";
inline constexpr const char* kRemoteCheckbutton = ".nb.f4.edit_checkbutton";
inline constexpr const char* kOptionZapr = ".nb.f4.optionZapr";
inline constexpr const char* kIPforGen = ".nb.f4.iPforGen";
inline constexpr const char* kNewlevelEntry = ".nb.f4.newlevelEntry";
inline constexpr const char* kStrZaprEntry = ".nb.f4.strZaprEntry";
inline constexpr const char* kBtnGeneration = ".nb.f4.btnGeneration";
inline constexpr const char* kDecodeEntry = ".nb.f4.decodeEntry";
inline constexpr const char* kBtnDecode = ".nb.f4.btnDecode";

}  // namespace vm
