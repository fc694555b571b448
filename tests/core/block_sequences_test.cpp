/*
 * Checks the exact traffic of the block sequences on a scripted port: which frames go out, how
 * many bytes are asked for after them, and where pauses and speed changes fall. Replies are tied
 * to request frames and have to be set before a sequence runs; the port then records what happens
 * as text lines, which are compared with lists built from the small line helpers and the fixture's
 * ready-made sections. The fixture holds a port with good replies for Unlock and blocks 1 to 3,
 * and tests replace one of these to provoke a fault. Tests that loop over cases build a new port
 * per case, so no recorded line or leftover reply passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/block_sequences.h"
#include "protocol/crc.h"
#include "support/fake_port.h"

namespace vm {
namespace {

using std::chrono::milliseconds;
using testing::FakePort;
using Lines = std::vector<std::string>;

// Printable characters, so the diagnostics test can search the log for the password as text as
// well as in hex.
const DevicePassword kPassword{{'t', 'e', 's', 't', 'p', 'w', '0', '1'}};

// The reply to ReadBlock n: a block image 0xNN + offset naming block n in
// byte 3, with its CRC-8 in place.
Bytes block_reply(std::uint8_t base, std::uint8_t n) {
    // The bases 0x10, 0x40 and 0x90 used below give blocks 1 to 3 different bytes at the same
    // offset, so content copied from the wrong block is noticed. Byte 10, for example, is 1A, 4A
    // or 9A.
    Bytes b(kBlockSize);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(base + i);
    b[kBlockNumberOffset] = n;
    // Computed last, since the checksum covers the block number set just above; the range leaves
    // out the checksum byte itself.
    b.back() = crc8_of(Bytes(b.begin(), b.end() - 1));
    return b;
}

// Cuts a reply short. A length beyond the end gives the whole of b instead of running past it.
Bytes first(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

const Bytes kOk{'O', 'K'};
// Five bytes, the length that the digital settings write reads back. One byte less counts as no
// acknowledgement.
const Bytes kAck{0x3E, 0xFF, 0x22, 0x00, 0x11};
const Bytes kBlock1 = block_reply(0x10, 1);
const Bytes kBlock2 = block_reply(0x40, 2);
const Bytes kBlock3 = block_reply(0x90, 3);

// These helpers have to spell their lines exactly as FakePort::transcript() does, because the
// tests compare whole strings.
std::string W(const Bytes& frame) { return "write " + hex_spaced(frame); }
std::string R(std::size_t n) { return "read " + std::to_string(n); }
std::string P(int ms) { return "pause " + std::to_string(ms); }
std::string B(int baud) { return "baud " + std::to_string(baud); }

Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class BlockSequences : public ::testing::Test {
protected:
    // The port must be open before a sequence uses it. A test that sets another reply for one of
    // these frames replaces the good one given here.
    void SetUp() override {
        ASSERT_TRUE(port.open().ok());
        port.reply(Unlock(password_bytes), {kOk});
        port.reply(ReadBlock(1), {kBlock1});
        port.reply(ReadBlock(2), {kBlock2});
        port.reply(ReadBlock(3), {kBlock3});
    }

    // Sleeps are recorded in the port's log; a test may cut them short.
    bool sleep(milliseconds d) {
        // Recorded before the result is decided, so an interrupted pause still appears in the
        // transcript.
        port.record_pause(d);
        // False means the wait was interrupted. The count is tested before it is lowered: 0 cuts
        // the first pause short, 1 lets one run and cuts the second, and -1 moves away from zero
        // and so cuts none.
        return pauses_allowed-- != 0;
    }

    Lines unlock() const { return {W(password_bytes), R(2)}; }
    // The 100 ms wait belongs in front of the request for block 2 in the digital writes and in
    // both analogue writes.
    Lines block2_before_write() const { return {P(100), W(ReadBlock(2)), R(69)}; }
    // Block 3 is read back from the sensor and its content sent out again as block 2.
    // promotion_frame() gives an optional, which holds a value here because kBlock3 is complete
    // and names block 3.
    Lines promotion() const { return {W(ReadBlock(3)), R(69), W(*promotion_frame(kBlock3)), R(5)}; }
    // Five writes in a fixed order: block 3, Unlock twice, block 1 written back, Finalize. Tests
    // that index into port.writes() or count writes rely on this order. The closing pause of 2000
    // ms comes after the answer to Finalize has been read.
    Lines analog_save(const ConfigBlock& block3) const {
        return concat({{W(analog_write_frame(block3)), R(68), P(100)},
                       unlock(),
                       unlock(),
                       {W(*block1_writeback_frame(kBlock1)), R(5), W(Finalize()), R(5), P(2000)}});
    }

    bool logged_anything_like(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    FakePort port;
    const Bytes password_bytes = kPassword.bytes();
    int pauses_allowed = -1;  // negative: every pause runs to its end
    Lines log;
    // Pauses and log lines come back to this fixture, which lets tests look at both once a
    // sequence has ended.
    BlockIo io{port, [this](milliseconds d) { return sleep(d); }, [this](const std::string& l) { log.push_back(l); }};
    // The block as the sequences see it after reading kBlock2; expected frames are derived from it
    // with the same block builders.
    const ConfigBlock block2 = *ConfigBlock::from_reply(kBlock2);
};

TEST_F(BlockSequences, IdentificationTellsTheKindByByteFour) {
    struct Case {
        const char* name;
        Bytes reply;
        std::optional<BlockKind> kind;
    };
    // The letters are put in after block_reply() has set the checksum, so it no longer fits these
    // replies. They are still recognised: identification goes by the block number and byte 4.
    Bytes analog = block_reply(0, 0), digital = block_reply(0, 0), late = block_reply(0, 2);
    late[4] = 'D';
    analog[4] = 'A';
    digital[4] = 'D';
    // Five bytes are enough, since the letter is the fifth. Without a change, byte 4 of
    // block_reply(0, 0) is 0x04 and matches neither kind. The late reply does carry a D but names
    // block 2, so its letter must not count.
    const Case cases[] = {
        {"analogue", analog, BlockKind::Analog},
        {"digital, short reply", {0x3E, 0xFF, 0x23, 0x00, 'D'}, BlockKind::Digital},
        {"unknown letter", block_reply(0, 0), std::nullopt},
        {"a late reply naming block 2", late, std::nullopt},
        {"three bytes", {0x3E, 0xFF, 0x23}, std::nullopt},
        {"silence", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort p;
        p.open();
        p.reply(ReadBlock(0), {c.reply});
        BlockIo pio{p, [](milliseconds) { return true; }, [](const std::string&) {}};
        const Identification id = identify_block_sensor(pio);
        // An unknown or silent sensor is not an error of the sequence: it is done, the raw reply
        // is handed on and kind stays empty.
        EXPECT_TRUE(id.result.done());
        EXPECT_EQ(id.reply, c.reply);
        EXPECT_EQ(id.kind, c.kind);
        EXPECT_EQ(p.transcript(), (Lines{W(ReadBlock(0)), R(69)}));
    }
}

TEST_F(BlockSequences, IdentificationReportsPortError) {
    // A failing port, unlike a silent sensor, does end in an error, and the result carries both
    // the port's code and the name of the step.
    port.fail_write(ReadBlock(0), FakePort::kEvery, PortErr::Io);
    const Identification id = identify_block_sensor(io);
    EXPECT_EQ(id.result.outcome, BlockOutcome::PortError);
    EXPECT_EQ(id.result.port.code, PortErr::Io);
    EXPECT_EQ(id.result.step, "ReadBlock 0");
    EXPECT_FALSE(id.kind.has_value());
}

TEST_F(BlockSequences, PromotionCopiesBlockThreeIntoBlockTwo) {
    const BlockResult r = promote_block(io);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(port.transcript(), promotion());
    // Write 0 is the request for block 3, write 1 the promotion frame.
    const Bytes sent = port.writes().at(1);
    ASSERT_EQ(sent.size(), kBlockSize);
    // The four header bytes are new, with the 02 in byte 3 naming block 2 as the target. The rest,
    // closing checksum byte included, is taken from block 3 as it was read.
    EXPECT_EQ(first(sent, 4), (Bytes{0x31, 0xFF, 0x22, 0x02}));
    EXPECT_EQ(Bytes(sent.begin() + 4, sent.end()), Bytes(kBlock3.begin() + 4, kBlock3.end()));
}

TEST_F(BlockSequences, PromotionOfAnIncompleteBlockSendsNothing) {
    // Nothing at all, the header alone, and one byte short of a full block.
    for (std::size_t n : {0u, 4u, 68u}) {
        SCOPED_TRACE(n);
        FakePort p;
        p.open();
        p.reply(ReadBlock(3), {first(kBlock3, n)});
        BlockIo pio{p, [](milliseconds) { return true; }, [](const std::string&) {}};
        const BlockResult r = promote_block(pio);
        EXPECT_EQ(r.outcome, BlockOutcome::ShortBlock);
        EXPECT_EQ(r.step, "ReadBlock 3");
        EXPECT_EQ(p.transcript(), (Lines{W(ReadBlock(3)), R(69)}));
    }
}

// Speed code 9 makes the port change to 57600 once the write is acknowledged; the limits 0 and
// 4095 are the ends of the 12-bit range.
DigitalSettings typed_digital_settings() {
    DigitalSettings s;
    s.address = 12;
    s.speedCode = 9;
    s.autoGenType = 2;
    s.autoGenInterval = 17;
    s.filterCode = 20;
    s.readings = Limits{0, 4095};
    return s;
}

TEST_F(BlockSequences, DigitalSettingsAcceptedSwitchSpeedBeforePromotion) {
    const DigitalSettings s = typed_digital_settings();
    // The reply is tied to the exact frame, so the acknowledgement arrives only if the sequence
    // builds block 3 from the block 2 it has just read and these settings.
    port.reply(WriteBlock(3, digital_settings_block(block2, s)), {kAck});

    const DigitalSettingsResult r = write_digital_settings(io, kPassword, s);

    EXPECT_TRUE(r.result.done());
    EXPECT_TRUE(r.accepted);
    ASSERT_TRUE(r.block2.has_value());
    EXPECT_EQ(r.block2->bytes(), kBlock2);
    // The speed change stands between the acknowledgement and the promotion, so block 3 is read
    // and block 2 written at the new speed.
    EXPECT_EQ(port.transcript(), concat({unlock(),
                                         block2_before_write(),
                                         {W(WriteBlock(3, digital_settings_block(block2, s))), R(5), B(57600)},
                                         promotion()}));
    EXPECT_EQ(port.baud(), 57600);
}

TEST_F(BlockSequences, DigitalSettingsNotAcknowledgedKeepSpeedAndStillPromote) {
    const DigitalSettings s = typed_digital_settings();
    const Bytes frame = WriteBlock(3, digital_settings_block(block2, s));
    // Silence, and an acknowledgement that lacks its last byte. Both leave accepted false without
    // ending the sequence.
    for (const Bytes& answer : {Bytes{}, first(kAck, 4)}) {
        SCOPED_TRACE(answer.size());
        FakePort p;
        p.open();
        p.reply(Unlock(password_bytes), {kOk});
        p.reply(ReadBlock(2), {kBlock2});
        p.reply(ReadBlock(3), {kBlock3});
        p.reply(frame, {answer});
        BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; }, [](const std::string&) {}};

        const DigitalSettingsResult r = write_digital_settings(pio, kPassword, s);

        EXPECT_TRUE(r.result.done());
        EXPECT_FALSE(r.accepted);
        ASSERT_TRUE(r.block2.has_value());
        EXPECT_EQ(r.block2->bytes(), kBlock2);
        // No baud line here: without an acknowledgement the port stays at its old speed, and the
        // promotion goes out at that speed.
        EXPECT_EQ(p.transcript(), concat({unlock(), block2_before_write(), {W(frame), R(5)}, promotion()}));
        EXPECT_EQ(p.baud(), 19200);
    }
}

TEST_F(BlockSequences, DigitalSettingsWithUnknownSpeedCodeKeepPortSpeed) {
    DigitalSettings s = typed_digital_settings();
    // No port speed belongs to code 6. The sensor still gets the code and acknowledges it, but
    // there is nothing to switch the port to.
    s.speedCode = 6;
    port.reply(WriteBlock(3, digital_settings_block(block2, s)), {kAck});
    const DigitalSettingsResult r = write_digital_settings(io, kPassword, s);
    EXPECT_TRUE(r.result.done());
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(port.baud(), 19200);
    const auto events = port.events();
    // Counting the speed events shows that the port was not even set to its present speed again,
    // which the baud() check alone would not reveal.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const FakePort::Event& e) { return e.op == FakePort::Op::Baud; }),
              0);
}

TEST_F(BlockSequences, RefusedUnlockEndsEveryCheckedWriteWithNothingMoreSent) {
    const CalibrationWrite capture{CalibrationCommand::CaptureFull, 0};
    // The answer has to be exactly OK: silence, another word, half of it and lower case are all
    // refused.
    const Bytes refusals[] = {{}, {'N', 'O'}, {'O'}, {'o', 'k'}};
    for (const Bytes& refusal : refusals) {
        SCOPED_TRACE(hex_spaced(refusal));
        struct Run {
            const char* name;
            std::function<BlockResult(BlockIo&)> run;
        };
        // The analogue settings write is missing from this list because it does not test the
        // answer to its Unlock.
        const Run runs[] = {
            {"digital settings",
             [](BlockIo& b) { return write_digital_settings(b, kPassword, typed_digital_settings()).result; }},
            {"digital calibration", [&](BlockIo& b) { return write_digital_calibration(b, kPassword, capture); }},
            {"analogue calibration", [&](BlockIo& b) { return write_analog_calibration(b, kPassword, capture); }},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.name);
            FakePort p;
            p.open();
            p.reply(Unlock(password_bytes), {refusal});
            // Block 2 would be answered, so a sequence that carried on after the refusal would add
            // lines to the transcript and fail the comparison.
            p.reply(ReadBlock(2), {kBlock2});
            BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; }, [](const std::string&) {}};
            const BlockResult r = run.run(pio);
            EXPECT_EQ(r.outcome, BlockOutcome::PasswordRefused);
            EXPECT_EQ(r.step, "Unlock");
            EXPECT_EQ(p.transcript(), unlock());
        }
    }
}

TEST_F(BlockSequences, DigitalWritesWithAnIncompleteBlockTwoWriteNothing) {
    port.reply(ReadBlock(2), {first(kBlock2, 40)});
    const DigitalSettingsResult settings = write_digital_settings(io, kPassword, typed_digital_settings());
    EXPECT_EQ(settings.result.outcome, BlockOutcome::ShortBlock);
    EXPECT_EQ(settings.result.step, "ReadBlock 2");
    EXPECT_FALSE(settings.block2.has_value());
    EXPECT_FALSE(settings.accepted);
    EXPECT_EQ(port.transcript(), concat({unlock(), block2_before_write()}));
    // The first 40 is the decimal count of bytes received; the dump after it starts at 0x40, the
    // base of kBlock2.
    EXPECT_TRUE(logged_anything_like("ReadBlock 2: expected 69 bytes, received 40: 40 41 42"));
}

TEST_F(BlockSequences, DigitalSettingsWithIncompleteBlockThreeStopBeforePromotionFrame) {
    const DigitalSettings s = typed_digital_settings();
    const Bytes frame = WriteBlock(3, digital_settings_block(block2, s));
    port.reply(frame, {kAck});
    // The first read of block 3 comes after the settings have been written, so this cut reply
    // strikes late in the sequence.
    port.reply(ReadBlock(3), {first(kBlock3, 30)});

    const DigitalSettingsResult r = write_digital_settings(io, kPassword, s);

    EXPECT_EQ(r.result.outcome, BlockOutcome::ShortBlock);
    EXPECT_EQ(r.result.step, "ReadBlock 3");
    // The outcome and accepted tell different things: the sensor took the settings and the port
    // already runs at 57600, yet block 2 has not been replaced.
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(port.transcript(), concat({unlock(), block2_before_write(), {W(frame), R(5), B(57600)},
                                         {W(ReadBlock(3)), R(69)}}));
}

TEST_F(BlockSequences, DigitalCalibrationWritesBlockThreeThenPromotesIt) {
    const CalibrationWrite writes[] = {{CalibrationCommand::CaptureFull, 0},
                                       {CalibrationCommand::CaptureEmpty, 0},
                                       {CalibrationCommand::ForceFull, 70000},
                                       {CalibrationCommand::ForceEmpty, 22551}};
    for (const auto& c : writes) {
        SCOPED_TRACE(static_cast<int>(c.command));
        FakePort p;
        p.open();
        p.reply(Unlock(password_bytes), {kOk});
        p.reply(ReadBlock(2), {kBlock2});
        p.reply(ReadBlock(3), {kBlock3});
        BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; }, [](const std::string&) {}};

        EXPECT_TRUE(write_digital_calibration(pio, kPassword, c).done());
        // Unlike the settings write, this one asks for 68 bytes after block 3 instead of 5 and
        // does not touch the port speed.
        EXPECT_EQ(p.transcript(), concat({unlock(), block2_before_write(),
                                          {W(WriteBlock(3, digital_calibration_block(block2, c))), R(68)},
                                          promotion()}));
    }
}

TEST_F(BlockSequences, DigitalCalibrationWithIncompleteBlockThreeStopsBeforePromotionFrame) {
    const CalibrationWrite c{CalibrationCommand::ForceFull, 70000};
    port.reply(ReadBlock(3), {first(kBlock3, 30)});

    const BlockResult r = write_digital_calibration(io, kPassword, c);

    EXPECT_EQ(r.outcome, BlockOutcome::ShortBlock);
    EXPECT_EQ(r.step, "ReadBlock 3");
    // Tells the caller that block 3 has been written but not copied into block 2. The outcome
    // alone cannot say so, since ShortBlock also results from an incomplete block 2, before
    // anything is written.
    EXPECT_TRUE(promotion_not_copied(r));
    EXPECT_EQ(port.transcript(), concat({unlock(), block2_before_write(),
                                         {W(WriteBlock(3, digital_calibration_block(block2, c))), R(68)},
                                         {W(ReadBlock(3)), R(69)}}));
}

TEST_F(BlockSequences, AnalogSettingsReadBothBlocksThenUnlockAndSave) {
    AnalogSettings s;
    s.outputType = 21;
    s.filterCode = 30;
    s.frequency = Limits{30, 2000};
    // The answer to this Unlock is not tested.
    port.reply(Unlock(password_bytes), {{'N', 'O'}});

    EXPECT_TRUE(write_analog_settings(io, kPassword, s).done());

    // The blocks are read without unlocking. One Unlock follows the reads and the save adds two,
    // so NO is received three times and the sequence still ends as done.
    EXPECT_EQ(port.transcript(), concat({block2_before_write(),
                                         {W(ReadBlock(1)), R(69)},
                                         unlock(),
                                         analog_save(analog_settings_block(block2, s))}));
}

TEST_F(BlockSequences, AnalogCalibrationUnlocksOnceMoreOnlyForCaptureFull) {
    struct Case {
        CalibrationWrite write;
        bool extraUnlock;
    };
    // CaptureFull sends Unlock four times in all: before the reads, once more after them, and
    // twice within the save. The other commands send it three times.
    const Case cases[] = {{{CalibrationCommand::CaptureFull, 0}, true},
                          {{CalibrationCommand::CaptureEmpty, 0}, false},
                          {{CalibrationCommand::ForceFull, 70000}, false},
                          {{CalibrationCommand::ForceEmpty, 22551}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.write.command));
        FakePort p;
        p.open();
        // First Unlock accepted; the ones after it are not tested.
        p.reply(Unlock(password_bytes), {kOk, {}});
        p.reply(ReadBlock(1), {kBlock1});
        p.reply(ReadBlock(2), {kBlock2});
        BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; }, [](const std::string&) {}};

        EXPECT_TRUE(write_analog_calibration(pio, kPassword, c.write).done());
        // The extra Unlock falls after both reads and before block 3 is written; for the other
        // commands that section is empty.
        EXPECT_EQ(p.transcript(), concat({unlock(),
                                          block2_before_write(),
                                          {W(ReadBlock(1)), R(69)},
                                          c.extraUnlock ? unlock() : Lines{},
                                          analog_save(analog_calibration_block(block2, c.write))}));
    }
}

TEST_F(BlockSequences, AnalogWritesWithIncompleteBlocksWriteNothing) {
    struct Case {
        const char* name;
        Bytes block1, block2;
        const char* step;
        // The settings write sends the same lines without the leading Unlock, so one list serves
        // both.
        Lines sentAfterUnlock;  // for the calibration write
    };
    // Block 2 is requested before block 1. When block 2 fails, the request for block 1 is not
    // sent, which is why those two lists are shorter.
    const Case cases[] = {
        {"block 1 cut", first(kBlock1, 68), kBlock2, "ReadBlock 1",
         {P(100), W(ReadBlock(2)), R(69), W(ReadBlock(1)), R(69)}},
        {"block 1 silent", {}, kBlock2, "ReadBlock 1", {P(100), W(ReadBlock(2)), R(69), W(ReadBlock(1)), R(69)}},
        {"block 2 cut", kBlock1, first(kBlock2, 10), "ReadBlock 2", {P(100), W(ReadBlock(2)), R(69)}},
        // Late replies: the block that was asked for is not the one that came.
        {"block 1 reply names block 2", kBlock2, kBlock2, "ReadBlock 1",
         {P(100), W(ReadBlock(2)), R(69), W(ReadBlock(1)), R(69)}},
        {"block 2 reply names block 1", kBlock1, kBlock1, "ReadBlock 2", {P(100), W(ReadBlock(2)), R(69)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool calibration : {false, true}) {
            SCOPED_TRACE(calibration ? "calibration" : "settings");
            FakePort p;
            p.open();
            p.reply(Unlock(password_bytes), {kOk});
            p.reply(ReadBlock(1), {c.block1});
            p.reply(ReadBlock(2), {c.block2});
            BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; }, [](const std::string&) {}};
            const BlockResult r = calibration
                                      ? write_analog_calibration(pio, kPassword, {CalibrationCommand::CaptureFull, 0})
                                      : write_analog_settings(pio, kPassword, AnalogSettings{});
            EXPECT_EQ(r.outcome, BlockOutcome::ShortBlock);
            EXPECT_EQ(r.step, c.step);
            // In each case the traffic ends with the read that failed, so block 3, block 1 and
            // Finalize are not written.
            EXPECT_EQ(p.transcript(), calibration ? concat({unlock(), c.sentAfterUnlock}) : c.sentAfterUnlock);
        }
    }
}

TEST_F(BlockSequences, DigitalBlocksNamingAnotherBlockWriteNothing) {
    struct Case {
        const char* name;
        std::function<BlockResult(BlockIo&)> run;
        Bytes block2, block3;
        const char* step;
        Lines sent;
    };
    const CalibrationWrite capture{CalibrationCommand::CaptureEmpty, 0};
    // These replies have the full 69 bytes and a fitting checksum; what is wrong is the block
    // number in byte 3. Block 3 taken for block 2, for instance, would otherwise become the base
    // of the new settings.
    const Case cases[] = {
        {"promotion given block 2", [](BlockIo& b) { return promote_block(b); }, kBlock2, kBlock2, "ReadBlock 3",
         {W(ReadBlock(3)), R(69)}},
        {"settings given block 3 for block 2",
         [](BlockIo& b) { return write_digital_settings(b, kPassword, typed_digital_settings()).result; }, kBlock3,
         kBlock3, "ReadBlock 2", concat({unlock(), block2_before_write()})},
        {"calibration given block 1 for block 2",
         [&](BlockIo& b) { return write_digital_calibration(b, kPassword, capture); }, kBlock1, kBlock3,
         "ReadBlock 2", concat({unlock(), block2_before_write()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort p;
        p.open();
        p.reply(Unlock(password_bytes), {kOk});
        p.reply(ReadBlock(2), {c.block2});
        p.reply(ReadBlock(3), {c.block3});
        Lines lines;
        BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; },
                    [&lines](const std::string& l) { lines.push_back(l); }};
        const BlockResult r = c.run(pio);
        EXPECT_EQ(r.outcome, BlockOutcome::ShortBlock);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(p.transcript(), c.sent);
        // The outcome is ShortBlock here as well, so the log text is what tells a wrong block from
        // a cut one, which is logged as "expected 69 bytes".
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(std::string(c.step) + ": expected block") != std::string::npos;
        }));
    }
}

// Every request of every sequence goes out after the input waiting on the
// port has been dropped: bytes left over from earlier replies (a late
// answer) never reach the reads that follow.
TEST_F(BlockSequences, InputWaitingBeforeEachRequestIsDropped) {
    struct Case {
        const char* name;
        std::function<BlockResult(BlockIo&)> run;
    };
    const CalibrationWrite capture{CalibrationCommand::CaptureFull, 0};
    const Case cases[] = {
        {"identification", [](BlockIo& b) { return identify_block_sensor(b).result; }},
        {"promotion", [](BlockIo& b) { return promote_block(b); }},
        {"digital settings",
         [](BlockIo& b) { return write_digital_settings(b, kPassword, typed_digital_settings()).result; }},
        {"digital calibration", [&](BlockIo& b) { return write_digital_calibration(b, kPassword, capture); }},
        {"analogue settings", [](BlockIo& b) { return write_analog_settings(b, kPassword, AnalogSettings{}); }},
        {"analogue calibration", [&](BlockIo& b) { return write_analog_calibration(b, kPassword, capture); }},
    };
    // Each reply comes followed by a stray block, as when a late reply lands behind it.
    auto trailed = [](const Bytes& reply, const Bytes& stray) {
        Bytes out = reply;
        out.insert(out.end(), stray.begin(), stray.end());
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort clean;
        FakePort dirty;
        for (FakePort* p : {&clean, &dirty}) {
            // Both ports get the same proper replies; the dirty one has a whole block behind each.
            // Had a sequence read on into those bytes, its next answer would be wrong and the two
            // runs would part.
            const Bytes stray = p == &dirty ? kBlock3 : Bytes{};
            p->open();
            p->reply(Unlock(password_bytes), {trailed(kOk, stray)});
            p->reply(ReadBlock(0), {trailed(block_reply(0, 0), stray)});
            p->reply(ReadBlock(1), {trailed(kBlock1, stray)});
            p->reply(ReadBlock(2), {trailed(kBlock2, p == &dirty ? kBlock1 : Bytes{})});
            p->reply(ReadBlock(3), {trailed(kBlock3, stray)});
            // Answers the frames that have no reply of their own, such as the block writes and
            // Finalize. The stray block is captured by copy because the function outlives this
            // pass of the loop.
            p->respond_with([stray, trailed](const Bytes&) { return trailed(kAck, stray); });
            BlockIo pio{*p, [p](milliseconds d) { p->record_pause(d); return true; }, [](const std::string&) {}};
            EXPECT_TRUE(c.run(pio).done());
        }
        EXPECT_EQ(dirty.transcript(), clean.transcript());
        // The transcript shows no discards, so the drop is looked for in the full event list: the
        // event directly before a write has to be a discard, with nothing read or paused in
        // between.
        const auto events = dirty.events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].op != FakePort::Op::Write) continue;
            EXPECT_TRUE(i > 0 && events[i - 1].op == FakePort::Op::Discard) << "write " << hex_spaced(events[i].data);
        }
    }
}

// Finds values of bytes 28..29 that give the content the wanted CRC-16.
ConfigBlock analog_block_with_crc16(const ConfigBlock& block2, std::uint16_t wanted) {
    ConfigBlock b = analog_settings_block(block2, AnalogSettings{});
    // Two adjacent bytes can bring a CRC-16 to any of its 65536 values while the rest stays fixed,
    // so trying each value of the field finds the wanted one.
    for (unsigned v = 0; v < 65536; ++v) {
        b.set_minFrequency(static_cast<std::uint16_t>(v));
        if (content_crc16(b) == wanted) return b;
    }
    ADD_FAILURE() << "no content with CRC-16 " << wanted;
    return b;
}

TEST_F(BlockSequences, AnalogSaveWritesBothChecksumsAndBlockOneBack) {
    // With 0x00AB the two checksum bytes differ and the high one is zero. That shows the order, AB
    // at byte 66 and 00 at byte 67, and that the zero is written too.
    const ConfigBlock block3 = analog_block_with_crc16(block2, 0x00AB);

    EXPECT_TRUE(AnalogSave(io, kPassword, block3, kBlock1).done());

    EXPECT_EQ(port.transcript(), analog_save(block3));
    const Bytes written = port.writes().at(0);
    ASSERT_EQ(written.size(), kBlockSize);
    // The checksums take the last three bytes: the CRC-16 covers the content and goes to 66 and
    // 67, and the CRC-8 goes to 68.
    EXPECT_EQ(first(written, 66), first(block3.bytes(), 66));
    EXPECT_EQ(written[66], 0xAB);
    EXPECT_EQ(written[67], 0x00);
    EXPECT_TRUE(crc8_matches_at(written, 68));
    Bytes writeBack{0x31, 0xFF, 0x22, 0x01};
    // The 64 bytes from 4 to 67 are block 1's own. With the new header in front the checksum has
    // to be computed again, giving 4 + 64 + 1 = 69 bytes.
    writeBack.insert(writeBack.end(), kBlock1.begin() + 4, kBlock1.begin() + 68);
    EXPECT_EQ(port.writes().back(), Finalize());
    // Index 3, after block 3 and the two Unlocks.
    EXPECT_EQ(port.writes().at(3), with_crc8(writeBack));
}

TEST_F(BlockSequences, AnalogSaveWithIncompleteBlockOneSendsNothing) {
    // Block 1 is needed only near the end of the save but is checked at its start, so an
    // incomplete one is turned down before block 3 goes out.
    const BlockResult r = AnalogSave(io, kPassword, analog_settings_block(block2, {}), first(kBlock1, 67));
    EXPECT_EQ(r.outcome, BlockOutcome::ShortBlock);
    EXPECT_TRUE(port.transcript().empty());
}

TEST_F(BlockSequences, InterruptedWaitSendsNothingFurther) {
    struct Case {
        const char* name;
        int pausesAllowed;
        std::function<BlockResult(BlockIo&)> run;
        std::size_t writesExpected;
    };
    // The digital settings have sent only Unlock when their first wait comes, and the save only
    // block 3. With one wait allowed, the save gets through its five writes and is cut in the last
    // pause; even then the outcome is Interrupted, not done.
    const Case cases[] = {
        {"digital settings, first wait",
         0,
         [](BlockIo& b) { return write_digital_settings(b, kPassword, typed_digital_settings()).result; },
         1},
        {"AnalogSave, wait before Unlock",
         0,
         [this](BlockIo& b) { return AnalogSave(b, kPassword, analog_settings_block(block2, {}), kBlock1); },
         1},
        {"AnalogSave, wait after Finalize",
         1,
         [this](BlockIo& b) { return AnalogSave(b, kPassword, analog_settings_block(block2, {}), kBlock1); },
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort p;
        p.open();
        // Block writes and Finalize get no scripted answer here, and the save moves on to its next
        // step all the same.
        p.reply(Unlock(password_bytes), {kOk});
        p.reply(ReadBlock(2), {kBlock2});
        int allowed = c.pausesAllowed;
        BlockIo pio{p, [&](milliseconds d) { p.record_pause(d); return allowed-- != 0; }, [](const std::string&) {}};
        const BlockResult r = c.run(pio);
        EXPECT_EQ(r.outcome, BlockOutcome::Interrupted);
        EXPECT_EQ(p.writes().size(), c.writesExpected);
        // The interrupted pause is the last line: 100 ms when none was allowed, 2000 ms after
        // Finalize.
        EXPECT_EQ(p.transcript().back(), P(c.pausesAllowed == 0 ? 100 : 2000));
    }
}

TEST_F(BlockSequences, PortErrorsEndTheSequenceAtTheFailingStep) {
    const AnalogSettings s{};
    const ConfigBlock block3 = analog_settings_block(block2, s);
    struct Case {
        const char* name;
        std::function<void(FakePort&)> fault;
        const char* step;
        std::size_t writesSent;
    };
    // A write that fails is not counted. The order is block 2, block 1, Unlock, block 3, Unlock,
    // Unlock, block 1 written back, Finalize: failing at block 3 leaves 3 writes, failing at
    // Finalize leaves 7. The 6 of the Unlock case puts the fault after the third Unlock of the
    // sequence, which is the second one within the save.
    const Case cases[] = {
        {"write of block 3", [&](FakePort& p) { p.fail_write(analog_write_frame(block3)); }, "WriteBlock 3", 3},
        {"answer to the second Unlock",
         [&](FakePort& p) { p.fail_read_after(Unlock(password_bytes), 2); },
         "Unlock",
         6},
        {"Finalize", [](FakePort& p) { p.fail_write(Finalize()); }, "Finalize", 7},
        {"unplugged", [](FakePort& p) { p.unplug(); }, "ReadBlock 2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort p;
        p.open();
        p.reply(Unlock(password_bytes), {kOk});
        p.reply(ReadBlock(1), {kBlock1});
        p.reply(ReadBlock(2), {kBlock2});
        c.fault(p);
        BlockIo pio{p, [&p](milliseconds d) { p.record_pause(d); return true; }, [](const std::string&) {}};
        const BlockResult r = write_analog_settings(pio, kPassword, s);
        EXPECT_EQ(r.outcome, BlockOutcome::PortError);
        EXPECT_EQ(r.port.code, PortErr::Io);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(p.writes().size(), c.writesSent);
        // The long wait belongs to a Finalize that went through, so an error must not end in it.
        EXPECT_NE(p.transcript().back(), P(2000));
    }
}

TEST_F(BlockSequences, SpeedChangeFailureEndsBeforePromotion) {
    const DigitalSettings s = typed_digital_settings();
    port.reply(WriteBlock(3, digital_settings_block(block2, s)), {kAck});
    port.fail_set_baud(PortErr::Io);
    const DigitalSettingsResult r = write_digital_settings(io, kPassword, s);
    EXPECT_EQ(r.result.outcome, BlockOutcome::PortError);
    EXPECT_EQ(r.result.step, "port speed");
    // Unlock, the request for block 2, and block 3. The request that opens the promotion would
    // have been the fourth.
    EXPECT_EQ(port.writes().size(), 3u);
}

TEST_F(BlockSequences, DiagnosticsNameStepsButNeverThePassword) {
    // This command sends Unlock more often than the other calibration commands, so the password
    // has the most chances to show up in the log.
    write_analog_calibration(io, kPassword, {CalibrationCommand::CaptureFull, 0});
    ASSERT_FALSE(log.empty());
    const std::string hex = hex_spaced(password_bytes);
    const std::string text(password_bytes.begin(), password_bytes.end());
    for (const auto& line : log) {
        EXPECT_EQ(line.find(hex), std::string::npos) << line;
        EXPECT_EQ(line.find(text), std::string::npos) << line;
    }
    // The line for Unlock names the step without its bytes, while Finalize below is logged with
    // its whole frame. The sensor's answer is shown in full: 4F 4B is OK.
    EXPECT_TRUE(logged_anything_like("Unlock: sent"));
    EXPECT_TRUE(logged_anything_like("Unlock: expected 4F 4B, received 4F 4B"));
    EXPECT_TRUE(logged_anything_like("ReadBlock 1: expected 69 bytes, received 69: " + hex_spaced(kBlock1)));
    EXPECT_TRUE(logged_anything_like("Finalize: sent 31 FF FF C1"));
}

}  // namespace
}  // namespace vm
