// The serial port on Windows: COMn is the device \\.\COMn itself, opened
// with no sharing, 8N1 without flow control through the DCB, and overlapped
// I/O so that a read waits against one deadline and close() from another
// thread ends it.

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/serial_port.h"
#include "platform/wide_text.h"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

// A read that the driver's own time-out should have ended is given up this
// much later, so a driver that never completes cannot hang the caller.
constexpr DWORD kDriverSlackMs = 500;

PortStatus fail(PortErr code, std::string detail) { return {code, std::move(detail)}; }

PortStatus os_fail(PortErr code, const std::string& what, DWORD err) {
    return fail(code, what + ": " + system_message(err));
}

bool is_supported(int baud) {
    const auto& all = supported_bauds();
    return std::find(all.begin(), all.end(), baud) != all.end();
}

DWORD ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 24LL * 3600 * 1000));
}

// An overlapped operation with its own event; the event ends with it.
struct Overlapped {
    OVERLAPPED ov{};
    Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (ov.hEvent != nullptr) CloseHandle(ov.hEvent);
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
};

enum class Done { Finished, Closed, Late };

// Waits for a started operation, for close() ringing `closing`, or for
// `wait_ms`. An operation that is not finished is cancelled, and waited for,
// so that its buffer and OVERLAPPED are free again on return.
Done finish(HANDLE h, Overlapped& op, HANDLE closing, DWORD wait_ms, DWORD& bytes, DWORD& err) {
    const HANDLE both[2] = {op.ov.hEvent, closing};
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, wait_ms);
    Done done = Done::Finished;
    if (woke != WAIT_OBJECT_0) {
        CancelIoEx(h, &op.ov);
        done = woke == WAIT_OBJECT_0 + 1 ? Done::Closed : Done::Late;
    }
    bytes = 0;
    err = GetOverlappedResult(h, &op.ov, &bytes, TRUE) ? ERROR_SUCCESS : GetLastError();
    return done;
}

// Both mean the operation was ended because the port is being closed.
bool closed_code(DWORD err) { return err == ERROR_OPERATION_ABORTED || err == 676; }

}  // namespace

// The handle side of the port.
class SerialPort::System {
public:
    System() : close_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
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
    class Use;  // holds the handle for one waiting call; close() waits for it

    PortStatus apply_line_settings(HANDLE h, int baud);

    mutable std::mutex m_;  // guards everything below; calls may come from any thread
    std::condition_variable released_;  // a waiting call has let the handle go
    HANDLE h_ = INVALID_HANDLE_VALUE;
    HANDLE close_event_;    // manual-reset; close() sets it to stop waiting calls
    int users_ = 0;         // waiting calls that hold h_
    bool closing_ = false;  // close() is waiting for the users to leave
    std::string name_;
    int baud_ = 19200;
    std::chrono::milliseconds timeout_{1000};
};

