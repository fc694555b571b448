// The four calibration commands on each sensor kind, on the sensor core
// alone against the simulated sensors through the program's real port. Each
// command runs on the test thread with pauses that are noted instead of
// waited; what the sensor heard and holds, and what the core told, decide.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/calibration_commands.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "support/simulated_core.h"

namespace vm::test {
namespace {

using Names = std::vector<std::string>;

constexpr const char* kSettingsApplied = "indicator 3";
constexpr const char* kStable = "indicator 6";
constexpr const char* kWait = "indicator 8";

const CalibrationCommand kCommands[] = {CalibrationCommand::CaptureFull, CalibrationCommand::CaptureEmpty,
                                        CalibrationCommand::ForceFull, CalibrationCommand::ForceEmpty};

SensorKind kind_of(sim::Kind kind) {
    switch (kind) {
        case sim::Kind::Digital: return SensorKind::BlockDigital;
        case sim::Kind::Analogue: return SensorKind::BlockAnalog;
        default: return SensorKind::Addressed;
    }
}

class CalibrationOnSensor : public SimulatedCore {
protected:
    static constexpr std::uint32_t kCount = 54321;  // the sensor's present count

    TaskEnd calibrate(CalibrationCommand op) { return run_calibration(*core, op, instant_link()); }

    void type_points(const char* full, const char* empty) {
        window->full_point = full;
        window->empty_point = empty;
    }

    sim::Options counting(sim::Kind kind) const {
        sim::Options o = sensor(kind);
        o.live.cnt = kCount;
        return o;
    }

    sim::Simulator& start_digital() {
        sim::Options o = counting(sim::Kind::Digital);
        o.address = 3;
        o.blocks[2] = o.blocks[3] = digital_start().bytes();
        return start(o);
    }

    // The indicator states a block command tells: only "please wait" before a full capture.
    static Names block_indicators(CalibrationCommand op) {
        return op == CalibrationCommand::CaptureFull ? Names{kWait} : Names{};
    }
};

TEST_F(CalibrationOnSensor, AddressedCommandsThenStatesThreeAndSixAndTheReplyReadAway) {
    struct Case {
        CalibrationCommand op;
        const char* command;
        std::uint8_t code;
        Bytes value;  // the four value bytes, most significant first
        sim::Simulator::Calibration points;
        Names indicators;
    };
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, "CaptureFull", 0xF5, {}, {1000, kCount}, {kWait, kSettingsApplied, kStable}},
        {CalibrationCommand::CaptureEmpty, "CaptureEmpty", 0xFA, {}, {kCount, 30000}, {kSettingsApplied, kStable}},
        {CalibrationCommand::ForceFull, "ForceFull", 0xEC, {0x00, 0x01, 0x11, 0x70}, {1000, 70000},
         {kSettingsApplied, kStable}},
        {CalibrationCommand::ForceEmpty, "ForceEmpty", 0xED, {0x00, 0x00, 0x01, 0xF4}, {500, 30000},
         {kSettingsApplied, kStable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        start(counting(sim::Kind::Addressed));
        attach(SensorKind::Addressed, 1);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(c.op), TaskEnd::Done);
        EXPECT_EQ(heard_names(), Names{c.command});
        Bytes expected{0x31, 0x01, c.code, kCode[0], kCode[1], kCode[2]};
        expected.insert(expected.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(last_heard(c.command), with_crc8(expected));
        EXPECT_EQ(sim->calibration(), c.points);
        EXPECT_EQ(long_pauses(), Names{std::string("4000 ") + kSettingsApplied});
        EXPECT_EQ(told("indicator"), c.indicators);

        // The reply was read away: the next poll gets its own reply whole and tells its count.
        fresh_window();
        EXPECT_EQ(poll_status(*core, LinkScope::until_shutdown()), PollEnd::Kept);
        EXPECT_EQ(window->shown().count, kCount);
        EXPECT_EQ(window->told("link lost"), 0u);
    }
}

TEST_F(CalibrationOnSensor, DigitalPointsGoIntoBlock3WithEverythingElseFromBlock2ThenIntoBlock2) {
    struct Case {
        CalibrationCommand op;
        std::uint32_t empty, full;
    };
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, 1000, kCount},
        {CalibrationCommand::CaptureEmpty, kCount, 30000},
        {CalibrationCommand::ForceFull, 1000, 70000},
        {CalibrationCommand::ForceEmpty, 500, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(calibration_command_name(c.op));
        start_digital();
        attach(SensorKind::BlockDigital, 3);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(c.op), TaskEnd::Done);
        // The block promotion follows, as after a settings write.
        EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3", "ReadBlock 3", "WriteBlock 2"}));
        ConfigBlock expected = digital_start();
        for (std::size_t i = 0; i < 4; ++i) expected.set_byte(i, Bytes{0x31, 0xFF, 0x22, 0x03}[i]);
        expected.set_emptyCount(c.empty);
        expected.set_fullCount(c.full);
        EXPECT_EQ(hex_spaced(last_heard("WriteBlock 3")), hex_spaced(WriteBlock(3, expected)));
        EXPECT_TRUE(sim->received("WriteBlock 3").back().acted_on());
        EXPECT_TRUE(sim->received("WriteBlock 2").back().acted_on());
        EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{c.empty, c.full}));
        EXPECT_EQ(told("indicator"), block_indicators(c.op));
        EXPECT_TRUE(linked());
    }
}

