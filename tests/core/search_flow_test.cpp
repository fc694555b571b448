// The search, the link it makes, the live polls and the port list on the
// sensor core alone, with no display: the real serial layer and simulated
// sensors on pseudo-terminals, reachable as COMn through a port map of the
// test's own, and a recording window in place of the real one. What the
// window shows for each event is tested with the window (tests/app,
// tests/link/discovery_test.cpp).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/discovery.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/port_scan.h"
#include "sim/simulator.h"
#include "support/core_fixture.h"

namespace vm::test {
namespace {

using sim::Kind;
using testing::RecordingWindow;
using Lines = std::vector<std::string>;

// Names of the requests the sensor heard and acted on, in order.
Lines heard_names(const sim::Simulator& s) {
    Lines names;
    for (const sim::Frame& f : s.log())
        if (f.acted_on()) names.push_back(f.name);
    return names;
}

// How often `frame` stands in the bytes the sensor heard from log index
// `from` on, whether it understood them or not.
std::size_t times_heard(const sim::Simulator& s, const Bytes& frame, std::size_t from = 0) {
    // Joins the incoming bytes of all log entries into one run before searching, so a request is
    // found even if the log holds it in two pieces or together with other bytes.
    Bytes all;
    const auto log = s.log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].dir == sim::Dir::In) all.insert(all.end(), log[i].bytes.begin(), log[i].bytes.end());
    std::size_t n = 0;
    // A hit moves the start on by one byte rather than by the length of the frame, so overlapping
    // occurrences count too. The loop ends as soon as std::search returns the end, before the
    // increment, so the iterator does not run past it.
    for (auto it = all.begin(); (it = std::search(it, all.end(), frame.begin(), frame.end())) != all.end(); ++it) ++n;
    return n;
}

// Counts a frame as heard even if the sensor could not understand it, so a false result means that
// no byte at all was logged as coming in on that port.
bool heard_anything(const sim::Simulator& s) {
    const auto log = s.log();
    return std::any_of(log.begin(), log.end(), [](const sim::Frame& f) { return f.dir == sim::Dir::In; });
}

// Builds the line expected from the recording window for a find. The kind stands in it as the
// number of its enumerator, which lets the tests compare whole lines instead of parsing them.
std::string found(SensorKind kind, const std::string& port) {
    return "found " + std::to_string(static_cast<int>(kind)) + " on " + port;
}

// Translates the simulator's kind into the core's. Whatever is neither Addressed nor Digital comes
// out as BlockAnalog, so pass in sensor kinds alone.
SensorKind core_kind(Kind kind) {
    switch (kind) {
        case Kind::Addressed: return SensorKind::Addressed;
        case Kind::Digital: return SensorKind::BlockDigital;
        default: return SensorKind::BlockAnalog;
    }
}

// The request a poll of each kind starts with.
const char* poll_request(Kind kind) {
    // Counting this request counts polls. A digital poll sends ReadLevel and then ReadBlock 2, so
    // its first request marks a new poll; an analogue poll starts with ReadBlock 2 itself.
    switch (kind) {
        case Kind::Addressed: return "ReadStatus";
        case Kind::Digital: return "ReadLevel";
        default: return "ReadBlock 2";
    }
}

// A digital sensor whose blocks 2 and 3 (block promotion copies 3 into 2)
// carry the given reading limits.
sim::Options digital_with_limits(std::uint16_t minReading, std::uint16_t maxReading, std::uint16_t level) {
    sim::Options o;
    o.kind = Kind::Digital;
    o.live.level = level;
    // A throwaway simulator supplies the default block 2 for these options, so that the limits are
    // the one thing changed in it. They go in low byte first: a maximum of 4000 is 0x0FA0, which
    // puts 0xA0 in byte 11 and 0x0F in byte 12.
    Bytes block = sim::Simulator(o).block(2);
    block[9] = static_cast<std::uint8_t>(minReading);
    block[10] = static_cast<std::uint8_t>(minReading >> 8);
    block[11] = static_cast<std::uint8_t>(maxReading);
    block[12] = static_cast<std::uint8_t>(maxReading >> 8);
    // Both blocks get the limits because the search's promotion would otherwise overwrite block 2
    // with a block 3 that lacks them, before the first poll reads it.
    o.blocks[2] = o.blocks[3] = block;
    return o;
}

