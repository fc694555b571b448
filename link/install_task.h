#pragma once
// Writing the settings form back to the connected sensor: the task
// "Install", which runs F2 on the worker.

#include "app/app.h"
#include "link/write_task.h"
#include "sensor/install_plan.h"

namespace vm {

// F2: writes the form to the sensor of kind sensorKind (nothing for NoSensor).
TaskEnd F2(App& app, const TaskLink& link);

// Enters "Install" and the four calibration tasks in the worker's task table.
void register_write_tasks(App& app);

}  // namespace vm
