#pragma once
// The serial port on Linux: COMn names resolved through the ports map,
// exclusive open, raw 8N1 over termios, reads against one deadline.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/port.h"

namespace vm {

// The device path that COMn stands for: the entry COMn of the ports directory
// when that directory exists, otherwise the default map. nullopt for a name
// outside COM1..COM256 or without a device in the map.
std::optional<std::string> resolve_port_name(const std::string& com_name);

// $XDG_CONFIG_HOME/velmora-monitor/ports (XDG_CONFIG_HOME defaults to ~/.config).
std::string ports_directory();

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

    PortStatus write(const Bytes& data) override;
    PortStatus read(std::size_t n, Bytes& out) override;
    PortStatus discard_input() override;
    PortStatus drain() override;

private:
    mutable std::mutex m_;  // guards fd_ and the settings; calls may come from any thread
    int fd_ = -1;
    std::string name_;
    int baud_ = 19200;
    std::chrono::milliseconds timeout_{1000};
};

}  // namespace vm