// Runs the search on the test thread while the link's worker polls on its own. What the worker
// does is therefore waited for with heard(), shows() and lost(), and plain checks are kept for
// what is settled when search() returns or the worker has ended.
class SearchOnCore : public CoreFixture {
protected:
    static sim::Options sensor(Kind kind) {
        sim::Options o;
        o.kind = kind;
        return o;
    }

    // Defaults the port to COM1 and passes no faults; tests inject those on the returned
    // simulator, before or after the search as the case needs.
    sim::Simulator& start_sim(sim::Options o, const std::string& port = "COM1") {
        return CoreFixture::start_sim(o, port);
    }

    // A fresh start for the next case: the link dropped, its worker ended, no
    // sensor, and a new recording window that was told nothing yet.
    void start_over() {
        // The order matters: the worker must have ended before the sensor and the old window go,
        // because assigning the new window destroys the one the core was still showing on. The
        // loops call this before their first case too, when there is no link yet.
        lose_link(*core);
        EXPECT_TRUE(threads_ended());
        stop_sims();
        window = std::make_unique<RecordingWindow>();
        core->show_on(*window, *window);
    }

    // The search as the find button runs it, to its end on this thread.
    void search() { search_for_sensor(*core); }

    // Waits until the sensor has heard `n` more requests named `request`.
    static bool heard(const sim::Simulator& s, const std::string& request, std::size_t n) {
        // The count starts at the moment of the call, so earlier requests do not help: with 4
        // already logged and n = 3 it waits for the seventh.
        const std::size_t from = s.received(request).size();
        return wait_until([&] { return s.received(request).size() >= from + n; });
    }

    // Waits until the readings told show this count (and level, when given).
    bool shows(std::uint32_t count, const std::optional<std::string>& level = std::nullopt) {
        // Count and level are compared on one snapshot, so a count from one poll cannot be paired
        // with a level fetched later. Without a level, whatever level is shown is accepted.
        return wait_until([&] {
            const RecordingWindow::Shown now = window->shown();
            return now.count == count && (!level || now.level == level);
        });
    }

    // Waits until the link is down and told lost.
    bool lost() {
        // Waits for both signs together, since the state of the link and the line in the window
        // are separate and a test that saw one could be too early for the other.
        return wait_until([&] { return !core->link.connected() && window->told("link lost") > 0; });
    }

    // How many told lines start with `head`.
    std::size_t told_starting(const std::string& head) const {
        const Lines events = window->events();
        // rfind with position 0 can match at the very start alone, so this is a prefix test that
        // does not scan the rest of the line.
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.rfind(head, 0) == 0;
        }));
    }
};

TEST_F(SearchOnCore, EachKindIsFoundLinkedAndPolledLiveAndItsValuesReportedOnce) {
    struct Case {
        Kind kind;
        const char* level;  // the level readout's text told while linked
        std::optional<int> temperature;
        const char* reported;  // what the first accepted reply reports for the form
    };
    // The analogue row expects the level as a rounded percentage, 65.5 becoming 66%, and has no
    // temperature to check. The other two expect the raw level as text.
    const Case cases[] = {
        {Kind::Addressed, "1000", 21, "reported status of address 1"},
        {Kind::Digital, "1000", 21, "reported block 2"},
        {Kind::Analogue, "66%", std::nullopt, "reported block 2"},  // (20000 - 1000) / 290 = 65.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::kind_name(c.kind));
        start_over();
        sim::Simulator& s = start_sim(sensor(c.kind));
        search();
        EXPECT_TRUE(core->link.connected());
        EXPECT_EQ(core->link.threads_running(), 1);
        EXPECT_EQ(core->st.kind(), core_kind(c.kind));
        // The worker's polls may already be telling readings after "linked".
        const Lines told = window->events();
        // Ends the test if too few lines were told, because the indexing below would otherwise
        // read past the end of the list.
        ASSERT_GE(told.size(), 3u);
        EXPECT_EQ(told[0], "searching");
        EXPECT_EQ(told[1], found(core_kind(c.kind), "COM1"));
        EXPECT_EQ(std::count(told.begin(), told.end(), "linked"), 1);
        EXPECT_EQ(told_starting("found"), 1u);
        EXPECT_EQ(window->told("link lost"), 0u);
        EXPECT_EQ(window->told("search ended"), 0u) << "the find button stays greyed while linked";

        EXPECT_TRUE(shows(20000, std::string(c.level)));
        if (c.temperature) {
            EXPECT_EQ(window->shown().temperature, c.temperature);
        }

        // Reported once: the polls that follow leave the form to the user.
        s.set_cnt(20050);
        EXPECT_TRUE(heard(s, poll_request(c.kind), 3));
        EXPECT_TRUE(shows(20050));
        EXPECT_EQ(told_starting("reported"), 1u);
        EXPECT_EQ(window->told(c.reported), 1u);
        EXPECT_TRUE(core->link.connected());
    }
}

