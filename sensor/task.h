#pragma once
// The tasks the worker of a link runs, one at a time, from its queue: the
// status poll, the settings write, or one of the four calibration commands.

#include <tuple>

#include "protocol/calibration_command.h"

namespace vm {

struct Task {
    enum class Kind { Status, Install, Calibration };
    Kind kind = Kind::Status;
    // Which command, for a calibration task; CaptureFull otherwise.
    CalibrationCommand calibration = CalibrationCommand::CaptureFull;

    static const Task Status;   // the status poll
    static const Task Install;  // the settings form written to the sensor
    // The calibration command c.
    static constexpr Task calibrate(CalibrationCommand c) { return Task{Kind::Calibration, c}; }

    friend constexpr bool operator==(const Task& a, const Task& b) {
        return a.kind == b.kind && a.calibration == b.calibration;
    }
    friend constexpr bool operator!=(const Task& a, const Task& b) { return !(a == b); }
    friend bool operator<(const Task& a, const Task& b) {
        return std::tie(a.kind, a.calibration) < std::tie(b.kind, b.calibration);
    }
};
inline constexpr Task Task::Status{Task::Kind::Status, CalibrationCommand::CaptureFull};
inline constexpr Task Task::Install{Task::Kind::Install, CalibrationCommand::CaptureFull};

// The established name of the task that runs calibration command c.
constexpr const char* calibration_task_name(CalibrationCommand c) {
    switch (c) {
        case CalibrationCommand::CaptureFull: return "FullCurrent";
        case CalibrationCommand::CaptureEmpty: return "EmptyCurrent";
        case CalibrationCommand::ForceFull: return "Fullforced";
        case CalibrationCommand::ForceEmpty: return "Emptyforced";
    }
    return "";
}

// The task's name, as diagnostic lines give it.
constexpr const char* task_name(const Task& task) {
    switch (task.kind) {
        case Task::Kind::Status: return "status";
        case Task::Kind::Install: return "Install";
        case Task::Kind::Calibration: return calibration_task_name(task.calibration);
    }
    return "";
}

}  // namespace vm
