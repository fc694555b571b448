#include "link/worker.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "platform/diagnostics.h"

namespace vm {

namespace {

// Removes and returns the head of the queue; entries of earlier links are
// dropped unrun, so a write never reaches the sensor of a later link.
std::optional<Task> take_head(SensorCore& core, std::uint64_t generation) {
    std::lock_guard<std::mutex> g(core.st.lock);
    auto& q = core.st.queue;
    while (!q.empty() && q.front().generation != generation) q.pop_front();
    if (q.empty()) return std::nullopt;
    const Task task = q.front().task;
    q.pop_front();
    return task;
}

// Appends the poll when none is queued; true when it did.
bool ensure_status_queued(SensorCore& core, std::uint64_t generation) {
    std::lock_guard<std::mutex> g(core.st.lock);
    auto& q = core.st.queue;
    const bool queued = std::any_of(q.begin(), q.end(), [&](const AppState::QueuedTask& t) {
        return t.task == Task::Status && t.generation == generation;
    });
    if (queued) return false;
    q.push_back({Task::Status, generation});
    return true;
}

}  // namespace

void add_task(SensorCore& core, Task task) {
    std::lock_guard<std::mutex> g(core.st.lock);
    const std::optional<std::uint64_t> generation = core.link.live_generation();
    if (!generation) return;
    core.st.queue.push_back({task, *generation});
}

void addInstallTask(SensorCore& core) { add_task(core, Task::Install); }
void addEmptyCurrentTask(SensorCore& core) { add_task(core, Task::calibrate(CalibrationCommand::CaptureEmpty)); }
void addFullCurrentTask(SensorCore& core) { add_task(core, Task::calibrate(CalibrationCommand::CaptureFull)); }
void addFullforcedTask(SensorCore& core) { add_task(core, Task::calibrate(CalibrationCommand::ForceFull)); }
void addEmptyforcedTask(SensorCore& core) { add_task(core, Task::calibrate(CalibrationCommand::ForceEmpty)); }

void task_processor(SensorCore& core, Task task, const LinkScope& scope) {
    // A write: the next accepted poll refills the form and reads this write back.
    if (task != Task::Status) {
        core.st.Set = 0;
        forget_write(core);
    }
    const auto entry = core.task_table.find(task);
    if (entry == core.task_table.end()) return;
    try {
        entry->second(scope);
    } catch (const std::exception& e) {
        // An error the task did not handle itself (never the link's: those
        // come back as values) ends the link.
        diagnostic_line(std::string("task ") + task_name(task) + " failed: " + e.what());
        lose_link(core);
    }
}

void run_worker(SensorCore& core, std::uint64_t generation) {
    const LinkScope scope = LinkScope::worker(generation);
    while (core.link.alive(scope)) {
        if (const std::optional<Task> task = take_head(core, generation)) task_processor(core, *task, scope);
        if (ensure_status_queued(core, generation)) core.link.pause(scope, core.worker_pause.value_or(core.poll_pause));
    }
}

void start_worker(SensorCore& core) {
    const std::uint64_t generation = core.link.make();
    core.link.thread_started();
    std::thread([&core, generation] {
        run_worker(core, generation);
        core.link.thread_ended();
    }).detach();
}

}  // namespace vm
