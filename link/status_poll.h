#pragma once
// The live status poll: asks the connected sensor for its state, shows
// level, CNT, temperature and the level bar, tracks stabilisation, loads the
// settings form once after a search or a write, and ends a lost link in the
// disconnect routine.
//
// A poll runs on the worker, inside a search (UI thread or firmware thread,
// with no worker running) or at the end of a firmware restore; its caller
// passes the scope it serves. It holds the port only for each
// request-and-reply exchange, and pulls the frequency output and the filter
// level (SensorInputs) between exchanges. What it shows goes out as
// SensorEvents: readings, the values of the one form refill, the indicator.
// Once its scope is over it stops without touching the port. The link's
// 1-second pauses (after a short addressed reply, after an analogue error)
// last core.poll_pause.

#include <cstdint>
#include <optional>
#include <string>

#include "link/sensor_core.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/bytes.h"

namespace vm {

// One poll of the sensor of kind sensorKind (nothing for NoSensor).
PollEnd poll_status(SensorCore& core, const LinkScope& scope);

// The task "status".
void status(SensorCore& core, const LinkScope& scope);

// An accepted reply, parsed once by the poll: tells its values for the form
// refill if Set is 0, then tells the reading of an addressed reply, or CNT
// and stabilisation of a digital block (nothing more for an analogue one).
// Throws only what the events threw.
void show_accepted_reply(SensorCore& core, const StatusFields& fields);
void show_accepted_reply(SensorCore& core, const ConfigBlock& block);

// Counts steady polls; state 5 on a step of 100 or more, state 6 on the poll
// that completes the run required by the filter level the form shows.
void stabilization(SensorCore& core, std::uint32_t cnt);

// Steady polls the filter level needs; nullopt for a text outside the table.
std::optional<int> required_steady_polls(const std::string& filterLevel);

// Level bar of a digital sensor: 100 when min equals max, otherwise
// (level - min) / ((max - min) / 100) rounded half to even, not clamped.
long digital_percentage(std::uint16_t level, std::uint16_t minReading, std::uint16_t maxReading);

// Level of a calibrated analogue sensor: 100 when full equals empty,
// otherwise (cnt - empty) / ((full - empty) / 100), clamped to 0..100, then
// rounded half to even.
long analog_percentage(std::uint32_t cnt, std::uint32_t emptyCount, std::uint32_t fullCount);

// The accepted reply's handling under its established name.
inline void statusrun(SensorCore& core, const StatusFields& fields) { show_accepted_reply(core, fields); }
inline void statusrun(SensorCore& core, const ConfigBlock& block) { show_accepted_reply(core, block); }

}  // namespace vm
