// The settings write and the calibration commands on the sensor core alone,
// over a scripted port: when they ask for the form, what they tell, and that
// with nobody left to ask they end Stopped with nothing more sent.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/calibration_commands.h"
#include "link/install_task.h"
#include "protocol/addressed.h"
#include "protocol/crc.h"
#include "support/fake_link.h"
#include "support/recording_window.h"

namespace vm::test {
namespace {

using testing::FakePort;
using testing::RecordingWindow;
using Lines = std::vector<std::string>;

class CoreWrite : public ::testing::Test {
protected:
    void SetUp() override { reset(SensorKind::Addressed); }

    // A fresh open port, a linked sensor of `kind` at address 1, nothing told.
    void reset(SensorKind kind) {
        port = &link_on_fake_port(core, kind, 0x01, 200);
        window = std::make_unique<RecordingWindow>();
        core.show_on(*window, *window);
    }

    static TaskLink instant() {
        return {[](std::chrono::milliseconds) { return true; }, LinkScope::while_connected()};
    }

    SensorCore core;
    std::unique_ptr<RecordingWindow> window;
    FakePort* port = nullptr;
};

TEST_F(CoreWrite, AddressedWriteReadsTheFormThenTheEntryAndTellsEachStep) {
    AddressedForm form;
    form.varD = 1;
    form.varG = 1;
    form.varFrequency = 1;  // wins over self-generation, which the form then loses
    form.varS = kFilterMedium;
    form.valueIP = "1";
    window->addressed = form;
    window->entry = "300";  // typed meanwhile: no address, the entry goes back to 1
    std::string why;
    const std::optional<AddressedPlan> plan = addressed_plan(form, 1, why);
    ASSERT_TRUE(plan) << why;
    const Bytes code = core.settings.write_access_code.bytes();
    const Bytes frame = WriteSettings(1, code, plan->flags, plan->option);
    port->reply(frame, {with_crc8(Bytes{0x3E, 0x01, 0xF2, plan->flags, plan->option})});

    EXPECT_EQ(F2(core, instant()), TaskEnd::Done);
    EXPECT_EQ(port->writes(), std::vector<Bytes>{frame});
    EXPECT_EQ(window->asked(), (Lines{"addressed form", "address entry"}));
    EXPECT_EQ(window->events(), (Lines{"self-generation cleared", "indicator 3", "indicator 6", "indicator 4",
                                       "address entry 1", "indicator 6"}));
    EXPECT_TRUE(core.link.connected());
}

TEST_F(CoreWrite, WithNobodyToAskAWriteEndsStoppedAndSendsNothingMore) {
    struct Case {
        const char* name;
        SensorKind kind;
        std::function<void(RecordingWindow&)> gone;
        std::function<TaskEnd(SensorCore&)> task;
        std::size_t writes;  // frames sent before the input that found nobody
    } cases[] = {
        {"addressed form", SensorKind::Addressed, [](RecordingWindow& w) { w.addressed.reset(); },
         [](SensorCore& c) { return F2(c, instant()); }, 0},
        {"digital form", SensorKind::BlockDigital, [](RecordingWindow& w) { w.digital.reset(); },
         [](SensorCore& c) { return F2(c, instant()); }, 0},
        {"analogue form", SensorKind::BlockAnalog, [](RecordingWindow& w) { w.analog.reset(); },
         [](SensorCore& c) { return F2(c, instant()); }, 0},
        {"address entry after the settings", SensorKind::Addressed,
         [](RecordingWindow& w) {
             AddressedForm f;
             f.varS = kFilterMedium;
             f.valueIP = "1";
             w.addressed = f;
             w.entry.reset();
         },
         [](SensorCore& c) { return F2(c, instant()); }, 1},
        {"full point", SensorKind::Addressed, [](RecordingWindow& w) { w.full_point.reset(); },
         [](SensorCore& c) { return run_calibration(c, CalibrationCommand::ForceFull, instant()); }, 0},
        {"empty point", SensorKind::BlockDigital, [](RecordingWindow& w) { w.empty_point.reset(); },
         [](SensorCore& c) { return run_calibration(c, CalibrationCommand::ForceEmpty, instant()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.kind);
        port->respond_with([&](const Bytes& request) {
            // The settings echo, for the one case that gets that far.
            return request.size() > 2 && request[2] == 0xF2
                       ? with_crc8(Bytes{0x3E, 0x01, 0xF2, request[request.size() - 3], request[request.size() - 2]})
                       : Bytes{};
        });
        c.gone(*window);
        EXPECT_EQ(c.task(core), TaskEnd::Stopped);
        EXPECT_EQ(port->writes().size(), c.writes);
        EXPECT_EQ(window->told("link lost"), 0u);
        EXPECT_TRUE(core.link.connected());
    }
}

}  // namespace
}  // namespace vm::test
