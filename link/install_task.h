#pragma once
// Writing the settings form back to the connected sensor: the task
// "Install", which runs write_settings_form (established name F2) on the worker.

#include "link/sensor_core.h"
#include "link/write_task.h"
#include "sensor/install_plan.h"

namespace vm {

// Writes the form to the sensor of kind sensorKind (nothing for NoSensor).
TaskEnd write_settings_form(SensorCore& core, const TaskLink& link);

// The settings write under its established name.
inline TaskEnd F2(SensorCore& core, const TaskLink& link) { return write_settings_form(core, link); }

// The analogue write of F2 with its values already decided (velmora-cli's
// profiles, whose voltage limits may carry decimals the form's whole volts
// cannot): the same frames, pauses, states and read-back record. Nothing
// for a sensor of another kind.
TaskEnd install_analog_settings(SensorCore& core, const TaskLink& link, const AnalogSettings& settings);

}  // namespace vm
