// "Установить" on the settings tab with a real link: the search, the worker
// running the task between its polls, and the polls that follow it.

#include <string>
#include <vector>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "ui/settings/form_names.h"
#include "ui/settings/settings_tab.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

class InstallLive : public SimulatedSensor {
protected:
    // Waits until the first poll of the link has filled the form.
    bool form_loaded(const char* variable, const std::string& value) {
        return wait_until([&] { return app->st.Set == 1 && var(variable) == value; });
    }

    // A request the sensor heard and carried out at `speed` since log index `from`.
    bool heard_at(const std::string& name, int speed, std::size_t from, std::size_t n) {
        return wait_until([&] {
            std::size_t count = 0;
            for (const sim::Frame& f : sim->received(name, from)) count += f.acted_on() && f.line_speed == speed;
            return count >= n;
        });
    }
};

TEST_F(InstallLive, AddressedNewAddressIsPolledAndShownAfterTheWrite) {
    start(sensor(sim::Kind::Addressed));
    ASSERT_TRUE(search());
    ASSERT_TRUE(form_loaded(form::valueIP, "1"));

    tcl().set_var(form::valueIP, "9");
    tcl().set_var(form::varD, 1);
    tcl().set_var(form::varS, kFilterOff);
    invoke(".nb.f1.btnInstall");
    ASSERT_TRUE(heard("WriteAddress"));
    const Bytes settings = last_heard("WriteSettings");
    ASSERT_EQ(settings.size(), 9u);
    EXPECT_EQ(settings[6], 0x80);
    EXPECT_EQ(settings[7], 0x80);
    const std::size_t from = sim->log_size();

    // Later polls ask address 9 and the form is reloaded from the sensor.
    ASSERT_TRUE(wait_until([&] {
        for (const sim::Frame& f : sim->received("ReadStatus", from))
            if (f.bytes[1] == 9 && f.acted_on()) return true;
        return false;
    }));
    EXPECT_TRUE(sim->received("ReadStatus", from).front().bytes[1] == 9);
    EXPECT_TRUE(form_loaded(form::valueIP, "9"));
    EXPECT_EQ(sim->address(), 9);
    EXPECT_EQ(sim->option(), 0x80);
    EXPECT_TRUE(app->link.connected());
}

TEST_F(InstallLive, LinkLostDuringTheWaitSendsNothingMore) {
    start(sensor(sim::Kind::Addressed));
    ASSERT_TRUE(search());
    ASSERT_TRUE(form_loaded(form::valueIP, "1"));

    tcl().set_var(form::valueIP, "9");
    invoke(".nb.f1.btnInstall");
    ASSERT_TRUE(heard("WriteSettings"));
    Nondata(*app);
    ASSERT_TRUE(wait_for_workers());
    EXPECT_TRUE(sim->received("WriteAddress").empty());
    EXPECT_EQ(sim->address(), 1);
    EXPECT_EQ(text(".textConnect"), kLost);
}

TEST_F(InstallLive, DigitalNewSpeedKeepsTheLinkPollingAtThatSpeed) {
    sim::Options o = sensor(sim::Kind::Digital);
    o.address = 4;
    start(o);
    ASSERT_TRUE(search());
    ASSERT_TRUE(form_loaded(form::valueIP, "4"));

    tcl().set_var(form::VarComSpeed, 57600);
    const std::size_t pressed = sim->log_size();
    invoke(".nb.f1.btnInstall");
    ASSERT_TRUE(heard("WriteBlock 2", 1, pressed));
    const Bytes written = last_heard("WriteBlock 3");
    ASSERT_EQ(written.size(), kBlockSize);
    EXPECT_EQ(written[5], 9);
    const std::size_t from = sim->log_size();
    EXPECT_TRUE(heard_at("ReadLevel", 57600, from, 2));
    EXPECT_TRUE(heard_at("ReadBlock 2", 57600, from, 2));
    EXPECT_EQ(sim->speed(), 57600);
    EXPECT_TRUE(wait_until([&] { return text(".textComSpeed") == "57600" && var(form::VarComSpeed) == "57600"; }));
    EXPECT_TRUE(app->link.connected());
}

}  // namespace
}  // namespace vm::test
