#pragma once
// The status indicator, the find button's looks and the disconnect routine. Callable
// from any thread: widget changes always happen on the UI thread, and after
// the window is gone they throw UiClosed, which ends the calling thread.

#include "ui/shell/app.h"
#include "sensor/events.h"

namespace vm {

// Puts the status label into `state` (sensor/events.h numbers the states);
// a value outside the table changes nothing.
void infwin(App& app, Indicator state);

// Whether the status label now shows `state`'s text. UI thread.
bool indicator_shows(Tcl& tcl, Indicator state);

// The disconnect routine under its established name: the core loses its
// link (lose_link: port closed, link flag cleared) and the window shows it
// (show_link_lost, ui/window/sensor_window.h).
inline void Nondata(App& app) { lose_link(app.core); }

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
