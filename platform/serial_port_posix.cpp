#include "platform/serial_port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/settings.h"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

struct BaudCode {
    int baud;
    speed_t code;
};

constexpr BaudCode kBauds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

std::optional<speed_t> baud_code(int baud) {
    for (const auto& b : kBauds) {
        if (b.baud == baud) {
            return b.code;
        }
    }
    return std::nullopt;
}

// COM1..32 -> ttyS0..31, COM33..64 -> ttyUSB0..31, COM65..96 -> ttyACM0..31.
std::optional<std::string> default_device(int n) {
    static const char* const kFamilies[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"};
    const int family = (n - 1) / 32;
    if (family >= 3) {
        return std::nullopt;
    }
    return kFamilies[family] + std::to_string((n - 1) % 32);
}

std::string os_error(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

PortStatus fail(PortErr code, std::string detail) { return {code, std::move(detail)}; }

timespec to_timespec(Clock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

enum class Wait { Ready, Deadline, Closed, Failed };

// Waits until fd reports `events`, close() rings wake_fd, or the deadline passes.
Wait wait_for(int fd, short events, int wake_fd, Clock::time_point deadline, short& revents,
              int& err) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return Wait::Deadline;
        }
        pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        const timespec ts = to_timespec(left);
        const int r = ::ppoll(fds, 2, &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            return Wait::Failed;
        }
        if (fds[1].revents != 0) {
            return Wait::Closed;
        }
        if (r == 0) {
            return Wait::Deadline;
        }
        revents = fds[0].revents;
        return Wait::Ready;
    }
}

bool hung_up(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

std::string ports_directory() { return config_directory() + "/ports"; }

std::optional<std::string> resolve_port_name(const std::string& com_name) {
    const int n = com_port_number(com_name);
    if (n == 0) {
        return std::nullopt;
    }
    const std::string dir = ports_directory();
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string entry = dir + "/" + com_name;
        // lstat: a symlink to a device that is gone still names the port; opening tells.
        if (::lstat(entry.c_str(), &st) != 0) {
            return std::nullopt;
        }
        return entry;
    }
    return default_device(n);
}

// The descriptor side of the port.
class SerialPort::System {
public:
    ~System();

    void set_name(const std::string& name);
    std::string name() const;
    PortStatus set_baud(int baud);
    int baud() const;
    void set_timeout(std::chrono::milliseconds t);
    std::chrono::milliseconds timeout() const;
    PortStatus open();
    void close();
    bool is_open() const;
    PortStatus write(const Bytes& data);
    PortStatus read(std::size_t n, Bytes& out);
    PortStatus discard_input();
    PortStatus drain();
    int calls_in_progress() const;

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

// Lets a call wait on the descriptor without holding the lock; close() waits
// until every such call has let go, so the descriptor is never closed or
// reused under a waiting call.
class SerialPort::System::Use {
public:
    explicit Use(System& p) : p_(p) {
        std::lock_guard<std::mutex> g(p_.m_);
        if (p_.fd_ >= 0 && !p_.closing_) {
            fd = p_.fd_;
            wake_fd = p_.wake_fd_;
            timeout = p_.timeout_;
            ++p_.users_;
        }
    }
    ~Use() {
        if (fd < 0) {
            return;
        }
        std::lock_guard<std::mutex> g(p_.m_);
        if (--p_.users_ == 0) {
            p_.released_.notify_all();
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    int fd = -1;
    int wake_fd = -1;
    std::chrono::milliseconds timeout{};

private:
    System& p_;
};

SerialPort::System::~System() {
    close();
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
}

void SerialPort::System::set_name(const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    name_ = name;
}

std::string SerialPort::System::name() const {
    std::lock_guard<std::mutex> g(m_);
    return name_;
}

PortStatus SerialPort::System::set_baud(int baud) {
    if (!baud_code(baud)) {
        return fail(PortErr::Io, "unsupported speed " + std::to_string(baud));
    }
    std::lock_guard<std::mutex> g(m_);
    if (fd_ >= 0) {
        PortStatus st = apply_line_settings(fd_, baud);
        if (!st) {
            return st;
        }
    }
    baud_ = baud;
    return {};
}

int SerialPort::System::baud() const {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}

void SerialPort::System::set_timeout(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> g(m_);
    timeout_ = std::max(t, std::chrono::milliseconds::zero());
}

std::chrono::milliseconds SerialPort::System::timeout() const {
    std::lock_guard<std::mutex> g(m_);
    return timeout_;
}

void set_raw_8n1(termios& tio) {
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// Raw 8N1 at `baud` on the open descriptor fd.
PortStatus SerialPort::System::apply_line_settings(int fd, int baud) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return fail(PortErr::Io, os_error("reading line settings", errno));
    }
    set_raw_8n1(tio);
    const speed_t code = *baud_code(baud);
    if (::cfsetispeed(&tio, code) != 0 || ::cfsetospeed(&tio, code) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return fail(PortErr::Io, os_error("setting speed " + std::to_string(baud), errno));
    }
    return {};
}

PortStatus SerialPort::System::open() {
    std::lock_guard<std::mutex> g(m_);
    if (fd_ >= 0) {
        return fail(PortErr::Busy, name_ + " is already open");
    }
    const auto path = resolve_port_name(name_);
    if (!path) {
        return fail(PortErr::NoDevice, "no device for port name '" + name_ + "'");
    }
    if (wake_fd_ < 0) {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) {
            return fail(PortErr::Io, os_error("creating wake-up descriptor", errno));
        }
    }
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const PortErr code = err == EBUSY                    ? PortErr::Busy
                             : err == EACCES || err == EPERM ? PortErr::Denied
                                                             : PortErr::NoDevice;
        return fail(code, os_error(name_ + " (" + *path + ")", err));
    }
    auto give_up = [&](PortErr code, const std::string& what, int err) {
        ::close(fd);
        return fail(code, os_error(name_ + ": " + what, err));
    };
    if (!::isatty(fd)) {
        return give_up(PortErr::NoDevice, "not a serial device", ENOTTY);
    }
    // flock holds for root too, where TIOCEXCL does not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return give_up(err == EWOULDBLOCK ? PortErr::Busy : PortErr::Io, "locking", err);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return give_up(PortErr::Io, "exclusive mode", errno);
    }
    PortStatus st = apply_line_settings(fd, baud_);
    if (!st) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return st;
    }
    // Bytes that came while the port was closed answer nothing asked on this opening.
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
    return {};
}

