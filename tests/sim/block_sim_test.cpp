// The block sensors as the program meets them: identification, readings at
// their offsets, the Unlock, the digital write with its speed change and
// block promotion, and the analogue write that Finalize makes live.

#include "sim_support.h"

namespace vm::sim::test {
namespace {

// Written out in full, so these two requests go to ask and send without passing through req.
const Bytes kReadLevel{0x31, 0xFF, 0x06, 0x29};
const Bytes kFinalize{0x31, 0xFF, 0xFF, 0xC1};
// The Unlock is answered with two bare characters, without header or checksum.
const Bytes kOk{'O', 'K'};
const Bytes kRefused{'E', 'R'};

Bytes read_block(std::uint8_t n) { return req({0x31, 0xFF, 0x23, n}); }

// An acknowledgement has five bytes: reply marker, 0xFF, the command, the block number and the
// checksum. Finalize is acknowledged with number 0.
Bytes ack(std::uint8_t command, std::uint8_t n) { return req({0x3E, 0xFF, command, n}); }

// WriteBlock n carrying bytes 4..67 of `image`, with its CRC-8.
Bytes write_block(std::uint8_t n, const Bytes& image) {
    // Both the block image and the request have a four-byte header, so an offset in the image is
    // the same offset in the frame. The image needs at least 68 bytes. Its own header and checksum
    // are left behind, and the result is 4 + 64 + 1 = 69 bytes.
    Bytes frame{0x31, 0xFF, 0x22, n};
    frame.insert(frame.end(), image.begin() + 4, image.begin() + 68);
    return req(frame);
}

// Stores the lowest `width` bytes of v, low byte first: 70000 is 0x011170, so with width 3 it
// becomes 70 11 01. The caller makes sure that at + width stays inside b.
void put(Bytes& b, std::size_t at, std::uint32_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Options block_sensor(Kind kind) {
    Options o;
    o.kind = kind;
    o.address = 3;
    // Temperature 19, level 2500 (0x09C4) and the count. The count and the two calibration points
    // have different bytes throughout, so a value read from the wrong offset shows.
    o.live = {19, 2500, 0x0A0B0C};
    o.empty_count = 0x010203;
    o.full_count = 0x040506;
    return o;
}

TEST(BlockSensor, EveryBlockIsAFramedImageAndBlockZeroNamesTheKind) {
    const std::pair<Kind, std::uint8_t> kinds[] = {{Kind::Digital, 'D'}, {Kind::Analogue, 'A'}};
    for (const auto& [kind, letter] : kinds) {
        SCOPED_TRACE(kind_name(kind));
        auto sim = started(block_sensor(kind));
        Line line;
        for (std::uint8_t n = 0; n < 4; ++n) {
            const Bytes image = line.ask(read_block(n), 69);
            ASSERT_EQ(image.size(), 69u);
            EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0x3E, 0xFF, 0x23, n}));
            EXPECT_TRUE(crc8_matches_at(image, 68));
            // The simulator's block() returns the whole 69-byte frame, header and checksum
            // included, so it can be compared directly with the reply. The content starts at
            // offset 4, where block 0 holds the letter of the kind.
            EXPECT_EQ(image, sim->block(n));
        }
        EXPECT_EQ(sim->block(0)[4], letter);
    }
}

