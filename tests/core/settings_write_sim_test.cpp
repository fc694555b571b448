// The settings write of each sensor kind on the sensor core alone, against
// the simulated sensors through the program's real port on a pseudo-terminal.
// The task runs on the test thread with pauses that are noted instead of
// waited; what the sensor heard, what it holds afterwards and what the core
// told and asked decide. What the window makes of each event is tested with
// the window.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/install_task.h"
#include "link/status_poll.h"
#include "link/worker.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "support/simulated_core.h"
#include "support/typed_forms.h"

namespace vm::test {
namespace {

using Names = std::vector<std::string>;

// These lines carry the indicator states by number, as the recording window notes them.
// Renumbering the states would break the comparisons without any error from the compiler.
constexpr const char* kSettingsApplied = "indicator 3";
constexpr const char* kInvalid = "indicator 4";
constexpr const char* kStable = "indicator 6";
constexpr const char* kAddressChanging = "indicator 14";

// Bytes 4..67 of a block image, the live count of a digital block (55..57) left out.
Bytes content(const Bytes& image) {
    // Needs an image of at least 68 bytes. The first four bytes are dropped, so an image position
    // lies four lower in the result: byte 55 is at index 51. Without clearing the live count, two
    // images with equal settings could differ.
    Bytes b(image.begin() + 4, image.begin() + 68);
    for (std::size_t i = 55; i < 58; ++i) b[i - 4] = 0;
    return b;
}

// Block 3 as a digital settings write must build it.
ConfigBlock digital_written(std::uint8_t address, std::uint8_t speedCode, std::uint8_t autoGen,
                            std::uint8_t interval, std::uint8_t filter, std::uint16_t minR, std::uint16_t maxR) {
    // Builds the expected block independently of the code under test. The last of the four leading
    // bytes is the block number, 3.
    ConfigBlock b;
    for (std::size_t i = 0; i < 4; ++i) b.set_byte(i, Bytes{0x31, 0xFF, 0x22, 0x03}[i]);
    b.set_address(address);
    b.set_speedCode(speedCode);
    b.set_autoGenType(autoGen);
    b.set_autoGenInterval(interval);
    b.set_filterCode(filter);
    b.set_minReading(minR);
    b.set_maxReading(maxR);
    // The digital form has no fields for these counts or for the three bytes set below, so a write
    // must contain them whatever the user typed.
    b.set_emptyCount(1000);
    b.set_fullCount(30000);
    b.set_byte(19, 0xFA);
    b.set_byte(21, 0xEA);
    b.set_byte(39, 0x40);
    return b;
}

DigitalForm digital(const char* ip, int speed, const char* autoGen, const char* interval, const char* filter,
                    const char* minD, const char* maxD) {
    return DigitalForm{ip, speed, autoGen, interval, filter, minD, maxD};
}

// Most tests start a sensor, attach() the core to it without a search, fill in the window's form
// and run install() on the test thread. The last group uses connect() and add_task() instead, so
// there the worker runs the task and the pauses take real time.
class SettingsWriteOnSensor : public SimulatedCore {
protected:
    TaskEnd install() { return F2(*core, instant_link()); }

    // The addressed form as typed, its address entry holding the same text.
    void type(const AddressedForm& form) {
        // The form and the entry are filled separately because the task asks for them separately,
        // the entry later. Setting the form alone would leave the entry with an older text.
        window->addressed = form;
        window->entry = form.valueIP;
    }

    sim::Simulator& start_digital() {
        // The address agrees with the one the tests pass to attach(). Blocks 2 and 3 start out
        // equal, so a change in block 2 afterwards comes from what the task wrote.
        sim::Options o = sensor(sim::Kind::Digital);
        o.address = 3;
        o.blocks[2] = o.blocks[3] = digital_start().bytes();
        return start(o);
    }

