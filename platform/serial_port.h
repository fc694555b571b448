#pragma once
// The serial port: a COMn name, exclusive open, raw 8N1 without flow control,
// reads against one deadline. serial_port.cpp keeps what every system shares
// (the settings, the lock, and the calls that hold the open device); each
// system opens, reads, writes and closes in its own file behind this class:
// serial_port_posix.cpp (COMn through the ports map, termios) and
// serial_port_windows.cpp (COMn is the Windows device itself).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/port.h"

namespace vm {

// Speeds the port can be set to, in bit/s, ascending.
const std::vector<int>& supported_bauds();

// The real port. Errors come back as PortStatus values:
//   open: NoDevice (name outside COM1..COM256, no such device, not a serial
//         device, no permission), Busy (open here or in another program, or this
//         object is already open), Io (the device refused the line settings);
//   write, read, discard_input, drain: NotOpen on a closed port, Io when the
//         device fails (for example a USB adapter pulled out);
//   set_baud: Io for a speed outside supported_bauds() or refused by the device;
//         the previous speed is then kept.
// Any thread may call any member. close() from another thread stops a read or
// write that is waiting: it returns NotOpen with what it had read so far.
class SerialPort final : public Port {
public:
    SerialPort();
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void set_name(const std::string& name) override;
    std::string name() const override;
    PortStatus set_baud(int baud) override;
    int baud() const override;
    void set_timeout(std::chrono::milliseconds t) override;
    std::chrono::milliseconds timeout() const override;

    PortStatus open() override;
    void close() override;
    bool is_open() const override;

    // Writes all of data. Waits while the output buffer is full; fails with Io
    // when no byte could be written for a whole time-out.
    PortStatus write(const Bytes& data) override;
    // out is replaced by what came. A short result with ok() status means the
    // time-out ended first. The time-out is taken when the read starts.
    PortStatus read(std::size_t n, Bytes& out) override;
    PortStatus discard_input() override;
    PortStatus drain() override;

    // How many calls (read, write, drain) hold the open device just now. Lets
    // a test know that a call is under way before it closes the port.
    int calls_in_progress() const;

    class System;  // the system's own side of the port (serial_port_system.h)

private:
    class Use;  // holds the open device for one call; close() waits for it

    mutable std::mutex m_;  // guards everything below; calls may come from any thread
    std::condition_variable released_;  // a call has let the device go, or a close ended
    int users_ = 0;         // calls that hold the open device
    bool closing_ = false;  // close() is waiting for the users to leave
    std::string name_;
    int baud_ = 19200;
    std::chrono::milliseconds timeout_{1000};
    std::unique_ptr<System> sys_;
};

// n of "COMn" for n in 1..256 written in decimal without leading zeros; 0 for
// any other text.
int com_port_number(const std::string& name);

}  // namespace vm
