// "Установить" on the settings tab with a real link: the button queues the
// write for the worker, and the form shows what the polls after it read. The
// write's frames, its waits and the polls at a new address or speed run on
// the core alone (tests/core/settings_write_sim_test.cpp).

#include <string>

#include "protocol/addressed.h"
#include "ui/settings/form_names.h"
#include "ui/settings/settings_tab.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

using InstallLive = SimulatedSensor;

TEST_F(InstallLive, TheButtonWritesTheTypedAddressAndTheFormShowsItBack) {
    start(sensor(sim::Kind::Addressed));
    ASSERT_TRUE(search());
    ASSERT_TRUE(wait_until([&] { return app->st.Set == 1 && var(form::valueIP) == "1"; }));

    tcl().set_var(form::valueIP, "9");
    tcl().set_var(form::varS, kFilterOff);
    invoke(".nb.f1.btnInstall");
    ASSERT_TRUE(heard("WriteAddress"));
    EXPECT_EQ(sim->address(), 9);
    EXPECT_EQ(sim->option(), 0x80);
    // The task cleared Set; the poll after it reloads the form from the
    // sensor at its new address and sets it again.
    EXPECT_TRUE(wait_until([&] { return app->st.Set == 1 && var(form::valueIP) == "9"; }, 20000));
    EXPECT_TRUE(app->link.connected());
}

}  // namespace
}  // namespace vm::test
