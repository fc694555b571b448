// The search, the link it makes and the live polling, end to end: the real
// window, the real serial layer and simulated sensors on pseudo-terminals.

#include <algorithm>

#include "ui/shell/main_window.h"
#include "ui/shell/window_names.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "ui/settings/form_names.h"
#include "ui/settings/settings_tab.h"
#include "link_fixture.h"

namespace vm::test {
namespace {

using sim::Kind;

constexpr const char* kConnected = "Подключен";
constexpr const char* kNoConnection = "нет подключения";

// Names of the requests the sensor heard and acted on, in order.
std::vector<std::string> heard_names(const sim::Simulator& s) {
    std::vector<std::string> names;
    for (const sim::Frame& f : s.log())
        if (f.acted_on()) names.push_back(f.name);
    return names;
}

// How often `frame` stands in the bytes the sensor heard from log index
// `from` on, whether it understood them or not.
std::size_t times_heard(const sim::Simulator& s, const Bytes& frame, std::size_t from = 0) {
    Bytes all;
    const auto log = s.log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].dir == sim::Dir::In) all.insert(all.end(), log[i].bytes.begin(), log[i].bytes.end());
    std::size_t n = 0;
    for (auto it = all.begin(); (it = std::search(it, all.end(), frame.begin(), frame.end())) != all.end(); ++it) ++n;
    return n;
}

bool heard_anything(const sim::Simulator& s) {
    const auto log = s.log();
    return std::any_of(log.begin(), log.end(), [](const sim::Frame& f) { return f.dir == sim::Dir::In; });
}

// A digital sensor whose blocks 2 and 3 (block promotion copies 3 into 2)
// carry the given reading limits.
sim::Options digital_with_limits(std::uint16_t minReading, std::uint16_t maxReading, std::uint16_t level) {
    sim::Options o;
    o.kind = Kind::Digital;
    o.live.level = level;
    Bytes block = sim::Simulator(o).block(2);
    block[9] = static_cast<std::uint8_t>(minReading);
    block[10] = static_cast<std::uint8_t>(minReading >> 8);
    block[11] = static_cast<std::uint8_t>(maxReading);
    block[12] = static_cast<std::uint8_t>(maxReading >> 8);
    o.blocks[2] = o.blocks[3] = block;
    return o;
}

using Search = LinkFixture;

struct KindCase {
    Kind kind;
    const char* level;       // the level readout while linked
    const char* formVar;     // a form value loaded from the sensor
    const char* formValue;
};

TEST_F(Search, EachKindIsFoundConnectedAndPolledLive) {
    const KindCase cases[] = {
        {Kind::Addressed, "1000", form::valueIP, "1"},
        {Kind::Digital, "1000", form::varMaxD, "4095"},
        {Kind::Analogue, "66%", form::varMaxD, "20.0"},  // (20000 - 1000) / 290 = 65.5
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(sim::kind_name(c.kind));
        sims.clear();
        sim::Simulator& s = start_sim(sensor(c.kind));
        search();
        EXPECT_EQ(text(".textConnect"), kConnected);
        EXPECT_EQ(text(".labelCom"), "COM1");
        EXPECT_EQ(option(".btnFindCom", "-background"), kGreyed);
        EXPECT_TRUE(app->link.connected());

        EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "20000" && text(".labellevel") == c.level; }));
        if (c.kind != Kind::Analogue) {
            EXPECT_EQ(text(".labelTemp"), "21");
        }
        EXPECT_TRUE(wait_until([&] { return var(c.formVar) == c.formValue; }));

        // Loaded once: an edit of the user survives the polls that follow.
        tcl().set_var(c.formVar, "123");
        s.set_cnt(20050);
        EXPECT_TRUE(heard(s, poll_request(c.kind), 3));
        EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "20050"; }));
        EXPECT_EQ(var(c.formVar), "123");
        EXPECT_TRUE(app->link.connected());

        // The next kind starts from a dropped link.
        LisCOM(*app);
        EXPECT_TRUE(lost());
        EXPECT_TRUE(wait_for_workers());
    }
}

