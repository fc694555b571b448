// The serial port on Windows: COMn is the device \\.\COMn itself, opened
// with no sharing, 8N1 without flow control through the DCB, and overlapped
// I/O so that a read waits against its own deadline and close() from another
// thread ends it.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/serial_port_system.h"
#include "platform/wide_text.h"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

// A cancelled operation is given this long to give its buffer back. A driver
// that keeps it longer cannot hang the caller: the call fails instead.
constexpr DWORD kCancelGraceMs = 500;

// The most one read operation asks the driver for.
constexpr std::size_t kReadChunk = 512;

PortStatus os_fail(PortErr code, const std::string& what, DWORD err) {
    return port_failure(code, what + ": " + system_message(err));
}

DWORD ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 24LL * 3600 * 1000));
}

// One overlapped operation: its OVERLAPPED with its own event, and the
// buffer the driver reads into or writes from. It lives on the heap so that
// an operation the driver never gives back can be left to the driver.
struct Operation {
    OVERLAPPED ov{};
    std::vector<std::uint8_t> buf;
    explicit Operation(std::size_t size) : buf(size) { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Operation() {
        if (ov.hEvent != nullptr) CloseHandle(ov.hEvent);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

enum class Done {
    Finished,  // the driver completed it
    Closed,    // close() rang; the operation was cancelled
    Late,      // the wait ended first; the operation was cancelled
    Kept,      // cancelled, and the driver still held it after kCancelGraceMs
};

struct Ended {
    Done how = Done::Finished;
    DWORD bytes = 0;  // what the operation moved, cancelled or not
    DWORD err = ERROR_SUCCESS;
};

// Waits for a started operation, for close() ringing `closing`, or for
// `wait_ms`. An operation that is not finished is cancelled and waited for
// once more, at most kCancelGraceMs, so that its buffer and OVERLAPPED are
// free again on return. Should the driver keep it even then, the operation
// is handed over to the driver for good (never freed while it may still
// write there) and the caller learns Done::Kept.
Ended finish(HANDLE h, std::unique_ptr<Operation>& op, HANDLE closing, DWORD wait_ms) {
    const HANDLE both[2] = {op->ov.hEvent, closing};
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, wait_ms);
    Ended e;
    if (woke != WAIT_OBJECT_0) {
        e.how = woke == WAIT_OBJECT_0 + 1 ? Done::Closed : Done::Late;
        CancelIoEx(h, &op->ov);
        if (WaitForSingleObject(op->ov.hEvent, kCancelGraceMs) != WAIT_OBJECT_0) {
            static_cast<void>(op.release());
            return {Done::Kept, 0, ERROR_IO_PENDING};
        }
    }
    e.err = GetOverlappedResult(h, &op->ov, &e.bytes, FALSE) ? ERROR_SUCCESS : GetLastError();
    return e;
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
        const std::size_t want = std::min<std::size_t>(data.size() - done, 1 << 16);
        auto op = std::make_unique<Operation>(want);
        if (op->ov.hEvent == nullptr) return os_fail(PortErr::Io, "write", GetLastError());
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), want, op->buf.begin());
        if (!WriteFile(h_, op->buf.data(), static_cast<DWORD>(want), nullptr, &op->ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            return os_fail(PortErr::Io, "write", GetLastError());
        }
        // A write completes when its bytes have gone out on the line: their
        // transmission time counts on top of the time-out.
        const DWORD wait_ms = static_cast<DWORD>(call.timeout.count()) +
                              static_cast<DWORD>(want) * 10 * 1000 / static_cast<DWORD>(call.baud) + 100;
        const Ended e = finish(h_, op, close_event_, wait_ms);
        if (e.how == Done::Kept) return port_failure(PortErr::Io, "write: the device kept a cancelled write");
        done += e.bytes;
        if (e.how == Done::Closed || (e.how == Done::Finished && closed_code(e.err))) {
            return port_failure(PortErr::NotOpen, "port closed during write");
        }
        if (e.how == Done::Late || (e.err == ERROR_SUCCESS && e.bytes == 0)) {
            return port_failure(PortErr::Io, "write: output stalled for the whole time-out");
        }
        if (e.err != ERROR_SUCCESS) return os_fail(PortErr::Io, "write", e.err);
    }
    return {};
}

// The read's deadline is its own. Until then the driver is told to return as
// soon as a byte is there (or at the same deadline, where its time-out
// works); the wait for it ends at the deadline whatever the driver does, and
// an operation still waiting is cancelled, keeping what it had read. Once the
// deadline has passed, one more operation takes at once whatever the driver
// already holds, as a read with a time-out of 0 does.
PortStatus WindowsSystem::read(std::size_t n, Bytes& out, const CallSettings& call) {
    const auto deadline = Clock::now() + call.timeout;
    while (out.size() < n) {
        const DWORD left = ms_left(deadline);
        // MAXDWORD, MAXDWORD, constant: wait for the first byte, at most
        // `left`. MAXDWORD, 0, 0: return at once with what is there.
        COMMTIMEOUTS t{MAXDWORD, left == 0 ? 0 : MAXDWORD, left, 0, 0};
        if (!SetCommTimeouts(h_, &t)) return os_fail(PortErr::Io, "read: time-out", GetLastError());
        auto op = std::make_unique<Operation>(std::min(n - out.size(), kReadChunk));
        if (op->ov.hEvent == nullptr) return os_fail(PortErr::Io, "read", GetLastError());
        if (!ReadFile(h_, op->buf.data(), static_cast<DWORD>(op->buf.size()), nullptr, &op->ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            const DWORD err = GetLastError();
            if (err == ERROR_TIMEOUT) return {};
            return os_fail(closed_code(err) ? PortErr::NotOpen : PortErr::Io, "read", err);
        }
        const Ended e = finish(h_, op, close_event_, left);
        if (e.how == Done::Kept) return port_failure(PortErr::Io, "read: the device kept a cancelled read");
        out.insert(out.end(), op->buf.begin(), op->buf.begin() + e.bytes);
        if (e.how == Done::Closed) return port_failure(PortErr::NotOpen, "port closed during read");
        // The deadline: what the cancelled operation had read is kept, and
        // the next pass takes what has come meanwhile without waiting.
        if (e.how == Done::Late) {
            if (left == 0) return {};
            continue;
        }
        // Nothing there at the deadline, or the driver's own time-out:
        // Windows reports success with no bytes, Wine reports ERROR_TIMEOUT.
        if (e.err == ERROR_TIMEOUT || (e.err == ERROR_SUCCESS && e.bytes == 0)) return {};
        if (closed_code(e.err)) return port_failure(PortErr::NotOpen, "port closed during read");
        if (e.err != ERROR_SUCCESS) return os_fail(PortErr::Io, "read", e.err);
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
