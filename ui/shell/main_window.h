#pragma once
// The main window: menu, theme, notebook with its four tab frames, and the
// left-hand panel with the status label, find button, readouts and bar.

#include "ui/shell/app.h"

namespace vm {

// Creates the UI variables and the whole window apart from the tab contents.
void build_main_window(App& app);

void interfeceFmenu(App& app);
void changeEntrySpeedCom(App& app, const std::string& speed);
void openmessange_boxinf(App& app);
void set_app_style(App& app);

// Tab frames, in notebook order.
inline constexpr const char* kTab1 = ".nb.f1";
inline constexpr const char* kTab2 = ".nb.f2";
inline constexpr const char* kTab3 = ".nb.f3";
inline constexpr const char* kTab4 = ".nb.f4";

inline constexpr const char* kAboutTitle = "О программе";
inline constexpr const char* kAboutText =
    "Программное обеспечение(ПО)Универсальный конфигуратор датчиков уровня топлива разработано компанией "
    "Velmora Данное ПО предназначено для проверки работоспособности и настройки датчиков уровня топлива. "
    "Конфигуратор является универсальным – совместим с датчиками уровня топлива различных производителей.";

}  // namespace vm
