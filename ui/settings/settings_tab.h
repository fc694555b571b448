#pragma once
// The settings tab: one form for the three sensor kinds, laid out by the
// kind of the sensor last recognised, and the output-type switch of the
// analogue kind.

#include "ui/shell/app.h"

namespace vm {

// Creates the form's variables and every control of the tab, and shows the
// addressed layout. UI thread, once at start-up.
void build_settings_tab(App& app);

// Lays the tab out for the current sensorKind; nothing for NoSensor. Also
// colours the firmware-restore button, shows or hides the temperature
// readout, sets the range hints of the digital kind and, for an addressed
// sensor, narrows the speed list to "19200" for the rest of the run.
// Callable from any thread: the widget work runs on the UI thread.
void lay_out_for_sensor_kind(App& app);
inline void changeintrf(App& app) { lay_out_for_sensor_kind(app); }  // its established name

// Output-type switch of the analogue kind: puts the stored pair of the chosen
// type into the two reading fields, shows or hides the pull-up checkbox and
// sets the hints. UI thread (the combobox's selection event).
void switch_analog_output_type(App& app);
inline void chengeTypeA(App& app) { switch_analog_output_type(app); }  // its established name

// The texts of the two reading labels, with the range hint of each output.
struct RangeHints {
    const char* max;
    const char* min;
};
inline constexpr RangeHints kHintsPlain{"Максимальное показание:", "Минимальное показание:"};
inline constexpr RangeHints kHintsDigital{"Максимальное показание:\n(1000 - 4095)",
                                          "Минимальное показание:\n(0 - 4094)"};
inline constexpr RangeHints kHintsAnalog{"Максимальное показание:\n(5 - 20)", "Минимальное показание:\n(0 - 15)"};
inline constexpr RangeHints kHintsFrequency{"Максимальное показание:\n(100 - 2000)",
                                            "Минимальное показание:\n(30 - 1900)"};

// UI-thread helpers shared with the filling of the form.
void set_range_hints(Tcl& tcl, const RangeHints& hints);
void show_pull_up(Tcl& tcl);
void hide_pull_up(Tcl& tcl);

}  // namespace vm
