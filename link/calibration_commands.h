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

namespace vm {

enum class CalibrationOp { FullCurrent, EmptyCurrent, Fullforced, Emptyforced };

// The addressed command of op: the frame (the value goes out big-endian in
// the forced ones) and how many reply bytes are read and discarded.
struct AddressedCalibration {
    const char* name;
    Bytes frame;
    std::size_t replyLength;
};
AddressedCalibration addressed_calibration(CalibrationOp op, std::uint8_t address, const Bytes& code,
                                           std::uint32_t value);

// The point a block write sets for op (value used by the forced ones).
CalibrationWrite block_calibration(CalibrationOp op, std::uint32_t value);

// Runs op on the sensor of kind sensorKind.
TaskEnd run_calibration(SensorCore& core, CalibrationOp op, const TaskLink& link);

// The four tasks, for the link work `scope`.
void FullCurrent(SensorCore& core, const LinkScope& scope);
void EmptyCurrent(SensorCore& core, const LinkScope& scope);
void Fullforced(SensorCore& core, const LinkScope& scope);
void Emptyforced(SensorCore& core, const LinkScope& scope);

}  // namespace vm