    sim::Simulator& start_analog() {
        sim::Options o = sensor(sim::Kind::Analogue);
        o.blocks[2] = o.blocks[3] = analog_start().bytes();
        return start(o);
    }
};

// ---- addressed sensor ----

TEST_F(SettingsWriteOnSensor, AddressedWritesFlagsAndOptionBytesAndKeepsAnUnchangedAddress) {
    struct Case {
        int d, g, f, t;
        const char* filter;
        std::uint8_t flags, option;
        bool selfGenerationCleared;
    };
    // In the flags, d gives 0x80, f gives 0x04 and g gives 0x10 unless f is set. In the option
    // byte, t = 0 gives 0x80 and the filter adds 0x00, 0x05, 0x0A or 0x0F from off to maximum. The
    // first row has d, g and f set: 0x80 + 0x04 = 0x84, and 0x80 + 0x0F = 0x8F.
    const Case cases[] = {
        {1, 1, 1, 0, kFilterMaximum, 0x84, 0x8F, true},  // self-generation dropped for frequency output
        {0, 1, 1, 0, kFilterMaximum, 0x04, 0x8F, true},
        {1, 0, 0, 0, kFilterMedium, 0x80, 0x8A, false},
        {0, 0, 0, 1, kFilterOff, 0x00, 0x00, false},
        {1, 1, 0, 1, kFilterMinimum, 0x90, 0x05, false},
    };
    // One sensor serves all rows, so each write must also clear what the row before had set. Its
    // log runs on too, which is why the heard names are taken from a start index.
    start(sensor(sim::Kind::Addressed));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << int(c.flags) << " option " << int(c.option));
        // The checks below count told lines and pauses for a single row, so they rely on a fresh
        // attach() for each.
        attach(SensorKind::Addressed, 1);
        type(addressed(c.d, c.g, c.f, c.t, c.filter, "1"));
        const std::size_t from = sim->log_size();
        EXPECT_EQ(install(), TaskEnd::Done);
        EXPECT_EQ(heard_names(from), Names{"WriteSettings"});
        const Bytes frame = last_heard("WriteSettings");
        // The size is asserted before the bytes are indexed. kCode stands in bytes 3 to 5, the
        // flags in byte 6 and the option in byte 7.
        ASSERT_EQ(frame.size(), 9u);
        EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 6), kCode);
        EXPECT_EQ(frame[6], c.flags);
        EXPECT_EQ(frame[7], c.option);
        EXPECT_EQ(sim->flags(), c.flags);
        EXPECT_EQ(sim->option(), c.option);
        EXPECT_EQ(window->told("self-generation cleared"), c.selfGenerationCleared ? 1u : 0u);
        EXPECT_EQ(told("address entry"), Names{});
        // A noted pause holds its length in milliseconds and the indicator shown during it, so
        // this checks that the indicator was told before the wait began.
        EXPECT_EQ(long_pauses(), Names{std::string("4000 ") + kSettingsApplied});
        EXPECT_EQ(indicator_now(), kStable);
        EXPECT_TRUE(linked());
    }
    EXPECT_TRUE(all_acted_on());
}

TEST_F(SettingsWriteOnSensor, AddressedEntryThatIsNoAddressIsResetAndNothingMoreIsSent) {
    start(sensor(sim::Kind::Addressed));
    // 300 does not fit in a byte and 0 is not accepted as an address. "1 " is refused for its
    // trailing blank, although the number in it is the address in use.
    for (const char* typed : {"300", "0", "", "12a", "-1", "1 "}) {
        SCOPED_TRACE(typed);
        attach(SensorKind::Addressed, 1);
        type(addressed(1, 0, 0, 0, kFilterMedium, typed));
        const std::size_t from = sim->log_size();
        EXPECT_EQ(install(), TaskEnd::Done);
        // The settings go out before the entry is judged, so a bad address costs the user the
        // address change but not the other settings.
        EXPECT_EQ(heard_names(from), Names{"WriteSettings"});
        EXPECT_EQ(told("address entry"), Names{"address entry 1"});
        EXPECT_EQ(long_pauses(),
                  (Names{std::string("4000 ") + kSettingsApplied, std::string("1000 ") + kInvalid}));
        EXPECT_EQ(indicator_now(), kStable);
        EXPECT_EQ(sim->address(), 1);
        EXPECT_EQ(core->st.address(), Bytes{1});
    }
}

