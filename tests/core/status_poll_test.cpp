// The status poll of each sensor kind over a scripted port, on the sensor
// core alone: what is sent, what it asks for, what it tells, and when the
// link ends. What the window makes of what is told is tested with the window.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/status_poll.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"
#include "support/fake_port.h"
#include "support/level_reply.h"
#include "support/recording_window.h"

namespace vm::test {
namespace {

using testing::FakePort;
using testing::RecordingWindow;
using Lines = std::vector<std::string>;

// Stores the low width bytes of v from b[at] on, least significant first: level 1000 (0x03E8) at 4
// becomes E8 03. It does not grow b, so the buffer must already reach at + width.
void put_le(Bytes& b, std::size_t at, std::uint32_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An addressed status reply: 24 bytes below firmware 195, 25 from 195 on.
Bytes status_reply(int firmware, std::uint8_t address, std::uint8_t temperature, std::uint16_t level,
                   std::uint32_t cnt) {
    // The 23 bytes here are common to both layouts. with_crc8 adds one at the end, making 24, and
    // the longer layout gets one more before that, making 25.
    Bytes b(23, 0x00);
    b[0] = 0x3E;
    b[1] = address;
    b[2] = 0xF0;
    b[3] = temperature;
    put_le(b, 4, level, 2);
    put_le(b, 6, cnt, 3);
    b[20] = 0x80;
    b[22] = 0x8A;
    // The complement differs from the real checksum in each bit. A 25-byte reply read as a 24-byte
    // one therefore fails at byte 23 for certain, not just by luck of the data.
    if (firmware >= 195) b.push_back(static_cast<std::uint8_t>(~crc8_of(b)));  // never the short checksum
    return with_crc8(b);
}

Bytes digital_block(std::uint16_t minReading, std::uint16_t maxReading, std::uint32_t cnt) {
    ConfigBlock block;
    block.set_byte(0, 0x3E);
    block.set_byte(1, 0xFF);
    block.set_byte(2, 0x23);
    block.set_byte(3, 0x02);
    block.set_minReading(minReading);
    block.set_maxReading(maxReading);
    block.set_filterCode(30);
    block.set_cnt(BlockKind::Digital, cnt);
    Bytes b = block.bytes();
    // The block's own last byte is dropped so that with_crc8 puts a right checksum in its place
    // and the length stays the same.
    b.pop_back();
    return with_crc8(b);
}

// An analogue block; its checksum is deliberately wrong: the poll never tests it.
Bytes analog_block(std::uint32_t emptyCount, std::uint32_t fullCount, std::uint32_t cnt) {
    ConfigBlock block;
    block.set_byte(0, 0x3E);
    block.set_byte(1, 0xFF);
    block.set_byte(2, 0x23);
    block.set_byte(3, 0x02);
    block.set_emptyCount(emptyCount);
    block.set_fullCount(fullCount);
    block.set_filterCode(30);
    block.set_outputType(10);
    block.set_cnt(BlockKind::Analog, cnt);
    Bytes b = block.bytes();
    // Bytes 0 to 67 are summed and the result inverted, so a poll that did test the checksum would
    // reject this block and the analogue tests that expect a reading would fail.
    b[68] = static_cast<std::uint8_t>(~crc8_of(Bytes(b.begin(), b.begin() + 68)));
    return b;
}

// The same block as the late reply to a request for block n.
Bytes naming(Bytes block, std::uint8_t n, bool keepChecksum) {
    // With keepChecksum the checksum is worked out again over the changed bytes, leaving the block
    // number as the only sign of a foreign reply. Without it the old last byte stays, which does
    // for analogue blocks.
    block[kBlockNumberOffset] = n;
    if (keepChecksum) block = with_crc8(Bytes(block.begin(), block.end() - 1));
    return block;
}

// Meant for shortening. A larger n would pad the reply with zeros instead of failing.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// A linked sensor on a scripted port, polled on the core from the test.
class StatusPoll : public ::testing::Test {
protected:
    void SetUp() override {
        // Set once and left alone by reset(), so the short pause holds for all cases of a table.
        core.poll_pause = std::chrono::milliseconds(5);
        reset();
    }

    // A fresh open port, a linked state with the form loaded and nothing
    // told yet, for each case of a table. The form's filter level is the
    // maximum and its frequency output off.
    void reset() {
        // The link takes ownership, so the raw pointer is taken before the move. Each reset()
        // brings in another port, and replies, failures and recorded events scripted on the
        // earlier one do not carry over.
        auto fake = std::make_unique<FakePort>();
        port = fake.get();
        core.link.replace_port(std::move(fake));
        port->open();
        // With Set at 0 the first accepted reply is also reported for the form. Setting it to 1
        // keeps that extra event out of the tests that expect a reading as the first thing told.
        core.st.Set = 1;
        core.link.make();
        // core lives through the whole table, so these three must be cleared by hand. The
        // stabilisation cases count on cntstab being 0: only then is a first count of 5000 a step.
        core.st.cntstab = 0;
        core.st.count = 0;
        core.st.level.reset();
        // The assignment destroys the previous window, so show_on must follow before the core has
        // anything to tell.
        window = std::make_unique<RecordingWindow>();
        core.show_on(*window, *window);
    }

    // Picks the sensor for an already made link, so it comes after reset(). An empty firmware
    // means the version is not known. The address is 1, which is why the tests script
    // ReadStatus(1).
    void link(SensorKind kind, std::optional<int> firmware = 200) {
        std::lock_guard<std::mutex> g(core.st.lock);
        core.st.sensorKind = kind;
        core.st.firmware = firmware;
        core.st.message_Adr = Bytes{0x01};
    }

    RecordingWindow::Shown shown() const { return window->shown(); }
    std::size_t writes_of(const Bytes& frame) {
        std::size_t n = 0;
        // Whole frames are compared, and each match adds 1.
        for (const Bytes& w : port->writes()) n += w == frame;
        return n;
    }
    std::size_t count_of(FakePort::Op op) {
        std::size_t n = 0;
        for (const auto& e : port->events()) n += e.op == op;
        return n;
    }
    // The disconnect routine ran once: link down, port closed, link_lost told.
    bool lost() { return !core.link.connected() && !port->is_open() && window->told("link lost") == 1; }

    SensorCore core;
    std::unique_ptr<RecordingWindow> window;
    // Borrowed from core.link, which owns the port. It points to the current one only until the
    // next reset().
    FakePort* port = nullptr;
};

// ---- addressed kind ----

struct AddressedCase {
    const char* name;
    int firmware;
    // The last reply repeats when more requests come than replies were given, so a single
    // wrongHeader serves all three requests of its case.
    std::vector<Bytes> replies;  // to ReadStatus, one per request
    // Separate from kept: a complete reply with a wrong checksum is not shown, yet the link stays
    // up.
    bool shown;                  // the reading was told
    bool kept;                   // the link is still up
    std::size_t requests;        // ReadStatus frames sent
};

// A wrong header is asked again up to three requests, after which the checksum alone decides.
// Length is judged apart from that: one byte missing (24 of 25) only loses the reading, while two
// missing (23 of 25, or 22 of 24) end the link at the first request.
TEST_F(StatusPoll, AddressedRepliesDecideWhatIsShownAndWhetherTheLinkStays) {
    const Bytes good25 = status_reply(200, 1, 21, 1000, 20000);
    const Bytes good24 = status_reply(150, 1, 21, 1000, 20000);
    Bytes badCrc = good25;
    badCrc.back() ^= 0xFF;
    Bytes wrongHeader = good25;
    wrongHeader[0] = 0x00;
    // Cutting to 24 bytes removes the old checksum, and the new one covers the altered header. The
    // header is then the only fault in the reply.
    wrongHeader = with_crc8(cut(wrongHeader, 24));  // checksum still right
    Bytes wrongHeaderAndCrc = wrongHeader;
    wrongHeaderAndCrc.back() ^= 0xFF;
    const AddressedCase cases[] = {
        {"25 bytes, firmware 200", 200, {good25}, true, true, 1},
        {"24 bytes, firmware 150: CRC at byte 23", 150, {good24}, true, true, 1},
        {"25-byte reply read with firmware 150: byte 23 is no CRC", 150, {good25}, false, true, 1},
        {"24 bytes to firmware 200: checksum byte missing", 200, {good24}, false, true, 1},
        {"wrong checksum", 200, {badCrc}, false, true, 1},
        {"wrong header, then right", 200, {wrongHeader, good25}, true, true, 2},
        {"wrong header three times: the checksum decides", 200, {wrongHeader}, true, true, 3},
        {"wrong header and wrong checksum", 200, {wrongHeaderAndCrc}, false, true, 3},
        {"silence", 200, {Bytes{}}, false, false, 1},
        {"too short for the checksum", 200, {cut(good25, 23)}, false, false, 1},
        {"too short for the short checksum", 150, {cut(good24, 22)}, false, false, 1},
    };
    for (const AddressedCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        link(SensorKind::Addressed, c.firmware);
        port->reply(ReadStatus(1), c.replies);
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(writes_of(ReadStatus(1)), c.requests);
        if (c.shown) {
            // The bar is 1000 / 40.95 = 24.42. Looking at the first event also proves that nothing
            // else was told before the reading.
            EXPECT_EQ(window->events().front(), "reading T 21 N 1000 bar 24.42 CNT 20000");
        } else {
            // A rejected reply is dropped whole. None of its values may reach the window, not even
            // those that were readable.
            EXPECT_FALSE(shown().count);
            EXPECT_FALSE(shown().level);
            EXPECT_FALSE(shown().temperature);
        }
        EXPECT_EQ(window->told("link lost"), c.kept ? 0u : 1u);
        EXPECT_EQ(core.link.connected(), c.kept);
        EXPECT_EQ(port->is_open(), c.kept);
    }
}

TEST_F(StatusPoll, AddressedPollWithoutFirmwareVersionEndsTheLink) {
    link(SensorKind::Addressed, std::nullopt);
    // The reply itself is well formed. What ends the link is the unknown version, without which
    // the place of the checksum cannot be chosen.
    port->reply(ReadStatus(1), {status_reply(200, 1, 21, 1000, 20000)});
    status(core, LinkScope::until_shutdown());
    EXPECT_TRUE(lost());
}

TEST_F(StatusPoll, AddressedSerialErrorsEndTheLink) {
    Bytes wrongHeader = status_reply(200, 1, 21, 1000, 20000);
    // A foreign address makes the header wrong and so brings about the second request that the
    // retry case needs. Its checksum is now wrong too, which by itself would keep the link, so a
    // lost link can only come from the serial error.
    wrongHeader[1] = 0x09;
    struct Case {
        const char* name;
        bool failWrite;
        // Counted from 0: occurrence 1 is the second sending of the same frame.
        std::size_t occurrence;
    } cases[] = {{"first request", true, 0}, {"first reply", false, 0}, {"header retry", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        link(SensorKind::Addressed);
        port->reply(ReadStatus(1), {wrongHeader});
        if (c.failWrite)
            port->fail_write(ReadStatus(1), c.occurrence);
        else
            port->fail_read_after(ReadStatus(1), c.occurrence);
        status(core, LinkScope::until_shutdown());
        EXPECT_TRUE(lost());
    }
}

TEST_F(StatusPoll, PollInsideASearchOnlyConfirmsThatTheSensorAnswers) {
    // On a made link a missing firmware version ends the poll. With the link down it does not
    // matter, since the content of the reply is not examined.
    link(SensorKind::Addressed, std::nullopt);
    core.link.take_down();
    core.st.Set = 0;
    port->reply(ReadStatus(1), {Bytes{0x55, 0x66}});  // not even a status reply
    // Any bytes at all count as an answer. One request is sent, and the reply is neither told nor
    // taken as the first status, so Set stays 0 for the real link to come.
    EXPECT_EQ(poll_status(core, LinkScope::until_shutdown()), PollEnd::Kept);
    EXPECT_EQ(port->writes(), std::vector<Bytes>{ReadStatus(1)});
    EXPECT_TRUE(port->is_open());
    EXPECT_TRUE(window->events().empty());
    EXPECT_EQ(core.st.Set, 0);
}

TEST_F(StatusPoll, AddressedFrequencyModeShowsTheReadingPlus300AndTheBarOfTheReading) {
    // Range 1 divides by 40.95 and gives 24.42 for 1000, the other divides by 10.24 and gives
    // 97.66. A bar wrongly taken from the raised level of 1300 would be 31.75 and 126.95.
    for (int range : {1, 0}) {
        SCOPED_TRACE(range);
        reset();
        link(SensorKind::Addressed);
        core.st.progressbar_Diapazon = range;
        window->frequency = true;
        port->reply(ReadStatus(1), {status_reply(200, 1, 21, 1000, 20000)});
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(shown().level, "1300");
        EXPECT_EQ(core.st.level, 1300);
        // Must stop the test if there is no bar, because the optional is dereferenced next.
        ASSERT_TRUE(shown().bar);
        EXPECT_DOUBLE_EQ(*shown().bar, 1000 / (range == 1 ? 40.95 : 10.24));
    }
}

TEST_F(StatusPoll, FirstAcceptedReplyIsReportedForTheFormOnceBeforeItsReading) {
    link(SensorKind::Addressed);
    // Puts the state back to before any status was accepted. The first poll then sets it to 1, and
    // that is what keeps the second poll from reporting again.
    core.st.Set = 0;
    port->reply(ReadStatus(1), {status_reply(200, 1, 21, 1000, 20000)});
    status(core, LinkScope::until_shutdown());
    EXPECT_EQ(core.st.Set, 1);
    const Lines told = window->events();
    // Both entries are indexed below, so a shorter list has to stop the test here.
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0], "reported status of address 1");
    EXPECT_EQ(told[1].rfind("reading", 0), 0u);
    // The frequency output is asked after the refill was told, so a refill
    // that sets it counts for this reading.
    EXPECT_EQ(window->asked().front(), "frequency output");
    status(core, LinkScope::until_shutdown());
    EXPECT_EQ(window->told("reported status of address 1"), 1u);
}

// ---- digital block kind ----

TEST_F(StatusPoll, DigitalPollShowsLevelTemperatureCountAndBar) {
    link(SensorKind::BlockDigital);
    // Address 7 differs from the 1 set by link(), so the address check below proves that it was
    // taken from the level reply. The bar comes from both replies: 1000 of 0..4000 is 25.
    port->reply(ReadLevel(), {level_reply(7, 33, 1000)});
    port->reply(ReadBlock(2), {digital_block(0, 4000, 12345)});
    status(core, LinkScope::until_shutdown());
    EXPECT_EQ(port->writes(), (std::vector<Bytes>{ReadLevel(), ReadBlock(2)}));
    EXPECT_EQ(shown().level, "1000");
    EXPECT_EQ(shown().temperature, 33);
    EXPECT_EQ(shown().count, 12345u);
    EXPECT_EQ(shown().bar, 25);
    EXPECT_EQ(core.st.level, 1000);
    EXPECT_EQ(core.st.address(), Bytes{7});
    EXPECT_TRUE(core.link.connected());
}

TEST_F(StatusPoll, DigitalValidLevelButBadBlocksEndsTheLinkAfterThreeAttempts) {
    link(SensorKind::BlockDigital);
    Bytes badBlock = digital_block(0, 4000, 12345);
    badBlock.back() ^= 0x01;
    port->reply(ReadLevel(), {level_reply(1, 33, 1500)});
    port->reply(ReadBlock(2), {badBlock});
    status(core, LinkScope::until_shutdown());
    // A bad block does not get asked again alone. The attempt starts over from the level request,
    // so both frames are sent three times.
    EXPECT_EQ(writes_of(ReadLevel()), 3u);
    EXPECT_EQ(writes_of(ReadBlock(2)), 3u);
    EXPECT_EQ(core.st.level, 1500);  // T and N were taken at each attempt
    // Level and temperature are told before the block is asked for, hence without bar and count,
    // which need the block.
    EXPECT_EQ(window->told("reading T 33 N 1500"), 3u);
    EXPECT_TRUE(lost());
}

TEST_F(StatusPoll, DigitalAttemptsFailOnShortOrCorruptRepliesAndRecover) {
    Bytes badLevel = level_reply(1, 33, 1500);
    // Byte 8 is the last the level check needs: one flipped bit there breaks the checksum, and a
    // reply cut to 8 bytes lacks it.
    badLevel[8] ^= 0x01;
    struct Case {
        const char* name;
        std::vector<Bytes> levels;
        std::vector<Bytes> blocks;
        bool kept;
        // Equals the number of attempts, as each begins with the level. A short block followed by
        // a good one therefore gives 2. Silence uses up all three attempts here, unlike the
        // addressed kind, which ends at the first.
        std::size_t levelRequests;
    } cases[] = {
        {"short level reply, then good", {cut(level_reply(1, 33, 1500), 8), level_reply(1, 33, 1500)},
         {digital_block(0, 4000, 5)}, true, 2},
        {"level checksum wrong twice, then good", {badLevel, badLevel, level_reply(1, 33, 1500)},
         {digital_block(0, 4000, 5)}, true, 3},
        {"short block, then good", {level_reply(1, 33, 1500)}, {cut(digital_block(0, 4000, 5), 68), digital_block(0, 4000, 5)},
         true, 2},
        {"block 3 with a right checksum, then block 2", {level_reply(1, 33, 1500)},
         {naming(digital_block(0, 4000, 7), 3, true), digital_block(0, 4000, 5)}, true, 2},
        {"blocks 0, 1 and 3 for block 2", {level_reply(1, 33, 1500)},
         {naming(digital_block(0, 4000, 7), 0, true), naming(digital_block(0, 4000, 7), 1, true),
          naming(digital_block(0, 4000, 7), 3, true)}, false, 3},
        {"silence", {Bytes{}}, {Bytes{}}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        link(SensorKind::BlockDigital);
        port->reply(ReadLevel(), c.levels);
        port->reply(ReadBlock(2), c.blocks);
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(writes_of(ReadLevel()), c.levelRequests);
        EXPECT_EQ(core.link.connected(), c.kept);
        if (c.kept) {
            // The foreign blocks carry count 7 and the right ones 5, so a 7 here would mean that a
            // block with the wrong number was accepted.
            EXPECT_EQ(shown().count, 5u);
        }
    }
}

TEST_F(StatusPoll, DigitalSerialErrorEndsTheLinkAtOnce) {
    link(SensorKind::BlockDigital);
    port->reply(ReadLevel(), {level_reply(1, 33, 1500)});
    port->reply(ReadBlock(2), {digital_block(0, 4000, 5)});
    // A read error is not treated like a bad reply: there is no second attempt, so the level is
    // requested once only.
    port->fail_read_after(ReadBlock(2), 0);
    status(core, LinkScope::until_shutdown());
    EXPECT_EQ(writes_of(ReadLevel()), 1u);
    EXPECT_TRUE(lost());
}

TEST_F(StatusPoll, BlockCountOfAllOnesLeavesTheCountReadoutButFeedsStabilisation) {
    link(SensorKind::BlockDigital);
    port->reply(ReadLevel(), {level_reply(1, 33, 1500)});
    port->reply(ReadBlock(2), {digital_block(0, 4000, kNoCount)});
    status(core, LinkScope::until_shutdown());
    EXPECT_FALSE(shown().count);
    EXPECT_EQ(shown().level, "1500");
    // Taken as an ordinary number, so the step back to a usual count on a later poll restarts the
    // steady run.
    EXPECT_EQ(core.st.cntstab, static_cast<int>(kNoCount));
}

// ---- analogue block kind ----

TEST_F(StatusPoll, AnalogPercentageOfCalibratedSensor) {
    struct Case {
        // The share of the span from empty to full, clamped: 1025 in 1000..3000 is 1.25, shown as
        // 1%, and 500 would be -25 but gives 0%. Equal points leave no span to divide by and give
        // 100% whatever the count.
        std::uint32_t empty, full, cnt;
        const char* shown;
        double barValue;
    } cases[] = {
        {1000, 3000, 2000, "50%", 50}, {1000, 3000, 500, "0%", 0},     {1000, 3000, 3500, "100%", 100},
        {2000, 2000, 2000, "100%", 100}, {2000, 2000, 10, "100%", 100}, {1000, 3000, 1025, "1%", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown + std::string(" at cnt ") + std::to_string(c.cnt));
        reset();
        link(SensorKind::BlockAnalog);
        port->reply(ReadBlock(2), {analog_block(c.empty, c.full, c.cnt)});
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(shown().level, c.shown);
        EXPECT_EQ(shown().count, c.cnt);
        EXPECT_EQ(shown().bar, c.barValue);
        // For this kind the stored level is the percentage as a whole number, not a raw reading.
        EXPECT_EQ(core.st.level, static_cast<int>(c.barValue));
        EXPECT_TRUE(core.link.connected());
    }
}

TEST_F(StatusPoll, AnalogUncalibratedSensorOrNoCountKeepsBarAndLevel) {
    struct Case {
        const char* name;
        // A zero in either point marks the sensor as not calibrated. Unlike equal points, which
        // give 100%, it yields no percentage at all, so level and bar stay untouched while the
        // count is still shown.
        std::uint32_t empty, full, cnt;
        std::optional<std::uint32_t> count;  // the count readout afterwards
    } cases[] = {
        {"no empty point", 0, 3000, 2000, 2000u},
        {"no full point", 1000, 0, 2000, 2000u},
        {"calibrated, no count", 1000, 3000, kNoCount, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        link(SensorKind::BlockAnalog);
        port->reply(ReadBlock(2), {analog_block(c.empty, c.full, c.cnt)});
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(shown().count, c.count);
        EXPECT_FALSE(shown().level);
        EXPECT_FALSE(shown().bar);
        EXPECT_FALSE(core.st.level.has_value());
        // Stabilisation still takes the value.
        EXPECT_EQ(core.st.cntstab, static_cast<int>(c.cnt));
        EXPECT_TRUE(core.link.connected());
    }
}

TEST_F(StatusPoll, AnalogErrorReopensThePortAndARecoveredPollShowsStabilised) {
    link(SensorKind::BlockAnalog);
    // The indicator as each request goes out.
    std::vector<std::optional<Indicator>> states;
    // Runs at the moment a request goes out, so it catches the indicator between attempts, which
    // the final state no longer shows. It refers to states, which must outlive the polling.
    port->respond_with([&](const Bytes& request) {
        if (request != ReadBlock(2)) return Bytes{};
        states.push_back(window->shown().indicator);
        return analog_block(1000, 3000, 2000);
    });
    port->fail_read_after(ReadBlock(2), 0);
    status(core, LinkScope::until_shutdown());
    EXPECT_EQ(states, (std::vector<std::optional<Indicator>>{std::nullopt, Indicator::SettingsApplied}));
    EXPECT_EQ(count_of(FakePort::Op::Close), 1u);
    EXPECT_EQ(count_of(FakePort::Op::Open), 2u);  // the test's own open and the reopen
    // By stabilization alone the step from 0 to 2000 would show Stabilising. The recovery has to
    // have the last word.
    EXPECT_EQ(shown().indicator, Indicator::Stabilised);
    EXPECT_EQ(shown().level, "50%");
    EXPECT_TRUE(core.link.connected());
}

TEST_F(StatusPoll, AnalogPortThatCannotBeReopenedEndsTheLinkAtOnce) {
    link(SensorKind::BlockAnalog);
    port->reply(ReadBlock(2), {analog_block(1000, 3000, 2000)});
    port->fail_read_after(ReadBlock(2));
    // reset() has already opened the port, so this failure meets the reopening and not the first
    // open.
    port->fail_open(PortErr::Busy);
    status(core, LinkScope::until_shutdown());
    EXPECT_EQ(writes_of(ReadBlock(2)), 1u);
    EXPECT_TRUE(lost());
}

TEST_F(StatusPoll, AnalogThreeFailedAttemptsEndTheLink) {
    struct Case {
        const char* name;
        bool errors;
        // Only read errors reopen the port, and the third failure does so too before the link is
        // given up, hence 3 and not 2. Short replies leave it open.
        std::size_t reopens;
    } cases[] = {{"short replies", false, 0}, {"read errors", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        link(SensorKind::BlockAnalog);
        port->reply(ReadBlock(2), {cut(analog_block(1000, 3000, 2000), 40)});
        if (c.errors) port->fail_read_after(ReadBlock(2));
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(writes_of(ReadBlock(2)), 3u);
        EXPECT_EQ(count_of(FakePort::Op::Open), 1 + c.reopens);
        EXPECT_FALSE(core.link.connected());
        EXPECT_EQ(window->told("link lost"), 1u);
    }
}

TEST_F(StatusPoll, AnalogBlockNamingAnotherBlockIsAFailedAttempt) {
    struct Case {
        // The foreign blocks keep a checksum that does not fit, but this kind does not test it.
        // Only the block number can turn them away, and count 9999 would give them away if it did
        // not.
        const char* name;
        std::vector<Bytes> replies;
        bool kept;
        std::size_t requests;
    } cases[] = {
        {"block 1, then block 2", {naming(analog_block(1000, 3000, 9999), 1, false), analog_block(1000, 3000, 2000)},
         true, 2},
        {"blocks 3 and 0, then block 2",
         {naming(analog_block(1000, 3000, 9999), 3, false), naming(analog_block(1000, 3000, 9999), 0, false),
          analog_block(1000, 3000, 2000)},
         true, 3},
        {"three late replies", {naming(analog_block(1000, 3000, 9999), 1, false)}, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        link(SensorKind::BlockAnalog);
        port->reply(ReadBlock(2), c.replies);
        status(core, LinkScope::until_shutdown());
        EXPECT_EQ(writes_of(ReadBlock(2)), c.requests);
        EXPECT_EQ(count_of(FakePort::Op::Open), 1u);  // a late reply is no error: the port stays open
        EXPECT_EQ(core.link.connected(), c.kept);
        // Nothing of a foreign block is ever shown.
        EXPECT_EQ(window->told("reading CNT 9999"), 0u);
        if (c.kept) {
            EXPECT_EQ(shown().count, 2000u);
        }
    }
}

// A reply that came after its read timed out waits on the port; each request
// of a poll drops it first, so it never answers the next request.
TEST_F(StatusPoll, InputWaitingBeforeEachRequestIsDropped) {
    struct Case {
        SensorKind kind;
        // The frames of one poll in the order they must go out.
        std::vector<Bytes> requests;
    } cases[] = {
        {SensorKind::Addressed, {ReadStatus(1)}},
        {SensorKind::BlockDigital, {ReadLevel(), ReadBlock(2)}},
        {SensorKind::BlockAnalog, {ReadBlock(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        reset();
        link(c.kind);
        // Every reply arrives with a stale block behind it.
        const Bytes stale = naming(digital_block(0, 4000, 9999), 1, true);
        // A read takes the reply in front and leaves the stale block waiting for whichever request
        // comes next.
        auto trailed = [&stale](Bytes reply) {
            reply.insert(reply.end(), stale.begin(), stale.end());
            return reply;
        };
        port->reply(ReadStatus(1), {trailed(status_reply(200, 1, 21, 1000, 20000))});
        port->reply(ReadLevel(), {trailed(level_reply(1, 33, 1500))});
        port->reply(ReadBlock(2), {trailed(c.kind == SensorKind::BlockAnalog ? analog_block(1000, 3000, 2000)
                                                                            : digital_block(0, 4000, 5))});
        status(core, LinkScope::until_shutdown());
        // The kinds with one request have nothing waiting during the first poll. Only the second
        // one starts with the leftovers of the first.
        status(core, LinkScope::until_shutdown());
        EXPECT_TRUE(core.link.connected());
        EXPECT_NE(shown().count, 9999u);
        const auto events = port->events();
        std::vector<Bytes> written;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].op != FakePort::Op::Write) continue;
            written.push_back(events[i].data);
            // The discard must be the event directly before the write, since input arriving after
            // an earlier discard could still be taken for the reply. The test of i guards the look
            // back at the first event.
            EXPECT_TRUE(i > 0 && events[i - 1].op == FakePort::Op::Discard) << hex_spaced(events[i].data);
        }
        std::vector<Bytes> expected = c.requests;
        // Exactly two plain polls: a retry caused by stale input would add frames and fail the
        // comparison.
        expected.insert(expected.end(), c.requests.begin(), c.requests.end());
        EXPECT_EQ(written, expected);
    }
}

TEST_F(StatusPoll, AnalogPortClosedUnderTheLinkIsNotReopened) {
    link(SensorKind::BlockAnalog);
    port->reply(ReadBlock(2), {analog_block(1000, 3000, 2000)});
    port->close();  // the port list was refreshed
    status(core, LinkScope::until_shutdown());
    // The one open is the one from reset(). A port that someone closed on purpose must not be
    // taken again, whereas after a read error on an open port the poll does reopen it.
    EXPECT_EQ(count_of(FakePort::Op::Open), 1u);
    EXPECT_FALSE(core.link.connected());
    EXPECT_EQ(window->told("link lost"), 1u);
}

TEST_F(StatusPoll, PollAfterTheProgramStartedEndingTouchesNothing) {
    link(SensorKind::Addressed);
    port->reply(ReadStatus(1), {status_reply(200, 1, 21, 1000, 20000)});
    core.link.shut_down();
    // Stopped is told apart from a lost link: nothing is sent and no loss is told, as the program
    // is ending anyway.
    EXPECT_EQ(poll_status(core, LinkScope::until_shutdown()), PollEnd::Stopped);
    EXPECT_TRUE(port->writes().empty());
    EXPECT_TRUE(window->events().empty());
}

TEST_F(StatusPoll, WithNobodyToAskAReadingIsNotToldAndTheNextExchangeDecides) {
    link(SensorKind::Addressed);
    // Whether to add 300 depends on this answer. Without it the reading cannot be worked out and
    // is dropped, but the exchange itself went well, so the poll still ends as Kept.
    window->frequency = std::nullopt;  // the window is gone
    port->reply(ReadStatus(1), {status_reply(200, 1, 21, 1000, 20000)});
    EXPECT_EQ(poll_status(core, LinkScope::until_shutdown()), PollEnd::Kept);
    EXPECT_TRUE(window->events().empty());
    core.link.shut_down();  // as the program does before the window goes
    EXPECT_EQ(poll_status(core, LinkScope::until_shutdown()), PollEnd::Stopped);
    // The one request belongs to the first poll. The second stops before it writes.
    EXPECT_EQ(writes_of(ReadStatus(1)), 1u);
}

// ---- stabilisation ----

TEST_F(StatusPoll, StabilisedAtTheRequiredSteadyPollOnlyOnce) {
    for (const char* filter : {kFilterMaximum, kFilterMedium, kFilterMinimum, kFilterOff}) {
        SCOPED_TRACE(filter);
        reset();
        window->filter = filter;
        // Dereferenced unchecked, so each filter in this list must have a required number.
        const int needed = *required_steady_polls(filter);
        // 5000 against a stored 0 is a step, which puts the run at 0. The loop then adds needed -
        // 1 steady polls, one short of the goal.
        stabilization(core, 5000);  // a step from the count of start-up
        EXPECT_EQ(shown().indicator, Indicator::Stabilising);
        for (int k = 1; k < needed; ++k) {
            stabilization(core, static_cast<std::uint32_t>(5000 + k * 10));
            EXPECT_EQ(shown().indicator, Indicator::Stabilising) << "steady poll " << k;
        }
        // Returning to 5000 must itself be steady. With needed at 10 the last count was 5090, a
        // change of 90. A filter needing 11 would make it 100 and restart the run, so the
        // increment of 10 would have to shrink.
        stabilization(core, 5000);
        EXPECT_EQ(shown().indicator, Indicator::Stabilised);
        stabilization(core, 5001);
        EXPECT_EQ(window->told("indicator 6"), 1u) << "the run goes on without a second state 6";
        EXPECT_EQ(core.st.count, needed + 1);
    }
}

TEST_F(StatusPoll, StepsOfHundredOrMoreRestartTheRun) {
    struct Case {
        // The change is taken without its sign, and the limit is 100 itself: 99 up or down is
        // steady, 100 is not.
        int from, to;
        bool steady;
    } cases[] = {{1000, 1099, true}, {1000, 1100, false}, {1000, 901, true}, {1000, 900, false}, {0, 50, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        reset();
        core.st.cntstab = c.from;
        // One more steady poll makes 4, still too few for Stabilised, so a steady case leaves the
        // indicator unset.
        core.st.count = 3;
        stabilization(core, static_cast<std::uint32_t>(c.to));
        EXPECT_EQ(core.st.count, c.steady ? 4 : 0);
        // The new count is stored in both cases, so each poll is compared with the one before and
        // not with the start of the run. A slow drift below 100 a poll thus counts as steady.
        EXPECT_EQ(core.st.cntstab, c.to);
        EXPECT_EQ(shown().indicator, c.steady ? std::nullopt : std::optional<Indicator>(Indicator::Stabilising));
    }
}

TEST_F(StatusPoll, UnknownFilterLevelOrNobodyToAskNeverShowsStabilised) {
    for (std::optional<std::string> filter : {std::optional<std::string>(""), std::optional<std::string>()}) {
        reset();
        window->filter = filter;
        // The first change is 10 and the rest are 0, so all twelve are steady. That is more than
        // the 10 the strictest filter asks for, so only the missing requirement can hold back the
        // indicator.
        for (std::uint32_t k = 0; k < 12; ++k) stabilization(core, 10);
        EXPECT_EQ(window->told("indicator 6"), 0u);
        EXPECT_EQ(core.st.count, 12);
    }
}

// ---- pure figures ----

TEST(StatusFigures, RequiredSteadyPolls) {
    EXPECT_EQ(required_steady_polls("Максимальная"), 10);
    EXPECT_EQ(required_steady_polls("Средняя"), 9);
    EXPECT_EQ(required_steady_polls("Минимальная"), 8);
    EXPECT_EQ(required_steady_polls("Отключена"), 7);
    // The text must match exactly: a small first letter is already an unknown level.
    EXPECT_EQ(required_steady_polls("средняя"), std::nullopt);
    EXPECT_EQ(required_steady_polls(""), std::nullopt);
}

// Halves go to the even neighbour: 25 of 200 is 12.5 and gives 12, 27 of 200 is 13.5 and gives 14.
// Readings outside the range pass through, as 0 in 100..200 gives -100. A reversed range works
// too: 150 in 200..100 is 50. Equal limits give 100.
TEST(StatusFigures, DigitalPercentageRoundsHalvesToEvenAndIsNotClamped) {
    struct Case {
        std::uint16_t level, min, max;
        long percent;
    } cases[] = {
        {1000, 0, 4000, 25}, {25, 0, 200, 12},  {27, 0, 200, 14},   {500, 500, 500, 100}, {0, 500, 500, 100},
        {0, 100, 200, -100}, {400, 100, 200, 300}, {4095, 0, 4095, 100}, {100, 200, 100, 100}, {150, 200, 100, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(digital_percentage(c.level, c.min, c.max), c.percent)
            << c.level << " in " << c.min << ".." << c.max;
}

// Over 1000..3000 one percent is 20 counts, so 1010 is 0.5 and gives 0, 1030 is 1.5 and gives 2,
// 1050 is 2.5 and gives 2. The inputs are unsigned, so the difference must not be taken unsigned:
// 500 - 1000 would wrap to a huge value and clamp to 100 instead of 0.
TEST(StatusFigures, AnalogPercentageIsClampedThenRounded) {
    struct Case {
        std::uint32_t cnt, empty, full;
        long percent;
    } cases[] = {
        {2000, 1000, 3000, 50}, {500, 1000, 3000, 0},   {3500, 1000, 3000, 100}, {1, 2000, 2000, 100},
        {1010, 1000, 3000, 0},  {1030, 1000, 3000, 2},  {1050, 1000, 3000, 2},   {1070, 1000, 3000, 4},
        {2000, 3000, 1000, 50}, {0xFFFFFF, 1000, 3000, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analog_percentage(c.cnt, c.empty, c.full), c.percent)
            << c.cnt << " in " << c.empty << ".." << c.full;
}

}  // namespace
}  // namespace vm::test
