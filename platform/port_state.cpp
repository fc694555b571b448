/*
 * Tries a port by really opening it through a short-lived SerialPort, closes it, and turns the
 * result of the opening into a PortUse, asking for the holder only when the port was busy.
 */
#include "platform/port_state.h"

#include "platform/serial_port.h"

namespace vm {

namespace {

PortUse use_of(const PortStatus& opened) {
    switch (opened.code) {
        case PortErr::None: return PortUse::Free;
        case PortErr::Busy: return PortUse::Held;
        case PortErr::Denied: return PortUse::Refused;
        // Takes in NoDevice and also Io, such as refused line settings.
        default: return PortUse::Absent;
    }
}

}  // namespace

PortCheck check_port(const std::string& name) {
    PortCheck check;
    check.name = name;
    check.device = port_device(name);
    SerialPort port;
    port.set_name(name);
    const PortStatus opened = port.open();
    port.close();
    check.use = use_of(opened);
    check.detail = opened.detail;
    if (check.use == PortUse::Held) check.holder = port_holder(name);
    return check;
}

}  // namespace vm