TEST_F(SettingsWriteOnSensor, AddressedNewAddressIsWrittenAndPolledFromThenOn) {
    start(sensor(sim::Kind::Addressed));
    attach(SensorKind::Addressed, 1);
    type(addressed(1, 0, 0, 0, kFilterMedium, "9"));
    EXPECT_EQ(install(), TaskEnd::Done);
    // WriteAddress has no reply, so the sensor may still be taking it in.
    ASSERT_TRUE(sim->wait_for_received("WriteAddress"));
    EXPECT_EQ(heard_names(), (Names{"WriteSettings", "WriteAddress"}));
    // The frame is still sent to the old address, 0x01 in its second byte, because the sensor
    // listens there until it has taken the frame. The new address 9 is the last byte before the
    // checksum.
    const Bytes expected = with_crc8(Bytes{0x31, 0x01, 0xFB, kCode[0], kCode[1], kCode[2], 0x09});
    EXPECT_EQ(last_heard("WriteAddress"), expected);
    EXPECT_EQ(sim->address(), 9);
    EXPECT_EQ(core->st.address(), Bytes{9});
    // The order of the indicators during the three waits: settings applied, then stable, then
    // address changing. The final return to stable has no long wait after it.
    EXPECT_EQ(long_pauses(), (Names{std::string("4000 ") + kSettingsApplied, std::string("2000 ") + kStable,
                                    std::string("1000 ") + kAddressChanging}));
    EXPECT_EQ(indicator_now(), kStable);
    EXPECT_EQ(told("address entry"), Names{});

    // The next poll asks the new address and reports its reply for the form's refill.
    core->st.Set = 0;
    const std::size_t from = sim->log_size();
    EXPECT_EQ(poll_status(*core, LinkScope::until_shutdown()), PollEnd::Kept);
    const std::vector<sim::Frame> polls = sim->received("ReadStatus", from);
    ASSERT_EQ(polls.size(), 1u);
    // Byte 1 of a request is the address it is meant for. A poll still sent to address 1 would get
    // no useful answer now.
    EXPECT_EQ(polls[0].bytes[1], 9);
    EXPECT_TRUE(polls[0].acted_on());
    EXPECT_EQ(told("reported"), Names{"reported status of address 9"});
    EXPECT_TRUE(linked());
}

