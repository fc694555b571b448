#pragma once
// What the simulator's tests share: a private configuration directory for
// port entries, the protocol secrets, and the program's end of the line.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/serial_port_posix.h"
#include "protocol/crc.h"
#include "sim/simulator.h"

namespace vm::sim::test {

using namespace std::chrono_literals;

// Port entries of this test program go to a directory of its own, never the user's.
class TempConfigHome : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/vm-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

inline ::testing::Environment* const kConfigHome = ::testing::AddGlobalTestEnvironment(new TempConfigHome);

inline const Bytes kCode{0x4B, 0x7E, 0x21};
inline const Bytes kPassword{'V', 'L', 'M', 'R', '2', '0', '2', '6'};
inline const char* const kCom = "COM5";

// A request: the bytes followed by their CRC-8.
inline Bytes req(Bytes body) { return with_crc8(std::move(body)); }

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A running simulator reachable as COM5.
inline std::unique_ptr<Simulator> started(Options o) {
    o.port_name = kCom;
    auto sim = std::make_unique<Simulator>(o);
    const std::string error = sim->start();
    EXPECT_EQ(error, "");
    return sim;
}

// The program's end of the line: the real serial port, found by its COM name.
class Line {
public:
    explicit Line(int baud = 19200, const std::string& com = kCom) {
        port.set_name(com);
        port.set_baud(baud);
        port.set_timeout(5s);
        const PortStatus st = port.open();
        EXPECT_TRUE(st.ok()) << st.detail;
    }
    // Sends a request and reads up to n bytes: returns as soon as n have come.
    Bytes ask(const Bytes& request, std::size_t n) {
        send(request);
        return read(n);
    }
    void send(const Bytes& bytes) { EXPECT_TRUE(port.write(bytes).ok()); }
    Bytes read(std::size_t n) {
        Bytes out;
        EXPECT_TRUE(port.read(n, out).ok());
        return out;
    }
    void set_baud(int baud) { EXPECT_TRUE(port.set_baud(baud).ok()); }

    SerialPort port;
};

// The line opened as a bare descriptor, for what the serial port would
// tidy away (it discards old input when it opens).
class RawLine {
public:
    RawLine(const std::string& path, speed_t speed) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, speed);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    void send(const Bytes& b) { EXPECT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Up to n bytes, waiting at most `patience` for them.
    Bytes read(std::size_t n, std::chrono::milliseconds patience = 5s) {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t buf[256];
            const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0) out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

private:
    int fd_ = -1;
};

}  // namespace vm::sim::test
