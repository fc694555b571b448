#pragma once
// The port scan: which of COM1..COM256 can be opened, and what kept the
// others out of the list.

#include <functional>
#include <string>
#include <vector>

#include "platform/port.h"

namespace vm {

// COM1..COM256, in order: the names a scan tries.
std::vector<std::string> candidate_port_names();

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

// The names of the ports that could be opened, in ascending order. A port
// that the program's own port holds open is not listed.
std::vector<std::string> serial_ports();

}  // namespace vm