TEST_F(SettingsWriteOnSensor, AddressedEntryIsReadAfterTheWaitThatFollowsWriteSettings) {
    struct Case {
        const char* before;
        const char* duringWait;
        Names heard;
        std::uint8_t address;
    };
    const Case cases[] = {
        {"1", "9", {"WriteSettings", "WriteAddress"}, 9},
        {"9", "1", {"WriteSettings"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " then " + c.duringWait);
        // Started anew for each row, since the first row leaves its sensor at address 9.
        start(sensor(sim::Kind::Addressed));
        attach(SensorKind::Addressed, 1);
        type(addressed(1, 0, 0, 0, kFilterMedium, c.before));
        // The user edits the entry while the task waits after WriteSettings.
        const TaskLink editing{[&](std::chrono::milliseconds d) {
                                   if (d.count() == 4000) window->entry = c.duringWait;
                                   return true;
                               },
                               LinkScope::while_connected()};
        EXPECT_EQ(F2(*core, editing), TaskEnd::Done);
        // WriteAddress gets no reply, so the task can finish before the sensor has logged it. Rows
        // that expect it wait here; in the other row there is nothing to wait for.
        if (c.heard.size() > 1) {
            ASSERT_TRUE(sim->wait_for_received("WriteAddress"));
        }
        EXPECT_EQ(heard_names(), c.heard);
        // The form is asked for once at the start and the entry on its own afterwards. Taking the
        // address from the form would send 9 in the second row, where the user has already gone
        // back to 1.
        EXPECT_EQ(window->asked(), (Names{"addressed form", "address entry"}));
        EXPECT_EQ(sim->address(), c.address);
        EXPECT_EQ(core->st.address(), Bytes{c.address});
    }
}

TEST_F(SettingsWriteOnSensor, AddressedEchoTooShortEndsTheLinkBeforeAnythingElse) {
    start(sensor(sim::Kind::Addressed));
    attach(SensorKind::Addressed, 1);
    // Cuts the echo of WriteSettings short. The task must notice before it tells an indicator,
    // pauses or asks for the entry, so the typed address 9 goes nowhere.
    sim->inject("short_reply=2@WriteSettings");
    type(addressed(1, 0, 0, 0, kFilterMedium, "9"));
    EXPECT_EQ(install(), TaskEnd::Lost);
    EXPECT_EQ(heard_names(), Names{"WriteSettings"});
    EXPECT_TRUE(lost());
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(told("indicator"), Names{});
    EXPECT_EQ(window->asked(), Names{"addressed form"});
}

TEST_F(SettingsWriteOnSensor, AddressedWriteStopsWhenTheLinkEndsDuringAWait) {
    start(sensor(sim::Kind::Addressed));
    attach(SensorKind::Addressed, 1);
    type(addressed(1, 0, 0, 0, kFilterMedium, "9"));
    // A wait that returns false tells the task to stop. That end is Stopped and not Lost, and the
    // task itself then tells no lost link.
    const TaskLink cut{[](std::chrono::milliseconds) { return false; }, LinkScope::until_shutdown()};
    EXPECT_EQ(F2(*core, cut), TaskEnd::Stopped);
    EXPECT_EQ(heard_names(), Names{"WriteSettings"});
    // This was told before the wait. The task leaves it standing and does not go on to the stable
    // state.
    EXPECT_EQ(told("indicator"), Names{kSettingsApplied});
    EXPECT_EQ(window->told("link lost"), 0u);
    EXPECT_EQ(sim->address(), 1);
}

// ---- digital block sensor ----

TEST_F(SettingsWriteOnSensor, DigitalFieldsAreCheckedAndInvalidOnesTakenFromBlock2) {
    struct Case {
        const char* name;
        const char* ip;
        const char* interval;
        const char* minD;
        const char* maxD;
        std::uint8_t address, writtenInterval;
        std::uint16_t minR, maxR;
    };
    // An interval that is empty, 0 or no number becomes 1, and 300 is limited to 255. The reading
    // limits are judged as a pair: with 0 and 4096 the minimum alone would do, yet both are
    // replaced by 100 and 3000. Addresses 0 and 256 fall back to 3.
    const Case cases[] = {
        {"interval empty", "3", "", "0", "4095", 3, 1, 0, 4095},
        {"interval 0", "3", "0", "0", "4095", 3, 1, 0, 4095},
        {"interval abc", "3", "abc", "0", "4095", 3, 1, 0, 4095},
        {"interval 300", "3", "300", "0", "4095", 3, 255, 0, 4095},
        {"interval 17", "3", "17", "0", "4095", 3, 17, 0, 4095},
        {"minimum equals maximum", "3", "17", "5", "5", 3, 17, 100, 3000},
        {"maximum 4096", "3", "17", "0", "4096", 3, 17, 100, 3000},
        {"address 0", "0", "17", "0", "4095", 3, 17, 0, 4095},
        {"address 256", "256", "17", "0", "4095", 3, 17, 0, 4095},
        {"address 7", "7", "17", "200", "1000", 7, 17, 200, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_digital();
        attach(SensorKind::BlockDigital, 3);
        window->digital = digital(c.ip, 19200, kAutoGenBinary, c.interval, kFilterMinimum, c.minD, c.maxD);
        EXPECT_EQ(install(), TaskEnd::Done);
        // Block 2 is read before the write because it supplies the values for invalid fields. The
        // last two requests are the promotion, which copies the written block 3 into block 2.
        EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3", "ReadBlock 3", "WriteBlock 2"}));
        EXPECT_TRUE(all_acted_on());
        // The form's texts reach the block as codes: 7 for a speed of 19200, 1 for the binary
        // output and 10 for the minimum filter.
        const ConfigBlock expected = digital_written(c.address, 7, 1, c.writtenInterval, 10, c.minR, c.maxR);
        EXPECT_EQ(last_heard("WriteBlock 3"), WriteBlock(3, expected));
        // Promoted: block 2 now holds what was written.
        EXPECT_EQ(hex_spaced(content(sim->block(2))), hex_spaced(content(expected.bytes())));
        EXPECT_EQ(core->link.port().baud(), 19200);
        // The speed is told even when it stays the same. No block is reported, because after an
        // acknowledged write the form already shows what the sensor holds.
        EXPECT_EQ(told("line speed"), Names{"line speed 19200"});
        EXPECT_EQ(told("reported"), Names{});
        EXPECT_TRUE(linked());
    }
}

TEST_F(SettingsWriteOnSensor, DigitalNewSpeedAcknowledgedSwitchesThePortBeforePromotion) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    // The speed changes from the 19200 the link runs at to 57600, which is code 9 in byte 5 of the
    // block.
    window->digital = digital("3", 57600, kAutoGenNone, "5", kFilterMedium, "100", "3000");
    EXPECT_EQ(install(), TaskEnd::Done);
    EXPECT_EQ(told("line speed"), Names{"line speed 57600"});
    const Bytes written = last_heard("WriteBlock 3");
    ASSERT_EQ(written.size(), kBlockSize);
    EXPECT_EQ(written[5], 9);
    // The write has to go out at the old speed, since the sensor changes over after taking it. The
    // promotion that follows must use the new one, or the sensor would not understand it.
    EXPECT_EQ(sim->received("WriteBlock 3").back().line_speed, 19200);
    for (const char* promotion : {"ReadBlock 3", "WriteBlock 2"}) {
        SCOPED_TRACE(promotion);
        const std::vector<sim::Frame> frames = sim->received(promotion);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].line_speed, 57600);
        EXPECT_TRUE(frames[0].acted_on());
    }
    EXPECT_EQ(sim->speed(), 57600);
    EXPECT_EQ(core->link.port().baud(), 57600);
    EXPECT_EQ(sim->block(2)[5], 9);
}

