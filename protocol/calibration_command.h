#pragma once
// The four calibration commands: the sensor's full or empty point captured
// from its present count, or forced to a typed number. This one enum names
// the operation everywhere: the frames and blocks that carry it (protocol/),
// the worker's tasks (sensor/task.h), the point field a forced one reads
// (sensor/calibration_points.h) and the commands run on the link
// (link/calibration_commands.h). Those map from it by functions, not by
// enums of their own.

namespace vm {

enum class CalibrationCommand {
    CaptureFull,   // the full point taken from the present count (task FullCurrent)
    CaptureEmpty,  // the empty point taken from the present count (task EmptyCurrent)
    ForceFull,     // the full point forced to the typed number (task Fullforced)
    ForceEmpty,    // the empty point forced to the typed number (task Emptyforced)
};

inline constexpr CalibrationCommand kCalibrationCommands[] = {
    CalibrationCommand::CaptureFull, CalibrationCommand::CaptureEmpty, CalibrationCommand::ForceFull,
    CalibrationCommand::ForceEmpty};

// True for the two that send a typed number.
constexpr bool is_forced(CalibrationCommand c) {
    return c == CalibrationCommand::ForceFull || c == CalibrationCommand::ForceEmpty;
}

// True for the two that set the full point; the others set the empty one.
constexpr bool sets_full_point(CalibrationCommand c) {
    return c == CalibrationCommand::CaptureFull || c == CalibrationCommand::ForceFull;
}

// The command's name, as its addressed frame and the diagnostic lines give it.
constexpr const char* calibration_command_name(CalibrationCommand c) {
    switch (c) {
        case CalibrationCommand::CaptureFull: return "CaptureFull";
        case CalibrationCommand::CaptureEmpty: return "CaptureEmpty";
        case CalibrationCommand::ForceFull: return "ForceFull";
        case CalibrationCommand::ForceEmpty: return "ForceEmpty";
    }
    return "";
}

}  // namespace vm
