#pragma once
// The settings tab: one form for the three sensor kinds, laid out by the
// kind of the sensor last recognised, and the output-type switch of the
// analogue kind.

#include "app/app.h"

namespace vm {

// Creates the form's variables and every control of the tab, and shows the
// addressed layout. UI thread, once at start-up.
void build_settings_tab(App& app);

// Lays the tab out for the current sensorKind; nothing for NoSensor. Also
// colours the firmware-restore button, shows or hides the temperature
// readout, sets the range hints of the digital kind and, for an addressed
// sensor, narrows the speed list to "19200" for the rest of the run.
// Callable from any thread: the widget work runs on the UI thread.
void changeintrf(App& app);

// Output-type switch of the analogue kind: puts the stored pair of the chosen
// type into the two reading fields, shows or hides the pull-up checkbox and
// sets the hints. UI thread (the combobox's selection event).
void chengeTypeA(App& app);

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
// The full and empty entries of the calibration tab, filled from the sensor.
inline constexpr const char* valueF = "valueF";
inline constexpr const char* valueE = "valueE";
}  // namespace form

// Widgets of the tab that other code places or relabels.
inline constexpr const char* kTextMaxD = ".nb.f1.textMaxD";
inline constexpr const char* kTextMinD = ".nb.f1.textMinD";
inline constexpr const char* kRezPodtCheckbutton = ".nb.f1.rezPodtCheckbutton";
inline constexpr const char* kOptionCOMSpeed = ".nb.f1.optionCOMSpeed";
inline constexpr const char* kOptionTypeA = ".nb.f1.optionTypeA";
inline constexpr const char* kSettingsInstall = ".nb.f1.btnInstall";
// Widgets of other parts of the window that the settings follow.
inline constexpr const char* kFirmwareButton = ".nb.f4.btnInstallFrimware";
inline constexpr const char* kTextN = ".nb.f3.textN";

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
