/*
 * Checks the 69-byte configuration blocks: reading them, editing single fields, composing block 3
 * and framing blocks for writing. Most tests start from a patterned block in which each byte
 * reveals its own offset, apply one operation and compare the complete result, so stray writes are
 * caught along with wrong values. Expected blocks are assembled by image from zero bytes and
 * segments, with slices of the pattern where content must be carried over from block 2. Replies
 * that are truncated or name another block must produce no frame. The remaining tests cover the
 * unlock exchange, the level reply, the code tables and the voltage scale.
 */
#include <gtest/gtest.h>

#include <functional>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/crc.h"

namespace vm {
namespace {

// A block image whose byte at each offset is 0x80 + offset, so every copied
// byte shows where it came from.
Bytes patterned_image() {
    Bytes b(kBlockSize);
    // The last byte is 0x80 + 68 = 0xC4, so nothing overflows and each value is unique and
    // nonzero. A copied byte therefore cannot be confused with the zero background of image.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x80 + i);
    return b;
}

// Dereferencing without a check works because from_reply judges the length alone; the pattern has
// neither a real header nor a valid checksum.
ConfigBlock patterned_block() { return *ConfigBlock::from_reply(patterned_image()); }

// Both ends are inclusive, unlike iterator ranges: slice(b, 4, 67) returns 64 bytes. The caller
// must keep to within the buffer.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to + 1); }

struct Segment {
    std::size_t offset;
    Bytes bytes;
};

// 69 zero bytes with the given segments in place.
Bytes image(std::initializer_list<Segment> segments) {
    // Bytes not named by a segment stay zero, so an expected image also asserts that the rest of
    // the block is cleared. Later segments overwrite earlier ones, and at() throws if a segment
    // runs past the end.
    Bytes b(kBlockSize, 0);
    for (const auto& s : segments)
        for (std::size_t i = 0; i < s.bytes.size(); ++i) b.at(s.offset + i) = s.bytes[i];
    return b;
}

const Bytes kBlock3Header{0x31, 0xFF, 0x22, 0x03};

TEST(BlockRequests, FixedFrames) {
    EXPECT_EQ(ReadBlock(0), (Bytes{0x31, 0xFF, 0x23, 0x00, 0x81}));
    EXPECT_EQ(ReadBlock(1), (Bytes{0x31, 0xFF, 0x23, 0x01, 0xDF}));
    EXPECT_EQ(ReadBlock(2), (Bytes{0x31, 0xFF, 0x23, 0x02, 0x3D}));
    EXPECT_EQ(ReadBlock(3), (Bytes{0x31, 0xFF, 0x23, 0x03, 0x63}));
    EXPECT_EQ(ReadLevel(), (Bytes{0x31, 0xFF, 0x06, 0x29}));
    EXPECT_EQ(Finalize(), (Bytes{0x31, 0xFF, 0xFF, 0xC1}));
}

TEST(BlockRequests, UnlockIsThePasswordAsItIs) {
    // The zero byte in the middle would cut the password short if it were handled as a C string.
    // No start byte, command or checksum is added.
    const Bytes password{'t', 'e', 's', 't', 0x00, 0xFF, '9', '9'};
    EXPECT_EQ(Unlock(password), (Bytes{'t', 'e', 's', 't', 0x00, 0xFF, '9', '9'}));
}

TEST(BlockRequests, UnlockAcceptedOnlyByOk) {
    EXPECT_TRUE(unlock_accepted({'O', 'K'}));
    // The answer must be exactly two bytes in the right case and order: a longer reply beginning
    // with OK is refused, and so is 4B 4F, which is the pair reversed.
    const Bytes refused[] = {{}, {'O'}, {'o', 'k'}, {'N', 'O'}, {'O', 'K', 'K'}, {0x4B, 0x4F}};
    for (const auto& r : refused) {
        SCOPED_TRACE(hex_spaced(r));
        EXPECT_FALSE(unlock_accepted(r));
    }
}

TEST(ConfigBlockImage, OnlyWholeBlocksAreAccepted) {
    EXPECT_TRUE(ConfigBlock::from_reply(patterned_image()).has_value());
    // 68 and 70 bracket the accepted length by one byte on each side.
    for (std::size_t n : {0u, 5u, 68u, 70u}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(ConfigBlock::from_reply(Bytes(n, 0x31)).has_value());
    }
    EXPECT_EQ(ConfigBlock().bytes(), Bytes(kBlockSize, 0));
}

TEST(ConfigBlockImage, ChecksumAtByte68) {
    Bytes b = patterned_image();
    // The checksum covers bytes 0..67 and excludes itself. The single-bit change at offset 30
    // below must then be noticed.
    b.back() = crc8_of(Bytes(b.begin(), b.end() - 1));
    EXPECT_TRUE(ConfigBlock::from_reply(b)->crc_ok());
    b[30] ^= 0x01;
    EXPECT_FALSE(ConfigBlock::from_reply(b)->crc_ok());
}

TEST(ConfigBlockImage, FieldsReadTheirOffsetsLittleEndian) {
    // The expected values spell out the offsets: 0x8A89 means low byte at 9 and high byte at 10,
    // and 0x8F8E8D covers 13..15. The digital cnt starts at 55 (0xB7) and the analogue one at 63
    // (0xBF).
    const ConfigBlock b = patterned_block();
    EXPECT_EQ(b.address(), 0x84);
    EXPECT_EQ(b.speedCode(), 0x85);
    EXPECT_EQ(b.autoGenType(), 0x86);
    EXPECT_EQ(b.autoGenInterval(), 0x87);
    EXPECT_EQ(b.filterCode(), 0x88);
    EXPECT_EQ(b.minReading(), 0x8A89);
    EXPECT_EQ(b.maxReading(), 0x8C8B);
    EXPECT_EQ(b.emptyCount(), 0x8F8E8Du);
    EXPECT_EQ(b.fullCount(), 0x929190u);
    EXPECT_EQ(b.outputType(), 0x93);
    EXPECT_EQ(b.minVoltageRaw(), 0x9594);
    EXPECT_EQ(b.maxVoltageRaw(), 0x9796);
    EXPECT_EQ(b.minFrequency(), 0x9D9C);
    EXPECT_EQ(b.maxFrequency(), 0x9F9E);
    EXPECT_EQ(b.cnt(BlockKind::Digital), 0xB9B8B7u);
    EXPECT_EQ(b.cnt(BlockKind::Analog), 0xC1C0BFu);
}

TEST(ConfigBlockImage, SettersTouchOnlyTheirOwnBytes) {
    struct Case {
        const char* name;
        std::size_t offset;
        Bytes written;
        std::function<void(ConfigBlock&)> set;
    };
    // Values are stored low byte first: 4095 is 0x0FFF and becomes FF 0F, and 17183 is 0x431F and
    // becomes 1F 43 00. Counts have room for three bytes, so 0xAB011170 loses its top byte and is
    // stored as 70 11 01.
    const Case cases[] = {
        {"address", 4, {0x07}, [](ConfigBlock& b) { b.set_address(7); }},
        {"speedCode", 5, {0x09}, [](ConfigBlock& b) { b.set_speedCode(9); }},
        {"autoGenType", 6, {0x02}, [](ConfigBlock& b) { b.set_autoGenType(2); }},
        {"autoGenInterval", 7, {0xFF}, [](ConfigBlock& b) { b.set_autoGenInterval(255); }},
        {"filterCode", 8, {0x1E}, [](ConfigBlock& b) { b.set_filterCode(30); }},
        {"minReading", 9, {0x00, 0x00}, [](ConfigBlock& b) { b.set_minReading(0); }},
        {"maxReading", 11, {0xFF, 0x0F}, [](ConfigBlock& b) { b.set_maxReading(4095); }},
        {"emptyCount", 13, {0x1F, 0x43, 0x00}, [](ConfigBlock& b) { b.set_emptyCount(17183); }},
        {"fullCount keeps the low three bytes", 16, {0x70, 0x11, 0x01},
         [](ConfigBlock& b) { b.set_fullCount(0xAB011170); }},
        {"outputType", 19, {0x15}, [](ConfigBlock& b) { b.set_outputType(21); }},
        {"minVoltageRaw", 20, {0x00, 0x04}, [](ConfigBlock& b) { b.set_minVoltageRaw(1024); }},
        {"maxVoltageRaw", 22, {0xFF, 0x0F}, [](ConfigBlock& b) { b.set_maxVoltageRaw(4095); }},
        {"minFrequency", 28, {0x1E, 0x00}, [](ConfigBlock& b) { b.set_minFrequency(30); }},
        {"maxFrequency", 30, {0xD0, 0x07}, [](ConfigBlock& b) { b.set_maxFrequency(2000); }},
        {"digital cnt", 55, {0xFF, 0xFF, 0xFF}, [](ConfigBlock& b) { b.set_cnt(BlockKind::Digital, kNoCount); }},
        {"analogue cnt", 63, {0x01, 0x02, 0x03}, [](ConfigBlock& b) { b.set_cnt(BlockKind::Analog, 0x030201); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh block for each case keeps one setter's bytes from hiding another's. Comparing
        // the whole image afterwards exposes a write into a neighbouring field.
        ConfigBlock b = patterned_block();
        c.set(b);
        Bytes expected = patterned_image();
        std::copy(c.written.begin(), c.written.end(), expected.begin() + c.offset);
        EXPECT_EQ(b.bytes(), expected);
    }
}

TEST(BlockFrames, WriteBlockCarriesContentAndChecksum) {
    const ConfigBlock b = patterned_block();
    for (std::uint8_t n : {std::uint8_t{2}, std::uint8_t{3}}) {
        SCOPED_TRACE(static_cast<int>(n));
        const Bytes frame = WriteBlock(n, b);
        ASSERT_EQ(frame.size(), kBlockSize);
        Bytes body{0x31, 0xFF, 0x22, n};
        // The frame is the same size as a block: 4 header bytes, the 64 content bytes at 4..67 and
        // 1 checksum. The block's own header and last byte are not sent.
        const Bytes content = slice(patterned_image(), 4, 67);
        body.insert(body.end(), content.begin(), content.end());
        EXPECT_EQ(frame, with_crc8(body));
    }
}

TEST(BlockFrames, KindFromByteFourOfBlockZero) {
    struct Case {
        Bytes reply;
        std::optional<BlockKind> kind;
    };
    // Two conditions must hold: byte 3 is zero, and byte 4 is an upper-case A or D. Without the
    // first, a late reply for another block could be read as the kind whenever its fifth byte
    // happened to be one of those letters.
    const Case cases[] = {
        {{0x3E, 0xFF, 0x23, 0x00, 'A', 0x01}, BlockKind::Analog},
        {{0x3E, 0xFF, 0x23, 0x00, 'D'}, BlockKind::Digital},
        {{0x00, 0x00, 0x00, 0x00, 'D'}, BlockKind::Digital},  // only byte 3 of the header counts
        {{0x3E, 0xFF, 0x23, 0x00, 'd'}, std::nullopt},
        {{0x3E, 0xFF, 0x23, 0x00, 'X'}, std::nullopt},
        {{0x3E, 0xFF, 0x23, 0x02, 'D'}, std::nullopt},  // a late reply naming block 2
        {{0x3E, 0xFF, 0x23, 0x01, 'A'}, std::nullopt},
        {{'D', 'D', 'D', 'D'}, std::nullopt},
        {{0x00}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex_spaced(c.reply));
        EXPECT_EQ(block_kind_of(c.reply), c.kind);
    }
}

// The patterned image as the reply to ReadBlock n.
Bytes image_of_block(std::uint8_t n) {
    Bytes b = patterned_image();
    b[kBlockNumberOffset] = n;
    return b;
}

TEST(BlockFrames, BlockReplyIsTheBlockNamedInByteThree) {
    struct Case {
        const char* name;
        Bytes reply;
        std::uint8_t asked;
        bool names;
        bool whole;
    };
    const Bytes block2 = image_of_block(2);
    Bytes otherHeader = block2;
    otherHeader[0] = 0x00;
    otherHeader[1] = 0x00;
    otherHeader[2] = 0x00;
    // names_block needs just four bytes and the right number in byte 3, while is_block_reply also
    // demands the full 69 bytes. The 5-byte write answer separates them: it names block 2 but is
    // not a block.
    const Case cases[] = {
        {"block 2 asked, block 2 came", image_of_block(2), 2, true, true},
        {"header bytes 0..2 are not looked at", otherHeader, 2, true, true},
        {"block 2 asked, block 1 came", image_of_block(1), 2, false, false},
        {"block 1 asked, block 2 came", image_of_block(2), 1, false, false},
        {"block 0 asked, block 3 came", image_of_block(3), 0, false, false},
        {"a 5-byte write answer", {0x3E, 0xFF, 0x22, 0x02, 0x11}, 2, true, false},
        {"68 bytes naming the block", Bytes(block2.begin(), block2.end() - 1), 2, true, false},
        {"three bytes", {0x3E, 0xFF, 0x23}, 0, false, false},
        {"nothing", {}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names_block(c.reply, c.asked), c.names);
        EXPECT_EQ(is_block_reply(c.reply, c.asked), c.whole);
    }
}

TEST(BlockFrames, PromotionCopiesBlockThreeWithItsOwnLastByte) {
    Bytes reply = image_of_block(3);
    reply.back() = 0x5A;  // not the CRC: the frame must carry it unchanged
    const auto frame = promotion_frame(reply);
    ASSERT_TRUE(frame.has_value());
    Bytes expected{0x31, 0xFF, 0x22, 0x02};
    // The slice runs to 68, so the old last byte travels along. The block 1 write-back differs
    // here: it stops at 67 and gets a new checksum.
    const Bytes tail = slice(reply, 4, 68);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(*frame, expected);
    EXPECT_EQ(frame->size(), kBlockSize);
    EXPECT_EQ(frame->back(), 0x5A);
}

TEST(BlockFrames, BlockOneWriteBackAlwaysNamesBlockOne) {
    const Bytes reply = image_of_block(1);
    const auto frame = block1_writeback_frame(reply);
    ASSERT_TRUE(frame.has_value());
    // The header is built afresh instead of being copied from the reply, so the checksum has to be
    // computed over the new first four bytes as well.
    Bytes body{0x31, 0xFF, 0x22, 0x01};
    const Bytes copied = slice(reply, 4, 67);
    body.insert(body.end(), copied.begin(), copied.end());
    EXPECT_EQ(*frame, with_crc8(body));
    EXPECT_EQ(frame->size(), kBlockSize);
}

TEST(BlockFrames, TruncatedOrForeignBlocksBuildNoFrame) {
    // 68 is the critical length: all the content is present and only the final byte is missing,
    // yet no frame may be built.
    for (std::size_t n : {0u, 1u, 4u, 5u, 40u, 67u, 68u}) {
        SCOPED_TRACE(n);
        const Bytes block3 = image_of_block(3);
        const Bytes block1 = image_of_block(1);
        EXPECT_FALSE(promotion_frame(Bytes(block3.begin(), block3.begin() + n)).has_value());
        EXPECT_FALSE(block1_writeback_frame(Bytes(block1.begin(), block1.begin() + n)).has_value());
    }
    // A whole block that names another block: the late answer to an earlier request.
    for (int other : {0, 2, 3, 0x43}) {
        // Each builder accepts a single block number, 1 for the write-back and 3 for the
        // promotion, so block 3 is the one value in this list that yields a promotion frame.
        SCOPED_TRACE(other);
        const Bytes reply = image_of_block(static_cast<std::uint8_t>(other));
        EXPECT_FALSE(block1_writeback_frame(reply).has_value());
        EXPECT_EQ(promotion_frame(reply).has_value(), other == 3);
    }
}

// Finds values of bytes 28..29 that give the content the wanted CRC-16.
ConfigBlock block_with_crc16(std::uint16_t wanted) {
    ConfigBlock b = analog_settings_block(patterned_block(), AnalogSettings{});
    // The counter must be wider than 16 bits, since a std::uint16_t would wrap to 0 and the search
    // could run forever. With a CRC-16, sixteen adjacent free bits reach each checksum value
    // exactly once, so a match is expected for any wanted value.
    for (unsigned v = 0; v < 65536; ++v) {
        b.set_minFrequency(static_cast<std::uint16_t>(v));
        if (content_crc16(b) == wanted) return b;
    }
    // The failure is recorded without stopping the test, and the last block tried is returned so
    // that the caller still has something to work on.
    ADD_FAILURE() << "no content with CRC-16 " << wanted;
    return b;
}

TEST(AnalogFrame, Crc16TakesTwoBytesLowFirst) {
    struct Case {
        std::uint16_t crc;
        Bytes bytes;
    };
    // A checksum with a zero high byte, or zero altogether, must still occupy two bytes. If
    // leading zeros were dropped, the CRC-8 would move away from byte 68. 0x1234 shows the order:
    // 34, then 12.
    const Case cases[] = {{0x00AB, {0xAB, 0x00}}, {0x0000, {0x00, 0x00}}, {0x1234, {0x34, 0x12}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crc);
        const ConfigBlock b = block_with_crc16(c.crc);
        const Bytes frame = analog_write_frame(b);
        ASSERT_EQ(frame.size(), kBlockSize);
        // Everything up to and including byte 65 is sent as it stands in the block; the frame
        // supplies just the CRC-16 at 66..67 and the CRC-8 at 68.
        EXPECT_EQ(slice(frame, 0, 65), slice(b.bytes(), 0, 65));
        EXPECT_EQ(slice(frame, 66, 67), c.bytes);
        EXPECT_TRUE(crc8_matches_at(frame, 68));
    }
}

TEST(AnalogFrame, Crc16CoversOffsetsFourToSixtyFive) {
    const Bytes frame = analog_write_frame(analog_settings_block(patterned_block(), AnalogSettings{}));
    EXPECT_EQ(frame[64], 0xAA);
    EXPECT_EQ(frame[65], 0xEC);
    // The inclusive slice has 62 bytes and takes in the markers AA EC at 64..65. They must be in
    // place before the CRC-16 is computed, or it would not match the frame.
    const std::uint16_t crc = crc16_of(slice(frame, 4, 65));
    EXPECT_EQ(frame[66], crc & 0xFF);
    EXPECT_EQ(frame[67], crc >> 8);
    // The header stays outside the CRC-16; a marker byte does not.
    ConfigBlock b = analog_settings_block(patterned_block(), AnalogSettings{});
    const std::uint16_t before = content_crc16(b);
    b.set_byte(0, 0x00);
    EXPECT_EQ(content_crc16(b), before);
    b.set_byte(65, 0xED);
    EXPECT_NE(content_crc16(b), before);
}

TEST(Block3Content, DigitalSettingsTypedValues) {
    const Bytes b2 = patterned_image();
    DigitalSettings s;
    s.address = 7;
    s.speedCode = 9;
    s.autoGenType = 1;
    s.autoGenInterval = 17;
    s.filterCode = 20;
    s.readings = Limits{0, 4095};
    // Typed values fill 4..12, with 4095 stored as FF 0F. The two calibration counts at 13..18
    // come from block 2, so saving settings does not disturb the calibration. Apart from the
    // header and the constants at 19..21 and 39, the rest is zero.
    const Bytes expected = image({{0, kBlock3Header},
                                  {4, {7, 9, 1, 17, 20}},
                                  {9, {0x00, 0x00, 0xFF, 0x0F}},
                                  {13, slice(b2, 13, 18)},
                                  {19, {0xFA, 0x00, 0xEA}},
                                  {39, {0x40}}});
    EXPECT_EQ(digital_settings_block(patterned_block(), s).bytes(), expected);
}

TEST(Block3Content, DigitalSettingsKeepBlockTwoWhereNothingValidWasTyped) {
    const Bytes b2 = patterned_image();
    // Address and readings are left unset, so byte 4 and bytes 9..12 must come from block 2. The
    // zeros given for autoGenType and filterCode are real values and must be written, not mistaken
    // for missing ones.
    DigitalSettings s;
    s.speedCode = 5;
    s.autoGenType = 0;
    s.autoGenInterval = 1;
    s.filterCode = 0;
    const Bytes expected = image({{0, kBlock3Header},
                                  {4, {b2[4], 5, 0, 1, 0}},
                                  {9, slice(b2, 9, 18)},
                                  {19, {0xFA, 0x00, 0xEA}},
                                  {39, {0x40}}});
    EXPECT_EQ(digital_settings_block(patterned_block(), s).bytes(), expected);
}

TEST(Block3Content, CalibrationPointsForEachCommand) {
    const Bytes b2 = patterned_image();
    const Bytes empty2 = slice(b2, 13, 15);
    const Bytes full2 = slice(b2, 16, 18);
    struct Case {
        const char* name;
        CalibrationWrite write;
        Bytes digitalEmpty, digitalFull, analogEmpty, analogFull;
    };
    // A capture copies the current cnt out of block 2, from 55..57 for digital and 63..65 for
    // analogue, and the 0 in its entry has no effect. A force command stores the given count low
    // byte first, so 70000 becomes 70 11 01. The calibration point that the command does not name
    // keeps its block 2 value.
    const Case cases[] = {
        {"CaptureFull", {CalibrationCommand::CaptureFull, 0}, empty2, slice(b2, 55, 57), empty2, slice(b2, 63, 65)},
        {"CaptureEmpty", {CalibrationCommand::CaptureEmpty, 0}, slice(b2, 55, 57), full2, slice(b2, 63, 65), full2},
        {"ForceFull 70000", {CalibrationCommand::ForceFull, 70000}, empty2, {0x70, 0x11, 0x01}, empty2,
         {0x70, 0x11, 0x01}},
        {"ForceEmpty 22551", {CalibrationCommand::ForceEmpty, 22551}, {0x17, 0x58, 0x00}, full2, {0x17, 0x58, 0x00},
         full2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes digital = image({{0, kBlock3Header},
                                     {4, slice(b2, 4, 12)},
                                     {13, c.digitalEmpty},
                                     {16, c.digitalFull},
                                     {19, {0xFA, 0x00, 0xEA}},
                                     {39, {0x40}}});
        EXPECT_EQ(digital_calibration_block(patterned_block(), c.write).bytes(), digital);
        // The analogue cnt is read from 63..65 of block 2, but in the new block 64..65 hold AA EC
        // and byte 63 is zero. The count must therefore come from the source block, not from the
        // one being composed.
        const Bytes analog = image({{0, kBlock3Header},
                                    {4, {0xFF, 0x07, 0x00}},
                                    {7, slice(b2, 7, 12)},
                                    {13, c.analogEmpty},
                                    {16, c.analogFull},
                                    {19, slice(b2, 19, 33)},
                                    {64, {0xAA, 0xEC}}});
        EXPECT_EQ(analog_calibration_block(patterned_block(), c.write).bytes(), analog);
    }
}

TEST(Block3Content, AnalogSettingsTypedPairOthersFromBlockTwo) {
    const Bytes b2 = patterned_image();
    struct Case {
        const char* name;
        AnalogSettings s;
        Bytes voltages, frequencies;
    };
    // Each pair of limits falls back to block 2 separately, voltages at 20..23 and frequencies at
    // 28..31. Typing one pair thus leaves the other as it was, and with neither typed both are
    // carried over.
    const Case cases[] = {
        {"voltage typed", {10, 30, Limits{0, 4095}, std::nullopt}, {0x00, 0x00, 0xFF, 0x0F}, slice(b2, 28, 31)},
        {"frequency typed", {21, 20, std::nullopt, Limits{30, 2000}}, slice(b2, 20, 23), {0x1E, 0x00, 0xD0, 0x07}},
        {"nothing typed", {20, 0, std::nullopt, std::nullopt}, slice(b2, 20, 23), slice(b2, 28, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter code goes to byte 8 and the output type to byte 19. The counts at 13..18 are
        // kept from block 2, while the readings at 9..12 are not: byte 9 becomes 0x40 and 10..12
        // are zero.
        const Bytes expected = image({{0, kBlock3Header},
                                      {4, {0xFF, 0x07, 0x00, 0x00, c.s.filterCode, 0x40}},
                                      {13, slice(b2, 13, 18)},
                                      {19, {c.s.outputType}},
                                      {20, c.voltages},
                                      {24, {0xFF, 0xFF, 0x00, 0x00}},
                                      {28, c.frequencies},
                                      {32, {0xFF, 0xFF}},
                                      {64, {0xAA, 0xEC}}});
        EXPECT_EQ(analog_settings_block(patterned_block(), c.s).bytes(), expected);
    }
}

TEST(LevelReply, AcceptedOnlyWithNineBytesAndChecksum) {
    // Address 0x2A is 42 and temperature 0x19 is 25. The level is stored low byte first: E8 03 is
    // 0x03E8, or 1000.
    Bytes good{0x3E, 0x2A, 0x06, 0x19, 0xE8, 0x03, 0x00, 0x00};
    good.push_back(crc8_of(good));
    const auto r = parse_level_reply(good);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->address, 42);
    EXPECT_EQ(r->temperature, 25);
    EXPECT_EQ(r->level, 1000);

    Bytes badCrc = good;
    badCrc[8] ^= 0x01;
    Bytes longer = good;
    longer.push_back(0x00);
    // The length must be exactly nine. The longer reply is refused even though its first nine
    // bytes form a valid one.
    const Bytes rejected[] = {badCrc, Bytes(good.begin(), good.end() - 1), longer, {}};
    for (const auto& b : rejected) {
        SCOPED_TRACE(hex_spaced(b));
        EXPECT_FALSE(parse_level_reply(b).has_value());
    }
}

TEST(CodeTables, SpeedBothWays) {
    // The codes are not contiguous: 6 lies between two valid codes and has no rate, so a range
    // check could not replace the table.
    const std::pair<std::uint8_t, int> rows[] = {{5, 9600}, {7, 19200}, {8, 38400}, {9, 57600}, {10, 115200}};
    for (const auto& [code, baud] : rows) {
        SCOPED_TRACE(baud);
        EXPECT_EQ(baud_of_speed_code(code), baud);
        EXPECT_EQ(speed_code_of_baud(baud), code);
    }
    EXPECT_FALSE(baud_of_speed_code(6).has_value());
    EXPECT_FALSE(baud_of_speed_code(0).has_value());
    EXPECT_FALSE(speed_code_of_baud(4800).has_value());
}

TEST(CodeTables, FilterAndAutoGenerationBothWays) {
    const std::pair<std::uint8_t, std::string> filters[] = {
        {30, "Максимальная"}, {20, "Средняя"}, {10, "Минимальная"}, {0, "Отключена"}};
    for (const auto& [code, text] : filters) {
        SCOPED_TRACE(text);
        EXPECT_EQ(filter_level_of_code(code), text);
        EXPECT_EQ(filter_code_of_level(text), code);
    }
    const std::pair<std::uint8_t, std::string> autoGen[] = {{0, "Нет"}, {1, "Бинарная"}, {2, "Символьная"}};
    for (const auto& [code, text] : autoGen) {
        SCOPED_TRACE(text);
        EXPECT_EQ(auto_gen_text_of_code(code), text);
        EXPECT_EQ(auto_gen_code_of_text(text), code);
    }
    EXPECT_FALSE(filter_level_of_code(15).has_value());
    EXPECT_FALSE(filter_code_of_level("").has_value());
    EXPECT_FALSE(auto_gen_text_of_code(3).has_value());
    // Texts are matched exactly, so the same word with a lower-case first letter is refused.
    EXPECT_FALSE(auto_gen_code_of_text("нет").has_value());
}

TEST(CodeTables, OutputTypeBothWays) {
    const auto analog = output_of_code(10);
    ASSERT_TRUE(analog.has_value());
    EXPECT_EQ(analog->type, "Аналоговый");
    // An analogue output has no pull-up setting, which is reported as absent instead of false. In
    // the other direction the flag is ignored for this type, so both calls below give 10.
    EXPECT_FALSE(analog->pullUp.has_value());
    EXPECT_EQ(output_of_code(20)->type, "Частотный");
    EXPECT_EQ(output_of_code(20)->pullUp, false);
    EXPECT_EQ(output_of_code(21)->type, "Частотный");
    EXPECT_EQ(output_of_code(21)->pullUp, true);
    EXPECT_FALSE(output_of_code(11).has_value());

    EXPECT_EQ(output_code_of("Аналоговый", true), 10);
    EXPECT_EQ(output_code_of("Аналоговый", false), 10);
    EXPECT_EQ(output_code_of("Частотный", false), 20);
    EXPECT_EQ(output_code_of("Частотный", true), 21);
    EXPECT_FALSE(output_code_of("", false).has_value());
}

TEST(VoltageScale, RawToDisplayedVolts) {
    // Full scale is 4095 for 20 volts, rounded to one decimal: 100 * 20 / 4095 is 0.488 and shows
    // as 0.5. Larger raw values are not clamped, so 65535 gives 320.07 and shows as 320.1.
    const std::pair<std::uint16_t, const char*> rows[] = {
        {4095, "20.0"}, {1024, "5.0"}, {0, "0.0"}, {2047, "10.0"}, {3071, "15.0"}, {409, "2.0"}, {100, "0.5"},
        {65535, "320.1"}};
    for (const auto& [raw, text] : rows) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(volts_text(raw), text);
    }
}

TEST(VoltageScale, WholeVoltsToRaw) {
    // The nearest raw value is taken, and exact halves go down: 5 volts is 1023.75 and becomes
    // 1024, while 10 volts is 2047.5 and becomes 2047.
    const std::pair<unsigned, std::uint16_t> rows[] = {{20, 4095}, {15, 3071}, {10, 2047}, {5, 1024}, {2, 409},
                                                       {0, 0}};
    for (const auto& [volts, raw] : rows) {
        SCOPED_TRACE(volts);
        EXPECT_EQ(raw_of_volts(volts), raw);
    }
    // Rounding to a raw step shifts the voltage by at most about 0.0025, far less than the
    // displayed tenth, so each whole voltage must come back unchanged.
    for (unsigned v = 0; v <= 20; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(volts_text(*raw_of_volts(v)), std::to_string(v) + ".0");
    }
    // 320 volts gives 65520, which still fits 16 bits; 321 would need about 65725 and is refused.
    // For 4000000000 the product with 4095 exceeds 32 bits, so a wrapped result must not pass as a
    // small valid value.
    EXPECT_EQ(raw_of_volts(320), 65520);
    EXPECT_FALSE(raw_of_volts(321).has_value());
    EXPECT_FALSE(raw_of_volts(4000000000u).has_value());
}

}  // namespace
}  // namespace vm
