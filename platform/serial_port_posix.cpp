/*
 * Finds the device behind a COMn name and drives it through a non-blocking descriptor. Reads and
 * writes try the descriptor first and, when it has nothing to give or take, sleep in wait_for,
 * which watches the device and an eventfd together until a deadline. wake_waiting_calls rings that
 * eventfd, and close_device may run only after the woken calls have left, because they use fd_
 * without a lock. An opening counts only once fd_ is set, the last step of open.
 */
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
#include <cstring>
#include <ctime>

#include "platform/serial_port_system.h"
#include "platform/settings.h"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

struct BaudCode {
    int baud;
    speed_t code;
};

// Must hold every speed of supported_bauds(); one missing here would pass set_baud on a closed
// port and then make open fail.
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
    // COM40 gives family 39 / 32 = 1 and unit 39 % 32 = 7, so /dev/ttyUSB7; COM97 gives family 3
    // and has no device.
    const int family = (n - 1) / 32;
    if (family >= 3) {
        return std::nullopt;
    }
    return kFamilies[family] + std::to_string((n - 1) % 32);
}

std::string os_error(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// ppoll wants whole seconds and a rest below one second: 1.5 s becomes tv_sec 1 and tv_nsec
// 500000000.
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
        // Worked out anew in each round, so a signal that interrupts ppoll does not lengthen the
        // wait.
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
        // Tested before the device, so that a closing port stops the call even when data is ready
        // at the same moment.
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

void set_raw_8n1(termios& tio) {
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read on an empty line returns 0 at once, which PosixSystem::read takes
    // as nothing yet, not as the end of the input.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

namespace {

// The descriptor side of the port.
class PosixSystem final : public SerialPort::System {
public:
    ~PosixSystem() override;

    bool has_device() const override { return fd_ >= 0; }
    PortStatus open(const std::string& name, int baud) override;
    PortStatus set_speed(int baud) override { return apply_line_settings(fd_, baud); }
    PortStatus discard_input() override;
    void wake_waiting_calls() override;
    void close_device() override;
    PortStatus write(const Bytes& data, const CallSettings& call) override;
    PortStatus read(std::size_t n, Bytes& out, const CallSettings& call) override;
    PortStatus drain() override;

private:
    static PortStatus apply_line_settings(int fd, int baud);

    int fd_ = -1;
    int wake_fd_ = -1;  // eventfd that close() rings to stop waiting calls
};

// Closes only the eventfd; SerialPort's destructor calls close(), which has given back fd_ before
// this runs.
PosixSystem::~PosixSystem() {
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
}

// Raw 8N1 at `baud` on the open descriptor fd.
PortStatus PosixSystem::apply_line_settings(int fd, int baud) {
    const auto code = baud_code(baud);
    if (!code) {
        return port_failure(PortErr::Io, "unsupported speed " + std::to_string(baud));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return port_failure(PortErr::Io, os_error("reading line settings", errno));
    }
    set_raw_8n1(tio);
    if (::cfsetispeed(&tio, *code) != 0 || ::cfsetospeed(&tio, *code) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return port_failure(PortErr::Io, os_error("setting speed " + std::to_string(baud), errno));
    }
    return {};
}

PortStatus PosixSystem::open(const std::string& name, int baud) {
    const auto path = resolve_port_name(name);
    if (!path) {
        return port_failure(PortErr::NoDevice, "no device for port name '" + name + "'");
    }
    // Made at the first opening and kept for later ones. It comes before the device is opened, so
    // a failure here leaves nothing to undo.
    if (wake_fd_ < 0) {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) {
            return port_failure(PortErr::Io, os_error("creating wake-up descriptor", errno));
        }
    }
    // O_NONBLOCK keeps open from waiting for a carrier signal and leaves the waiting of reads and
    // writes to wait_for; O_NOCTTY keeps the device from becoming the controlling terminal;
    // O_CLOEXEC keeps started programs from inheriting the descriptor and with it the lock.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const PortErr code = err == EBUSY                    ? PortErr::Busy
                             : err == EACCES || err == EPERM ? PortErr::Denied
                                                             : PortErr::NoDevice;
        return port_failure(code, os_error(name + " (" + *path + ")", err));
    }
    // err comes in as an argument because closing may change errno. Closing the descriptor also
    // drops the flock.
    auto give_up = [&](PortErr code, const std::string& what, int err) {
        ::close(fd);
        return port_failure(code, os_error(name + ": " + what, err));
    };
    if (!::isatty(fd)) {
        return give_up(PortErr::NoDevice, "not a serial device", ENOTTY);
    }
    // flock holds for root too, where TIOCEXCL does not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return give_up(err == EWOULDBLOCK ? PortErr::Busy : PortErr::Io, "locking", err);
    }
    // Turns away programs that do not look at the flock: their open then fails with EBUSY unless
    // they are privileged.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return give_up(PortErr::Io, "exclusive mode", errno);
    }
    PortStatus st = apply_line_settings(fd, baud);
    // Exclusive mode belongs to the terminal, not to the descriptor, so it is switched off before
    // closing; otherwise it could last while another process still has the device open.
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

