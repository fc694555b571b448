#include "link/sensor_core.h"

#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "link/status_poll.h"

namespace vm {

SensorCore::SensorCore() {
    task_table[Task::Status] = [this](const LinkScope& scope) { status(*this, scope); };
    task_table[Task::Install] = [this](const LinkScope& scope) { F2(*this, TaskLink{{}, scope}); };
    task_table[Task::FullCurrent] = [this](const LinkScope& scope) { FullCurrent(*this, scope); };
    task_table[Task::EmptyCurrent] = [this](const LinkScope& scope) { EmptyCurrent(*this, scope); };
    task_table[Task::Fullforced] = [this](const LinkScope& scope) { Fullforced(*this, scope); };
    task_table[Task::Emptyforced] = [this](const LinkScope& scope) { Emptyforced(*this, scope); };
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
    core.written.reset();
    return sent;
}

void lose_link(SensorCore& core) {
    core.link.lose();  // a pausing worker ends now
    forget_write(core);
    core.events().link_lost();
}

}  // namespace vm