TEST_F(SearchOnCore, DigitalSensorGetsBlockPromotionBeforeItsFirstPoll) {
    const sim::Simulator& s = start_sim(sensor(Kind::Digital));
    // Taken before the search, so the expected write is built from what block 3 held when the
    // promotion read it.
    const Bytes block3 = s.block(3);
    search();
    // Two more level reads mean that an earlier poll has got past its ReadLevel, so the ReadBlock
    // 2 that completes the first poll is in the log when the names are compared.
    ASSERT_TRUE(heard(s, "ReadLevel", 2));
    const Lines names = heard_names(s);
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(Lines(names.begin(), names.begin() + 5),
              (Lines{"ReadBlock 0", "ReadBlock 3", "WriteBlock 2", "ReadLevel", "ReadBlock 2"}));
    // The copy gets a header of its own, ending in block number 2, and must carry everything from
    // byte 4 of block 3 unchanged.
    Bytes promotion{0x31, 0xFF, 0x22, 0x02};
    promotion.insert(promotion.end(), block3.begin() + 4, block3.end());
    ASSERT_EQ(s.received("WriteBlock 2").size(), 1u);
    EXPECT_EQ(s.received("WriteBlock 2")[0].bytes, promotion);
}

TEST_F(SearchOnCore, AChoiceWithoutPromotionLeavesADigitalSensorsBlocksAsTheyWere) {
    sim::Options o = sensor(Kind::Digital);
    // Blocks 2 and 3 are made to differ on purpose. If they were equal, a promotion that happened
    // after all would leave block 2 looking untouched and the last check would prove nothing.
    Bytes block3 = sim::Simulator(o).block(3);
    block3[8] = 10;  // a filter that differs from block 2's
    o.blocks[3] = block3;
    const sim::Simulator& s = start_sim(o);
    const Bytes block2 = s.block(2);
    window->choice = SearchChoice{"", 19200, false};
    search();
    EXPECT_EQ(window->told("linked"), 1u);
    ASSERT_TRUE(heard(s, "ReadLevel", 2));
    const Lines names = heard_names(s);
    // With the promotion turned off by the third field of the choice, the search goes straight
    // from ReadBlock 0 to the first poll.
    EXPECT_EQ(Lines(names.begin(), names.begin() + 3), (Lines{"ReadBlock 0", "ReadLevel", "ReadBlock 2"}));
    EXPECT_TRUE(s.received("ReadBlock 3").empty());
    EXPECT_TRUE(s.received("WriteBlock 2").empty());
    EXPECT_EQ(s.block(2), block2);
}

TEST_F(SearchOnCore, AddressedSensorWithOldFirmwareIsPolledWithShortReplies) {
    sim::Options o = sensor(Kind::Addressed);
    o.firmware = 150;
    sim::Simulator& s = start_sim(o);
    search();
    EXPECT_EQ(window->told("linked"), 1u);
    EXPECT_TRUE(shows(20000));
    s.set_cnt(31000);
    EXPECT_TRUE(shows(31000));
    {
        // The worker is still polling at this point, so the field is read under the lock.
        std::lock_guard<std::mutex> g(core->st.lock);
        EXPECT_EQ(core->st.firmware, 150);
    }
    EXPECT_TRUE(core->link.connected());
}

TEST_F(SearchOnCore, AddressedReplyWithWrongChecksumTellsNoReadingAndKeepsTheLink) {
    sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    search();
    ASSERT_TRUE(shows(20000, std::string("1000")));
    // The fault goes in before the new values. The other way round, a poll between the two steps
    // could deliver 25000 and 2000 with a right checksum and spoil the check that the old reading
    // stays.
    s.inject("wrong_checksum@ReadStatus");
    s.set_cnt(25000);
    s.set_level(2000);
    // Three polls with bad replies are enough to show that they do not end this link, unlike three
    // bad blocks in a row on a digital sensor.
    EXPECT_TRUE(heard(s, "ReadStatus", 3));
    EXPECT_EQ(window->shown().count, 20000u);
    EXPECT_EQ(window->shown().level, "1000");
    EXPECT_EQ(told_starting("reading T 21 N 2000"), 0u);
    EXPECT_TRUE(core->link.connected());
    s.clear_faults();
    EXPECT_TRUE(shows(25000, std::string("2000")));
}

