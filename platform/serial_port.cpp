#include "platform/serial_port.h"

namespace vm {

int com_port_number(const std::string& name) {
    constexpr int kMaxPortNumber = 256;
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return 0;
    }
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        n = n * 10 + (name[i] - '0');
    }
    return n <= kMaxPortNumber ? n : 0;
}

const std::vector<int>& supported_bauds() {
    static const std::vector<int> bauds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    return bauds;
}

}  // namespace vm
