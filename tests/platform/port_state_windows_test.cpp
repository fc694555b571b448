// A port's state on Windows: the port that VM_TEST_COM names (a simulated
// sensor; scripts/test-windows.sh points that COM name at the simulator) is
// free while nothing holds it and held while a port object has it open; a
// COM name without a device is absent.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/port_state.h"
#include "platform/serial_port.h"

namespace vm {
namespace {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsPortState, FreeWhileNothingHoldsItHeldWhileOpen) {
    const char* com = std::getenv("VM_TEST_COM");
    if (com == nullptr || *com == '\0') {
        GTEST_SKIP() << "VM_TEST_COM names no port with a simulated sensor (scripts/test-windows.sh sets it)";
    }
    const PortCheck free_port = check_port(com);
    EXPECT_EQ(free_port.use, PortUse::Free) << free_port.detail;
    EXPECT_EQ(free_port.device, std::string("\\\\.\\") + com);
    if (under_wine()) {
        GTEST_SKIP() << "Wine lets a COM port be opened twice where Windows refuses it; held shows only on Windows";
    }
    SerialPort holder;
    holder.set_name(com);
    ASSERT_TRUE(holder.open().ok());
    const PortCheck held = check_port(com);
    EXPECT_EQ(held.use, PortUse::Held) << held.detail;
    EXPECT_EQ(held.holder, "") << "Windows does not tell who holds a port";
}

TEST(WindowsPortState, NameWithoutADeviceIsAbsent) {
    const PortCheck absent = check_port("COM256");
    EXPECT_EQ(absent.use, PortUse::Absent) << absent.detail;
    EXPECT_EQ(absent.device, "\\\\.\\COM256");
    EXPECT_EQ(port_device("COM0"), "");
}

}  // namespace
}  // namespace vm
