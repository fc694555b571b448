// Windows: COMn is the device \\.\COMn itself; which program holds a COM
// port is not something an ordinary program can ask.

#include "platform/port_state.h"
#include "platform/serial_port.h"

namespace vm {

std::string port_device(const std::string& name) {
    const int n = com_port_number(name);
    return n == 0 ? std::string() : "\\\\.\\COM" + std::to_string(n);
}

std::string port_holder(const std::string&) { return {}; }

}  // namespace vm
