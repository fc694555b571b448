// The four calibration commands on each sensor kind against the simulated
// sensors, through the program's real port. Each command runs on the test
// thread with pauses that are noted instead of waited.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/calibration_commands.h"
#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"
#include "link/status_poll.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "support/simulated_sensor.h"

namespace vm::test {
namespace {

using Names = std::vector<std::string>;

// Label for a command, so that a failure inside the loop over kinds and commands names the run it
// came from through SCOPED_TRACE.
struct OpCase {
    CalibrationCommand op;
    const char* name;
};
const OpCase kOps[] = {
    {CalibrationCommand::CaptureFull, "FullCurrent"},
    {CalibrationCommand::CaptureEmpty, "EmptyCurrent"},
    {CalibrationCommand::ForceFull, "Fullforced"},
    {CalibrationCommand::ForceEmpty, "Emptyforced"},
};

class CalibrationOnSensor : public SimulatedSensor {
protected:
    // Differs from the typed points (70000 and 500) and from the points the sensor starts with
    // (1000 empty, 30000 full), so each expected pair shows whether a point was captured, typed or
    // left alone.
    static constexpr std::uint32_t kCount = 54321;  // the sensor's present count

    // Runs the whole command before it returns, so the tests can check frames, labels and the link
    // straight afterwards. The tests tell three endings apart: Done, Refused with the link kept,
    // and Lost with the link closed.
    TaskEnd calibrate(CalibrationCommand op) { return run_calibration(app->core, op, instant_link()); }

    // Puts the texts into the two Tcl variables as they stand, with no check here. That lets a
    // test hand the command a text such as "abc" that is no point at all.
    void type_points(const char* full, const char* empty) {
        tcl().set_var(kValueF, full);
        tcl().set_var(kValueE, empty);
    }

    sim::Options counting(sim::Kind kind) const {
        sim::Options o = sensor(kind);
        o.live.cnt = kCount;
        return o;
    }

    // Blocks 2 and 3 start out identical, so a difference found in block 3 afterwards comes from
    // the command's own write. Tests on this sensor attach with the same address, 3.
    sim::Simulator& start_digital() {
        sim::Options o = counting(sim::Kind::Digital);
        o.address = 3;
        o.blocks[2] = o.blocks[3] = digital_start().bytes();
        return start(o);
    }

