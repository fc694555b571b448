#include "platform/serial_port_posix.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "port_fixtures.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using testing::PtyDevice;
using testing::TempConfigHome;

// Long enough that a read which waited for its deadline instead of returning
// early would outlast the test program's time limit.
constexpr auto kForever = std::chrono::milliseconds(std::chrono::hours(1));
// Bounds a read that should get everything at once, so a fault fails instead of hanging.
constexpr auto kGenerous = std::chrono::milliseconds(10000);

// ---- port names -----------------------------------------------------------

const char* const kNotPortNames[] = {
    "",      "COM",    "COM0",    "COM257", "COM01", "COM001",  "COMx",
    "COM1x", "com1",   "Com1",    "COM-1",  "COM+1", " COM1",   "COM1 ",
    "../etc", "COM1/..", "COM99999999999", "COM65536", "ttyS0", "/dev/ttyS0",
};

TEST(PortName, OnlyComOneToTwoFiftySixNamesAPortInTheDefaultMap) {
    TempConfigHome home;
    for (const char* name : kNotPortNames) {
        EXPECT_EQ(resolve_port_name(name), std::nullopt) << '"' << name << '"';
    }
    EXPECT_EQ(resolve_port_name(std::string("COM1\0", 5)), std::nullopt);
}

TEST(PortName, OnlyComOneToTwoFiftySixNamesAPortInThePortsDirectory) {
    TempConfigHome home;
    // Entries that a lax lookup would find: odd names, and a file one level up.
    for (const char* odd : {"COM0", "COM01", "COM257", "com1", "COMx"}) {
        home.map_port(odd, "/dev/null");
    }
    home.write_file("velmora-monitor/etc", "");
    for (const char* name : kNotPortNames) {
        EXPECT_EQ(resolve_port_name(name), std::nullopt) << '"' << name << '"';
    }
}

TEST(PortName, DefaultMapWhenThereIsNoPortsDirectory) {
    TempConfigHome home;
    const struct {
        const char* name;
        std::optional<std::string> device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},     {"COM2", "/dev/ttyS1"},     {"COM32", "/dev/ttyS31"},
        {"COM33", "/dev/ttyUSB0"},  {"COM40", "/dev/ttyUSB7"},  {"COM64", "/dev/ttyUSB31"},
        {"COM65", "/dev/ttyACM0"},  {"COM96", "/dev/ttyACM31"}, {"COM97", std::nullopt},
        {"COM200", std::nullopt},   {"COM256", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_port_name(c.name), c.device) << c.name;
    }
}

TEST(PortName, PortsDirectoryIsTheWholeMap) {
    TempConfigHome home;
    home.map_port("COM3", "/dev/null");
    home.map_port("COM256", "/nonexistent/device");
    EXPECT_EQ(resolve_port_name("COM3"), home.ports_dir() + "/COM3");
    // A link to a device that is gone still names the port; opening it fails.
    EXPECT_EQ(resolve_port_name("COM256"), home.ports_dir() + "/COM256");
    // No entry: no port, even where the default map would have one.
    EXPECT_EQ(resolve_port_name("COM5"), std::nullopt);
    EXPECT_EQ(resolve_port_name("COM1"), std::nullopt);
}

TEST(PortName, EmptyPortsDirectoryMapsNothing) {
    TempConfigHome home;
    home.make_ports_dir();
    for (const char* name : {"COM1", "COM33", "COM65"}) {
        EXPECT_EQ(resolve_port_name(name), std::nullopt) << name;
    }
}

TEST(PortName, PortsDirectoryLivesUnderTheConfigHome) {
    testing::EnvGuard xdg("XDG_CONFIG_HOME");
    testing::EnvGuard home("HOME");
    ::setenv("HOME", "/home/someone", 1);

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(ports_directory(), "/cfg/velmora-monitor/ports");

    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ports_directory(), "/home/someone/.config/velmora-monitor/ports");

    for (const char* ignored : {"", "relative/dir"}) {
        ::setenv("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ(ports_directory(), "/home/someone/.config/velmora-monitor/ports") << ignored;
    }
}