TEST_F(SettingsWriteOnSensor, DigitalWriteNotAcknowledgedReportsBlock2AndKeepsTheSpeed) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    // The sensor neither carries out the write nor answers it, so it stays at 19200. Switching the
    // port without an acknowledgement would cut the link to it.
    sim->inject("silence@WriteBlock 3");
    window->digital = digital("9", 57600, kAutoGenSymbolic, "17", kFilterOff, "0", "4095");
    EXPECT_EQ(install(), TaskEnd::Done);
    EXPECT_EQ(core->link.port().baud(), 19200);
    EXPECT_EQ(sim->speed(), 19200);
    EXPECT_FALSE(sim->received("WriteBlock 3").back().acted_on());
    // Block promotion still follows, at the old speed.
    EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3", "ReadBlock 3", "WriteBlock 2"}));
    EXPECT_EQ(sim->received("WriteBlock 2").back().line_speed, 19200);
    // The promotion copies a block 3 that was not changed, so block 2 ends up with the same
    // settings as before.
    EXPECT_EQ(hex_spaced(content(sim->block(2))), hex_spaced(content(digital_start().bytes())));
    // Block 2 as the sensor holds it goes back to the form, after the speed
    // the write was to use: the refill shows 19200 again.
    EXPECT_EQ(told("line speed"), Names{"line speed 57600"});
    const Names events = window->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "reported block 2");
    const std::optional<ConfigBlock> shown = window->reported_block();
    // Asserted before the optional is dereferenced below.
    ASSERT_TRUE(shown);
    EXPECT_EQ(hex_spaced(content(shown->bytes())), hex_spaced(content(digital_start().bytes())));
    EXPECT_TRUE(linked());
}

// A refusal ends the task before block 2 is read, but unlike an incomplete reply it does not end
// the link. The new address and speed in the form would show up in the log or at the port if the
// task went any further.
TEST_F(SettingsWriteOnSensor, DigitalPasswordRefusedEndsSilentlyAfterTheUnlock) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    sim->inject("refuse_password");
    window->digital = digital("7", 57600, kAutoGenNone, "5", kFilterMedium, "0", "4095");
    EXPECT_EQ(install(), TaskEnd::Refused);
    EXPECT_EQ(heard_names(), Names{"Unlock"});
    // Nothing told: the indicator stays and the panel keeps the speed the link runs at.
    EXPECT_EQ(window->events(), Names{});
    EXPECT_EQ(core->link.port().baud(), 19200);
    EXPECT_TRUE(linked());
}

