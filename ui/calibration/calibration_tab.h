#pragma once
// The calibration tab: the full and empty points of the sensor, edit mode,
// the two "Установить" buttons that queue the calibration tasks, and the
// estimate of both points from the probe length.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/app.h"
#include "sensor/calibration_points.h"

namespace vm {

// Creates the tab's variables and widgets in .nb.f2.
void build_calibration_tab(App& app);

// ---- the tab as the rest of the program sees it ----

// Puts the sensor's full and empty points into the two point fields. UI thread.
void show_calibration_points(Tcl& tcl, const std::string& full, const std::string& empty);

// The two "Установить" buttons: check the fields and queue the tasks.
void calibration(App& app, const std::string& position);
// Edit mode toggled: swaps the full-point capture button for "Рассчитать".
void follow_edit_mode(App& app);
inline void ChangeF2(App& app) { follow_edit_mode(app); }  // its established name
// "Рассчитать": both points estimated from the probe length.
void estimate_points_from_length(App& app);
inline void calculation_Full_Empty(App& app) { estimate_points_from_length(app); }  // its established name

}  // namespace vm
