/*
 * Keeps the settings, the lock and the life of the open device, and hands the work on the device
 * itself to a System object. Reads, writes and drains may wait long, so they count themselves in
 * through Use and run without the lock; the short operations run under it. close() first bars new
 * calls, wakes those that wait, and closes the device only when the count is back at zero.
 */
#include "platform/serial_port.h"

#include <algorithm>

#include "platform/serial_port_system.h"

namespace vm {

int com_port_number(const std::string& name) {
    constexpr int kMaxPortNumber = 256;
    // The length test comes first, so name[3] exists, and it caps the number at three digits:
    // "COM256" gives 256, "COM300" is read as 300 and gives 0, "COM07" fails on its leading zero.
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

// Lets a call use the device without holding the lock; close() waits until
// every such call has let go, so the device is never closed or reused under a
// waiting call.
class SerialPort::Use {
public:
    explicit Use(SerialPort& p) : p_(p) {
        std::lock_guard<std::mutex> g(p_.m_);
        // A call that finds closing_ set stays out, so during a close users_ can only fall.
        if (p_.sys_->has_device() && !p_.closing_) {
            held = true;
            // Copied under the lock, so a set_timeout during the call affects only later calls.
            call = {p_.timeout_, p_.baud_};
            ++p_.users_;
        }
    }
    ~Use() {
        if (!held) {
            return;
        }
        std::lock_guard<std::mutex> g(p_.m_);
        if (--p_.users_ == 0) {
            p_.released_.notify_all();
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    bool held = false;  // false: the port is closed or closing
    CallSettings call;

private:
    SerialPort& p_;
};

SerialPort::SerialPort() : sys_(make_serial_system()) {}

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
    const auto& all = supported_bauds();
    if (std::find(all.begin(), all.end(), baud) == all.end()) {
        return port_failure(PortErr::Io, "unsupported speed " + std::to_string(baud));
    }
    std::lock_guard<std::mutex> g(m_);
    // The device is set first and baud_ only after it agreed, so a refusal leaves the old speed on
    // record.
    if (sys_->has_device()) {
        PortStatus st = sys_->set_speed(baud);
        if (!st) {
            return st;
        }
    }
    baud_ = baud;
    return {};
}

int SerialPort::baud() const {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}

void SerialPort::set_timeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> g(m_);
    timeout_ = std::max(t, std::chrono::milliseconds::zero());
}

std::chrono::milliseconds SerialPort::timeout() const {
    std::lock_guard<std::mutex> g(m_);
    return timeout_;
}

PortStatus SerialPort::open() {
    std::lock_guard<std::mutex> g(m_);
    if (sys_->has_device()) {
        return port_failure(PortErr::Busy, name_ + " is already open");
    }
    return sys_->open(name_, baud_);
}

void SerialPort::close() {
    std::unique_lock<std::mutex> g(m_);
    if (!sys_->has_device() || closing_) {
        // A close already under way finishes on its own thread.
        released_.wait(g, [this] { return !closing_; });
        return;
    }
    closing_ = true;
    sys_->wake_waiting_calls();
    // Waiting here lets go of m_, which the leaving calls need in order to lower users_; if it
    // stayed locked, neither side could go on.
    released_.wait(g, [this] { return users_ == 0; });
    sys_->close_device();
    closing_ = false;
    released_.notify_all();
}

bool SerialPort::is_open() const {
    std::lock_guard<std::mutex> g(m_);
    return sys_->has_device() && !closing_;
}

PortStatus SerialPort::write(const Bytes& data) {
    Use use(*this);
    if (!use.held) {
        return port_failure(PortErr::NotOpen, "write on a closed port");
    }
    return sys_->write(data, use.call);
}

PortStatus SerialPort::read(std::size_t n, Bytes& out) {
    out.clear();
    Use use(*this);
    if (!use.held) {
        return port_failure(PortErr::NotOpen, "read on a closed port");
    }
    return sys_->read(n, out, use.call);
}

PortStatus SerialPort::discard_input() {
    // No Use here: the lock is held for the whole call, so close() cannot close the device
    // meanwhile. closing_ still has to be tested, because close() gives up the lock while it waits
    // for the users.
    std::lock_guard<std::mutex> g(m_);
    if (!sys_->has_device() || closing_) {
        return port_failure(PortErr::NotOpen, "discarding input of a closed port");
    }
    return sys_->discard_input();
}

PortStatus SerialPort::drain() {
    Use use(*this);
    if (!use.held) {
        return port_failure(PortErr::NotOpen, "drain on a closed port");
    }
    return sys_->drain();
}

int SerialPort::calls_in_progress() const {
    std::lock_guard<std::mutex> g(m_);
    return users_;
}

}  // namespace vm
