#pragma once
// Finding the sensor and making the link: the search (started by the find
// button or at the end of a firmware restore), detection of the sensor kind,
// the first poll and the start of the worker; and the port list's refresh.
//
// A search runs on the thread that starts it and holds the port only for
// each candidate's conversation, so it never uses the port while a worker of
// a lost link is still in an exchange; such a worker stops at its next one.
// What the user chose is pulled through SensorInputs before the first
// conversation, never while holding the port; what happens is told through
// SensorEvents.

#include <string>
#include <vector>

#include "link/sensor_core.h"
#include "protocol/bytes.h"
#include "sensor/port_scan.h"

namespace vm {

// The search: nothing while a link is up; otherwise tells `searching`,
// clears Set and scans the ports and connects. An unexpected failure ends in
// the disconnect routine.
void search_for_sensor(SensorCore& core);

// Scans the ports; with none found tells `no_port_found`, otherwise tries
// them (try_ports).
void scan_and_connect(SensorCore& core);

// Tries the chosen port or every port of `ports` in turn, tells the sensor
// kind, runs the first poll and makes the link. A digital sensor gets the
// block promotion first unless the choice says otherwise (a caller that
// only reads). Stops quietly when there is nobody left to ask for the choice.
void try_ports(SensorCore& core, const std::vector<std::string>& ports);

// Completes the link with the sensor that `answer` identified: for an
// addressed sensor (answer = its address) after a valid version reply; for
// the block kinds at once. Tells `linked` and starts a worker (start_worker).
void complete_link(SensorCore& core, const Bytes& answer);

// The single entry of the port list when no port could be opened.
inline constexpr const char* kNoPorts = "Non COM";

// Refreshes the port list: closes the program's port (a worker's next
// exchange then fails and ends its link), scans, tells `port_list` and
// returns it: the ports found, or the single entry "Non COM". Does nothing
// (and returns an empty list) while a firmware restore runs.
std::vector<std::string> refresh_port_list(SensorCore& core);

// The established names.
inline void com(SensorCore& core) { scan_and_connect(core); }
inline void firstConnect(SensorCore& core, const std::vector<std::string>& ports) { try_ports(core, ports); }
inline void firmwarepac(SensorCore& core, const Bytes& answer) { complete_link(core, answer); }

}  // namespace vm
