#pragma once
// The worker thread of a sensor link and its task queue. Buttons only append
// tasks; the worker runs them one at a time through the core's task table
// and keeps a status poll queued, pausing 1 s whenever it queues one.

#include <cstdint>

#include "link/sensor_core.h"

namespace vm {

// Appends `task` at the tail of the queue while a link is up, tied to that
// link; otherwise nothing happens.
void add_task(SensorCore& core, Task task);
void addInstallTask(SensorCore& core);
void addEmptyCurrentTask(SensorCore& core);
void addFullCurrentTask(SensorCore& core);
void addFullforcedTask(SensorCore& core);
void addEmptyforcedTask(SensorCore& core);

// Runs one task for `scope`: every task but the poll first clears Set so
// that the next poll reloads the form. A task without an entry in the
// table runs nothing; one that throws ends the link.
void task_processor(SensorCore& core, Task task, const LinkScope& scope);

// The body of the worker of link `generation`: runs until the link ends.
void run_worker(SensorCore& core, std::uint64_t generation);

// Starts the worker of a new link: a new generation, the link up, and a
// detached thread running run_worker(). Earlier workers stop at their next check.
void start_worker(SensorCore& core);

}  // namespace vm