    bool linked() { return app->link.connected() && app->link.port().is_open(); }
    // Not the plain opposite of linked(): the connected flag, the port and the status text must
    // all agree. A link dropped with its port left open fails both checks.
    bool lost() { return !app->link.connected() && !app->link.port().is_open() && text(".textConnect") == kLost; }
};

TEST_F(CalibrationOnSensor, AddressedCommandsThenStatesThreeAndSixAndTheReplyReadAway) {
    struct Case {
        CalibrationCommand op;
        const char* command;
        std::uint8_t code;
        // Empty for the two captures, whose frames carry no value because the sensor takes its own
        // present count. For the forced points, 00 01 11 70 is 0x11170 = 70000 and 00 00 01 F4 is
        // 0x1F4 = 500.
        Bytes value;  // the four value bytes, most significant first
        sim::Simulator::Calibration points;
    };
    // The points are given as empty first, then full. A command changes one of them and the other
    // keeps its starting value, 1000 or 30000, so a write to the wrong point shows up.
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, "CaptureFull", 0xF5, {}, {1000, kCount}},
        {CalibrationCommand::CaptureEmpty, "CaptureEmpty", 0xFA, {}, {kCount, 30000}},
        {CalibrationCommand::ForceFull, "ForceFull", 0xEC, {0x00, 0x01, 0x11, 0x70}, {1000, 70000}},
        {CalibrationCommand::ForceEmpty, "ForceEmpty", 0xED, {0x00, 0x00, 0x01, 0xF4}, {500, 30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        start(counting(sim::Kind::Addressed));
        attach(SensorKind::Addressed, 1);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(c.op), TaskEnd::Done);
        EXPECT_EQ(heard_names(), Names{c.command});
        // The frame is built by hand rather than with the program's own command type, so a mistake
        // there cannot hide itself. A capture has six bytes before the CRC-8, a forced point ten.
        Bytes expected{0x31, 0x01, c.code, kCode[0], kCode[1], kCode[2]};
        expected.insert(expected.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(last_heard(c.command), with_crc8(expected));
        EXPECT_EQ(sim->calibration(), c.points);
        // The noted pause carries the status text of that moment, which is how the passing state
        // can be checked after the command has ended. The line below checks the state that follows
        // it.
        EXPECT_EQ(long_pauses(), Names{std::string("4000 ") + kParametersSet});
        EXPECT_EQ(text(".textConnect"), kStable);

        // The reply was read away: the next poll gets its own reply whole.
        tcl().configure(".labelCNT", {{"-text", "mark"}});
        // The label was just set to "mark", so the count 54321 can be there only if this poll read
        // a whole reply and wrote it.
        EXPECT_EQ(poll_status(app->core, LinkScope::until_shutdown()), PollEnd::Kept);
        EXPECT_EQ(text(".labelCNT"), std::to_string(kCount));
    }
}

TEST_F(CalibrationOnSensor, DigitalPointsGoIntoBlock3WithEverythingElseFromBlock2) {
    struct Case {
        CalibrationCommand op;
        std::uint32_t empty, full;
        const char* state;  // the status text afterwards
    };
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, 1000, kCount, kWait},
        {CalibrationCommand::CaptureEmpty, kCount, 30000, "mark"},
        {CalibrationCommand::ForceFull, 1000, 70000, "mark"},
        {CalibrationCommand::ForceEmpty, 500, 30000, "mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        start_digital();
        attach(SensorKind::BlockDigital, 3);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(c.op), TaskEnd::Done);
        // No block promotion after a calibration write.
        EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3"}));
        // Starts from what block 2 holds and changes just the four leading bytes and the two
        // points. Any other byte the command alters or loses makes the comparison fail.
        ConfigBlock expected = digital_start();
        for (std::size_t i = 0; i < 4; ++i) expected.set_byte(i, Bytes{0x31, 0xFF, 0x22, 0x03}[i]);
        expected.set_emptyCount(c.empty);
        expected.set_fullCount(c.full);
        // Compared as spaced hex text, so a failure prints the two frames in a readable form.
        EXPECT_EQ(hex_spaced(last_heard("WriteBlock 3")), hex_spaced(WriteBlock(3, expected)));
        EXPECT_TRUE(sim->received("WriteBlock 3").back().acted_on());
        EXPECT_EQ(text(".textConnect"), c.state);
        EXPECT_TRUE(linked());
    }
}

