#pragma once
// The Service tab: in the normal mode the firmware restore with its port list
// and password; in the remote mode the request strings of a sensor that is
// not attached and, for the status request, the reply decoder.

#include "app/app.h"
#include "link/discovery.h"

namespace vm {

// Creates the tab's variables, commands and every widget, and shows the
// normal mode. UI thread, once at start-up.
void build_service_tab(App& app);

// The remote-mode checkbutton: lays the tab out for the remote mode when
// VarDistance is 1, otherwise for the normal mode. UI thread.
void ChangeF4(App& app);

// A request type was selected: shows the controls of that type. UI thread.
void ChengeTypeZapr(App& app);

// "Создать запрос": builds the request string into StrZapr; an invalid
// address or level leaves it as it was. UI thread.
void CreateZapr(App& app);

// "Декодирование": shows what the pasted reply says in a message box titled
// "Текущие настройки". UI thread; returns once the box is closed.
void Decode(App& app);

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

// Widgets that other code reads or presses.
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