TEST(BlockSensor, ReadingsSitAtTheirKindsOffsets) {
    struct Case {
        Kind kind;
        std::size_t cnt_at;
    };
    // Only the count moves between the kinds, 55 for digital and 63 for analogue. The calibration
    // points are at 13 and 16 in both.
    for (const Case& c : {Case{Kind::Digital, 55}, Case{Kind::Analogue, 63}}) {
        SCOPED_TRACE(kind_name(c.kind));
        auto sim = started(block_sensor(c.kind));
        Line line;
        Bytes block = line.ask(read_block(2), 69);
        ASSERT_EQ(block.size(), 69u);
        EXPECT_EQ(le_value(block, c.cnt_at, 3), 0x0A0B0Cu);
        EXPECT_EQ(le_value(block, 13, 3), 0x010203u);
        EXPECT_EQ(le_value(block, 16, 3), 0x040506u);
        // The second read has to show the new count and a checksum that matches it, so the block
        // is built from current values and not kept from the first read.
        sim->set_cnt(0xFFFFFE);
        block = line.ask(read_block(2), 69);
        ASSERT_EQ(block.size(), 69u);
        EXPECT_EQ(le_value(block, c.cnt_at, 3), 0xFFFFFEu);
        EXPECT_TRUE(crc8_matches_at(block, 68));
    }
}

TEST(BlockSensor, DigitalLevelReplyCarriesAddressTemperatureAndLevel) {
    auto sim = started(block_sensor(Kind::Digital));
    Line line;
    // The request goes to 0xFF but the reply carries the sensor's own address, 3. Level 2500 is
    // 0x09C4 and arrives as C4 09.
    EXPECT_EQ(line.ask(kReadLevel, 9), req({0x3E, 0x03, 0x06, 19, 0xC4, 0x09, 0x00, 0x00}));
    sim->set_level(0x1234);
    sim->set_temperature(0x81);
    EXPECT_EQ(line.ask(kReadLevel, 9), req({0x3E, 0x03, 0x06, 0x81, 0x34, 0x12, 0x00, 0x00}));
}

TEST(BlockSensor, UnlockAnswersOkOnlyToThePassword) {
    struct Case {
        const char* what;
        Bytes sent;
        const char* fault;
        Bytes reply;
        bool unlocked;
    };
    // In the last case the password is right and the injected fault alone causes the refusal, so
    // the sensor must also stay locked then.
    const Case cases[] = {
        {"the password", kPassword, nullptr, kOk, true},
        {"a wrong password", {'V', 'L', 'M', 'R', '2', '0', '2', '7'}, nullptr, kRefused, false},
        {"eight other bytes", {0, 1, 2, 3, 4, 5, 6, 7}, nullptr, kRefused, false},
        {"the password, refused", kPassword, "refuse_password", kRefused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = started(block_sensor(Kind::Digital));
        if (c.fault) sim->inject(c.fault);
        Line line;
        EXPECT_EQ(line.ask(c.sent, 2), c.reply);
        EXPECT_EQ(sim->unlocked(), c.unlocked);
    }
}

// Writes need a fresh Unlock each; a refused one leaves the sensor locked.
TEST(BlockSensor, EachWriteNeedsItsOwnUnlock) {
    // One simulator serves all the steps, so their order matters: the last step repeats the write
    // with no new Unlock, to show that the accepted write before it used the Unlock up.
    auto sim = started(block_sensor(Kind::Digital));
    Line line;
    Bytes image = sim->block(3);
    image[8] = 30;
    const Bytes write3 = write_block(3, image);

    struct Step {
        const char* what;
        Bytes unlock;  // sent first when not empty
        bool accepted;
    };
    const Step steps[] = {
        {"no Unlock", {}, false},
        {"refused Unlock", {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}, false},
        {"Unlock", kPassword, true},
        {"the same Unlock again", {}, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Reading the two-byte answer here keeps it out of the reply that is checked below.
        if (!s.unlock.empty()) line.ask(s.unlock, 2);
        line.send(write3);
        // An accepted write's acknowledgement comes before the level reply.
        const Bytes reply = line.ask(kReadLevel, s.accepted ? 14 : 9);
        // An accepted write gives 5 bytes of acknowledgement and 9 of level reply, 14 together.
        // After a refused one the level reply comes first, recognised by its command byte 0x06.
        if (s.accepted) {
            EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), ack(0x22, 3));
            EXPECT_EQ(sim->block(3)[8], 30);
        } else {
            EXPECT_EQ(reply.size(), 9u);
            EXPECT_EQ(reply[2], 0x06);
        }
    }
}

