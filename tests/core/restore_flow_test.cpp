// The firmware restore among the core's other users of the port, with no
// display: a restore asked for while a sensor is linked, and the other users
// while a restore waits for the bootloader. Simulated sensors on
// pseudo-terminals as COM3, a recording window in place of the real one.
// The restore's own conversation is tested in tests/core/firmware_restore_test.cpp;
// what the Service tab reads and shows in tests/service.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/discovery.h"
#include "link/firmware_restore.h"
#include "sim/simulator.h"
#include "support/bootloader_log.h"
#include "support/core_fixture.h"

namespace vm::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kPort = "COM3";
constexpr const char* kPassword = "47193528";

std::string told_indicator(Indicator state) { return "indicator " + std::to_string(static_cast<int>(state)); }

class RestoreAmongOthers : public CoreFixture {
protected:
    void start_sim(sim::Kind kind, const std::vector<std::string>& faults = {}) {
        sim::Options o;
        o.kind = kind;
        CoreFixture::start_sim(o, kPort, faults);
    }
};

TEST_F(RestoreAmongOthers, WhileASensorIsLinkedTellsState11AndTheLinkGoesOn) {
    start_sim(sim::Kind::Addressed);
    search_for_sensor(*core);
    ASSERT_TRUE(core->link.connected());
    const std::size_t before = sim->log_size();

    EXPECT_EQ(check_restore_start(*core, kPort, kPassword), RestoreStart::SensorLinked);

    EXPECT_EQ(window->told(told_indicator(Indicator::DisconnectDevice)), 1u);
    EXPECT_FALSE(core->link.restoring());
    EXPECT_TRUE(core->link.port().is_open());
    EXPECT_TRUE(wait_until([&] { return !sim->received("ReadStatus", before).empty(); })) << "the polls go on";
    EXPECT_TRUE(core->link.connected());
    EXPECT_EQ(window->told("link lost"), 0u);
    EXPECT_TRUE(sim->received("Sync", before).empty());
}

// A restore waiting for the bootloader holds the port: a second restore and
// a refresh of the port list do nothing and tell nothing, the sync byte
// keeps going out, and the program's end stops the restore and gives the
// port back.
TEST_F(RestoreAmongOthers, WhileWaitingForTheBootloaderOtherUsersDoNothingAndTheEndStopsIt) {
    start_sim(sim::Kind::Bootloader, {"silence"});
    ASSERT_EQ(check_restore_start(*core, kPort, kPassword), RestoreStart::Begun);
    start_restore(*core, firmware_records());
    ASSERT_TRUE(wait_until([&] { return sim->received("Sync").size() >= 2; }));
    EXPECT_EQ(core->link.threads_running(), 1);
    EXPECT_EQ(window->events(), Lines{told_indicator(Indicator::ReconnectDevice)});

    EXPECT_EQ(check_restore_start(*core, "", "wrong"), RestoreStart::AlreadyRunning);
    EXPECT_EQ(check_restore_start(*core, kPort, kPassword), RestoreStart::AlreadyRunning);
    EXPECT_TRUE(refresh_port_list(*core).empty());
    EXPECT_EQ(window->events(), Lines{told_indicator(Indicator::ReconnectDevice)});
    EXPECT_EQ(core->link.port().name(), kPort);
    EXPECT_EQ(core->link.threads_running(), 1);
    EXPECT_TRUE(core->link.restoring());
    const std::size_t syncs = sim->received("Sync").size();
    EXPECT_TRUE(wait_until([&] { return sim->received("Sync").size() >= syncs + 2; }))
        << "the sync byte keeps going out";

    core->link.shut_down();
    EXPECT_TRUE(threads_ended());
    EXPECT_FALSE(core->link.restoring());
    EXPECT_EQ(window->told(told_indicator(Indicator::Error)), 0u);
}

}  // namespace
}  // namespace vm::test