// ---- the port over a pseudo-terminal ----------------------------------------

// The scheduler state of a thread of this process: 'S' while it sleeps in the
// kernel, '?' when it cannot be read.
char thread_state(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

// A call of the port on a thread of its own. waiting() returns once the call
// holds the open device and its thread sleeps in the kernel: it waits on the
// device. The port is closed before the thread is joined, so a failed test
// never hangs on a call that would wait for ever.
class CallOnThread {
public:
    CallOnThread(SerialPort& port, std::function<PortStatus()> call)
        : port_(port), thread_([this, call] {
              tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
              result_ = call();
          }) {}
    ~CallOnThread() {
        port_.close();
        if (thread_.joinable()) thread_.join();
    }
    CallOnThread(const CallOnThread&) = delete;
    CallOnThread& operator=(const CallOnThread&) = delete;

    bool waiting() const {
        const auto end = std::chrono::steady_clock::now() + kGenerous;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t tid = tid_;
            if (tid != 0 && port_.calls_in_progress() == 1 && thread_state(tid) == 'S') return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    PortStatus result() {
        thread_.join();
        return result_;
    }

private:
    SerialPort& port_;
    std::atomic<pid_t> tid_{0};
    PortStatus result_;
    std::thread thread_;  // last: it starts once the members above exist
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dev.slave_path().empty());
        home.map_port("COM3", dev.slave_path());
        port.set_name("COM3");
    }

    void open_with_timeout(std::chrono::milliseconds t) {
        port.set_timeout(t);
        ASSERT_TRUE(port.open().ok());
    }

    TempConfigHome home;
    PtyDevice dev;
    SerialPort port;
};

// The line settings that matter on a real adapter, from a cooked start.
TEST(LineSettings, Raw8N1WithoutFlowControl) {
    termios t{};
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    t.c_iflag = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 3;
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);

    set_raw_8n1(t);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);
}

// A pseudo-terminal keeps 8 bits, no parity and the receiver on whatever is
// asked, so those are checked above; the rest must show on the device side.
TEST_F(SerialPortTest, OpenAppliesTheLineSettingsAtTheChosenSpeed) {
    ASSERT_TRUE(port.set_baud(9600).ok());
    ASSERT_TRUE(port.open().ok());
    EXPECT_TRUE(port.is_open());

    const termios t = dev.line();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialPortTest, EveryByteValueCrossesUnchangedBothWays) {
    open_with_timeout(kGenerous);
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }

    ASSERT_TRUE(port.write(all).ok());
    ASSERT_TRUE(port.drain().ok());
    EXPECT_EQ(dev.read_exactly(all.size()), all);

    dev.write(all);
    Bytes got;
    ASSERT_TRUE(port.read(all.size(), got).ok());
    EXPECT_EQ(got, all);
}

TEST_F(SerialPortTest, ReadReturnsAsSoonAsNBytesHaveArrivedAndLeavesTheRest) {
    open_with_timeout(kForever);
    dev.write({1, 2, 3, 4, 5, 6});
    Bytes got;
    ASSERT_TRUE(port.read(4, got).ok());
    EXPECT_EQ(got, (Bytes{1, 2, 3, 4}));
    ASSERT_TRUE(port.read(2, got).ok());
    EXPECT_EQ(got, (Bytes{5, 6}));
}

TEST_F(SerialPortTest, ReadGathersBytesThatComeInPieces) {
    open_with_timeout(kGenerous);
    std::thread sensor([this] {
        dev.write({0x3E, 0x01});
        std::this_thread::sleep_for(50ms);
        dev.write({0x02, 0x03});
        std::this_thread::sleep_for(50ms);
        dev.write({0x04});
    });
    Bytes got{0xFF};  // replaced, not appended to
    const PortStatus st = port.read(5, got);
    sensor.join();
    ASSERT_TRUE(st.ok()) << st.detail;
    EXPECT_EQ(got, (Bytes{0x3E, 0x01, 0x02, 0x03, 0x04}));
}