void SerialPort::System::close() {
    std::unique_lock<std::mutex> g(m_);
    if (fd_ < 0 || closing_) {
        // A close already under way finishes on its own thread.
        released_.wait(g, [this] { return !closing_; });
        return;
    }
    closing_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    released_.wait(g, [this] { return users_ == 0; });
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    std::uint64_t count = 0;
    (void)!::read(wake_fd_, &count, sizeof count);
    closing_ = false;
    released_.notify_all();
}

bool SerialPort::System::is_open() const {
    std::lock_guard<std::mutex> g(m_);
    return fd_ >= 0 && !closing_;
}

PortStatus SerialPort::System::write(const Bytes& data) {
    Use use(*this);
    if (use.fd < 0) {
        return fail(PortErr::NotOpen, "write on a closed port");
    }
    std::size_t done = 0;
    auto stall_deadline = Clock::now() + use.timeout;
    while (done < data.size()) {
        const ssize_t n = ::write(use.fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            stall_deadline = Clock::now() + use.timeout;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return fail(PortErr::Io, os_error("write", errno));
        }
        short revents = 0;
        int err = 0;
        switch (wait_for(use.fd, POLLOUT, use.wake_fd, stall_deadline, revents, err)) {
        case Wait::Ready:
            if (hung_up(revents)) {
                return fail(PortErr::Io, "write: device hung up");
            }
            break;
        case Wait::Deadline:
            return fail(PortErr::Io, "write: output stalled for the whole time-out");
        case Wait::Closed:
            return fail(PortErr::NotOpen, "port closed during write");
        case Wait::Failed:
            return fail(PortErr::Io, os_error("write: poll", err));
        }
    }
    return {};
}

PortStatus SerialPort::System::read(std::size_t n, Bytes& out) {
    out.clear();
    Use use(*this);
    if (use.fd < 0) {
        return fail(PortErr::NotOpen, "read on a closed port");
    }
    const auto deadline = Clock::now() + use.timeout;
    out.reserve(std::min<std::size_t>(n, 4096));
    bool hangup_seen = false;
    std::uint8_t buf[512];
    while (out.size() < n) {
        const std::size_t want = std::min(n - out.size(), sizeof buf);
        const ssize_t got = ::read(use.fd, buf, want);
        if (got > 0) {
            out.insert(out.end(), buf, buf + got);
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return fail(PortErr::Io, os_error("read", errno));
        }
        // Nothing to read although poll said there was: the line has gone.
        if (hangup_seen) {
            return fail(PortErr::Io, "read: device hung up");
        }
        short revents = 0;
        int err = 0;
        switch (wait_for(use.fd, POLLIN, use.wake_fd, deadline, revents, err)) {
        case Wait::Ready:
            hangup_seen = hung_up(revents);
            break;
        case Wait::Deadline:
            return {};
        case Wait::Closed:
            return fail(PortErr::NotOpen, "port closed during read");
        case Wait::Failed:
            return fail(PortErr::Io, os_error("read: poll", err));
        }
    }
    return {};
}

PortStatus SerialPort::System::discard_input() {
    std::lock_guard<std::mutex> g(m_);
    if (fd_ < 0 || closing_) {
        return fail(PortErr::NotOpen, "discarding input of a closed port");
    }
    if (::tcflush(fd_, TCIFLUSH) != 0) {
        return fail(PortErr::Io, os_error("discarding input", errno));
    }
    return {};
}

PortStatus SerialPort::System::drain() {
    Use use(*this);
    if (use.fd < 0) {
        return fail(PortErr::NotOpen, "drain on a closed port");
    }
    while (::tcdrain(use.fd) != 0) {
        if (errno != EINTR) {
            return fail(PortErr::Io, os_error("drain", errno));
        }
    }
    return {};
}

int SerialPort::System::calls_in_progress() const {
    std::lock_guard<std::mutex> g(m_);
    return users_;
}

SerialPort::SerialPort() : sys_(std::make_unique<System>()) {}
SerialPort::~SerialPort() = default;
void SerialPort::set_name(const std::string& name) { sys_->set_name(name); }
std::string SerialPort::name() const { return sys_->name(); }
PortStatus SerialPort::set_baud(int baud) { return sys_->set_baud(baud); }
int SerialPort::baud() const { return sys_->baud(); }
void SerialPort::set_timeout(std::chrono::milliseconds t) { sys_->set_timeout(t); }
std::chrono::milliseconds SerialPort::timeout() const { return sys_->timeout(); }
PortStatus SerialPort::open() { return sys_->open(); }
void SerialPort::close() { sys_->close(); }
bool SerialPort::is_open() const { return sys_->is_open(); }
PortStatus SerialPort::write(const Bytes& data) { return sys_->write(data); }
PortStatus SerialPort::read(std::size_t n, Bytes& out) { return sys_->read(n, out); }
PortStatus SerialPort::discard_input() { return sys_->discard_input(); }
PortStatus SerialPort::drain() { return sys_->drain(); }
int SerialPort::calls_in_progress() const { return sys_->calls_in_progress(); }

}  // namespace vm
