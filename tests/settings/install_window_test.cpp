// The window's side of the settings write: the form of each sensor kind it
// hands the core as typed, and the form shown again from block 2 when a
// digital write was not acknowledged. What the write sends and tells runs on
// the core alone (tests/core/settings_write_sim_test.cpp).

#include <string>

#include "ui/window/sensor_window.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "ui/settings/form_names.h"
#include "support/sensor_blocks.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using InstallWindow = UiFixture;

TEST_F(InstallWindow, EachKindsFormIsHandedOverAsTyped) {
    SensorInputs& inputs = *app->window;
    tcl().set_var(form::varD, 1);
    tcl().set_var(form::varG, 1);
    tcl().set_var(form::varFrequency, 0);
    tcl().set_var(form::varT, 1);
    tcl().set_var(form::varS, kFilterMinimum);
    tcl().set_var(form::valueIP, "12a");
    const std::optional<AddressedForm> a = inputs.addressed_form();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->varD, 1);
    EXPECT_EQ(a->varG, 1);
    EXPECT_EQ(a->varFrequency, 0);
    EXPECT_EQ(a->varT, 1);
    EXPECT_EQ(a->varS, kFilterMinimum);
    EXPECT_EQ(a->valueIP, "12a");

    tcl().set_var(form::valueIP, "256");
    tcl().set_var(form::VarComSpeed, 57600);
    tcl().set_var(form::varAutoGenType, kAutoGenSymbolic);
    tcl().set_var(form::varAutoGenint, "abc");
    tcl().set_var(form::varS, kFilterOff);
    tcl().set_var(form::varMinD, "5");
    tcl().set_var(form::varMaxD, "4096");
    const std::optional<DigitalForm> d = inputs.digital_form();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->valueIP, "256");
    EXPECT_EQ(d->VarComSpeed, 57600);
    EXPECT_EQ(d->varAutoGenType, kAutoGenSymbolic);
    EXPECT_EQ(d->varAutoGenint, "abc");
    EXPECT_EQ(d->varS, kFilterOff);
    EXPECT_EQ(d->varMinD, "5");
    EXPECT_EQ(d->varMaxD, "4096");

    tcl().set_var(form::varTypeA, kFrequencyOutput);
    tcl().set_var(form::varRez, 1);
    tcl().set_var(form::varMinD, "0.0");
    tcl().set_var(form::varMaxD, "20.0");
    tcl().set_var(form::varS, kFilterMaximum);
    const std::optional<AnalogForm> g = inputs.analog_form();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->varTypeA, kFrequencyOutput);
    EXPECT_EQ(g->varRez, 1);
    EXPECT_EQ(g->varMinD, "0.0");
    EXPECT_EQ(g->varMaxD, "20.0");
    EXPECT_EQ(g->varS, kFilterMaximum);
}

// A digital write the sensor did not acknowledge: the core told the speed
// it was to use, then reported block 2 as the sensor holds it. The user's
// edits give way to block 2, the speed in the panel too.
TEST_F(InstallWindow, DigitalBlock2ReportedAfterTheWriteReplacesTheEdits) {
    {
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.sensorKind = SensorKind::BlockDigital;
        app->st.message_Adr = Bytes{3};
    }
    tcl().set_var(form::valueIP, "9");
    tcl().set_var(form::VarComSpeed, 57600);
    tcl().set_var(form::varAutoGenType, kAutoGenSymbolic);
    tcl().set_var(form::varAutoGenint, "17");
    tcl().set_var(form::varS, kFilterOff);
    tcl().set_var(form::varMinD, "0");
    tcl().set_var(form::varMaxD, "4095");
    SensorEvents& events = *app->window;
    events.line_speed("57600");
    ConfigBlock block2 = digital_start();
    block2.set_byte(kBlockNumberOffset, 2);
    events.reported(block2);
    pump();
    EXPECT_EQ(var(form::varMinD), "100");
    EXPECT_EQ(var(form::varMaxD), "3000");
    EXPECT_EQ(var(form::varAutoGenint), "5");
    EXPECT_EQ(var(form::varAutoGenType), kAutoGenNone);
    EXPECT_EQ(var(form::varS), kFilterMedium);
    EXPECT_EQ(var(form::VarComSpeed), "19200");
    EXPECT_EQ(text(".textComSpeed"), "19200");
    EXPECT_EQ(var(form::valueIP), "3");
}

}  // namespace
}  // namespace vm::test
