#pragma once
// The one record of shared state, created before the window and shared by
// every thread of the program.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm {

enum class SensorKind { NoSensor, Addressed, BlockDigital, BlockAnalog };

struct AppState {
    // The one port through which every exchange with a sensor goes.
    std::unique_ptr<Port> ser;
    // Held for a whole request-and-reply exchange (and for opening, closing
    // or reconfiguring the port), so exchanges of different threads never
    // interleave. Recursive because the disconnect routine closes the port
    // from inside an exchange. Never held while waiting on the UI thread.
    std::recursive_mutex portTurn;

    // Guards every field below that has no atomic type of its own.
    mutable std::mutex lock;

    std::atomic<int> Connect{0};
    SensorKind sensorKind = SensorKind::NoSensor;
    Bytes message_Adr{0x00};
    std::optional<int> firmware;
    std::optional<Bytes> pacF2byte1;
    std::optional<Bytes> pacF2byte2;
    std::atomic<int> Set{0};
    // Task names with the link generation they were queued for; a task of an
    // earlier link is dropped unrun.
    struct QueuedTask {
        std::string name;
        std::uint64_t generation;
    };
    std::deque<QueuedTask> queue;
    std::optional<int> level;
    int cntstab = 0;
    int count = 0;
    std::atomic<int> progressbar_Diapazon{1};
    int paramL = 0;
    int portion_N = 0;

    // Link generation: a new link gets a new number, and a worker runs only
    // while the number it was started with is current.
    std::atomic<std::uint64_t> generation{0};
    // True while a firmware restore holds the port.
    std::atomic<bool> restoring{false};
    // Set at shutdown: every pause ends at once and no thread starts new work.
    std::atomic<bool> stopping{false};
    // Wakes paused threads (with `lock`) when the link or shutdown changes.
    std::condition_variable wake;
    // Worker threads that have not yet ended.
    std::atomic<int> workers_running{0};

    SensorKind kind() const {
        std::lock_guard<std::mutex> g(lock);
        return sensorKind;
    }
    Bytes address() const {
        std::lock_guard<std::mutex> g(lock);
        return message_Adr;
    }
};

}  // namespace vm
