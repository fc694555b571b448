/*
 * Maps a calibration field to its Tcl variable, reads that variable through the app's UI call, and
 * turns a field's text into the point a command sends.
 */
#include "calibration/calibration_view.h"

#include "calibration/calibration_names.h"
#include "calibration/calibration_tab.h"
#include "calibration/numbers.h"

namespace vm {

const char* point_field_name(PointField field) { return field == PointField::Full ? kValueF : kValueE; }

std::string point_field_text(App& app, PointField field) {
    const char* name = point_field_name(field);
    return app.read_ui([name](Tcl& tcl) { return tcl.get_var(name); });
}

std::optional<std::uint32_t> forced_point(std::string_view text) {
    const std::optional<long long> v = parse_whole_number(text);
    // Checked while still signed and wide, so the cast below cannot wrap.
    if (!v || *v < 0 || *v >= kCalibrationLimit) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace vm