TEST_F(SettingsWriteOnSensor, DigitalIncompleteBlock2EndsTheLinkWithNothingWritten) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    // Cuts the reply to ReadBlock 2 short. Fallback values would come from that block, so the task
    // must not write anything without a complete copy.
    sim->inject("short_reply=3@ReadBlock 2");
    window->digital = digital("7", 57600, kAutoGenNone, "5", kFilterMedium, "0", "4095");
    EXPECT_EQ(install(), TaskEnd::Lost);
    EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2"}));
    EXPECT_EQ(told("line speed"), Names{});
    EXPECT_TRUE(lost());
}

TEST_F(SettingsWriteOnSensor, DigitalPortFailureWhileAwaitingTheAnswerEndsTheLinkWithTheEditsKept) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    // Holds the answer back for 1.5 seconds, so that the port closes while the task is still
    // reading.
    sim->inject("delay=1500@WriteBlock 3");
    window->digital = digital("9", 57600, kAutoGenSymbolic, "17", kFilterOff, "0", "4095");
    // The port closes under the read of the answer, as a refresh of the port list would do it.
    std::thread closer([this] {
        // Waits for the write to reach the sensor before closing, up to 500 times 10 ms, about
        // five seconds. The limit makes sure the thread ends and join() returns even if the write
        // does not arrive.
        for (int i = 0; i < 500 && sim->received("WriteBlock 3").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        core->link.close_at_once();
    });
    const TaskEnd end = install();
    // Joined before the checks, because destroying a thread that is still joinable would end the
    // whole program.
    closer.join();
    // A failed port is not treated like a write without an answer. That one ends as Done with
    // block 2 reported to the form, while this one ends the link.
    EXPECT_EQ(end, TaskEnd::Lost);
    EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3"}));
    EXPECT_TRUE(lost());
    // No refill: the user's edits stay in the form.
    EXPECT_EQ(told("reported"), Names{});
}

TEST_F(SettingsWriteOnSensor, DigitalIncompleteBlock3AfterTheWriteIsNotCopiedAndTheLinkGoesOn) {
    start_digital();
    attach(SensorKind::BlockDigital, 3);
    // Block 3 has been written by now and only the read for the promotion fails. Copying a partial
    // block into block 2 would damage the live settings, so WriteBlock 2 is left out and the old
    // settings stay in force.
    sim->inject("short_reply=3@ReadBlock 3");
    window->digital = digital("3", 19200, kAutoGenBinary, "17", kFilterMinimum, "0", "4095");
    EXPECT_EQ(install(), TaskEnd::Done);
    EXPECT_EQ(heard_names(), (Names{"Unlock", "ReadBlock 2", "WriteBlock 3", "ReadBlock 3"}));
    EXPECT_EQ(hex_spaced(content(sim->block(2))), hex_spaced(content(digital_start().bytes())));
    EXPECT_EQ(told("indicator"), Names{});
    EXPECT_EQ(window->told("link lost"), 0u);
    EXPECT_TRUE(linked());
}

// ---- analogue block sensor ----

