#include "link/write_task.h"

#include "platform/diagnostics.h"

namespace vm {

using std::chrono::milliseconds;

WriteTask::WriteTask(SensorCore& core, TaskLink link, std::string name)
    : core_(core), link_(std::move(link)), name_(std::move(name)) {}

void WriteTask::diagnostic(const std::string& line) const { diagnostic_line(name_ + ": " + line); }

Sleeper WriteTask::sleeper() const {
    if (link_.pause) return link_.pause;
    SensorCore& core = core_;
    const LinkScope scope = link_.scope;
    return [&core, scope](milliseconds d) { return core.link.pause(scope, d); };
}

void WriteTask::stop() {
    if (going()) diagnostic("the link has ended: nothing more is sent");
    end_ = TaskEnd::Stopped;
}

template <class T>
bool WriteTask::checked(const std::string& step, const LinkResult<T>& result) {
    if (result) return true;
    if (result.ended())
        stop();
    else
        lose(step + ": serial error: " + result.detail());
    return false;
}

bool WriteTask::send(const std::string& step, const Bytes& frame, const std::string& shown) {
    if (!going()) return false;
    return checked(step, core_.link.with_port(link_.scope, [&](LinkSession& line) {
        diagnostic(step + ": sent " + shown);
        return line.send(frame);
    }));
}

bool WriteTask::receive(const std::string& step, std::size_t n, Bytes& reply) {
    reply.clear();
    if (!going()) return false;
    const LinkResult<Bytes> read = core_.link.receive(link_.scope, n);
    if (!checked(step, read)) return false;
    reply = *read;
    diagnostic(step + ": expected up to " + std::to_string(n) + " bytes, received " + std::to_string(reply.size()) +
               (reply.empty() ? "" : ": " + hex_spaced(reply)));
    return true;
}

bool WriteTask::exchange(const std::string& step, const Bytes& frame, const std::string& shown, std::size_t n,
                         Bytes& reply) {
    // Both under one turn of the port.
    const LinkResult<bool> both = core_.link.with_port(
        link_.scope, [&](LinkSession&) { return send(step, frame, shown) && receive(step, n, reply); });
    return checked(step, both) && *both;
}

bool WriteTask::pause(milliseconds d) {
    if (!going()) return false;
    if (sleeper()(d)) return true;
    diagnostic("the link has ended during a wait: nothing more is sent");
    end_ = TaskEnd::Stopped;
    return false;
}

TaskEnd WriteTask::settle(const BlockResult& result, bool shortBlockIsRefusal) {
    switch (result.outcome) {
        case BlockOutcome::Done: break;
        case BlockOutcome::PasswordRefused: return refuse("the device password was refused");
        case BlockOutcome::ShortBlock:
            if (shortBlockIsRefusal) return refuse(result.step + ": incomplete block, nothing written");
            return lose(result.step + ": incomplete block, the write cannot be built");
        case BlockOutcome::PortError: return lose(result.step + ": serial error: " + result.port.detail);
        case BlockOutcome::Interrupted:
            diagnostic(result.step + ": the link has ended during a wait: nothing more is sent");
            end_ = TaskEnd::Stopped;
            break;
    }
    return end_;
}

TaskEnd WriteTask::lose(const std::string& why) {
    if (!going()) return end_;
    diagnostic(why + ": disconnecting");
    end_ = TaskEnd::Lost;
    lose_link(core_);
    return end_;
}

TaskEnd WriteTask::stop_unasked(const std::string& what) {
    if (!going()) return end_;
    diagnostic("nobody left to ask for " + what + ": nothing more is sent");
    end_ = TaskEnd::Stopped;
    return end_;
}

TaskEnd WriteTask::refuse(const std::string& why) {
    if (!going()) return end_;
    diagnostic(why);
    end_ = TaskEnd::Refused;
    return end_;
}

}  // namespace vm