TEST(BlockSensor, DigitalSettingsWriteSwitchesSpeedAndPromotionMakesItLive) {
    auto sim = started(block_sensor(Kind::Digital));
    Line line;
    // The Unlock comes before the read of block 2 and still holds for the write that follows, so
    // reading a block does not use it up.
    ASSERT_EQ(line.ask(kPassword, 2), kOk);
    Bytes block2 = line.ask(read_block(2), 69);
    ASSERT_EQ(block2.size(), 69u);
    // Offsets count from the start of the frame, so 4 is the first content byte. The edited copy
    // of block 2 is written to block 3, and the sensor keeps its live address until the promotion.
    block2[4] = 5;    // address
    block2[5] = 9;    // 57600 bit/s
    block2[8] = 30;   // filter
    put(block2, 9, 100, 2);
    put(block2, 11, 3000, 2);
    // The line is still at 19200 here, so the acknowledgement is received at the old speed.
    EXPECT_EQ(line.ask(write_block(3, block2), 5), ack(0x22, 3));

    // From the acknowledgement on, the sensor is at 57600: at 19200 it hears noise.
    const std::size_t mark = sim->log_size();
    line.send(kReadLevel);
    // Waits until the simulator has logged the bytes as dropped at 19200. Changing the line speed
    // before that could alter how they are heard.
    ASSERT_TRUE(sim->wait_for_frame([](const Frame& f) { return f.dropped && f.line_speed == 19200; }, mark));
    line.set_baud(57600);
    EXPECT_EQ(sim->speed(), 57600);

    // Block promotion: block 3's reply goes back as WriteBlock 2, its checksum unchanged.
    const Bytes block3 = line.ask(read_block(3), 69);
    ASSERT_EQ(block3.size(), 69u);
    // The promotion is 69 bytes: four of new header, then block 3's reply from offset 4 to its
    // end, including the checksum. It does not go through req, which would add another one. No new
    // Unlock is sent for it.
    Bytes promotion{0x31, 0xFF, 0x22, 0x02};
    promotion.insert(promotion.end(), block3.begin() + 4, block3.end());
    EXPECT_TRUE(crc8_matches_at(promotion, 68)) << "the reply header keeps the copy's checksum right";
    EXPECT_EQ(line.ask(promotion, 5), ack(0x22, 2));

    const Bytes live = sim->block(2);
    EXPECT_EQ(live[4], 5);
    EXPECT_EQ(live[5], 9);
    EXPECT_EQ(live[8], 30);
    EXPECT_EQ(le_value(live, 9, 2), 100u);
    EXPECT_EQ(le_value(live, 11, 2), 3000u);
    // Byte 1 of the level reply is the sensor's address, now 5 and no longer 3.
    EXPECT_EQ(line.ask(kReadLevel, 9)[1], 5);
}

