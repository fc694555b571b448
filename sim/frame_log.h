#pragma once
// One entry of the simulator's log: bytes heard from the program or sent to it.

#include <chrono>
#include <string>

#include "protocol/bytes.h"

namespace vm::sim {

using Clock = std::chrono::steady_clock;

enum class Dir {
    In,   // heard from the program
    Out,  // sent by the sensor
};

struct Frame {
    Clock::time_point at;
    Dir dir = Dir::In;
    // The request's name ("ReadStatus", "ReadBlock 2", "Unlock", "Sync",
    // "WriteMemory data", ...); an Out frame carries the name of the request it
    // answers. Empty for dropped bytes.
    std::string name;
    Bytes bytes;
    int line_speed = 0;    // In: the program's speed when the bytes came
    bool dropped = false;  // In: the bytes were not a frame the sensor understood; Out: never delivered
    // In: why bytes were dropped or a frame was not acted on; Out: why a reply was not delivered.
    std::string note;

    // A frame the sensor heard and carried out (a read it answered, a write it applied).
    bool acted_on() const { return dir == Dir::In && !dropped && note.empty(); }
};

}  // namespace vm::sim
