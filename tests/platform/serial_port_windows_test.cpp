// The Windows serial port against a simulated addressed sensor (address 1,
// firmware 200, 19200 bit/s) on the port that VM_TEST_COM names; under Wine
// scripts/test-windows.sh points that COM name at the simulator's
// pseudo-terminal.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "protocol/addressed.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kAddress = 1;

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Waits until a call of another thread holds the open port; false after 10 s.
bool wait_for_a_call(const SerialPort& port) {
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
        if (port.calls_in_progress() > 0) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class WindowsPort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* com = std::getenv("VM_TEST_COM");
        if (com == nullptr || *com == '\0') {
            GTEST_SKIP() << "VM_TEST_COM names no port with a simulated sensor (scripts/test-windows.sh sets it)";
        }
        com_ = com;
        port.set_name(com_);
        port.set_timeout(5s);
        const PortStatus st = port.open();
        ASSERT_TRUE(st.ok()) << st.detail;
        // Nothing left over from an earlier test.
        ASSERT_TRUE(port.discard_input().ok());
    }

    std::string com_;
    SerialPort port;
};

TEST_F(WindowsPort, ReadReturnsAsSoonAsTheAskedBytesHaveCome) {
    ASSERT_TRUE(port.write(ReadVersion(kAddress)).ok());
    Bytes reply;
    const auto start = Clock::now();
    const PortStatus st = port.read(10, reply);
    const auto took = since(start);
    ASSERT_TRUE(st.ok()) << st.detail;
    ASSERT_EQ(reply.size(), 10u);
    const VersionReply version = parse_version_reply(reply);
    EXPECT_EQ(version.check, ReplyCheck::Ok);
    EXPECT_EQ(version.firmware, 200);
    // Well before the 5 s time-out: the read did not wait for its deadline.
    EXPECT_LT(took, 2500ms);

    // The status reply, longer than one chunk of the simulator's output.
    ASSERT_TRUE(port.write(ReadStatus(kAddress)).ok());
    ASSERT_TRUE(port.read(status_reply_length(200), reply).ok());
    EXPECT_EQ(reply.size(), status_reply_length(200));
    EXPECT_EQ(check_status_reply(reply, 200), ReplyCheck::Ok);
}

TEST_F(WindowsPort, ReadEndsAtTheTimeOutWithWhatCame) {
    port.set_timeout(400ms);
    Bytes reply;
    // Nothing asked: nothing comes, and that is a time-out, not an error.
    auto start = Clock::now();
    PortStatus st = port.read(4, reply);
    EXPECT_TRUE(st.ok()) << st.detail;
    EXPECT_TRUE(reply.empty());
    EXPECT_GE(since(start), 350ms);

    // The probe's reply is one byte; asking for five gives that byte at the deadline.
    ASSERT_TRUE(port.write(ProbeAddress()).ok());
    start = Clock::now();
    st = port.read(5, reply);
    EXPECT_TRUE(st.ok()) << st.detail;
    EXPECT_EQ(reply, Bytes{kAddress});
    EXPECT_GE(since(start), 350ms);
}

// A read whose deadline has come still takes what the driver already holds,
// without waiting: with a time-out of 0 that is the whole read.
TEST_F(WindowsPort, ReadAtItsDeadlineTakesWhatHasAlreadyCome) {
    ASSERT_TRUE(port.write(ProbeAddress()).ok());
    ASSERT_TRUE(port.drain().ok());
    std::this_thread::sleep_for(300ms);  // the one-byte reply has come meanwhile
    port.set_timeout(0ms);
    Bytes reply{0xFF};
    PortStatus st = port.read(5, reply);
    EXPECT_TRUE(st.ok()) << st.detail;
    EXPECT_EQ(reply, Bytes{kAddress});
    // Nothing more is there: the next read returns nothing, and no error.
    st = port.read(5, reply);
    EXPECT_TRUE(st.ok()) << st.detail;
    EXPECT_TRUE(reply.empty());
}

