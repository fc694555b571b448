#pragma once
// Writing the settings form back to the connected sensor: the task
// "Install", which runs F2 on the worker.

#include "link/sensor_core.h"
#include "link/write_task.h"
#include "sensor/install_plan.h"

namespace vm {

// F2: writes the form to the sensor of kind sensorKind (nothing for NoSensor).
TaskEnd F2(SensorCore& core, const TaskLink& link);

}  // namespace vm
