// The calibration tab's buttons with a real link: a button queues its
// commands, and the points the polls read back show in the fields. The
// commands' frames run on the core alone (tests/core/calibration_sim_test.cpp).

#include <string>
#include <vector>

#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

class CalibrationLive : public SimulatedSensor {};

TEST_F(CalibrationLive, EditModeWritesBothTypedPointsAndShowsThemBack) {
    start(sensor(sim::Kind::Analogue));
    ASSERT_TRUE(search());
    ASSERT_TRUE(wait_until([&] { return app->st.Set == 1 && var(kValueF) == "30000"; }));

    invoke(kEditCheckbutton);
    tcl().set_var(kValueF, "70000");
    tcl().set_var(kValueE, "500");
    const std::size_t from = sim->log_size();
    invoke(kBtnEmptyCurrent);
    // Edit mode queues the full point and then the empty one.
    ASSERT_TRUE(heard("Finalize", 2, from));
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{500, 70000}));
    EXPECT_TRUE(wait_until([&] { return var(kValueF) == "70000" && var(kValueE) == "500" && app->st.Set == 1; }));
    EXPECT_TRUE(app->link.connected());
}

TEST_F(CalibrationLive, AddressedCaptureOfTheFullPoint) {
    sim::Options o = sensor(sim::Kind::Addressed);
    o.live.cnt = 41000;
    start(o);
    ASSERT_TRUE(search());
    ASSERT_TRUE(wait_until([&] { return app->st.Set == 1 && var(kValueF) == "30000"; }));

    invoke(kBtnFullCurrent);
    ASSERT_TRUE(heard("CaptureFull"));
    EXPECT_TRUE(wait_until([&] { return var(kValueF) == "41000"; }, 20000));
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{1000, 41000}));
    EXPECT_TRUE(app->link.connected());
}

}  // namespace
}  // namespace vm::test