TEST_F(Search, DigitalSensorGetsBlockPromotionBeforeItsFirstPoll) {
    const sim::Simulator& s = start_sim(sensor(Kind::Digital));
    const Bytes block3 = s.block(3);
    search();
    ASSERT_TRUE(heard(s, "ReadLevel", 2));
    const std::vector<std::string> names = heard_names(s);
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"ReadBlock 0", "ReadBlock 3", "WriteBlock 2", "ReadLevel", "ReadBlock 2"}));
    Bytes promotion{0x31, 0xFF, 0x22, 0x02};
    promotion.insert(promotion.end(), block3.begin() + 4, block3.end());
    ASSERT_EQ(s.received("WriteBlock 2").size(), 1u);
    EXPECT_EQ(s.received("WriteBlock 2")[0].bytes, promotion);
}

TEST_F(Search, AddressedSensorWithOldFirmwareIsPolledWithShortReplies) {
    sim::Options o = sensor(Kind::Addressed);
    o.firmware = 150;
    sim::Simulator& s = start_sim(o);
    search();
    EXPECT_EQ(text(".textConnect"), kConnected);
    EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "20000"; }));
    s.set_cnt(31000);
    EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "31000"; }));
    EXPECT_EQ(app->st.firmware, 150);
    EXPECT_TRUE(app->link.connected());
}

TEST_F(Search, AddressedSensorInFrequencyModeShowsReadingPlus300) {
    sim::Options o = sensor(Kind::Addressed);
    o.flags = 0x84;
    start_sim(o);
    search();
    EXPECT_TRUE(wait_until([&] { return text(".labellevel") == "1300"; }));
    EXPECT_EQ(text(".textlevel"), "Hz:");
}

TEST_F(Search, AddressedReplyWithWrongChecksumKeepsReadoutsAndLink) {
    sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    search();
    ASSERT_TRUE(wait_until([&] { return text(".labelCNT") == "20000"; }));
    s.inject("wrong_checksum@ReadStatus");
    s.set_cnt(25000);
    s.set_level(2000);
    EXPECT_TRUE(heard(s, "ReadStatus", 3));
    EXPECT_EQ(text(".labelCNT"), "20000");
    EXPECT_EQ(text(".labellevel"), "1000");
    EXPECT_TRUE(app->link.connected());
    s.clear_faults();
    EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "25000" && text(".labellevel") == "2000"; }));
}

TEST_F(Search, SilenceEndsTheLinkOfEveryKind) {
    for (Kind kind : {Kind::Addressed, Kind::Digital, Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        sims.clear();
        sim::Simulator& s = start_sim(sensor(kind));
        search();
        ASSERT_TRUE(wait_until([&] { return text(".labelCNT") == "20000"; }));
        s.inject("silence");
        EXPECT_TRUE(lost());
        for (const char* readout : {".labelCNT", ".labellevel", ".labelTemp"}) EXPECT_EQ(text(readout), "0");
        EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
        EXPECT_TRUE(wait_for_workers());
        EXPECT_FALSE(app->link.port().is_open());
    }
}

TEST_F(Search, AddressedSensorIsNotProbedAt9600) {
    sim::Options o = sensor(Kind::Addressed);
    o.speed = 9600;
    const sim::Simulator& s = start_sim(o);
    tcl().run({"::vm::changeEntrySpeedCom", "9600"});
    search();
    EXPECT_EQ(text(".textConnect"), kNoConnection);
    EXPECT_FALSE(app->link.connected());
    const auto log = s.log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const sim::Frame& f) { return f.dir == sim::Dir::In && f.line_speed == 9600; }));
    EXPECT_EQ(times_heard(s, ReadBlock(0)), 1u);
    EXPECT_EQ(times_heard(s, ProbeAddress()), 0u);
}

TEST_F(Search, ShortReplyToReadBlock0EndsTheSearchAtThatPort) {
    sim::Simulator& first = start_sim(sensor(Kind::Digital), "COM1");
    first.inject("short_reply=66@ReadBlock 0");  // three bytes come back
    const sim::Simulator& second = start_sim(sensor(Kind::Addressed), "COM2");
    search();
    EXPECT_EQ(text(".textConnect"), kNoConnection);
    EXPECT_FALSE(app->link.connected());
    EXPECT_EQ(times_heard(first, ProbeAddress()), 0u);
    EXPECT_FALSE(heard_anything(second));
}

