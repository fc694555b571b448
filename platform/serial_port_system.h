#pragma once
// What each system puts under SerialPort: the open device and the calls that
// use it (serial_port_posix.cpp, serial_port_windows.cpp). SerialPort keeps
// the settings, the lock and the calls in progress, and calls these members
// only in the way each one states, so no system repeats that part.

#include <chrono>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace vm {

// The settings a call in progress works with, as they were when it began.
struct CallSettings {
    std::chrono::milliseconds timeout{};
    int baud = 0;
};

inline PortStatus port_failure(PortErr code, std::string detail) { return {code, std::move(detail)}; }

class SerialPort::System {
public:
    virtual ~System() = default;

    // With the port's lock held.
    virtual bool has_device() const = 0;  // open, or a close is under way
    // Opens port `name` at `baud`; only when has_device() is false.
    virtual PortStatus open(const std::string& name, int baud) = 0;
    // A new speed on the open device; baud is one of supported_bauds().
    virtual PortStatus set_speed(int baud) = 0;
    virtual PortStatus discard_input() = 0;  // the device is open, no close under way
    // Makes every call that waits on the device, or starts waiting, return
    // at once as closed, until close_device().
    virtual void wake_waiting_calls() = 0;
    // Closes the device once no call holds it; waiting works again afterwards.
    virtual void close_device() = 0;

    // Without the lock, from a call that holds the open device: it stays open
    // until the call returns.
    virtual PortStatus write(const Bytes& data, const CallSettings& call) = 0;
    virtual PortStatus read(std::size_t n, Bytes& out, const CallSettings& call) = 0;
    virtual PortStatus drain() = 0;
};

// This system's side of a new port, with no device open.
std::unique_ptr<SerialPort::System> make_serial_system();

}  // namespace vm
