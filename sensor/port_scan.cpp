/*
 * Finds usable serial ports by trying to open each candidate name in turn. The scan takes the
 * probe as a parameter, so its sorting of outcomes runs without real ports; serial_ports supplies
 * the real probe.
 */
#include "sensor/port_scan.h"

#include "platform/serial_port.h"

namespace vm {

namespace {

constexpr int kLastPortNumber = 256;

}  // namespace

std::vector<std::string> candidate_port_names() {
    std::vector<std::string> names;
    for (int k = 1; k <= kLastPortNumber; ++k) names.push_back("COM" + std::to_string(k));
    return names;
}

PortStatus probe_serial_port(const std::string& name) {
    SerialPort port;
    port.set_name(name);
    // Kept before the close, so the result tells how the open went.
    const PortStatus opened = port.open();
    port.close();
    return opened;
}

PortScan scan_ports(const PortProbe& probe) {
    PortScan scan;
    for (const std::string& name : candidate_port_names()) {
        // A failure other than Denied or Busy, such as a port that does not exist, goes into no
        // list.
        const PortStatus s = probe(name);
        if (s.ok())
            scan.opened.push_back(name);
        else if (s.code == PortErr::Denied)
            scan.denied.push_back(name);
        else if (s.code == PortErr::Busy)
            scan.busy.push_back(name);
    }
    return scan;
}

std::vector<std::string> serial_ports() { return scan_ports(probe_serial_port).opened; }

}  // namespace vm