TEST_F(Search, SilentPortIsPassedForTheSensorOnTheNext) {
    sim::Simulator& first = start_sim(sensor(Kind::Addressed), "COM1");
    first.inject("silence");
    start_sim(sensor(Kind::Digital), "COM2");
    search();
    EXPECT_EQ(text(".textConnect"), kConnected);
    EXPECT_EQ(text(".labelCom"), "COM2");
    EXPECT_EQ(times_heard(first, ReadBlock(0)), 1u);
    EXPECT_EQ(times_heard(first, ProbeAddress()), 1u);
}

TEST_F(Search, VersionReplyWithWrongChecksumLeavesThePortClosed) {
    sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    s.inject("wrong_checksum@ReadVersion");
    search();
    EXPECT_EQ(s.received("ReadVersion").size(), 1u);
    EXPECT_EQ(text(".textConnect"), "Нет подключения");  // as before the search
    EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
    EXPECT_FALSE(app->link.connected());
    EXPECT_EQ(app->link.threads_running(), 0);
    EXPECT_FALSE(app->link.port().is_open());
    EXPECT_EQ(serial_ports(), std::vector<std::string>{"COM1"});
}

TEST_F(Search, BlockSensorWhoseFirstPollFailsIsNotConnected) {
    sim::Simulator& s = start_sim(sensor(Kind::Digital));
    s.inject("wrong_checksum@ReadBlock 2");
    search();
    EXPECT_EQ(s.received("ReadLevel").size(), 3u);
    EXPECT_EQ(text(".textConnect"), kNoConnection);
    EXPECT_FALSE(app->link.connected());
    EXPECT_EQ(app->link.threads_running(), 0);
}

TEST_F(Search, NoPortAtAllShowsState13) {
    search();
    EXPECT_EQ(text(".textConnect"), "Нет доступных\nCOM портов");
    EXPECT_EQ(option(".btnFindCom", "-background"), kIdleFindButton);
    EXPECT_FALSE(app->link.connected());
}

TEST_F(Search, FindButtonWhileLinkedDoesNothing) {
    const sim::Simulator& s = start_sim(sensor(Kind::Digital));
    search();
    ASSERT_TRUE(app->link.connected());
    const auto generation = app->link.generation();
    const std::size_t from = s.log_size();
    search();
    EXPECT_TRUE(heard(s, "ReadLevel", 2));
    EXPECT_EQ(times_heard(s, ReadBlock(0), from), 0u);
    EXPECT_EQ(times_heard(s, ReadBlock(3), from), 0u);
    EXPECT_EQ(app->link.generation(), generation);
    EXPECT_EQ(app->link.threads_running(), 1);
    EXPECT_EQ(text(".labelCom"), "COM1");
}

struct BarCase {
    std::uint16_t min, max, level;
    double bar;
};

TEST_F(Search, DigitalLevelBarFollowsTheReadingLimits) {
    const BarCase cases[] = {{0, 4000, 1000, 25}, {0, 200, 25, 12}, {500, 500, 700, 100}};
    for (const BarCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " in " + std::to_string(c.min) + ".." + std::to_string(c.max));
        sims.clear();
        sim::Simulator& s = start_sim(digital_with_limits(c.min, c.max, c.level));
        search();  // the search's own poll is complete for a block sensor
        EXPECT_EQ(text(".labellevel"), std::to_string(c.level));
        EXPECT_DOUBLE_EQ(std::stod(var(kValueP)), c.bar);
        LisCOM(*app);
        EXPECT_TRUE(lost());
        EXPECT_TRUE(wait_for_workers());
        EXPECT_FALSE(s.received("ReadBlock 2").empty());
    }
}