TEST_F(SettingsWriteOnSensor, AnalogueOutputTypeAndLimitsAreWrittenAndFinalised) {
    struct Case {
        const char* name;
        const char* type;
        int pullUp;
        const char* minD;
        const char* maxD;
        std::uint8_t outputType;
        Limits volts, hertz;
    };
    // What the sensor holds at the start, in raw units for volts. Limits that are refused fall
    // back to these, and so do the limits of the output type that was not chosen.
    const Limits storedVolts{1024, 3071}, storedHertz{100, 1500};
    // Volts are scaled so that 20 V is 4095. "0.0" and "20.0" are not taken as new limits, so text
    // as a reading shows it leaves the stored 1024 and 3071 alone instead of widening them. The
    // type code is 10 for analogue, 20 for frequency and 21 for frequency with pull-up. Equal
    // frequency limits are refused as a pair.
    const Case cases[] = {
        {"0..20 V", kAnalogOutput, 0, "0", "20", 10, {0, 4095}, storedHertz},
        {"as a reading shows them", kAnalogOutput, 0, "0.0", "20.0", 10, storedVolts, storedHertz},
        {"maximum 21 V", kAnalogOutput, 0, "0", "21", 10, storedVolts, storedHertz},
        {"minimum 16 V", kAnalogOutput, 0, "16", "20", 10, storedVolts, storedHertz},
        {"frequency with pull-up, 30..2000", kFrequencyOutput, 1, "30", "2000", 21, storedVolts, {30, 2000}},
        {"frequency 1900..1900", kFrequencyOutput, 0, "1900", "1900", 20, storedVolts, storedHertz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_analog();
        // Kept for comparison, because the task writes block 1 as well and must write back the
        // same content.
        const Bytes block1 = sim->block(1);
        attach(SensorKind::BlockAnalog, 0xFF);
        window->analog = AnalogForm{c.type, c.pullUp, c.minD, c.maxD, kFilterMinimum};
        EXPECT_EQ(install(), TaskEnd::Done);
        // Both blocks are read before the first unlock, so a failed read leaves the sensor
        // unchanged. Block 3 gets one unlock ahead of it and block 1 gets two.
        EXPECT_EQ(heard_names(), (Names{"ReadBlock 2", "ReadBlock 1", "Unlock", "WriteBlock 3", "Unlock", "Unlock",
                                        "WriteBlock 1", "Finalize"}));
        // The sensor takes block 3 only with a right CRC-16.
        EXPECT_TRUE(all_acted_on());
        // No WriteBlock 2 is sent for this kind, yet block 2 must hold the new settings once
        // Finalize has been carried out.
        const ConfigBlock live = *ConfigBlock::from_reply(sim->block(2));
        EXPECT_EQ(live.outputType(), c.outputType);
        EXPECT_EQ(live.filterCode(), 10);
        EXPECT_EQ(live.minVoltageRaw(), c.volts.min);
        EXPECT_EQ(live.maxVoltageRaw(), c.volts.max);
        EXPECT_EQ(live.minFrequency(), c.hertz.min);
        EXPECT_EQ(live.maxFrequency(), c.hertz.max);
        EXPECT_EQ(live.emptyCount(), 1000u);
        EXPECT_EQ(live.fullCount(), 30000u);
        EXPECT_EQ(content(sim->block(1)), content(block1));
        // During the first wait no indicator has been told yet, which the record shows as "none".
        // The second wait comes after the settings were reported as applied.
        EXPECT_EQ(long_pauses(), (Names{"2000 none", std::string("2000 ") + kSettingsApplied}));
        EXPECT_EQ(indicator_now(), kStable);
        EXPECT_TRUE(linked());
    }
}

TEST_F(SettingsWriteOnSensor, AnalogueIncompleteBlock1EndsTheLinkBeforeTheUnlock) {
    start_analog();
    attach(SensorKind::BlockAnalog, 0xFF);
    // Block 1 is written back later in the task, so an incomplete copy must stop it while nothing
    // has been unlocked or written.
    sim->inject("short_reply=1@ReadBlock 1");
    window->analog = AnalogForm{kAnalogOutput, 0, "0", "20", kFilterMedium};
    EXPECT_EQ(install(), TaskEnd::Lost);
    EXPECT_EQ(heard_names(), (Names{"ReadBlock 2", "ReadBlock 1"}));
    EXPECT_TRUE(lost());
}

// ---- with a real link: the search, the worker running the task between its polls ----

TEST_F(SettingsWriteOnSensor, AddressedNewAddressIsPolledByTheWorkerAfterTheWrite) {
    start(sensor(sim::Kind::Addressed));
    type(addressed(1, 0, 0, 0, kFilterOff, "9"));
    ASSERT_TRUE(connect());
    // Waits for the report that follows linking, so that the later report for address 9 is clearly
    // a second one, caused by the write.
    ASSERT_TRUE(wait_until([&] { return window->told("reported status of address 1") > 0; }));

    add_task(*core, Task::Install);
    // The long limit is needed because the worker really waits here: the four seconds after
    // WriteSettings alone pass before the address is written.
    ASSERT_TRUE(sim->wait_for_received("WriteAddress", 0, std::chrono::milliseconds(20000)));
    const Bytes settings = last_heard("WriteSettings");
    ASSERT_EQ(settings.size(), 9u);
    // d alone gives 0x80 in the flags. The option byte is 0x80 as well, from t = 0 with the filter
    // off.
    EXPECT_EQ(settings[6], 0x80);
    EXPECT_EQ(settings[7], 0x80);
    const std::size_t from = sim->log_size();

    // Later polls ask address 9 and report its reply for the form's refill.
    ASSERT_TRUE(sim->wait_until(
        [&] {
            for (const sim::Frame& f : sim->received("ReadStatus", from))
                if (f.bytes[1] == 9 && f.acted_on()) return true;
            return false;
        },
        std::chrono::milliseconds(20000)));
    // The very first poll after the address write must already go to address 9; a later one alone
    // would hide a poll wasted on the old address.
    EXPECT_EQ(sim->received("ReadStatus", from).front().bytes[1], 9);
    EXPECT_TRUE(wait_until([&] { return window->told("reported status of address 9") > 0; }));
    EXPECT_EQ(sim->address(), 9);
    EXPECT_EQ(sim->option(), 0x80);
    EXPECT_TRUE(core->link.connected());
}

TEST_F(SettingsWriteOnSensor, LinkLostDuringTheWaitSendsNothingMore) {
    start(sensor(sim::Kind::Addressed));
    type(addressed(1, 0, 0, 0, kFilterMedium, "9"));
    ASSERT_TRUE(connect());

    add_task(*core, Task::Install);
    // Once the settings are heard, the task is heading into its four-second wait, and the link is
    // dropped within that time.
    ASSERT_TRUE(sim->wait_for_received("WriteSettings", 0, std::chrono::milliseconds(20000)));
    lose_link(*core);
    // The absence of WriteAddress proves something only after the worker has ended, since until
    // then the task could still send it.
    ASSERT_TRUE(wait_until([&] { return core->link.threads_running() == 0; }));
    EXPECT_TRUE(sim->received("WriteAddress").empty());
    EXPECT_EQ(sim->address(), 1);
    EXPECT_EQ(window->told("link lost"), 1u);
    EXPECT_FALSE(core->link.connected());
}

TEST_F(SettingsWriteOnSensor, DigitalNewSpeedKeepsTheLinkPollingAtThatSpeed) {
    sim::Options o = sensor(sim::Kind::Digital);
    o.address = 4;
    start(o);
    window->digital = digital("4", 57600, kAutoGenNone, "5", kFilterMedium, "0", "4095");
    ASSERT_TRUE(connect());

    // The search has already sent a WriteBlock 2 for its own promotion. Waiting from this index on
    // makes sure that the one found belongs to the settings write.
    const std::size_t queued = sim->log_size();
    add_task(*core, Task::Install);
    ASSERT_TRUE(sim->wait_for_received("WriteBlock 2", queued, std::chrono::milliseconds(20000)));
    const Bytes written = last_heard("WriteBlock 3");
    ASSERT_EQ(written.size(), kBlockSize);
    EXPECT_EQ(written[5], 9);
    const std::size_t from = sim->log_size();
    // Polls go on at the new speed, each a level read and a block 2 read.
    for (const char* request : {"ReadLevel", "ReadBlock 2"}) {
        SCOPED_TRACE(request);
        EXPECT_TRUE(sim->wait_until(
            [&] {
                std::size_t count = 0;
                // A request counts if the sensor carried it out at 57600, which shows that the
                // port and the sensor changed speed together. Two of each kind are needed, so a
                // single lucky poll is not enough.
                for (const sim::Frame& f : sim->received(request, from))
                    count += f.acted_on() && f.line_speed == 57600;
                return count >= 2;
            },
            std::chrono::milliseconds(20000)));
    }
    EXPECT_EQ(sim->speed(), 57600);
    EXPECT_EQ(window->told("line speed 57600"), 1u);
    // The refill after the write reports block 2 with the new speed's code.
    EXPECT_TRUE(wait_until([&] {
        const std::optional<ConfigBlock> b = window->reported_block();
        return b && b->speedCode() == 9;
    }));
    EXPECT_TRUE(core->link.connected());
}

}  // namespace
}  // namespace vm::test