// The promotion's block 3 that comes incomplete is not copied: the point
// was sent, the link goes on, and the command is not taken for a refusal.
TEST_F(CalibrationOnSensor, DigitalPromotionOfAnIncompleteBlock3CopiesNothingAndTheLinkGoesOn) {
    start_digital();
    sim->inject("short_reply=3@ReadBlock 3");
    attach(SensorKind::BlockDigital, 3);
    type_points("70000", "500");
    EXPECT_EQ(calibrate(CalibrationCommand::ForceFull), TaskEnd::Done);
    EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3", "ReadBlock 3"}));
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{1000, 30000}));
    EXPECT_EQ(window->told("link lost"), 0u);
    EXPECT_TRUE(linked());
}

TEST_F(CalibrationOnSensor, ForcedFullPointTravelsLittleEndianInTheBlock) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    type_points("70000", "500");
    EXPECT_EQ(calibrate(CalibrationCommand::ForceFull), TaskEnd::Done);
    const Bytes frame = last_heard("WriteBlock 3");
    ASSERT_EQ(frame.size(), kBlockSize);
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 19), (Bytes{0x70, 0x11, 0x01}));
    EXPECT_EQ(Bytes(frame.begin() + 13, frame.begin() + 16), (Bytes{0xE8, 0x03, 0x00}));
}

TEST_F(CalibrationOnSensor, AnalogueFullCaptureUnlocksOnceMoreBeforeAnalogSave) {
    struct Case {
        CalibrationCommand op;
        Names heard;
        sim::Simulator::Calibration points;
    };
    const Names once{"Unlock", "ReadBlock 2", "ReadBlock 1", "WriteBlock 3", "Unlock", "Unlock", "WriteBlock 1",
                     "Finalize"};
    Names twice = once;
    twice.insert(twice.begin() + 3, "Unlock");
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, twice, {1000, kCount}},
        {CalibrationCommand::CaptureEmpty, once, {kCount, 30000}},
        {CalibrationCommand::ForceFull, once, {1000, 70000}},
        {CalibrationCommand::ForceEmpty, once, {500, 30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(calibration_command_name(c.op));
        start(counting(sim::Kind::Analogue));
        attach(SensorKind::BlockAnalog, 0xFF);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(c.op), TaskEnd::Done);
        EXPECT_EQ(heard_names(), c.heard);
        // Taken with a right CRC-16, and live after Finalize.
        EXPECT_TRUE(sim->received("WriteBlock 3").back().acted_on());
        EXPECT_EQ(sim->calibration(), c.points);
        EXPECT_TRUE(linked());
    }
}

