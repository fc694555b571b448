#pragma once
// Sending a request to a sensor. A reply that came after its read had timed
// out still waits on the port; whatever waits is dropped before every
// request, so such a reply can never be taken for the answer to a later one.

#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm {

// Drops the input waiting on the port, then writes the request. The first
// error of either is returned; nothing is written when dropping failed.
PortStatus send_request(Port& port, const Bytes& request);

}  // namespace vm
