// The serial port on Windows: COMn is the device \\.\COMn itself, opened
// with no sharing, 8N1 without flow control through the DCB, and overlapped
// I/O so that a read waits against one deadline and close() from another
// thread ends it.

#include <windows.h>

#include <algorithm>

#include "platform/serial_port_system.h"
#include "platform/wide_text.h"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

// A read that the driver's own time-out should have ended is given up this
// much later, so a driver that never completes cannot hang the caller.
constexpr DWORD kDriverSlackMs = 500;

PortStatus os_fail(PortErr code, const std::string& what, DWORD err) {
    return port_failure(code, what + ": " + system_message(err));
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

// The handle side of the port.
class WindowsSystem final : public SerialPort::System {
public:
    WindowsSystem() : close_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WindowsSystem() override;
    WindowsSystem(const WindowsSystem&) = delete;
    WindowsSystem& operator=(const WindowsSystem&) = delete;

    bool has_device() const override { return h_ != INVALID_HANDLE_VALUE; }
    PortStatus open(const std::string& name, int baud) override;
    PortStatus set_speed(int baud) override { return apply_line_settings(h_, baud); }
    PortStatus discard_input() override;
    void wake_waiting_calls() override { SetEvent(close_event_); }
    void close_device() override;
    PortStatus write(const Bytes& data, const CallSettings& call) override;
    PortStatus read(std::size_t n, Bytes& out, const CallSettings& call) override;
    PortStatus drain() override;

private:
    static PortStatus apply_line_settings(HANDLE h, int baud);

    HANDLE h_ = INVALID_HANDLE_VALUE;
    HANDLE close_event_;  // manual-reset; close() sets it to stop waiting calls
};

WindowsSystem::~WindowsSystem() {
    if (close_event_ != nullptr) CloseHandle(close_event_);
}

// 8 data bits, no parity, one stop bit, no flow control of either kind, at
// `baud`. DTR and RTS are raised as an ordinary open does, and nothing waits
// on the modem lines (an adapter without them works the same).
PortStatus WindowsSystem::apply_line_settings(HANDLE h, int baud) {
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

PortStatus WindowsSystem::open(const std::string& name, int baud) {
    const int n = com_port_number(name);
    if (n == 0) return port_failure(PortErr::NoDevice, "no device for port name '" + name + "'");
    if (close_event_ == nullptr) return port_failure(PortErr::Io, "creating the close event failed");
    const std::wstring device = L"\\\\.\\COM" + std::to_wstring(n);
    // No sharing: a second open, here or in another program, is refused.
    const HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // A COM port that another handle holds answers "access denied".
        const bool busy = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
        return os_fail(busy ? PortErr::Busy : PortErr::NoDevice, name, err);
    }
    PortStatus st = apply_line_settings(h, baud);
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
        return os_fail(PortErr::Io, name + ": time-outs", err);
    }
    // Bytes that came while the port was closed answer nothing asked on this opening.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_RXABORT);
    ResetEvent(close_event_);
    h_ = h;
    return {};
}

void WindowsSystem::close_device() {
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    ResetEvent(close_event_);
}

PortStatus WindowsSystem::write(const Bytes& data, const CallSettings& call) {
    std::size_t done = 0;
    while (done < data.size()) {
        Overlapped op;
        if (op.ov.hEvent == nullptr) return os_fail(PortErr::Io, "write", GetLastError());
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 16));
        if (!WriteFile(h_, data.data() + done, want, nullptr, &op.ov) && GetLastError() != ERROR_IO_PENDING) {
            return os_fail(PortErr::Io, "write", GetLastError());
        }
        // A write completes when its bytes have gone out on the line: their
        // transmission time counts on top of the time-out.
        const DWORD wait_ms =
            static_cast<DWORD>(call.timeout.count()) + want * 10 * 1000 / static_cast<DWORD>(call.baud) + 100;
        DWORD bytes = 0;
        DWORD err = 0;
        const Done how = finish(h_, op, close_event_, wait_ms, bytes, err);
        done += bytes;
        if (how == Done::Closed || (how == Done::Finished && closed_code(err))) {
            return port_failure(PortErr::NotOpen, "port closed during write");
        }
        if (how == Done::Late || (err == ERROR_SUCCESS && bytes == 0)) {
            return port_failure(PortErr::Io, "write: output stalled for the whole time-out");
        }
        if (err != ERROR_SUCCESS) return os_fail(PortErr::Io, "write", err);
    }
    return {};
}

PortStatus WindowsSystem::read(std::size_t n, Bytes& out, const CallSettings& call) {
    const auto deadline = Clock::now() + call.timeout;
    std::uint8_t buf[512];
    while (out.size() < n) {
        const DWORD left = ms_left(deadline);
        if (left == 0) return {};
        COMMTIMEOUTS t{MAXDWORD, MAXDWORD, left, 0, 0};
        if (!SetCommTimeouts(h_, &t)) return os_fail(PortErr::Io, "read: time-out", GetLastError());
        Overlapped op;
        if (op.ov.hEvent == nullptr) return os_fail(PortErr::Io, "read", GetLastError());
        const DWORD want = static_cast<DWORD>(std::min(n - out.size(), sizeof buf));
        if (!ReadFile(h_, buf, want, nullptr, &op.ov) && GetLastError() != ERROR_IO_PENDING) {
            const DWORD err = GetLastError();
            if (err == ERROR_TIMEOUT) return {};
            return os_fail(closed_code(err) ? PortErr::NotOpen : PortErr::Io, "read", err);
        }
        DWORD got = 0;
        DWORD err = 0;
        const Done how = finish(h_, op, close_event_, left + kDriverSlackMs, got, err);
        out.insert(out.end(), buf, buf + got);
        if (how == Done::Closed) return port_failure(PortErr::NotOpen, "port closed during read");
        if (how == Done::Late) return {};
        // The driver's time-out with nothing read: Windows reports success
        // with no bytes, Wine reports ERROR_TIMEOUT.
        if (err == ERROR_TIMEOUT || (err == ERROR_SUCCESS && got == 0)) return {};
        if (closed_code(err)) return port_failure(PortErr::NotOpen, "port closed during read");
        if (err != ERROR_SUCCESS) return os_fail(PortErr::Io, "read", err);
    }
    return {};
}

PortStatus WindowsSystem::discard_input() {
    if (!PurgeComm(h_, PURGE_RXCLEAR)) return os_fail(PortErr::Io, "discarding input", GetLastError());
    return {};
}

PortStatus WindowsSystem::drain() {
    if (!FlushFileBuffers(h_)) return os_fail(PortErr::Io, "drain", GetLastError());
    return {};
}

}  // namespace

std::unique_ptr<SerialPort::System> make_serial_system() { return std::make_unique<WindowsSystem>(); }

}  // namespace vm