// The eventfd count stays above zero until it is read, and the waiting calls do not read it, so
// one ring reaches all of them, even a call that gets to ppoll later.
void PosixSystem::wake_waiting_calls() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

void PosixSystem::close_device() {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    // Sets the count back to zero; left as it is, it would make the first wait of the next opening
    // report Closed.
    std::uint64_t count = 0;
    (void)!::read(wake_fd_, &count, sizeof count);
}

PortStatus PosixSystem::write(const Bytes& data, const CallSettings& call) {
    std::size_t done = 0;
    // Limits the time without progress, not the whole write: with a time-out of 1000 ms, a write
    // that gets some bytes out every 600 ms goes on until all are written.
    auto stall_deadline = Clock::now() + call.timeout;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            stall_deadline = Clock::now() + call.timeout;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return port_failure(PortErr::Io, os_error("write", errno));
        }
        short revents = 0;
        int err = 0;
        switch (wait_for(fd_, POLLOUT, wake_fd_, stall_deadline, revents, err)) {
        case Wait::Ready:
            if (hung_up(revents)) {
                return port_failure(PortErr::Io, "write: device hung up");
            }
            break;
        case Wait::Deadline:
            return port_failure(PortErr::Io, "write: output stalled for the whole time-out");
        case Wait::Closed:
            return port_failure(PortErr::NotOpen, "port closed during write");
        case Wait::Failed:
            return port_failure(PortErr::Io, os_error("write: poll", err));
        }
    }
    return {};
}

PortStatus PosixSystem::read(std::size_t n, Bytes& out, const CallSettings& call) {
    // One deadline for the whole read. With n = 10 and 1000 ms, four bytes that come after 300 ms
    // do not extend it; the read ends at 1000 ms with those four and ok(). A time-out of zero
    // takes what has already arrived.
    const auto deadline = Clock::now() + call.timeout;
    out.reserve(std::min<std::size_t>(n, 4096));
    bool hangup_seen = false;
    std::uint8_t buf[512];
    while (out.size() < n) {
        const std::size_t want = std::min(n - out.size(), sizeof buf);
        const ssize_t got = ::read(fd_, buf, want);
        if (got > 0) {
            out.insert(out.end(), buf, buf + got);
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return port_failure(PortErr::Io, os_error("read", errno));
        }
        // Nothing to read although poll said there was: the line has gone.
        if (hangup_seen) {
            return port_failure(PortErr::Io, "read: device hung up");
        }
        short revents = 0;
        int err = 0;
        switch (wait_for(fd_, POLLIN, wake_fd_, deadline, revents, err)) {
        case Wait::Ready:
            // A hang-up is not reported yet, since bytes received before it may still be waiting;
            // the next read fetches them, and only an empty one ends in the error.
            hangup_seen = hung_up(revents);
            break;
        case Wait::Deadline:
            return {};
        case Wait::Closed:
            return port_failure(PortErr::NotOpen, "port closed during read");
        case Wait::Failed:
            return port_failure(PortErr::Io, os_error("read: poll", err));
        }
    }
    return {};
}

PortStatus PosixSystem::discard_input() {
    if (::tcflush(fd_, TCIFLUSH) != 0) {
        return port_failure(PortErr::Io, os_error("discarding input", errno));
    }
    return {};
}

PortStatus PosixSystem::drain() {
    // A signal can end tcdrain early with EINTR while output is still pending, so it is called
    // again.
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) {
            return port_failure(PortErr::Io, os_error("drain", errno));
        }
    }
    return {};
}

}  // namespace

std::unique_ptr<SerialPort::System> make_serial_system() { return std::make_unique<PosixSystem>(); }

}  // namespace vm
