/*
 * Carries out the steps of a write task so that the first failure decides how the task ends and
 * later steps send nothing. Sending, receiving and pausing first ask run_ whether the task is
 * still going. Link failures pass through checked, and the ends of block sequences through settle;
 * both record the outcome in run_, where end() reads it.
 */
#include "link/write_task.h"

#include "platform/diagnostics.h"

namespace vm {

using std::chrono::milliseconds;

WriteTask::WriteTask(SensorCore& core, TaskLink link, std::string name)
    : core_(core), link_(std::move(link)), name_(std::move(name)) {}

void WriteTask::diagnostic(const std::string& line) const { diagnostic_line(name_ + ": " + line); }

// A pause supplied in TaskLink takes precedence. The fallback captures the core by reference and
// the scope by value, so it does not depend on this task object but the core must outlive it.
Sleeper WriteTask::sleeper() const {
    if (link_.pause) return link_.pause;
    SensorCore& core = core_;
    const LinkScope scope = link_.scope;
    return [&core, scope](milliseconds d) { return core.link.pause(scope, d); };
}

void WriteTask::stop(const std::string& why) {
    run_.fail(TaskEnd::Stopped, [&] { diagnostic(why + ": nothing more is sent"); });
}

template <class T>
bool WriteTask::checked(const std::string& step, const LinkResult<T>& result) {
    if (result) return true;
    // An ended link is sorted out first, so it stops the task without running the disconnect
    // routine.
    if (result.ended())
        stop();
    else
        lose(step + ": serial error: " + result.detail());
    return false;
}

bool WriteTask::send(const std::string& step, const Bytes& frame, const std::string& shown) {
    return run_.step([&] {
        return checked(step, core_.link.with_port(link_.scope, [&](LinkSession& line) {
            // Logged before the bytes go out, so the line also appears for a send that then fails.
            diagnostic(step + ": sent " + shown);
            return line.send(frame);
        }));
    });
}

// Clearing first keeps old bytes from passing as a new reply after a failure. True means only that
// the read went through: the reply may be short or empty, and the caller must check its length.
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

// send and receive take the port again inside this turn, so the code relies on with_port accepting
// nested use by its holder.
bool WriteTask::exchange(const std::string& step, const Bytes& frame, const std::string& shown, std::size_t n,
                         Bytes& reply) {
    // Both under one turn of the port.
    const LinkResult<bool> both = core_.link.with_port(
        link_.scope, [&](LinkSession&) { return send(step, frame, shown) && receive(step, n, reply); });
    // The first test covers failing to get the port; the second carries a false from send or
    // receive, which have already recorded their failure.
    return checked(step, both) && *both;
}

bool WriteTask::pause(milliseconds d) {
    return run_.step([&] {
        if (sleeper()(d)) return true;
        stop("the link has ended during a wait");
        return false;
    });
}

// An incomplete block is a harmless refusal or a lost link depending on the flag. The cases return
// end(), so a failure recorded earlier wins over the one found here.
TaskEnd WriteTask::settle(const BlockResult& result, bool shortBlockIsRefusal) {
    switch (result.outcome) {
        case BlockOutcome::Done: break;
        case BlockOutcome::PasswordRefused: return refuse("the device password was refused");
        case BlockOutcome::ShortBlock:
            if (shortBlockIsRefusal) return refuse(result.step + ": incomplete block, nothing written");
            return lose(result.step + ": incomplete block, the write cannot be built");
        case BlockOutcome::PortError: return lose(result.step + ": serial error: " + result.port.detail);
        case BlockOutcome::Interrupted: stop(result.step + ": the link has ended during a wait"); break;
    }
    return end();
}

// The failure is kept before lose_link runs, and lose_link runs only if this is the first failure,
// so repeated calls disconnect once.
TaskEnd WriteTask::lose(const std::string& why) {
    run_.fail(TaskEnd::Lost, [&] {
        diagnostic(why + ": disconnecting");
        lose_link(core_);
    });
    return end();
}

TaskEnd WriteTask::stop_unasked(const std::string& what) {
    stop("nobody left to ask for " + what);
    return end();
}

TaskEnd WriteTask::refuse(const std::string& why) {
    run_.fail(TaskEnd::Refused, [&] { diagnostic(why); });
    return end();
}

}  // namespace vm
