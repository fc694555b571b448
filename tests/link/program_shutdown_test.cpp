// The real velmora-monitor program, linked to a simulated sensor and closed
// by the window manager's close request: the process ends and lets the port go.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "x_session.h"
#include "test_paths.h"

namespace vm::test {
namespace {

struct ShutdownCase {
    // Becomes the test's name suffix through the generator at the end, so two cases must still
    // differ once their other characters have turned into underscores.
    const char* name;
    // An empty string injects nothing and the sensor goes on answering; any other text is passed
    // unchanged to the simulator's inject().
    const char* fault;  // what the sensor does while the window is closed
};

class ProgramShutdown : public ::testing::TestWithParam<ShutdownCase> {
protected:
    void SetUp() override { config_dir = home.root(); }

    TempConfigHome home;
    std::string config_dir;
};

TEST_P(ProgramShutdown, ClosingTheWindowWhileLinkedEndsTheProcessAndFreesThePort) {
    PrivateDisplay x;
    ASSERT_FALSE(x.name().empty()) << x.error();
    sim::Options o;
    o.kind = sim::Kind::Addressed;
    o.port_name = "COM1";
    sim::Simulator sensor(o);
    ASSERT_EQ(sensor.start(), "");

    ChildProcess program(VM_BINARY_DIR "/velmora-monitor", {{"DISPLAY", x.name()}, {"XDG_CONFIG_HOME", config_dir}},
                         config_dir + "/program.log");
    XClient client(x.name());
    ASSERT_TRUE(client.connected());
    const unsigned long window = client.wait_for_titled(kWindowTitle, std::chrono::seconds(20));
    ASSERT_NE(window, 0u) << "the program's window did not appear";
    unsigned long button = 0;
    // The title can be found before the widgets are laid out and viewable, so the button is looked
    // for up to 100 times, 50 ms apart, about five seconds.
    for (int k = 0; k < 100 && button == 0; ++k) {
        button = client.find_placed(window, kFindButtonPlace.x, kFindButtonPlace.y, kFindButtonPlace.w,
                                    kFindButtonPlace.h);
        if (button == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(button, 0u) << "no find button";

    client.click(button);
    // The search polls once; the worker's first poll follows it.
    ASSERT_TRUE(sensor.wait_until([&] { return sensor.received("ReadStatus").size() >= 2; }));
    // The log position is taken after the fault is in place, so the wait below ends on a poll
    // logged from then on, not on one of the earlier two. The close request then follows a poll
    // that the fault can affect.
    if (*GetParam().fault != '\0') {
        ASSERT_TRUE(sensor.inject(GetParam().fault));
        const std::size_t from = sensor.log_size();
        ASSERT_TRUE(sensor.wait_for_received("ReadStatus", from));
    }
    client.request_close(window);

    // A time-out or an end by signal gives nullopt, which does not equal 0, so this demands an
    // ordinary exit with code 0.
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(20)), 0);
    SerialPort port;
    port.set_name("COM1");
    EXPECT_TRUE(port.open().ok()) << "the program still holds the port";
}

INSTANTIATE_TEST_SUITE_P(Linked, ProgramShutdown,
                         ::testing::Values(ShutdownCase{"worker pausing", ""},
                                           ShutdownCase{"worker waiting for a slow reply", "delay=900@ReadStatus"},
                                           ShutdownCase{"worker waiting out a silent sensor", "silence"}),
                         [](const ::testing::TestParamInfo<ShutdownCase>& p) {
                             // GoogleTest takes only letters, digits and underscores here: "worker
                             // pausing" becomes "worker_pausing".
                             std::string name;
                             for (const char* c = p.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
}  // namespace vm::test
