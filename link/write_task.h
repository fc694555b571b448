#pragma once
// What every write task shares (the settings write and the calibration
// commands): its waits, its turns on the port and how a failure ends it.
//
// A write task pulls the form (SensorInputs) before the exchanges that use
// it, never while it holds the port. It holds the port for one
// exchange, or for one whole block sequence, at a time; its waits hold
// nothing and end early when its link or the program ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "link/block_sequences.h"
#include "link/link.h"
#include "link/sensor_core.h"
#include "link/step_run.h"

namespace vm {

// Whom a write task serves and how it waits.
struct TaskLink {
    // Waits d; false when cut short. Empty: the link's own pause for `scope`.
    std::function<bool(std::chrono::milliseconds)> pause;
    // The task goes on only while this lasts.
    LinkScope scope = LinkScope::while_connected();
};

// How a write task ended.
enum class TaskEnd {
    Done,     // every step ran
    Refused,  // the sensor refused the password (or gave no block): nothing was written, nothing shown
    Lost,     // a failure: the disconnect routine ran, nothing further was sent
    Stopped,  // the link or the program ended meanwhile: nothing further was sent
};

// One write task's conversation with the sensor, a StepRun: after the
// first failure every further step does nothing, and the task ends as that
// failure says.
class WriteTask {
public:
    WriteTask(SensorCore& core, TaskLink link, std::string name);

    bool going() const { return run_.going(); }
    TaskEnd end() const { return run_.failure().value_or(TaskEnd::Done); }

    // Sends frame with the port held; `shown` is what the diagnostic line
    // may say of it (frames with the write-access code are never shown).
    bool send(const std::string& step, const Bytes& frame, const std::string& shown);
    // Reads up to n bytes with the port held.
    bool receive(const std::string& step, std::size_t n, Bytes& reply);
    // Both under one turn of the port.
    bool exchange(const std::string& step, const Bytes& frame, const std::string& shown, std::size_t n,
                  Bytes& reply);
    bool pause(std::chrono::milliseconds d);

    // Runs a block sequence with the port held throughout; its waits are the
    // task's. nullopt when the task could not go on.
    template <class Sequence>
    auto sequence(Sequence&& run) -> std::optional<decltype(run(std::declval<BlockIo&>()))> {
        if (!going()) return std::nullopt;
        auto ran = core_.link.with_port(link_.scope, [&](LinkSession& line) {
            BlockIo io = line.block_io(sleeper());
            return run(io);
        });
        if (!ran) {
            stop();
            return std::nullopt;
        }
        return std::move(*ran);
    }
    // What the end of a block sequence means for the task. A block that came
    // incomplete ends the task through the disconnect routine unless
    // shortBlockIsRefusal.
    TaskEnd settle(const BlockResult& result, bool shortBlockIsRefusal);

    // Ends the task in the disconnect routine.
    TaskEnd lose(const std::string& why);
    // Ends the task quietly: nothing written, nothing shown.
    TaskEnd refuse(const std::string& why);
    // Ends the task as its link's end does: there is nobody left to ask for
    // what it would write, so nothing further is sent.
    TaskEnd stop_unasked(const std::string& what);
    void diagnostic(const std::string& line) const;

private:
    // The task's waits, for a block sequence.
    Sleeper sleeper() const;
    // The link ended (`why` says when): nothing more is sent.
    void stop(const std::string& why = "the link has ended");
    // True for a step that went through; otherwise the task ends as the failure says.
    template <class T>
    bool checked(const std::string& step, const LinkResult<T>& result);

    SensorCore& core_;
    TaskLink link_;
    std::string name_;
    StepRun<TaskEnd> run_;  // its failures are Refused, Lost and Stopped
};

}  // namespace vm