TEST_F(SearchOnCore, SilenceEndsTheLinkOfEveryKind) {
    for (Kind kind : {Kind::Addressed, Kind::Digital, Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        start_over();
        sim::Simulator& s = start_sim(sensor(kind));
        search();
        ASSERT_TRUE(shows(20000));
        // Named without a request, the fault applies to whatever the sensor is asked, so the polls
        // of each kind go unanswered.
        s.inject("silence");
        EXPECT_TRUE(lost());
        EXPECT_EQ(window->told("link lost"), 1u);
        EXPECT_TRUE(threads_ended());
        EXPECT_FALSE(core->link.port().is_open());
    }
}

TEST_F(SearchOnCore, AddressedSensorIsNotProbedAt9600) {
    sim::Options o = sensor(Kind::Addressed);
    o.speed = 9600;
    const sim::Simulator& s = start_sim(o);
    window->choice = SearchChoice{"", 9600};
    search();
    EXPECT_FALSE(core->link.connected());
    EXPECT_EQ(window->events(), (Lines{"searching", "link lost"}));
    const auto log = s.log();
    // Proves that bytes did arrive at 9600, so the missing address probe below is a decision of
    // the search and not the result of a line speed the sensor could not hear.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const sim::Frame& f) { return f.dir == sim::Dir::In && f.line_speed == 9600; }));
    // Counted in the raw bytes rather than by name, so it does not matter whether an addressed
    // sensor understands ReadBlock.
    EXPECT_EQ(times_heard(s, ReadBlock(0)), 1u);
    EXPECT_EQ(times_heard(s, ProbeAddress()), 0u);
}

TEST_F(SearchOnCore, ShortReplyToReadBlock0EndsTheSearchAtThatPort) {
    sim::Simulator& first = start_sim(sensor(Kind::Digital), "COM1");
    first.inject("short_reply=66@ReadBlock 0");  // three bytes come back
    // A working sensor on the next port, which the search would find if it went on. Its empty log
    // shows that an incomplete reply stops the search, while silence, as the next test shows, lets
    // it pass on.
    const sim::Simulator& second = start_sim(sensor(Kind::Addressed), "COM2");
    search();
    EXPECT_FALSE(core->link.connected());
    EXPECT_EQ(window->events(), (Lines{"searching", "link lost"}));
    EXPECT_EQ(times_heard(first, ProbeAddress()), 0u);
    EXPECT_FALSE(heard_anything(second));
}

TEST_F(SearchOnCore, SilentPortIsPassedForTheSensorOnTheNext) {
    sim::Simulator& first = start_sim(sensor(Kind::Addressed), "COM1");
    first.inject("silence");
    start_sim(sensor(Kind::Digital), "COM2");
    search();
    EXPECT_TRUE(core->link.connected());
    EXPECT_EQ(window->told(found(SensorKind::BlockDigital, "COM2")), 1u);
    EXPECT_EQ(told_starting("found"), 1u);
    EXPECT_EQ(window->told("linked"), 1u);
    // A silent port costs one ReadBlock 0 and one address probe, with no repeats, before the
    // search moves to the next port.
    EXPECT_EQ(times_heard(first, ReadBlock(0)), 1u);
    EXPECT_EQ(times_heard(first, ProbeAddress()), 1u);
}

// This failure takes another way out than a missing or short reply: the window is told "search
// ended" and not "link lost".
TEST_F(SearchOnCore, VersionReplyWithWrongChecksumEndsTheSearchWithThePortClosedAndNoStateTold) {
    sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    s.inject("wrong_checksum@ReadVersion");
    search();
    EXPECT_EQ(s.received("ReadVersion").size(), 1u);
    const Lines told = window->events();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "search ended") << "the find button is idle again";
    EXPECT_EQ(told_starting("indicator"), 0u) << "the indicator stays as it was before the search";
    EXPECT_EQ(window->told("linked"), 0u);
    EXPECT_EQ(window->told("link lost"), 0u);
    EXPECT_FALSE(core->link.connected());
    EXPECT_EQ(core->link.threads_running(), 0);
    EXPECT_FALSE(core->link.port().is_open());
    EXPECT_EQ(serial_ports(), Lines{"COM1"}) << "the port is free for the next search";
}

