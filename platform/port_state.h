#pragma once
// Whether a port can be taken now, found the way the window's port scan
// finds it: the port is opened, exclusively, and closed again at once. A port
// that does not open is held by another program (which, where the system
// tells, is named), refused to this user, or not there at all.

#include <string>

namespace vm {

enum class PortUse {
    Free,     // opened and closed again: a search can use it
    Held,     // another program has it open
    Refused,  // the user may not open the device
    Absent,   // no device behind the name, or not a serial device
};

struct PortCheck {
    std::string name;    // "COM3"
    std::string device;  // what the name stands for ("/dev/ttyUSB0", "\\.\COM3"); empty when nothing
    PortUse use = PortUse::Absent;
    std::string holder;  // Held: "velmora-monitor (pid 4242)" when the system tells; otherwise empty
    std::string detail;  // what the system answered, for diagnostics
};

// Opens port `name` as a search does and closes it again.
PortCheck check_port(const std::string& name);

// The device that a port name stands for on this system; empty for none.
std::string port_device(const std::string& name);

// The port name that stands for `device` ("/dev/ttyUSB0", a ports-map link,
// "\\.\COM3"): the first COMn that leads to the same device; empty for none.
std::string port_of_device(const std::string& device);

// The program that holds port `name` open, as "program (pid N)"; empty when
// the system does not tell or nothing holds it.
std::string port_holder(const std::string& name);

}  // namespace vm