TEST_F(Search, DigitalLinkEndsOnlyAfterThreeBadBlocksInARow) {
    for (int bad : {2, 3}) {
        SCOPED_TRACE(std::to_string(bad) + " bad blocks");
        sims.clear();
        sim::Simulator& s = start_sim(sensor(Kind::Digital));
        search();
        ASSERT_TRUE(app->link.connected());
        s.inject("wrong_checksum@ReadBlock 2*" + std::to_string(bad));
        if (bad == 3) {
            EXPECT_TRUE(lost());
            EXPECT_TRUE(wait_for_workers());
        } else {
            EXPECT_TRUE(heard(s, "ReadLevel", 6));
            EXPECT_TRUE(app->link.connected());
            LisCOM(*app);
            EXPECT_TRUE(lost());
            EXPECT_TRUE(wait_for_workers());
        }
    }
}

TEST_F(Search, AnalogueLevelPercentageAndFaultsThatKeepTheReadouts) {
    sim::Options o = sensor(Kind::Analogue);
    o.empty_count = 1000;
    o.full_count = 3000;
    o.live.cnt = 2000;
    sim::Simulator& s = start_sim(o);
    search();
    EXPECT_EQ(text(".labellevel"), "50%");
    for (auto [cnt, shown] : {std::pair<std::uint32_t, const char*>{500, "0%"}, {3500, "100%"}}) {
        s.set_cnt(cnt);
        EXPECT_TRUE(wait_until([&] { return text(".labellevel") == shown; })) << cnt;
    }
    // Uncalibrated: CNT goes on, the bar and the level stay.
    s.inject("uncalibrated");
    s.set_cnt(2500);
    EXPECT_TRUE(wait_until([&] { return text(".labelCNT") == "2500"; }));
    EXPECT_TRUE(heard(s, "ReadBlock 2", 2));
    EXPECT_EQ(text(".labellevel"), "100%");
    EXPECT_DOUBLE_EQ(std::stod(var(kValueP)), 100);
    // No count: the CNT readout keeps its text.
    s.inject("count_ffffff");
    EXPECT_TRUE(heard(s, "ReadBlock 2", 3));
    EXPECT_EQ(text(".labelCNT"), "2500");
    EXPECT_TRUE(app->link.connected());
}

TEST_F(Search, RefreshingThePortListWhileLinkedDropsTheLink) {
    for (Kind kind : {Kind::Addressed, Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        sims.clear();
        start_sim(sensor(kind));
        search();
        ASSERT_TRUE(wait_until([&] { return text(".labelCNT") == "20000"; }));
        EXPECT_EQ(LisCOM(*app), std::vector<std::string>{"COM1"});  // the linked port is listed too
        EXPECT_TRUE(lost());
        EXPECT_TRUE(wait_for_workers());
        EXPECT_FALSE(app->link.port().is_open());
    }
}

TEST_F(Search, RefreshingWithNoPortsListsNonCom) { EXPECT_EQ(LisCOM(*app), std::vector<std::string>{kNoPorts}); }

TEST_F(Search, ChosenPortIsTheOnlyOneSearched) {
    const sim::Simulator& first = start_sim(sensor(Kind::Addressed), "COM1");
    start_sim(sensor(Kind::Digital), "COM7");
    changeCom(*app, "COM7");
    EXPECT_EQ(text(".labelCom"), "COM7");
    EXPECT_EQ(var(kValueCOM), "COM7");
    search();
    EXPECT_EQ(text(".textConnect"), kConnected);
    EXPECT_EQ(app->st.kind(), SensorKind::BlockDigital);
    EXPECT_FALSE(heard_anything(first));
}

TEST_F(Search, ChoosingNonComMakesEverySearchFail) {
    start_sim(sensor(Kind::Addressed), "COM1");
    changeCom(*app, kNoPorts);
    search();
    EXPECT_EQ(text(".textConnect"), kNoConnection);
    EXPECT_FALSE(app->link.connected());
    changeCom(*app, "");  // an empty choice: every port again
    search();
    EXPECT_EQ(text(".textConnect"), kConnected);
}

TEST_F(Search, SearchDoesNothingWhileARestoreHoldsThePort) {
    const sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    app->link.begin_restore();
    search();
    EXPECT_TRUE(LisCOM(*app).empty());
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
