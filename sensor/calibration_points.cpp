/*
 * Turns typed calibration points and a probe length into tasks, numbers or a refusal. A
 * calibration request is checked as a pair before any task is made, while forced_point checks one
 * text by itself against the same limits. No state is kept between calls, so a result depends on
 * the arguments alone.
 */
#include "sensor/calibration_points.h"

#include "sensor/numbers.h"

namespace vm {

CalibrationPlan calibration_plan(std::string_view empty_text, std::string_view full_text, bool edit_mode,
                                 std::string_view position) {
    // Both texts must pass every check below, even when just one point is to be captured.
    const std::optional<long long> empty = parse_whole_number(empty_text);
    const std::optional<long long> full = parse_whole_number(full_text);
    if (!empty || !full) return {{}, "a point is not a whole number"};
    if (*empty >= *full) return {{}, "the empty point is not below the full point"};
    if (*empty >= kCalibrationLimit || *full >= kCalibrationLimit) return {{}, "a point is 16000000 or more"};
    // Neither the 4-byte nor the 3-byte encoding of a point holds a negative number.
    if (*empty < 0 || *full < 0) return {{}, "a point is negative"};
    using C = CalibrationCommand;
    // Edit mode ignores position and queues both points, the full one first.
    if (edit_mode) return {{Task::calibrate(C::ForceFull), Task::calibrate(C::ForceEmpty)}, {}};
    if (position == "Full") return {{Task::calibrate(C::CaptureFull)}, {}};
    if (position == "Empty") return {{Task::calibrate(C::CaptureEmpty)}, {}};
    return {{}, "no such calibration point"};
}

LengthEstimate estimate_from_length(std::string_view length_text) {
    const std::optional<long long> length = parse_whole_number(length_text);
    // A length out of range, or text that is no number, only replaces the field's text; no points
    // are computed.
    if (!length || *length < 15) return {"0", std::nullopt, std::nullopt};
    if (*length > 100) return {"100", std::nullopt, std::nullopt};
    // Length 15 gives 20956 and 31291. The full line has the larger slope and constant, so empty
    // stays below full.
    const double L = static_cast<double>(*length);
    const double empty = round_half_even((42355 * L + 1041155) / 80);
    const double full = round_half_even((87817.5 * L + 1186017.5) / 80);
    return {std::nullopt, static_cast<long long>(empty), static_cast<long long>(full)};
}

std::optional<PointField> typed_point_field(CalibrationCommand c) {
    if (!is_forced(c)) return std::nullopt;
    return sets_full_point(c) ? PointField::Full : PointField::Empty;
}

const char* point_field_name(PointField field) { return field == PointField::Full ? "valueF" : "valueE"; }

std::optional<std::uint32_t> forced_point(std::string_view text) {
    const std::optional<long long> v = parse_whole_number(text);
    if (!v || *v < 0 || *v >= kCalibrationLimit) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace vm