TEST_F(CalibrationOnSensor, RefusedPasswordSendsNothingMore) {
    for (sim::Kind kind : {sim::Kind::Digital, sim::Kind::Analogue}) {
        for (CalibrationCommand op : kCommands) {
            SCOPED_TRACE(::testing::Message() << sim::kind_name(kind) << " " << calibration_command_name(op));
            start(counting(kind));
            sim->inject("refuse_password");
            attach(kind_of(kind), 1);
            type_points("70000", "500");
            EXPECT_EQ(calibrate(op), TaskEnd::Refused);
            EXPECT_EQ(heard_names(), Names{"Unlock"});
            EXPECT_EQ(told("indicator"), block_indicators(op));
            EXPECT_EQ(window->told("link lost"), 0u);
            EXPECT_TRUE(linked());
        }
    }
}

TEST_F(CalibrationOnSensor, IncompleteBlock2EndsTheCommandWithNothingWritten) {
    for (sim::Kind kind : {sim::Kind::Digital, sim::Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        start(counting(kind));
        sim->inject("short_reply=5@ReadBlock 2");
        attach(kind_of(kind), 1);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(CalibrationCommand::ForceFull), TaskEnd::Refused);
        EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2"}));
        EXPECT_EQ(window->told("link lost"), 0u);
        EXPECT_TRUE(linked());
    }
}

TEST_F(CalibrationOnSensor, FieldThatNoLongerHoldsAPointEndsTheLinkWithNothingSent) {
    struct Case {
        sim::Kind kind;
        CalibrationCommand op;
        const char* full;
        const char* empty;
        const char* asked;
    };
    const Case cases[] = {
        {sim::Kind::Addressed, CalibrationCommand::ForceFull, "abc", "500", "full point"},
        {sim::Kind::Addressed, CalibrationCommand::ForceEmpty, "70000", "-5", "empty point"},
        {sim::Kind::Digital, CalibrationCommand::ForceFull, "16000000", "500", "full point"},
        {sim::Kind::Digital, CalibrationCommand::ForceEmpty, "70000", "", "empty point"},
        {sim::Kind::Analogue, CalibrationCommand::ForceFull, "1.5", "500", "full point"},
        {sim::Kind::Analogue, CalibrationCommand::ForceEmpty, "70000", "[exit 1]", "empty point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << sim::kind_name(c.kind) << " full \"" << c.full << "\" empty \""
                                          << c.empty << "\"");
        start(counting(c.kind));
        attach(kind_of(c.kind), 1);
        type_points(c.full, c.empty);
        EXPECT_EQ(calibrate(c.op), TaskEnd::Lost);
        EXPECT_EQ(heard_names(), Names{});
        EXPECT_EQ(window->asked(), Names{c.asked});
        EXPECT_TRUE(lost());
    }
}

// With a real link: the worker runs a forced full point and then a forced
// empty one, as edit mode queues them; each opens with a block 2 read of
// its own, and the empty write keeps the full point the first made live.
TEST_F(CalibrationOnSensor, TwoQueuedAnalogueWritesEachStartFromAFreshBlock2) {
    start(sensor(sim::Kind::Analogue));
    type_points("70000", "500");
    ASSERT_TRUE(connect());
    const std::size_t from = sim->log_size();
    add_task(*core, Task::calibrate(CalibrationCommand::ForceFull));
    add_task(*core, Task::calibrate(CalibrationCommand::ForceEmpty));
    ASSERT_TRUE(sim->wait_until([&] { return sim->received("Finalize", from).size() >= 2; },
                                std::chrono::milliseconds(20000)));

    const Names write{"Unlock", "ReadBlock 2", "ReadBlock 1", "WriteBlock 3", "Unlock", "Unlock", "WriteBlock 1",
                      "Finalize"};
    Names both = write;
    both.insert(both.end(), write.begin(), write.end());
    Names names = heard_names(from);
    const auto first = std::find(names.begin(), names.end(), "Unlock");
    ASSERT_GE(std::distance(first, names.end()), static_cast<long>(both.size()));
    EXPECT_EQ(Names(first, first + static_cast<long>(both.size())), both);
    EXPECT_EQ(sim->calibration(), (sim::Simulator::Calibration{500, 70000}));

    // A later poll reports block 2 with both points for the form's refill.
    EXPECT_TRUE(wait_until([&] {
        const std::optional<ConfigBlock> b = window->reported_block();
        return b && b->emptyCount() == 500 && b->fullCount() == 70000;
    }));
    EXPECT_TRUE(core->link.connected());
}

