// The calibration tab's buttons with a real link: a button queues its
// commands, and the points the polls read back show in the fields. The
// commands' frames run on the core alone (tests/core/calibration_sim_test.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"
#include "support/message_box.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

class CalibrationLive : public SimulatedSensor {
protected:
    // A digital sensor at address 3 holding the points empty 1000, full
    // 30000, found by the find button and shown in the fields.
    void digital_sensor_shown(std::uint32_t count, const std::string& fault = "") {
        sim::Options o = sensor(sim::Kind::Digital);
        o.address = 3;
        o.blocks[2] = o.blocks[3] = digital_start().bytes();
        o.live.cnt = count;
        start(o);
        if (!fault.empty()) {
            ASSERT_TRUE(sim->inject(fault));
        }
        boxes.emplace(tcl());
        ASSERT_TRUE(search());
        ASSERT_TRUE(wait_until([&] { return app->st.Set == 1 && var(kValueE) == "1000" && var(kValueF) == "30000"; }));
    }

    // The sensor counts `count`, and a poll has shown it.
    bool counting(std::uint32_t count) {
        sim->set_cnt(count);
        return wait_until([&] { return text(".labelCNT") == std::to_string(count); });
    }

    std::optional<MessageBoxLog> boxes;
};

// A digital sensor takes each point into block 2 at once (the block
// promotion ends the write): the second capture keeps the first point, both
// are live without a new search, and each refill shows them.
TEST_F(CalibrationLive, DigitalCapturesOfBothPointsAreBothKeptAndShownBack) {
    digital_sensor_shown(4000);
    const std::size_t from = sim->log_size();

    ASSERT_TRUE(counting(4000));
    invoke(kBtnEmptyCurrent);
    EXPECT_TRUE(wait_until([&] { return var(kValueE) == "4000" && app->st.Set == 1; }, 20000));
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{4000, 30000}));

    ASSERT_TRUE(counting(38000));
    invoke(kBtnFullCurrent);
    EXPECT_TRUE(wait_until([&] { return var(kValueF) == "38000" && app->st.Set == 1; }, 20000));
    EXPECT_EQ(var(kValueE), "4000");
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{4000, 38000}));

    EXPECT_EQ(sim->received("WriteBlock 2", from).size(), 2u) << "each write ends with the block promotion";
    EXPECT_TRUE(sim->received("ReadBlock 0", from).empty()) << "no new search";
    EXPECT_EQ(boxes->count(), 0) << "the sensor holds what was written";
    EXPECT_TRUE(app->link.connected());
}

// Edit mode on a digital sensor: forced full, then forced empty; the empty
// write starts from a block 2 that already holds the new full point.
TEST_F(CalibrationLive, DigitalEditModeWritesBothTypedPointsAndShowsThemBack) {
    digital_sensor_shown(4000);
    const std::size_t from = sim->log_size();

    invoke(kEditCheckbutton);
    tcl().set_var(kValueF, "35000");
    tcl().set_var(kValueE, "2000");
    invoke(kBtnEmptyCurrent);
    ASSERT_TRUE(heard("WriteBlock 2", 2, from));
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{2000, 35000}));
    EXPECT_TRUE(wait_until([&] { return var(kValueF) == "35000" && var(kValueE) == "2000" && app->st.Set == 1; }));
    EXPECT_TRUE(sim->received("ReadBlock 0", from).empty()) << "no new search";
    EXPECT_EQ(boxes->count(), 0);
    EXPECT_TRUE(app->link.connected());
}

// A digital point the sensor does not keep is named in the read-back's
// error box, over the main window, with the value written and the value held.
TEST_F(CalibrationLive, DigitalPointNotKeptIsNamedInTheErrorBox) {
    digital_sensor_shown(4000, "keep_values");
    ASSERT_TRUE(counting(4000));
    invoke(kBtnEmptyCurrent);
    ASSERT_TRUE(wait_until([&] { return boxes->count() == 1; }, 20000));
    EXPECT_EQ(boxes->word(0, "-icon"), "error");
    EXPECT_EQ(boxes->word(0, "-title"), "Ошибка");
    EXPECT_EQ(boxes->word(0, "-parent"), ".");
    EXPECT_EQ(boxes->word(0, "-message"),
              "Датчик не принял записанные значения:\nПустой: записано текущий счёт 4000, в датчике 1000");
    EXPECT_EQ(var(kValueE), "1000");
    EXPECT_TRUE(app->link.connected());
}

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
