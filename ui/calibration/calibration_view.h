#pragma once
// The calibration tab as the calibration commands see it: the two point
// fields, read by the forced commands when they run. The tab's Tcl variables
// and widgets stay inside ui/calibration/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/shell/app.h"
#include "sensor/calibration_points.h"

namespace vm {

// The field's text at this moment. Any thread.
std::string point_field_text(App& app, PointField field);

}  // namespace vm
