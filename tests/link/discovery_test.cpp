// The find button, the search's choice and the live readouts in the real
// window, with simulated sensors on pseudo-terminals where a link is needed:
// what the window shows and does. What the search sends, which replies it
// takes, what it tells and whether the link stays is tested on the core
// alone (tests/core/search_flow_test.cpp).

#include "ui/shell/main_window.h"
#include "ui/shell/window_names.h"
#include "protocol/block.h"
#include "ui/settings/form_names.h"
#include "link_fixture.h"

namespace vm::test {
namespace {

using sim::Kind;

constexpr const char* kConnected = "Подключен";

bool heard_anything(const sim::Simulator& s) {
    const auto log = s.log();
    return std::any_of(log.begin(), log.end(), [](const sim::Frame& f) { return f.dir == sim::Dir::In; });
}

using Search = LinkFixture;

// The find button runs the search: the linked sensor, its port and its
// readings are shown, its values fill the form once, and the button stays
// greyed while linked.
TEST_F(Search, FindButtonShowsTheLinkedSensorItsReadingsAndFillsTheFormOnce) {
    sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    search();
    EXPECT_TRUE(app->link.connected());
    EXPECT_EQ(text(".textConnect"), kConnected);
    EXPECT_EQ(text(".labelCom"), "COM1");
    EXPECT_EQ(option(".btnFindCom", "-background"), kGreyed);
    EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "20000" && text(".labellevel") == "1000"; }));
    EXPECT_EQ(text(".labelTemp"), "21");
    EXPECT_TRUE(wait_until([&] { return var(form::valueIP) == "1"; }));

    // An edit of the user survives the polls that follow.
    tcl().set_var(form::valueIP, "123");
    s.set_cnt(20050);
    EXPECT_TRUE(heard(s, "ReadStatus", 3));
    EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "20050"; }));
    EXPECT_EQ(var(form::valueIP), "123");
}

// A block sensor's reported block fills the form of its kind.
TEST_F(Search, ReportedBlockFillsTheFormOfItsKind) {
    struct Case {
        Kind kind;
        SensorKind linked;
        const char* maxD;
    };
    const Case cases[] = {
        {Kind::Digital, SensorKind::BlockDigital, "4095"},
        {Kind::Analogue, SensorKind::BlockAnalog, "20.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::kind_name(c.kind));
        const std::optional<ConfigBlock> block = ConfigBlock::from_reply(sim::Simulator(sensor(c.kind)).block(2));
        ASSERT_TRUE(block);
        {
            std::lock_guard<std::mutex> g(app->st.lock);
            app->st.sensorKind = c.linked;
        }
        tcl().set_var(form::varMaxD, "was");
        app->window->reported(*block);
        EXPECT_TRUE(wait_until([&] { return var(form::varMaxD) == c.maxD; }));
    }
}

TEST_F(Search, AddressedSensorInFrequencyModeShowsReadingPlus300) {
    sim::Options o = sensor(Kind::Addressed);
    o.flags = 0x84;
    start_sim(o);
    search();
    EXPECT_TRUE(wait_until([&] { return text(".labellevel") == "1300"; }));
    EXPECT_EQ(text(".textlevel"), "Hz:");
}

// The chosen port is shown and kept, and it is what the search is told to
// try; an empty choice shows nothing chosen.
TEST_F(Search, ChosenPortIsShownAndIsTheSearchChoice) {
    for (const std::string& port : {std::string("COM7"), std::string(kNoPorts), std::string()}) {
        SCOPED_TRACE("[" + port + "]");
        changeCom(*app, port);
        EXPECT_EQ(text(".labelCom"), port);
        EXPECT_EQ(var(kValueCOM), port);
        const std::optional<SearchChoice> choice = app->window->search_choice(19200);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->port, port);
    }
}

// While a restore holds the port the find button starts no search and keeps
// its colour (the restore's own closing search comes from its thread).
TEST_F(Search, FindButtonDoesNothingWhileARestoreHoldsThePort) {
    const sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    app->link.begin_restore();
    search();
    EXPECT_FALSE(heard_anything(s));
    EXPECT_FALSE(app->link.connected());
    EXPECT_EQ(option(".btnFindCom", "-background"), COLOR_2);
    app->link.end_restore();
}

TEST_F(Search, ClosingTheWindowWhileLinkedEndsTheWorkerAndClosesThePort) {
    sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    s.inject("delay=300@ReadStatus");  // the worker is often inside an exchange
    search();
    ASSERT_TRUE(heard(s, "ReadStatus", 1));
    close_window();
    EXPECT_TRUE(wait_for_workers());
    EXPECT_FALSE(app->link.port().is_open());
}

}  // namespace
}  // namespace vm::test
