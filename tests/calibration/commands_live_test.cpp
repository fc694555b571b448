// The calibration tab's buttons with a real link: the worker runs the
// queued commands, and the polls that follow reload the points.

#include <algorithm>
#include <string>
#include <vector>

#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

using Names = std::vector<std::string>;

class CalibrationLive : public SimulatedSensor {};

TEST_F(CalibrationLive, EditModeWritesFullThenEmptyEachFromAFreshBlock2) {
    start(sensor(sim::Kind::Analogue));
    ASSERT_TRUE(search());
    ASSERT_TRUE(wait_until([&] { return app->st.Set == 1 && var(kValueF) == "30000"; }));

    invoke(kEditCheckbutton);
    tcl().set_var(kValueF, "70000");
    tcl().set_var(kValueE, "500");
    const std::size_t from = sim->log_size();
    invoke(kBtnEmptyCurrent);
    ASSERT_TRUE(heard("Finalize", 2, from));

    // Both writes back to back, the second opening with a block 2 read of its own.
    const Names write{"Unlock", "ReadBlock 2", "ReadBlock 1", "WriteBlock 3", "Unlock", "Unlock", "WriteBlock 1",
                      "Finalize"};
    Names both = write;
    both.insert(both.end(), write.begin(), write.end());
    Names names = heard_names(from);
    const auto first = std::find(names.begin(), names.end(), "Unlock");
    ASSERT_GE(std::distance(first, names.end()), static_cast<long>(both.size()));
    EXPECT_EQ(Names(first, first + static_cast<long>(both.size())), both);

    // The empty write kept the full point the first one had made live.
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
