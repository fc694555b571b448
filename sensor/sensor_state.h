#pragma once
// The one record of shared state, created before the window and shared by
// every thread of the program.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "sensor/task.h"
#include "protocol/bytes.h"

namespace vm {

enum class SensorKind { NoSensor, Addressed, BlockDigital, BlockAnalog };

struct AppState {
    // Guards every field below that has no atomic type of its own. The port,
    // its turn and the link's life belong to the Link (link/link.h).
    mutable std::mutex lock;

    SensorKind sensorKind = SensorKind::NoSensor;  // lock
    Bytes message_Adr{0x00};                       // lock: the sensor's address
    std::optional<int> firmware;                   // lock: an addressed sensor's version
    // Set to 0, the next accepted poll reply fills the form, then sets 1.
    std::atomic<int> Set{0};
    // Tasks with the link generation they were queued for; a task of an
    // earlier link is dropped unrun.
    struct QueuedTask {
        Task task;
        std::uint64_t generation;
    };
    std::deque<QueuedTask> queue;  // lock
    std::optional<int> level;      // lock: the level last shown
    int cntstab = 0;               // lock: the count of the previous poll
    int count = 0;                 // lock: steady polls in a row
    // 1: the bar of an addressed sensor spans 0..4095, 0: 0..1023.
    std::atomic<int> progressbar_Diapazon{1};

    SensorKind kind() const {
        std::lock_guard<std::mutex> g(lock);
        return sensorKind;
    }
    Bytes address() const {
        std::lock_guard<std::mutex> g(lock);
        return message_Adr;
    }
    // The sensor's address as one byte: the first of message_Adr, 0 when it is empty.
    std::uint8_t current_address() const {
        std::lock_guard<std::mutex> g(lock);
        return message_Adr.empty() ? 0 : message_Adr[0];
    }
};

}  // namespace vm
