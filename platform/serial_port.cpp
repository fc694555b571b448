#include "platform/serial_port.h"

// Minimal port until the termios layer lands: it keeps its settings and opens nothing.

namespace vm {

std::optional<std::string> resolve_port_name(const std::string&) { return std::nullopt; }
std::string ports_directory() { return {}; }

SerialPort::~SerialPort() { close(); }

void SerialPort::set_name(const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    name_ = name;
}
std::string SerialPort::name() const {
    std::lock_guard<std::mutex> g(m_);
    return name_;
}
PortStatus SerialPort::set_baud(int baud) {
    std::lock_guard<std::mutex> g(m_);
    baud_ = baud;
    return {};
}
int SerialPort::baud() const {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}
void SerialPort::set_timeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> g(m_);
    timeout_ = t;
}
std::chrono::milliseconds SerialPort::timeout() const {
    std::lock_guard<std::mutex> g(m_);
    return timeout_;
}
PortStatus SerialPort::open() { return {PortErr::NoDevice, "no serial layer"}; }
void SerialPort::close() {}
bool SerialPort::is_open() const { return false; }
PortStatus SerialPort::write(const Bytes&) { return {PortErr::NotOpen, "write"}; }
PortStatus SerialPort::read(std::size_t, Bytes&) { return {PortErr::NotOpen, "read"}; }
PortStatus SerialPort::discard_input() { return {PortErr::NotOpen, "discard"}; }
PortStatus SerialPort::drain() { return {PortErr::NotOpen, "drain"}; }

}  // namespace vm