TEST(BlockSensor, PromotionIsTakenOnlyAsAnExactCopyOfBlockThree) {
    Options o = block_sensor(Kind::Digital);
    // This content has no frame header, so content[0] is offset 4 of the block and content[4] is
    // offset 8. Speed code 7 keeps the sensor at 19200, so the level request sent after a
    // promotion is still heard.
    Bytes content(64, 0x00);
    content[0] = 9;   // address
    content[1] = 7;   // 19200
    content[4] = 10;  // filter
    o.blocks[3] = content;
    struct Case {
        const char* what;
        int flip;  // offset of a byte changed in the copy; -1: none
        bool fresh_crc;
        bool promoted;
        const char* note;  // of the frame in the log
    };
    // Changing one byte breaks the checksum. With the checksum put right the frame is a valid
    // write, but no longer a copy of block 3, so it needs an Unlock like any other write and is
    // refused.
    const Case cases[] = {
        {"exact copy, no Unlock needed", -1, false, true, ""},
        {"one byte changed", 20, false, false, "bad checksum"},
        {"one byte changed, checksum made right", 20, true, false, "locked: no Unlock before the write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = started(o);
        Line line;
        const Bytes block3 = line.ask(read_block(3), 69);
        ASSERT_EQ(block3.size(), 69u);
        Bytes frame{0x31, 0xFF, 0x22, 0x02};
        frame.insert(frame.end(), block3.begin() + 4, block3.end());
        if (c.flip >= 0) frame[static_cast<std::size_t>(c.flip)] ^= 0x01;
        // Recomputed over everything but the last byte, and only after the flip, so that it covers
        // the changed byte.
        if (c.fresh_crc) frame.back() = crc8_of(Bytes(frame.begin(), frame.end() - 1));
        line.send(frame);
        const Bytes reply = line.ask(kReadLevel, c.promoted ? 14 : 9);
        EXPECT_EQ(reply.size(), c.promoted ? 14u : 9u);
        // Address 9 comes from block 3's content, 3 from block_sensor(), so this byte tells
        // whether block 3 became live.
        EXPECT_EQ(sim->block(2)[4], c.promoted ? 9 : 3);
        const auto log = sim->log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[2].note, c.note);
    }
}

// A digital calibration write lands in block 3; the readings the program
// polls (block 2) show it once a promotion has made block 3 live.
TEST(BlockSensor, DigitalCalibrationWriteWaitsInBlockThree) {
    auto sim = started(block_sensor(Kind::Digital));
    Line line;
    ASSERT_EQ(line.ask(kPassword, 2), kOk);
    Bytes block2 = line.ask(read_block(2), 69);
    ASSERT_EQ(block2.size(), 69u);
    // Offset 16 is the full point, three bytes wide. The rest of block 2, speed included, goes
    // back unchanged.
    put(block2, 16, 70000, 3);
    EXPECT_EQ(line.ask(write_block(3, block2), 5), ack(0x22, 3));
    EXPECT_EQ(le_value(sim->block(3), 16, 3), 70000u);
    EXPECT_EQ(sim->calibration().full, 0x040506u);
}

// The analogue settings content: filter 30, frequency output with pull-up,
// limits 40..1900, calibration kept, markers and the CRC-16 low byte first.
Bytes analogue_content(const Bytes& block2) {
    // Sized like a whole block image so that the offsets match those of block 2. write_block sends
    // only bytes 4 to 67, so the zeros at 0 to 3 and at 68 never reach the sensor.
    Bytes b(69, 0x00);
    b[4] = 0xFF;
    b[5] = 0x07;
    b[8] = 30;
    b[9] = 0x40;
    // Bytes 13 to 18 are the empty and full points, three bytes each. Left at zero, they would
    // replace the sensor's calibration when the block goes live.
    std::copy(block2.begin() + 13, block2.begin() + 19, b.begin() + 13);
    b[19] = 21;
    std::copy(block2.begin() + 20, block2.begin() + 24, b.begin() + 20);
    put(b, 24, 0xFFFF, 2);
    put(b, 28, 40, 2);
    put(b, 30, 1900, 2);
    put(b, 32, 0xFFFF, 2);
    // The markers occupy 64 and 65, which in the live analogue block belong to the count at 63 to
    // 65. Finalize must therefore not copy them over it, and the test below checks this.
    b[64] = 0xAA;
    b[65] = 0xEC;
    // Covers offsets 4 to 65, markers included, so it has to be computed after every other byte is
    // set. It fills 66 and 67, the last two content bytes.
    put(b, 66, crc16_of(Bytes(b.begin() + 4, b.begin() + 66)), 2);
    return b;
}

