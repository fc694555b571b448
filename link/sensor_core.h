#pragma once
// The sensor core: the link to the sensor, the state its threads share, and
// whom it tells what happens (SensorEvents) and asks for what the user chose
// (SensorInputs). It knows no window: whoever shows it implements the two
// interfaces (sensor/events.h) and hands them over once at start-up.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "link/link.h"
#include "platform/serial_port.h"
#include "platform/settings.h"
#include "sensor/events.h"
#include "sensor/port_scan.h"
#include "sensor/readback.h"
#include "sensor/sensor_state.h"
#include "sensor/task.h"

namespace vm {

// How a status poll ended.
enum class PollEnd {
    Kept,     // the link is still up (whatever was shown)
    Lost,     // the disconnect routine ran
    Stopped,  // the link was already over or the program is ending: nothing more was done
};

class SensorCore {
public:
    // The task table holds the six tasks of the worker.
    SensorCore();
    SensorCore(const SensorCore&) = delete;
    SensorCore& operator=(const SensorCore&) = delete;

    // The port and the link's life: every exchange with a sensor goes through here.
    Link link{std::make_unique<SerialPort>()};
    AppState st;
    // Write-access code, device password and restore password of this run.
    Settings settings;
    // Task to operation, each run for the link its worker serves: the poll,
    // the settings write and the four calibration commands. Tests may put
    // others in.
    std::map<Task, std::function<void(const LinkScope&)>> task_table;
    // The worker's pause between polls and the poll's pauses after a fault; tests shorten it.
    std::chrono::milliseconds poll_pause{1000};
    // The worker's pause before each of its polls; unset: poll_pause, the
    // window's pacing. A caller that only waits for the next poll (a command
    // line's read-back) sets 0: the poll's own pauses after a fault remain.
    std::optional<std::chrono::milliseconds> worker_pause;
    // How a search's scan tries one port name (open and close at once); empty:
    // the real serial ports. Tests script the outcome here.
    PortProbe port_probe;

    // Whom the core tells and asks. Set once, before any thread of the core
    // runs; until then events go nowhere and inputs find nobody (NoWindow).
    void show_on(SensorEvents& events, SensorInputs& inputs) {
        events_ = &events;
        inputs_ = &inputs;
    }
    SensorEvents& events() const { return events_ ? *events_ : no_window(); }
    SensorInputs& inputs() const { return inputs_ ? *inputs_ : no_window(); }

    // What the write in progress or just ended sent (guarded by st.lock):
    // the first poll that refills the form after it compares with it.
    std::optional<WriteSent> written;

private:
    static NoWindow& no_window() {
        static NoWindow none;
        return none;
    }
    SensorEvents* events_ = nullptr;
    SensorInputs* inputs_ = nullptr;
};

// A write records what it sends, before it sends it; a write with no answer
// is compared all the same. forget_write drops it: a new write begins, or
// the link ended before any read-back.
void remember_write(SensorCore& core, WriteSent sent);
void forget_write(SensorCore& core);
// Takes what the last write sent, leaving nothing pending.
std::optional<WriteSent> take_write(SensorCore& core);

// The disconnect routine: the link is lost (the port closed after any
// exchange in progress, a pausing worker ends now), a write waiting for its
// read-back is forgotten, and link_lost is told.
void lose_link(SensorCore& core);

}  // namespace vm
