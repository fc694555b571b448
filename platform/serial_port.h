#pragma once
// The serial port on Linux: COMn names resolved through the ports map,
// exclusive open, raw 8N1 over termios, reads against one deadline.
//
// The ports map. COM1..COM256 name ports. When the directory
// $XDG_CONFIG_HOME/velmora-monitor/ports/ exists (XDG_CONFIG_HOME defaults to
// ~/.config), it is the whole map: its entry COMn, usually a symlink to a
// device, is port COMn, and a name without an entry has no port. When the
// directory does not exist, the default map applies:
//   COM1..COM32   -> /dev/ttyS0..ttyS31
//   COM33..COM64  -> /dev/ttyUSB0..ttyUSB31
//   COM65..COM96  -> /dev/ttyACM0..ttyACM31
//   COM97..COM256 -> no port
// A port name is "COM" followed by 1..256 in decimal without leading zeros;
// anything else names no port.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/port.h"

struct termios;

namespace vm {

// The device path that COMn stands for: the entry COMn of the ports directory
// when that directory exists, otherwise the default map. nullopt for a name
// outside COM1..COM256 or without a device in the map. Whether the device
// exists is found out by opening it.
std::optional<std::string> resolve_port_name(const std::string& com_name);

// $XDG_CONFIG_HOME/velmora-monitor/ports (XDG_CONFIG_HOME defaults to ~/.config).
std::string ports_directory();

// Speeds the port can be set to, in bit/s, ascending.
const std::vector<int>& supported_bauds();

// Turns tio into the line settings of every open port: raw 8 data bits, no
// parity, one stop bit, no flow control, modem lines ignored, receiver on,
// and reads that never wait in the driver (VMIN = VTIME = 0). Speed untouched.
void set_raw_8n1(termios& tio);

// The real port. Errors come back as PortStatus values:
//   open: NoDevice (name outside the map, no such device, not a serial device,
//         no permission), Busy (open here or in another program, or this object
//         is already open), Io (the device refused the line settings);
//   write, read, discard_input, drain: NotOpen on a closed port, Io when the
//         device fails (for example a USB adapter pulled out);
//   set_baud: Io for a speed outside supported_bauds() or refused by the device;
//         the previous speed is then kept.
// Any thread may call any member. close() from another thread stops a read or
// write that is waiting: it returns NotOpen with what it had read so far.
class SerialPort final : public Port {
public:
    SerialPort() = default;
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

private:
    class Use;  // holds the descriptor for one waiting call; close() waits for it

    PortStatus apply_line_settings(int fd, int baud);

    mutable std::mutex m_;  // guards everything below; calls may come from any thread
    std::condition_variable released_;  // a waiting call has let the descriptor go
    int fd_ = -1;
    int wake_fd_ = -1;     // eventfd that close() rings to stop waiting calls
    int users_ = 0;        // waiting calls that hold fd_
    bool closing_ = false; // close() is waiting for the users to leave
    std::string name_;
    int baud_ = 19200;
    std::chrono::milliseconds timeout_{1000};
};

}  // namespace vm
