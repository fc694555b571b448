#pragma once
// The calibration tab as the calibration commands see it: the two point
// fields, read by the forced commands when they run. The tab's Tcl variables
// and widgets stay inside calibration/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace vm {

enum class PointField { Full, Empty };

// The field's text at this moment. Any thread.
std::string point_field_text(App& app, PointField field);
// The field's name, for diagnostic lines.
const char* point_field_name(PointField field);

// The point a forced command sends for the text of its field: a whole
// number (blanks around it and a sign allowed) from 0 to 15999999. nullopt
// for anything else: a negative or larger value fits neither encoding.
std::optional<std::uint32_t> forced_point(std::string_view text);

}  // namespace vm
