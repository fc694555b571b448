// The tank table with a real link to a simulated sensor: a row takes the
// reading the polls keep, and once the link is lost (the live level keeps
// its last value) "Добавить" adds no row and says why. The table's own
// rules run without a sensor (tank_table_tab_test.cpp).

#include <string>

#include "ui/calibration/calibration_names.h"
#include "support/message_box.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

class TankTableLive : public SimulatedSensor {
protected:
    int rows() { return std::stoi(tcl().run({kPortionListbox, "size"})); }
    int segments() { return std::stoi(tcl().run({"llength", tcl().run({kGraf, "find", "withtag", "segment"})})); }
    bool level_known() {
        std::lock_guard<std::mutex> g(app->st.lock);
        return app->st.level.has_value();
    }
};

TEST_F(TankTableLive, AddAfterTheLinkIsLostAddsNothingAndSaysWhy) {
    sim::Options o = sensor(sim::Kind::Digital);
    o.live.level = 1234;
    start(o);
    MessageBoxLog boxes(tcl());
    ASSERT_TRUE(search());
    ASSERT_TRUE(wait_until([&] { return app->st.Set == 1 && level_known(); }));

    tcl().set_var(kValuePortion, "0");
    invoke(kBtnPortion);
    tcl().set_var(kValuePortion, "10");
    invoke(kBtnPortion);
    ASSERT_EQ(rows(), 2);
    ASSERT_EQ(segments(), 1);
    EXPECT_EQ(text(kBtnPortion), "Добавить");
    const std::string last_row = tcl().run({kPortionListbox, "get", "end"});
    EXPECT_NE(last_row.find("1234"), std::string::npos) << last_row;

    // The sensor falls silent: the poll ends the link, the level keeps its last value.
    ASSERT_TRUE(sim->inject("stop_after=0"));
    ASSERT_TRUE(wait_until([&] { return !app->link.connected(); }, 20000));
    pump(100);
    ASSERT_TRUE(level_known());

    tcl().set_var(kValuePortion, "20");
    invoke(kBtnPortion);
    EXPECT_EQ(rows(), 2) << "no row from a sensor that is gone";
    EXPECT_EQ(segments(), 1);
    EXPECT_EQ(tcl().run({kPortionListbox, "get", "end"}), last_row);
    EXPECT_EQ(var(kValuePortion), "20");
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.word(0, "-message"), "Нет подключения к датчику");
    EXPECT_EQ(boxes.word(0, "-icon"), "error");
    EXPECT_EQ(boxes.word(0, "-parent"), ".");
}

}  // namespace
}  // namespace vm::test
