#pragma once
// Finding the sensor and making the link: the port scan, the search started by
// the find button (or at the end of a firmware restore), detection of the
// sensor kind, the first poll and the start of the worker; and the two port
// choices of the Service tab (refreshing its list, choosing one port).
//
// A search runs on the thread that starts it and holds the port only for
// each candidate's conversation, so it never uses the port while a worker of a lost link
// is still in an exchange; such a worker stops at its next one. Values bound
// to widgets are read through the UI thread, never while holding the port.

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm {

// COM1..COM256, in order: the names a scan tries.
std::vector<std::string> candidate_port_names();

// The names of the ports that could be opened, in ascending order. A port
// that the program's own port holds open is not listed.
std::vector<std::string> serial_ports();

// Opens the named port and closes it again at once; the outcome of the open.
using PortProbe = std::function<PortStatus(const std::string& name)>;
// The probe of the real serial ports.
PortStatus probe_serial_port(const std::string& name);

// A scan with what kept ports out of the list: the names whose device the
// user may not open, and those another program holds.
struct PortScan {
    std::vector<std::string> opened;
    std::vector<std::string> denied;
    std::vector<std::string> busy;
};
PortScan scan_ports(const PortProbe& probe);

// The message shown when a search found no port, for the ports refused or
// held; empty when there were none.
std::string no_port_message(const PortScan& scan);
inline constexpr const char* kNoPortTitle = "Ошибка";

// The search: nothing while a link is up; otherwise greys the find button,
// clears Set and runs com(). Callable from the UI thread and from the
// firmware thread.
void FindCom(App& app);

// Scans the ports; with none found shows state 13 and makes the find button
// idle, otherwise runs firstConnect.
void com(App& app);

// Tries the chosen port (valueCOM) or every port of `ports` in turn, tells
// the sensor kind, runs the first poll and makes the link.
void firstConnect(App& app, const std::vector<std::string>& ports);

// Completes the link with the sensor that `answer` identified: for an
// addressed sensor (answer = its address) after a valid version reply; for
// the block kinds at once. State 2, Connect 1, a new worker.
void firmwarepac(App& app, const Bytes& answer);

// The single entry of the Service tab's list when no port could be opened.
inline constexpr const char* kNoPorts = "Non COM";

// Refreshes the port list: closes the program's port (a link that was up ends
// through the disconnect routine), scans, and returns the list: the ports
// found, or the single entry "Non COM". When the Service tab's list exists it
// gets the list as its choices and the first entry as its selection. Does
// nothing (and returns an empty list) while a firmware restore runs.
std::vector<std::string> LisCOM(App& app);

// Makes `selection` the only port later searches try: shown in labelCom and
// stored in valueCOM. An empty selection lets searches try every port again.
void changeCom(App& app, const std::string& selection);
// The same with the selection of the Service tab's list.
void changeCom(App& app);

// Enters "status" in the task table and registers ::vm::FindCom, the find
// button's command. UI thread, at start-up.
void register_link(App& app);

}  // namespace vm