TEST_F(SearchOnCore, BlockSensorWhoseFirstPollFailsIsNotLinked) {
    sim::Simulator& s = start_sim(sensor(Kind::Digital));
    s.inject("wrong_checksum@ReadBlock 2");
    search();
    // Each try begins with ReadLevel, so three of them mean that the first poll was tried three
    // times before the search gave up. "linked" must not be told in between.
    EXPECT_EQ(s.received("ReadLevel").size(), 3u);
    EXPECT_FALSE(core->link.connected());
    EXPECT_EQ(core->link.threads_running(), 0);
    EXPECT_EQ(window->told("linked"), 0u);
    EXPECT_EQ(window->told("link lost"), 1u);
}

TEST_F(SearchOnCore, NoPortAtAllTellsNoPortFound) {
    search();
    // Having no port is an event of its own, distinct from the "link lost" told when a port was
    // searched without success.
    EXPECT_EQ(window->events(), (Lines{"searching", "no port; denied -; busy -"}));
    EXPECT_FALSE(core->link.connected());
}

TEST_F(SearchOnCore, SearchWhileLinkedSendsAndTellsNothing) {
    const sim::Simulator& s = start_sim(sensor(Kind::Digital));
    search();
    ASSERT_TRUE(core->link.connected());
    // These three snapshots are taken while the worker keeps polling, so the checks below look for
    // what the second search would add instead of expecting nothing new at all.
    const auto generation = core->link.generation();
    const std::size_t from = s.log_size();
    const Lines before = window->events();
    search();
    // Two more polls show that the link still works and leave time for any request of a second
    // search to reach the log.
    EXPECT_TRUE(heard(s, "ReadLevel", 2));
    EXPECT_EQ(times_heard(s, ReadBlock(0), from), 0u);
    EXPECT_EQ(times_heard(s, ReadBlock(3), from), 0u);
    // An unchanged generation means that the link is still the same one, not one dropped and
    // quickly made again.
    EXPECT_EQ(core->link.generation(), generation);
    EXPECT_EQ(core->link.threads_running(), 1);
    const Lines after = window->events();
    ASSERT_GE(after.size(), before.size());
    const Lines since(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
    EXPECT_EQ(std::count(since.begin(), since.end(), "searching"), 0);
    EXPECT_EQ(std::count_if(since.begin(), since.end(), [](const std::string& e) { return e.rfind("found", 0) == 0; }),
              0);
}

TEST_F(SearchOnCore, DigitalLevelBarFollowsTheReadingLimits) {
    struct Case {
        std::uint16_t min, max, level;
        double bar;
    };
    // The bar is the level's share of the range in whole percent: 1000 of 4000 gives 25, and 25 of
    // 200 gives 12.5, of which 12 is shown. Equal limits leave a range of zero to divide by; level
    // 700 with 500..500 must give a full bar.
    const Case cases[] = {{0, 4000, 1000, 25}, {0, 200, 25, 12}, {500, 500, 700, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " in " + std::to_string(c.min) + ".." + std::to_string(c.max));
        start_over();
        sim::Simulator& s = start_sim(digital_with_limits(c.min, c.max, c.level));
        search();
        EXPECT_TRUE(wait_until([&] { return window->shown().level == std::to_string(c.level); }));
        ASSERT_TRUE(window->shown().bar.has_value());
        EXPECT_DOUBLE_EQ(*window->shown().bar, c.bar);
        EXPECT_FALSE(s.received("ReadBlock 2").empty());
    }
}

TEST_F(SearchOnCore, DigitalLinkEndsOnlyAfterThreeBadBlocksInARow) {
    for (int bad : {2, 3}) {
        SCOPED_TRACE(std::to_string(bad) + " bad blocks");
        start_over();
        sim::Simulator& s = start_sim(sensor(Kind::Digital));
        search();
        ASSERT_TRUE(core->link.connected());
        // The number after the star limits how many replies are spoiled, so the sensor answers
        // properly again after two or three bad blocks.
        s.inject("wrong_checksum@ReadBlock 2*" + std::to_string(bad));
        if (bad == 3) {
            EXPECT_TRUE(lost());
            EXPECT_TRUE(threads_ended());
        } else {
            // Six more polls outlast the two bad replies, so the link is seen to survive them and
            // is not merely still waiting for its end.
            EXPECT_TRUE(heard(s, "ReadLevel", 6));
            EXPECT_TRUE(core->link.connected());
            EXPECT_EQ(window->told("link lost"), 0u);
        }
    }
}

TEST_F(SearchOnCore, AnalogueLevelPercentageAndFaultsThatKeepTheReadings) {
    sim::Options o = sensor(Kind::Analogue);
    o.empty_count = 1000;
    o.full_count = 3000;
    o.live.cnt = 2000;
    sim::Simulator& s = start_sim(o);
    search();
    EXPECT_TRUE(shows(2000, std::string("50%")));
    // Both counts lie outside the calibrated range of 1000 to 3000. Unlimited, 500 would give -25%
    // and 3500 would give 125%; the level has to stop at 0% and 100%.
    for (auto [cnt, level] : {std::pair<std::uint32_t, const char*>{500, "0%"}, {3500, "100%"}}) {
        s.set_cnt(cnt);
        EXPECT_TRUE(shows(cnt, std::string(level))) << cnt;
    }
    // Uncalibrated: the count goes on, the bar and the level stay.
    s.inject("uncalibrated");
    // 2500 would be 75% of the range, so a level still being calculated would replace the 100%
    // left over from 3500.
    s.set_cnt(2500);
    EXPECT_TRUE(shows(2500));
    EXPECT_TRUE(heard(s, "ReadBlock 2", 2));
    EXPECT_EQ(window->shown().level, "100%");
    EXPECT_EQ(window->shown().bar, std::optional<double>(100));
    // No count: the count readout keeps its value.
    s.inject("count_ffffff");
    EXPECT_TRUE(heard(s, "ReadBlock 2", 3));
    EXPECT_EQ(window->shown().count, 2500u);
    EXPECT_EQ(window->shown().level, "100%");
    EXPECT_TRUE(core->link.connected());
}

TEST_F(SearchOnCore, RefreshingThePortListWhileLinkedListsTheLinkedPortAndDropsTheLink) {
    for (Kind kind : {Kind::Addressed, Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        start_over();
        start_sim(sensor(kind));
        search();
        ASSERT_TRUE(shows(20000));
        // The linked port has to be in the list although the link was using it, and the price of
        // the refresh is that link.
        EXPECT_EQ(refresh_port_list(*core), Lines{"COM1"});
        EXPECT_EQ(window->told("ports COM1"), 1u);
        EXPECT_TRUE(lost());
        EXPECT_TRUE(threads_ended());
        EXPECT_FALSE(core->link.port().is_open());
    }
}

TEST_F(SearchOnCore, PortListIsNonComWithoutPortsAndUntouchedWhileARestoreHoldsThePort) {
    // Without ports the list holds one placeholder entry. An empty list, as checked further down,
    // means instead that the refresh did nothing.
    EXPECT_EQ(refresh_port_list(*core), Lines{kNoPorts});
    EXPECT_EQ(window->events(), Lines{"ports Non COM"});

    start_over();
    const sim::Simulator& s = start_sim(sensor(Kind::Addressed));
    // Takes the port for a restore without starting one, so nothing is sent and the refresh is the
    // sole thing under test. The matching end_restore() at the end gives it back.
    ASSERT_TRUE(core->link.begin_restore());
    EXPECT_TRUE(refresh_port_list(*core).empty());
    EXPECT_EQ(window->events(), Lines{});
    EXPECT_FALSE(heard_anything(s));
    core->link.end_restore();
}

TEST_F(SearchOnCore, ChosenPortIsTheOnlyOneSearchedAndNonComFindsNothing) {
    const sim::Simulator& first = start_sim(sensor(Kind::Addressed), "COM1");
    start_sim(sensor(Kind::Digital), "COM7");

    window->choice = SearchChoice{kNoPorts, 19200};
    search();
    EXPECT_FALSE(core->link.connected());
    EXPECT_EQ(window->events(), (Lines{"searching", "link lost"}));

    // No start_over() is needed in between, because the search before made no link. The check on
    // the first sensor after this covers both searches.
    window->choice = SearchChoice{"COM7", 19200};
    search();
    EXPECT_TRUE(core->link.connected());
    EXPECT_EQ(core->st.kind(), SensorKind::BlockDigital);
    EXPECT_EQ(window->told(found(SensorKind::BlockDigital, "COM7")), 1u);
    EXPECT_FALSE(heard_anything(first));

    // An empty choice: every port again.
    start_over();
    // start_over() put in a new recording window, so the choice of COM7 went with the old one.
    start_sim(sensor(Kind::Addressed), "COM1");
    search();
    EXPECT_TRUE(core->link.connected());
    EXPECT_EQ(window->told(found(SensorKind::Addressed, "COM1")), 1u);
}

}  // namespace
}  // namespace vm::test