TEST_F(SerialPortTest, ReadReturnsWhatCameWhenTheTimeoutEnds) {
    open_with_timeout(kForever);
    // The shorter time-out applies to the next read of the open port.
    port.set_timeout(100ms);
    dev.write({0x3E, 0x01, 0x02});
    Bytes got;
    PortStatus st = port.read(10, got);
    ASSERT_TRUE(st.ok()) << st.detail;
    EXPECT_EQ(got, (Bytes{0x3E, 0x01, 0x02}));

    st = port.read(10, got);
    ASSERT_TRUE(st.ok()) << st.detail;
    EXPECT_TRUE(got.empty());
}

TEST_F(SerialPortTest, ReadOfNothingReturnsAtOnce) {
    open_with_timeout(kForever);
    dev.write({7});
    Bytes got{1, 2};
    ASSERT_TRUE(port.read(0, got).ok());
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(port.read(1, got).ok());
    EXPECT_EQ(got, Bytes{7});
}

TEST_F(SerialPortTest, SpeedChangesOnTheOpenPortAtOnce) {
    ASSERT_TRUE(port.open().ok());
    const struct {
        int baud;
        speed_t code;
    } speeds[] = {{1200, B1200},   {9600, B9600},   {19200, B19200},
                  {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& s : speeds) {
        const PortStatus st = port.set_baud(s.baud);
        ASSERT_TRUE(st.ok()) << s.baud << ": " << st.detail;
        EXPECT_EQ(port.baud(), s.baud);
        const termios t = dev.line();
        EXPECT_EQ(cfgetospeed(&t), s.code) << s.baud;
        EXPECT_EQ(cfgetispeed(&t), s.code) << s.baud;
    }
}

TEST_F(SerialPortTest, UnsupportedSpeedIsRefusedAndTheOldOneKept) {
    ASSERT_TRUE(port.set_baud(57600).ok());
    for (const int bad : {0, -9600, 12345, 1000000}) {
        EXPECT_EQ(port.set_baud(bad).code, PortErr::Io) << bad;
        EXPECT_EQ(port.baud(), 57600);
    }
    ASSERT_TRUE(port.open().ok());
    for (const int bad : {0, 12345}) {
        EXPECT_EQ(port.set_baud(bad).code, PortErr::Io) << bad;
        EXPECT_EQ(port.baud(), 57600);
        const termios t = dev.line();
        EXPECT_EQ(cfgetospeed(&t), B57600);
    }
}

TEST_F(SerialPortTest, SettingsLastAcrossCloseAndReopen) {
    ASSERT_TRUE(port.set_baud(38400).ok());
    port.set_timeout(250ms);
    ASSERT_TRUE(port.open().ok());
    port.close();
    ASSERT_TRUE(port.open().ok());
    EXPECT_EQ(port.name(), "COM3");
    EXPECT_EQ(port.timeout(), 250ms);
    const termios t = dev.line();
    EXPECT_EQ(cfgetospeed(&t), B38400);
}

TEST_F(SerialPortTest, DiscardInputDropsBytesAlreadyReceived) {
    open_with_timeout(kGenerous);
    dev.write({0xAA, 0x11, 0x22, 0x33, 0x44});
    Bytes got;
    // One byte read proves the whole write has reached the port's input.
    ASSERT_TRUE(port.read(1, got).ok());
    ASSERT_EQ(got, Bytes{0xAA});

    ASSERT_TRUE(port.discard_input().ok());
    dev.write({0x79});
    port.set_timeout(200ms);
    ASSERT_TRUE(port.read(10, got).ok());
    EXPECT_EQ(got, Bytes{0x79});
}

TEST_F(SerialPortTest, OpeningAnOpenPortAgainIsBusy) {
    home.map_port("COM4", dev.slave_path());  // the same device under a second name
    ASSERT_TRUE(port.open().ok());

    SerialPort same_name;
    same_name.set_name("COM3");
    SerialPort other_name;
    other_name.set_name("COM4");
    EXPECT_EQ(same_name.open().code, PortErr::Busy);
    EXPECT_EQ(other_name.open().code, PortErr::Busy);
    EXPECT_EQ(port.open().code, PortErr::Busy);
    EXPECT_FALSE(same_name.is_open());
    EXPECT_TRUE(port.is_open());

    port.close();
    EXPECT_TRUE(same_name.open().ok());
}

TEST_F(SerialPortTest, DestroyingAnOpenPortLetsTheDeviceGo) {
    {
        SerialPort scoped;
        scoped.set_name("COM3");
        ASSERT_TRUE(scoped.open().ok());
    }
    EXPECT_TRUE(port.open().ok());
}

TEST_F(SerialPortTest, NamesWithoutADeviceFailToOpen) {
    home.map_port("COM7", home.root() + "/unplugged");
    home.map_port("COM8", home.write_file("plain-file", "not a tty"));
    home.map_port("COM9", home.root());
    for (const char* name : {"", "COM5", "COM7", "COM8", "COM9", "COM0", "../ports/COM3"}) {
        SerialPort p;
        p.set_name(name);
        const PortStatus st = p.open();
        EXPECT_EQ(st.code, PortErr::NoDevice) << '"' << name << "\": " << st.detail;
        EXPECT_FALSE(p.is_open()) << name;
    }
}

TEST_F(SerialPortTest, ClosedPortRefusesEveryExchange) {
    const std::function<PortStatus(SerialPort&)> calls[] = {
        [](SerialPort& p) { return p.write({1, 2}); },
        [](SerialPort& p) {
            Bytes out{9};
            const PortStatus st = p.read(4, out);
            EXPECT_TRUE(out.empty());
            return st;
        },
        [](SerialPort& p) { return p.discard_input(); },
        [](SerialPort& p) { return p.drain(); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(port).code, PortErr::NotOpen);  // never opened
    }
    ASSERT_TRUE(port.open().ok());
    port.close();
    port.close();  // closing a closed port does nothing
    EXPECT_FALSE(port.is_open());
    for (const auto& call : calls) {
        EXPECT_EQ(call(port).code, PortErr::NotOpen);  // closed after use
    }
    // Speed and time-out are still kept for the next opening.
    EXPECT_TRUE(port.set_baud(115200).ok());
    EXPECT_EQ(port.baud(), 115200);
}

TEST_F(SerialPortTest, CloseFromAnotherThreadEndsAWaitingRead) {
    open_with_timeout(kForever);
    CallOnThread reader(port, [this] {
        Bytes out;
        return port.read(25, out);
    });
    ASSERT_TRUE(reader.waiting()) << "the read never began to wait";
    port.close();
    const PortStatus st = reader.result();
    EXPECT_EQ(st.code, PortErr::NotOpen);
    EXPECT_EQ(st.detail, "port closed during read");
    EXPECT_FALSE(port.is_open());
    EXPECT_TRUE(port.open().ok());  // the device was let go
}

TEST_F(SerialPortTest, CloseFromAnotherThreadEndsAWriteWaitingForRoom) {
    open_with_timeout(kForever);
    // The device reads nothing, so the output fills up and the write waits.
    const Bytes big(1 << 20, 0x55);
    CallOnThread writer(port, [&] { return port.write(big); });
    ASSERT_TRUE(writer.waiting()) << "the write never began to wait";
    port.close();
    const PortStatus st = writer.result();
    EXPECT_EQ(st.code, PortErr::NotOpen);
    EXPECT_EQ(st.detail, "port closed during write");
}

TEST_F(SerialPortTest, WriteThatCannotProceedForATimeoutFails) {
    open_with_timeout(100ms);
    const Bytes big(1 << 20, 0x55);
    const PortStatus st = port.write(big);
    EXPECT_EQ(st.code, PortErr::Io) << st.detail;
    EXPECT_TRUE(port.is_open());
}

TEST_F(SerialPortTest, DeviceThatGoesAwayFailsReadsAndWrites) {
    open_with_timeout(kForever);
    dev.hang_up();
    Bytes got;
    EXPECT_EQ(port.read(5, got).code, PortErr::Io);
    EXPECT_EQ(port.write({1}).code, PortErr::Io);
    port.close();
    EXPECT_FALSE(port.is_open());
}

}  // namespace
}  // namespace vm