TEST_F(WindowsPort, SpeedChangesOnTheOpenPort) {
    port.set_timeout(400ms);
    Bytes reply;
    // The sensor ignores what it hears at another speed.
    ASSERT_TRUE(port.set_baud(9600).ok());
    ASSERT_TRUE(port.write(ProbeAddress()).ok());
    ASSERT_TRUE(port.read(1, reply).ok());
    EXPECT_TRUE(reply.empty());
    ASSERT_TRUE(port.set_baud(19200).ok());
    ASSERT_TRUE(port.write(ProbeAddress()).ok());
    ASSERT_TRUE(port.read(1, reply).ok());
    EXPECT_EQ(reply, Bytes{kAddress});
    // A speed the port does not offer is refused and the old one kept.
    EXPECT_EQ(port.set_baud(12345).code, PortErr::Io);
    EXPECT_EQ(port.baud(), 19200);
}

TEST_F(WindowsPort, DiscardInputDropsAReplyThatHasCome) {
    ASSERT_TRUE(port.write(ProbeAddress()).ok());
    ASSERT_TRUE(port.drain().ok());
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(port.discard_input().ok());
    port.set_timeout(300ms);
    Bytes reply;
    ASSERT_TRUE(port.read(1, reply).ok());
    EXPECT_TRUE(reply.empty());
}

TEST_F(WindowsPort, CloseFromAnotherThreadEndsAWaitingRead) {
    port.set_timeout(std::chrono::hours(1));
    PortStatus st;
    Bytes reply;
    std::thread reader([&] { st = port.read(10, reply); });
    // The read holds the open port before close() is asked to end it.
    const bool began = wait_for_a_call(port);
    const auto start = Clock::now();
    port.close();
    reader.join();
    ASSERT_TRUE(began) << "the read never began";
    EXPECT_LT(since(start), 10s);
    EXPECT_EQ(st.code, PortErr::NotOpen) << st.detail;
    EXPECT_FALSE(port.is_open());
    // The port opens again afterwards and still talks.
    port.set_timeout(5s);
    ASSERT_TRUE(port.open().ok());
    ASSERT_TRUE(port.write(ProbeAddress()).ok());
    ASSERT_TRUE(port.read(1, reply).ok());
    EXPECT_EQ(reply, Bytes{kAddress});
}

TEST_F(WindowsPort, SecondOpenOfTheSamePortIsRefused) {
    if (under_wine()) {
        GTEST_SKIP() << "Wine lets a COM port be opened twice where Windows refuses it; this holds only on Windows";
    }
    SerialPort second;
    second.set_name(com_);
    EXPECT_EQ(second.open().code, PortErr::Busy);
    // This object is open already.
    EXPECT_EQ(port.open().code, PortErr::Busy);
}

TEST(WindowsPortNames, OnlyComOneToTwoFiftySixNamesAPort) {
    for (const char* name : {"", "COM", "COM0", "COM01", "COM257", "com1", "COM1 ", "\\\\.\\COM1", "LPT1"}) {
        SerialPort port;
        port.set_name(name);
        const PortStatus st = port.open();
        EXPECT_EQ(st.code, PortErr::NoDevice) << '"' << name << "\": " << st.detail;
    }
    EXPECT_EQ(com_port_number("COM1"), 1);
    EXPECT_EQ(com_port_number("COM256"), 256);
}

TEST(WindowsPortNames, APortWithoutADeviceDoesNotOpen) {
    SerialPort port;
    port.set_name("COM251");
    const PortStatus st = port.open();
    EXPECT_EQ(st.code, PortErr::NoDevice);
    // The system's own words name the failure.
    EXPECT_NE(st.detail.find("COM251"), std::string::npos) << st.detail;
    EXPECT_FALSE(port.is_open());
}

TEST(WindowsPortNames, EveryCallOnAClosedPortSaysNotOpen) {
    SerialPort port;
    Bytes out{1, 2};
    EXPECT_EQ(port.read(1, out).code, PortErr::NotOpen);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(port.write(Bytes{1}).code, PortErr::NotOpen);
    EXPECT_EQ(port.discard_input().code, PortErr::NotOpen);
    EXPECT_EQ(port.drain().code, PortErr::NotOpen);
    port.close();
    port.close();
    EXPECT_FALSE(port.is_open());
}

}  // namespace
}  // namespace vm
