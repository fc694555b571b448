#pragma once
// The left-hand panel's readouts as the rest of the program sees them: the
// port name and line speed, the count, level and temperature readouts and
// their captions. The panel builds these widgets (main_window.cpp) and only
// this file changes them afterwards.
//
// The functions taking App& are callable from any thread: the change runs on
// the UI thread, in order, and throws UiClosed once the window is gone. The
// functions taking Tcl& are for code already on the UI thread.

#include <cstdint>
#include <string>

#include "ui/shell/app.h"

namespace vm {

// Readouts a poll fills. A readout that already shows the text is left
// alone, so a steady value is not redrawn every second.
void show_count(App& app, std::uint32_t count);
void show_level(App& app, const std::string& text);
void show_temperature(App& app, int celsius);

// The three readouts back to "0", as after a lost link.
void clear_readouts(App& app);

// The port the link uses, under the panel's "COM" caption.
void show_port_name(App& app, const std::string& name);
void show_port_name(Tcl& tcl, const std::string& name);
// The port name the panel shows (empty before the panel is built). UI thread.
std::string shown_port_name(Tcl& tcl);

// The line speed shown under the port name.
void show_line_speed(App& app, const std::string& baud);
void show_line_speed(Tcl& tcl, const std::string& baud);

// The level readout's caption: "Hz:" for a frequency output, else "N:".
void show_level_caption(Tcl& tcl, bool hertz);

// Shows or hides the temperature readout with its caption.
void show_temperature_readout(Tcl& tcl, bool shown);

// The level bar, from 0 (empty) to 100 (full).
void show_level_bar(App& app, double percent);
void show_level_bar(Tcl& tcl, double percent);

// The one port later searches try, shown under the "COM" caption; an empty
// name lets searches try every port again.
void choose_search_port(Tcl& tcl, const std::string& name);
std::string chosen_search_port(Tcl& tcl);

// The line speed later searches open the ports at (the menu's and the settings
// form's speed list); `fallback` when it holds no number.
int chosen_line_speed(Tcl& tcl, int fallback);
void choose_line_speed(Tcl& tcl, const std::string& baud);

}  // namespace vm
