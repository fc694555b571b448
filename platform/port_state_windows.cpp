// Windows: COMn is the device \\.\COMn itself; which program holds a COM
// port is not something an ordinary program can ask.

#include "platform/port_state.h"
#include "platform/serial_port.h"

namespace vm {

std::string port_device(const std::string& name) {
    const int n = com_port_number(name);
    return n == 0 ? std::string() : "\\\\.\\COM" + std::to_string(n);
}

std::string port_of_device(const std::string& device) {
    // "\\.\COM3" is the device path of COM3.
    const std::string prefix = "\\\\.\\";
    if (device.compare(0, prefix.size(), prefix) != 0) return {};
    std::string name = device.substr(prefix.size());
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return com_port_number(name) != 0 ? name : std::string();
}

std::string port_holder(const std::string&) { return {}; }

}  // namespace vm
