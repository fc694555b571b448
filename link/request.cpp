/*
 * Empties the port's input before writing, as dropping afterwards could lose the reply.
 */
#include "link/request.h"

namespace vm {

PortStatus send_request(Port& port, const Bytes& request) {
    if (const PortStatus dropped = port.discard_input(); !dropped) return dropped;
    return port.write(request);
}

}  // namespace vm