TEST(BlockSensor, AnalogueWriteIsCheckedByItsCrc16AndLiveAfterFinalize) {
    struct Case {
        const char* what;
        bool swap_crc16;
        bool applied;
    };
    const Case cases[] = {{"CRC-16 low byte first", false, true}, {"CRC-16 high byte first", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = started(block_sensor(Kind::Analogue));
        Line line;
        const Bytes block2 = line.ask(read_block(2), 69);
        const Bytes block1 = line.ask(read_block(1), 69);
        ASSERT_EQ(block2.size(), 69u);
        ASSERT_EQ(block1.size(), 69u);
        Bytes content = analogue_content(block2);
        // If the two bytes were equal, swapping them would change nothing and the second case
        // would send a valid block.
        ASSERT_NE(content[66], content[67]);
        if (c.swap_crc16) std::swap(content[66], content[67]);

        line.ask(kPassword, 2);
        line.send(write_block(3, content));
        // A refused block draws no acknowledgement: the next reply is the Unlock's.
        EXPECT_EQ(line.ask(kPassword, c.applied ? 7 : 2), c.applied ? cat(ack(0x22, 3), kOk) : kOk);
        EXPECT_EQ(sim->block(2)[19], 10) << "not live before Finalize";
        line.ask(kPassword, 2);

        // The slice starts at byte 3 of the reply, the block number 1, so these three bytes and
        // the slice form WriteBlock 1 with the content as read. req then adds the checksum.
        Bytes write_back{0x31, 0xFF, 0x22};
        write_back.insert(write_back.end(), block1.begin() + 3, block1.begin() + 68);
        EXPECT_EQ(line.ask(req(write_back), 5), ack(0x22, 1));
        // Finalize is acknowledged in both cases, so the reply does not tell whether a block was
        // applied. Only the contents of block 2 do.
        EXPECT_EQ(line.ask(kFinalize, 5), ack(0xFF, 0));

        const Bytes live = sim->block(2);
        // The second value of each pair is what block 2 held from the start: filter 20, 10 at
        // offset 19 and limits 30 to 2000. It must survive a refused block.
        EXPECT_EQ(live[8], c.applied ? 30 : 20);
        EXPECT_EQ(live[19], c.applied ? 21 : 10);
        EXPECT_EQ(le_value(live, 28, 2), c.applied ? 40u : 30u);
        EXPECT_EQ(le_value(live, 30, 2), c.applied ? 1900u : 2000u);
        EXPECT_EQ(sim->calibration(), (Simulator::Calibration{0x010203, 0x040506}));
        EXPECT_EQ(le_value(live, 63, 3), 0x0A0B0Cu) << "the count stays at its place";
        EXPECT_EQ(sim->block(1), block1);
    }
}

TEST(BlockSensor, FinalizeWithoutACheckedBlockChangesNothing) {
    auto sim = started(block_sensor(Kind::Analogue));
    const Bytes before = sim->block(2);
    Line line;
    EXPECT_EQ(line.ask(kFinalize, 5), ack(0xFF, 0));
    EXPECT_EQ(sim->block(2), before);
}

TEST(BlockSensor, EachKindIgnoresTheOthersRequests) {
    struct Case {
        Kind kind;
        Bytes request;
    };
    // The last request is a status read for address 3, the sensor's own, so it is dropped because
    // of the kind and not because of the address.
    const Case cases[] = {
        {Kind::Analogue, kReadLevel},
        {Kind::Digital, kFinalize},
        {Kind::Digital, {0x31, 0xFF, 0xDC}},
        {Kind::Digital, req({0x31, 0x03, 0xF0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kind_name(c.kind) + (" " + hex_spaced(c.request)));
        auto sim = started(block_sensor(c.kind));
        Line line;
        line.send(c.request);
        // Both kinds answer a read of block 0. If the foreign request had drawn a reply, those
        // bytes would come first and the comparison would fail.
        EXPECT_EQ(line.ask(read_block(0), 69), sim->block(0));
        const auto log = sim->log();
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log[0].dropped);
    }
}

}  // namespace
}  // namespace vm::sim::test
