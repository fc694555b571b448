#pragma once
// The calibration points as typed: which tasks the two "Установить" buttons
// queue for the texts of the point fields, the point a forced command sends,
// and the estimate of both points from the probe length. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sensor/task.h"

namespace vm {

// Calibration points at or above this value fit no sensor.
inline constexpr long long kCalibrationLimit = 16000000;

// What the button beside `position` ("Full" or "Empty") queues for the texts
// of the two point fields: the tasks in order, or none together with
// the reason for the diagnostic line.
struct CalibrationPlan {
    std::vector<Task> tasks;
    std::string refusal;  // empty when tasks are queued
};
CalibrationPlan calibration_plan(std::string_view empty_text, std::string_view full_text, bool edit_mode,
                                 std::string_view position);

// The outcome of the length estimate for the text of the length field.
struct LengthEstimate {
    std::optional<std::string> length_text;  // the field's new text, when it changes
    std::optional<long long> empty, full;    // both points, when computed
};
LengthEstimate estimate_from_length(std::string_view length_text);

// The two point fields of the calibration tab (valueF, valueE). A field of
// the form, not an operation: two entries the user types in, of which a
// forced command reads one; the capture commands read none.
enum class PointField { Full, Empty };

// The field forced command c sends the number of; nullopt for a capture.
std::optional<PointField> typed_point_field(CalibrationCommand c);

// The field's name, for diagnostic lines: its variable, valueF or valueE.
const char* point_field_name(PointField field);

// The point a forced command sends for the text of its field: a whole
// number (blanks around it and a sign allowed) from 0 to 15999999. nullopt
// for anything else: a negative or larger value fits neither encoding.
std::optional<std::uint32_t> forced_point(std::string_view text);

}  // namespace vm
