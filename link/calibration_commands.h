#pragma once
// The level calibration commands: the sensor's full or empty point taken
// from its present count (FullCurrent, EmptyCurrent) or forced to the number
// typed in the calibration tab (Fullforced, Emptyforced). Each runs on the
// worker as the task of the same name; a forced one pulls its field
// (SensorInputs::point_text) when it runs, before its exchanges.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/sensor_core.h"
#include "link/write_task.h"
#include "protocol/block.h"
#include "protocol/calibration_command.h"

namespace vm {

// The addressed command of c: the frame (the value goes out big-endian in
// the forced ones) and how many reply bytes are read and discarded.
struct AddressedCalibration {
    const char* name;
    Bytes frame;
    std::size_t replyLength;
};
AddressedCalibration addressed_calibration(CalibrationCommand c, std::uint8_t address, const Bytes& code,
                                           std::uint32_t value);

// The point a block write sets for c (value used by the forced ones).
CalibrationWrite block_calibration(CalibrationCommand c, std::uint32_t value);

// Runs c on the sensor of kind sensorKind, as the task calibration_task_name(c).
TaskEnd run_calibration(SensorCore& core, CalibrationCommand c, const TaskLink& link);

// The four tasks under their established names, for the link work `scope`.
inline void FullCurrent(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationCommand::CaptureFull, {{}, scope});
}
inline void EmptyCurrent(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationCommand::CaptureEmpty, {{}, scope});
}
inline void Fullforced(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationCommand::ForceFull, {{}, scope});
}
inline void Emptyforced(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationCommand::ForceEmpty, {{}, scope});
}

}  // namespace vm
