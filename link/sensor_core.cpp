/*
 * Fills the worker's task table, and hands the one pending write record from writer to reader
 * under st.lock.
 */
#include "link/sensor_core.h"

#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "link/status_poll.h"

namespace vm {

SensorCore::SensorCore() {
    task_table[Task::Status] = [this](const LinkScope& scope) { status(*this, scope); };
    task_table[Task::Install] = [this](const LinkScope& scope) { write_settings_form(*this, TaskLink{{}, scope}); };
    for (const CalibrationCommand c : kCalibrationCommands)
        task_table[Task::calibrate(c)] = [this, c](const LinkScope& scope) { run_calibration(*this, c, {{}, scope}); };
}

void remember_write(SensorCore& core, WriteSent sent) {
    std::lock_guard<std::mutex> g(core.st.lock);
    core.written = std::move(sent);
}

void forget_write(SensorCore& core) {
    std::lock_guard<std::mutex> g(core.st.lock);
    core.written.reset();
}

std::optional<WriteSent> take_write(SensorCore& core) {
    std::lock_guard<std::mutex> g(core.st.lock);
    std::optional<WriteSent> sent = std::move(core.written);
    // A moved-from optional still counts as holding a value, so the reset is what leaves nothing
    // pending.
    core.written.reset();
    return sent;
}

// The link is already down when link_lost is told, so a listener that checks it does not find the
// lost link still up.
void lose_link(SensorCore& core) {
    core.link.lose();  // a pausing worker ends now
    forget_write(core);
    core.events().link_lost();
}

}  // namespace vm