TEST_F(CalibrationOnSensor, ForcedFullPointTravelsLittleEndianInTheBlock) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    type_points("70000", "500");
    EXPECT_EQ(calibrate(CalibrationCommand::ForceFull), TaskEnd::Done);
    const Bytes frame = last_heard("WriteBlock 3");
    // Has to stop the test on a short frame, because the ranges below would otherwise run past its
    // end.
    ASSERT_EQ(frame.size(), kBlockSize);
    // Three bytes, least significant first: 70 11 01 is 0x011170 = 70000. The addressed command
    // sends the same number the other way round and in four bytes.
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 19), (Bytes{0x70, 0x11, 0x01}));
    // The empty point sits just before the full one and is written back unchanged: E8 03 00 is
    // 0x0003E8 = 1000.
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
    // Index 3 lies between "ReadBlock 1" and "WriteBlock 3", so the full capture is expected to
    // send Unlock, ReadBlock 2, ReadBlock 1, Unlock, WriteBlock 3 and then the same tail as the
    // others.
    twice.insert(twice.begin() + 3, "Unlock");
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, twice, {1000, kCount}},
        {CalibrationCommand::CaptureEmpty, once, {kCount, 30000}},
        {CalibrationCommand::ForceFull, once, {1000, 70000}},
        {CalibrationCommand::ForceEmpty, once, {500, 30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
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
    // The addressed kind is left out because its commands send no Unlock: the addressed test above
    // hears a single frame for each command.
    for (sim::Kind kind : {sim::Kind::Digital, sim::Kind::Analogue}) {
        for (const OpCase& c : kOps) {
            SCOPED_TRACE(testing::Message() << sim::kind_name(kind) << " " << c.name);
            sim::Options o = counting(kind);
            start(o);
            sim->inject("refuse_password");
            attach(kind == sim::Kind::Digital ? SensorKind::BlockDigital : SensorKind::BlockAnalog, 1);
            type_points("70000", "500");
            EXPECT_EQ(calibrate(c.op), TaskEnd::Refused);
            EXPECT_EQ(heard_names(), Names{"Unlock"});
            // The full capture shows kWait even though the password is refused, so that text does
            // not depend on the sensor's agreement. The other three commands leave the label as it
            // was.
            EXPECT_EQ(text(".textConnect"), c.op == CalibrationCommand::CaptureFull ? kWait : "mark");
            EXPECT_TRUE(linked());
        }
    }
}

TEST_F(CalibrationOnSensor, IncompleteBlock2EndsTheCommandWithNothingWritten) {
    for (sim::Kind kind : {sim::Kind::Digital, sim::Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        start(counting(kind));
        sim->inject("short_reply=5@ReadBlock 2");
        attach(kind == sim::Kind::Digital ? SensorKind::BlockDigital : SensorKind::BlockAnalog, 1);
        type_points("70000", "500");
        EXPECT_EQ(calibrate(CalibrationCommand::ForceFull), TaskEnd::Refused);
        // The reads come before the write, so a block that arrives incomplete stops the command
        // while the sensor's stored points are still untouched.
        EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2"}));
        EXPECT_TRUE(linked());
    }
}

TEST_F(CalibrationOnSensor, FieldThatNoLongerHoldsAPointEndsTheLinkWithNothingSent) {
    struct Case {
        sim::Kind kind;
        CalibrationCommand op;
        const char* full;
        const char* empty;
    };
    // In each row the bad text is in the field the command reads, and the other field holds a good
    // point or is not needed. 16000000 would still fit in three bytes (at most 16777215), so the
    // accepted range ends below the width of the block's field. "[exit 1]" must be taken as text:
    // run as Tcl, it would end the test program.
    const Case cases[] = {
        {sim::Kind::Addressed, CalibrationCommand::ForceFull, "abc", "500"},
        {sim::Kind::Addressed, CalibrationCommand::ForceEmpty, "70000", "-5"},
        {sim::Kind::Digital, CalibrationCommand::ForceFull, "16000000", "500"},
        {sim::Kind::Digital, CalibrationCommand::ForceEmpty, "70000", ""},
        {sim::Kind::Analogue, CalibrationCommand::ForceFull, "1.5", "500"},
        {sim::Kind::Analogue, CalibrationCommand::ForceEmpty, "70000", "[exit 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << sim::kind_name(c.kind) << " full \"" << c.full << "\" empty \""
                                        << c.empty << "\"");
        start(counting(c.kind));
        const SensorKind kind = c.kind == sim::Kind::Addressed ? SensorKind::Addressed
                                : c.kind == sim::Kind::Digital ? SensorKind::BlockDigital
                                                               : SensorKind::BlockAnalog;
        attach(kind, 1);
        type_points(c.full, c.empty);
        // Lost, not Refused: the field is judged before the first frame, so not even Unlock is
        // heard, and the link is closed as well.
        EXPECT_EQ(calibrate(c.op), TaskEnd::Lost);
        EXPECT_EQ(heard_names(), Names{});
        EXPECT_TRUE(lost());
    }
}

}  // namespace
}  // namespace vm::test
