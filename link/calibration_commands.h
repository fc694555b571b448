#pragma once
// The level calibration commands: the sensor's full or empty point taken
// from its present count (FullCurrent, EmptyCurrent) or forced to the number
// typed in the calibration tab (Fullforced, Emptyforced). Each runs on the
// worker as the task of the same name; a forced one reads its field through
// the UI thread when it runs.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/app.h"
#include "calibration/calibration_view.h"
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
TaskEnd run_calibration(App& app, CalibrationOp op, const TaskLink& link);

// The four tasks, for the link work `scope`.
void FullCurrent(App& app, const LinkScope& scope);
void EmptyCurrent(App& app, const LinkScope& scope);
void Fullforced(App& app, const LinkScope& scope);
void Emptyforced(App& app, const LinkScope& scope);

// Enters the four commands in the worker's task table.
void register_calibration_tasks(App& app);

}  // namespace vm
