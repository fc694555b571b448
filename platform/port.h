#pragma once
// The one small interface through which everything that talks to a sensor
// reaches a serial line. The real port (serial_port.h) and in-memory doubles
// in tests implement it. Errors are values returned by each call.

#include <chrono>
#include <string>

#include "protocol/bytes.h"

namespace vm {

enum class PortErr {
    None,
    NotOpen,   // the call needs an open port
    NoDevice,  // the name maps to no device, or the device cannot be opened
    Busy,      // the device is already open here or in another program
    Denied,    // the user has no permission to open the device
    Io,        // the operating system refused a read, write or setting
};

struct PortStatus {
    PortErr code = PortErr::None;
    std::string detail;  // what failed, for diagnostics; never holds frame data
    bool ok() const { return code == PortErr::None; }
    explicit operator bool() const { return ok(); }
};

class Port {
public:
    virtual ~Port() = default;

    // Settings kept by the port object; they apply at the next open, and the
    // speed and time-out also at once on an open port.
    virtual void set_name(const std::string& name) = 0;  // "COM3"
    virtual std::string name() const = 0;
    virtual PortStatus set_baud(int baud) = 0;
    virtual int baud() const = 0;
    virtual void set_timeout(std::chrono::milliseconds t) = 0;
    virtual std::chrono::milliseconds timeout() const = 0;

    virtual PortStatus open() = 0;
    virtual void close() = 0;  // closing a closed port does nothing
    virtual bool is_open() const = 0;

    virtual PortStatus write(const Bytes& data) = 0;
    // Reads up to n bytes: returns as soon as n have arrived, otherwise when
    // the time-out ends, with what came (possibly nothing). A short result
    // with ok() status means the time-out ended.
    virtual PortStatus read(std::size_t n, Bytes& out) = 0;
    virtual PortStatus discard_input() = 0;
    virtual PortStatus drain() = 0;  // waits until written bytes have left
};

}  // namespace vm