class SerialPort::System::Use {
public:
    explicit Use(System& p) : p_(p) {
        std::lock_guard<std::mutex> g(p_.m_);
        if (p_.h_ != INVALID_HANDLE_VALUE && !p_.closing_) {
            h = p_.h_;
            closing = p_.close_event_;
            timeout = p_.timeout_;
            ++p_.users_;
        }
    }
    ~Use() {
        if (h == INVALID_HANDLE_VALUE) return;
        std::lock_guard<std::mutex> g(p_.m_);
        if (--p_.users_ == 0) p_.released_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    HANDLE h = INVALID_HANDLE_VALUE;
    HANDLE closing = nullptr;
    std::chrono::milliseconds timeout{};

private:
    System& p_;
};

SerialPort::System::~System() {
    close();
    if (close_event_ != nullptr) CloseHandle(close_event_);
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
    if (!is_supported(baud)) return fail(PortErr::Io, "unsupported speed " + std::to_string(baud));
    std::lock_guard<std::mutex> g(m_);
    if (h_ != INVALID_HANDLE_VALUE) {
        PortStatus st = apply_line_settings(h_, baud);
        if (!st) return st;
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

// 8 data bits, no parity, one stop bit, no flow control of either kind, at
// `baud`. DTR and RTS are raised as an ordinary open does, and nothing waits
// on the modem lines (an adapter without them works the same).
PortStatus SerialPort::System::apply_line_settings(HANDLE h, int baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return os_fail(PortErr::Io, "reading line settings", GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        return os_fail(PortErr::Io, "setting speed " + std::to_string(baud), GetLastError());
    }
    return {};
}

PortStatus SerialPort::System::open() {
    std::lock_guard<std::mutex> g(m_);
    if (h_ != INVALID_HANDLE_VALUE) return fail(PortErr::Busy, name_ + " is already open");
    const int n = com_port_number(name_);
    if (n == 0) return fail(PortErr::NoDevice, "no device for port name '" + name_ + "'");
    if (close_event_ == nullptr) return fail(PortErr::Io, "creating the close event failed");
    const std::wstring device = L"\\\\.\\COM" + std::to_wstring(n);
    // No sharing: a second open, here or in another program, is refused.
    const HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // A COM port that another handle holds answers "access denied".
        const bool busy = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
        return os_fail(busy ? PortErr::Busy : PortErr::NoDevice, name_, err);
    }
    PortStatus st = apply_line_settings(h, baud_);
    if (!st) {
        CloseHandle(h);
        return st;
    }
    // Reads return as soon as a byte is there; each read sets its own total time-out.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(h, &t)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        return os_fail(PortErr::Io, name_ + ": time-outs", err);
    }
    // Bytes that came while the port was closed answer nothing asked on this opening.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_RXABORT);
    ResetEvent(close_event_);
    h_ = h;
    return {};
}

void SerialPort::System::close() {
    std::unique_lock<std::mutex> g(m_);
    if (h_ == INVALID_HANDLE_VALUE || closing_) {
        // A close already under way finishes on its own thread.
        released_.wait(g, [this] { return !closing_; });
        return;
    }
    closing_ = true;
    SetEvent(close_event_);
    released_.wait(g, [this] { return users_ == 0; });
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    ResetEvent(close_event_);
    closing_ = false;
    released_.notify_all();
}

bool SerialPort::System::is_open() const {
    std::lock_guard<std::mutex> g(m_);
    return h_ != INVALID_HANDLE_VALUE && !closing_;
}

PortStatus SerialPort::System::write(const Bytes& data) {
    Use use(*this);
    if (use.h == INVALID_HANDLE_VALUE) return fail(PortErr::NotOpen, "write on a closed port");
    const int baud = this->baud();
    std::size_t done = 0;
    while (done < data.size()) {
        Overlapped op;
        if (op.ov.hEvent == nullptr) return os_fail(PortErr::Io, "write", GetLastError());
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 16));
        if (!WriteFile(use.h, data.data() + done, want, nullptr, &op.ov) && GetLastError() != ERROR_IO_PENDING) {
            return os_fail(PortErr::Io, "write", GetLastError());
        }
        // A write completes when its bytes have gone out on the line: their
        // transmission time counts on top of the time-out.
        const DWORD wait_ms = static_cast<DWORD>(use.timeout.count()) + want * 10 * 1000 / static_cast<DWORD>(baud) + 100;
        DWORD bytes = 0;
        DWORD err = 0;
        const Done how = finish(use.h, op, use.closing, wait_ms, bytes, err);
        done += bytes;
        if (how == Done::Closed || (how == Done::Finished && closed_code(err))) {
            return fail(PortErr::NotOpen, "port closed during write");
        }
        if (how == Done::Late || (err == ERROR_SUCCESS && bytes == 0)) {
            return fail(PortErr::Io, "write: output stalled for the whole time-out");
        }
        if (err != ERROR_SUCCESS) return os_fail(PortErr::Io, "write", err);
    }
    return {};
}

PortStatus SerialPort::System::read(std::size_t n, Bytes& out) {
    out.clear();
    Use use(*this);
    if (use.h == INVALID_HANDLE_VALUE) return fail(PortErr::NotOpen, "read on a closed port");
    const auto deadline = Clock::now() + use.timeout;
    std::uint8_t buf[512];
    while (out.size() < n) {
        const DWORD left = ms_left(deadline);
        if (left == 0) return {};
        COMMTIMEOUTS t{MAXDWORD, MAXDWORD, left, 0, 0};
        if (!SetCommTimeouts(use.h, &t)) return os_fail(PortErr::Io, "read: time-out", GetLastError());
        Overlapped op;
        if (op.ov.hEvent == nullptr) return os_fail(PortErr::Io, "read", GetLastError());
        const DWORD want = static_cast<DWORD>(std::min(n - out.size(), sizeof buf));
        if (!ReadFile(use.h, buf, want, nullptr, &op.ov) && GetLastError() != ERROR_IO_PENDING) {
            const DWORD err = GetLastError();
            if (err == ERROR_TIMEOUT) return {};
            return os_fail(closed_code(err) ? PortErr::NotOpen : PortErr::Io, "read", err);
        }
        DWORD got = 0;
        DWORD err = 0;
        const Done how = finish(use.h, op, use.closing, left + kDriverSlackMs, got, err);
        out.insert(out.end(), buf, buf + got);
        if (how == Done::Closed) return fail(PortErr::NotOpen, "port closed during read");
        if (how == Done::Late) return {};
        // The driver's time-out with nothing read: Windows reports success
        // with no bytes, Wine reports ERROR_TIMEOUT.
        if (err == ERROR_TIMEOUT || (err == ERROR_SUCCESS && got == 0)) return {};
        if (closed_code(err)) return fail(PortErr::NotOpen, "port closed during read");
        if (err != ERROR_SUCCESS) return os_fail(PortErr::Io, "read", err);
    }
    return {};
}

PortStatus SerialPort::System::discard_input() {
    std::lock_guard<std::mutex> g(m_);
    if (h_ == INVALID_HANDLE_VALUE || closing_) {
        return fail(PortErr::NotOpen, "discarding input of a closed port");
    }
    if (!PurgeComm(h_, PURGE_RXCLEAR)) return os_fail(PortErr::Io, "discarding input", GetLastError());
    return {};
}

PortStatus SerialPort::System::drain() {
    Use use(*this);
    if (use.h == INVALID_HANDLE_VALUE) return fail(PortErr::NotOpen, "drain on a closed port");
    if (!FlushFileBuffers(use.h)) return os_fail(PortErr::Io, "drain", GetLastError());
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