// With a real link, a digital sensor: each calibration command ends with
// the block promotion, so the point is in block 2 at once. The second of two
// points is then built on a block 2 that holds the first, both points are
// live without a new search, and the refill after the second shows both.
class DigitalPointsInTurn : public CalibrationOnSensor {
protected:
    struct Step {
        CalibrationCommand op;
        std::uint32_t count;  // the sensor's count while the command runs
    };

    void write_in_turn(const Step& first, const Step& second, const sim::Simulator::Calibration& held) {
        start_digital();
        type_points("35000", "2000");
        ASSERT_TRUE(connect());
        const std::size_t from = sim->log_size();
        std::size_t promotions = 0;
        for (const Step& s : {first, second}) {
            SCOPED_TRACE(calibration_command_name(s.op));
            sim->set_cnt(s.count);
            // A poll has taken the count, so a capture is judged by it.
            ASSERT_TRUE(wait_until([&] { return window->shown().count == s.count; }));
            add_task(*core, Task::calibrate(s.op));
            ++promotions;
            ASSERT_TRUE(sim->wait_until([&] { return sim->received("WriteBlock 2", from).size() >= promotions; },
                                        std::chrono::milliseconds(20000)))
                << "the write ends with the block promotion";
        }
        EXPECT_EQ(sim->calibration(), held) << "both points are in block 2";
        EXPECT_TRUE(sim->received("ReadBlock 0", from).empty()) << "no new search";

        // Each write is one sequence: the calibration write, then the promotion.
        const Names write{"Unlock", "ReadBlock 2", "WriteBlock 3", "ReadBlock 3", "WriteBlock 2"};
        const Names names = heard_names(from);
        const auto one = std::find(names.begin(), names.end(), "Unlock");
        ASSERT_GE(std::distance(one, names.end()), static_cast<long>(write.size()));
        EXPECT_EQ(Names(one, one + static_cast<long>(write.size())), write);
        const auto two = std::find(one + 1, names.end(), "Unlock");
        ASSERT_GE(std::distance(two, names.end()), static_cast<long>(write.size()));
        EXPECT_EQ(Names(two, two + static_cast<long>(write.size())), write);

        // The poll after the second command refills the form with both points, and nothing differs.
        EXPECT_TRUE(wait_until([&] {
            const std::optional<ConfigBlock> b = window->reported_block();
            return core->st.Set == 1 && b && b->emptyCount() == held.empty && b->fullCount() == held.full;
        }));
        EXPECT_EQ(told("write not kept"), Names{});
        EXPECT_TRUE(core->link.connected());
    }
};

TEST_F(DigitalPointsInTurn, CaptureEmptyThenCaptureFull) {
    write_in_turn({CalibrationCommand::CaptureEmpty, 4000}, {CalibrationCommand::CaptureFull, 38000}, {4000, 38000});
}

TEST_F(DigitalPointsInTurn, ForcedFullThenForcedEmpty) {
    write_in_turn({CalibrationCommand::ForceFull, kCount}, {CalibrationCommand::ForceEmpty, kCount}, {2000, 35000});
}

}  // namespace
}  // namespace vm::test
