#pragma once
// The status indicator, the level bar and the disconnect routine. Callable
// from any thread: widget changes always happen on the UI thread, and after
// the window is gone they throw UiClosed, which ends the calling thread.

#include "app/app.h"

namespace vm {

// The states of the status label, numbered 1..14 in the order of their table.
enum class Indicator {
    NotConnected = 1,   // "нет подключения"
    Connected,          // "Подключен"
    SettingsApplied,    // "Параметры установлены"
    InvalidParameter,   // "Некорректный параметр"
    Stabilising,        // "Cтабилизация"
    Stabilised,         // "Стабилизирован"
    ReconnectDevice,    // "Переподключите устройство"
    Wait,               // "Ожидайте"
    Error,              // "Ошибка"
    ConnectDevice,      // "Подключите устройство"
    DisconnectDevice,   // "Отключите устройство"
    WrongPassword,      // "Некорректный пароль"
    NoPorts,            // "Нет доступных COM портов"
    AddressChanging,    // "Смена сетевого адреса"
};

// Puts the status label into `state`; a value outside the table changes nothing.
void infwin(App& app, Indicator state);

// Sets the level bar from a reading (addressed kind) or a percentage.
void ProgressBar(App& app, double level);

// The disconnect routine: state 1, port closed, link flag cleared, find
// button idle again, bar empty, readouts "0".
void Nondata(App& app);

// Colours of the shell.
inline constexpr const char* COLOR_1 = "#f0fcfe";
inline constexpr const char* COLOR_2 = "#0062ae";
inline constexpr const char* kActiveBackground = "#2f3c8b";
inline constexpr const char* kIdleFindButton = "#0070ca";
inline constexpr const char* kGreyed = "#e3e4ee";

// The find button's looks.
void set_find_button_idle(App& app);
void set_find_button_greyed(App& app);

}  // namespace vm
