/*
 * Pins the byte layout of requests sent to one addressed device and the decoding of its replies.
 * Request tests compare whole frames with expected bytes, while reply tests build a frame, damage
 * or shorten it, and check the verdict: Ok, Mismatch or TooShort. status_reply is the common
 * source of status frames and can place the checksum at either of the two positions that depend on
 * the firmware number. The last group converts the flags and option bytes to control values and
 * back, including bytes that have no complete meaning.
 */
#include <gtest/gtest.h>

#include "protocol/addressed.h"
#include "protocol/crc.h"

namespace vm {
namespace {

const Bytes kCode{0xA1, 0xB2, 0xC3};

TEST(AddressedRequests, FixedFrames) {
    // The final bytes are literals, so these frames are pinned independently of with_crc8, which
    // the next test uses to compute its expected values.
    EXPECT_EQ(ProbeAddress(), (Bytes{0x31, 0xFF, 0xDC}));
    EXPECT_EQ(ReadStatus(1), (Bytes{0x31, 0x01, 0xF0, 0xC5}));
    EXPECT_EQ(ReadStatus(2), (Bytes{0x31, 0x02, 0xF0, 0x90}));
    EXPECT_EQ(ReadStatus(255), (Bytes{0x31, 0xFF, 0xF0, 0x80}));
    EXPECT_EQ(ReadVersion(1), (Bytes{0x31, 0x01, 0xFC, 0x66}));
}

TEST(AddressedRequests, WriteFramesCarryCodeParametersAndChecksum) {
    struct Case {
        const char* name;
        Bytes frame;
        Bytes body;  // everything before the CRC-8
    };
    // Counts travel as four bytes, most significant first: 22551 is 0x5817 and becomes 00 00 58
    // 17, and 70000 is 0x11170 and becomes 00 01 11 70. The three code bytes always sit between
    // the command and its parameters.
    const Case cases[] = {
        {"WriteSettings", WriteSettings(7, kCode, 0x90, 0x8A), {0x31, 0x07, 0xF2, 0xA1, 0xB2, 0xC3, 0x90, 0x8A}},
        {"WriteAddress", WriteAddress(7, kCode, 12), {0x31, 0x07, 0xFB, 0xA1, 0xB2, 0xC3, 0x0C}},
        {"CaptureFull", CaptureFull(7, kCode), {0x31, 0x07, 0xF5, 0xA1, 0xB2, 0xC3}},
        {"CaptureEmpty", CaptureEmpty(7, kCode), {0x31, 0x07, 0xFA, 0xA1, 0xB2, 0xC3}},
        {"ForceFull 22551", ForceFull(7, kCode, 22551),
         {0x31, 0x07, 0xEC, 0xA1, 0xB2, 0xC3, 0x00, 0x00, 0x58, 0x17}},
        {"ForceFull 70000", ForceFull(7, kCode, 70000),
         {0x31, 0x07, 0xEC, 0xA1, 0xB2, 0xC3, 0x00, 0x01, 0x11, 0x70}},
        {"ForceEmpty max", ForceEmpty(200, kCode, 0xFFFFFFFF),
         {0x31, 0xC8, 0xED, 0xA1, 0xB2, 0xC3, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ForceEmpty 0", ForceEmpty(1, kCode, 0), {0x31, 0x01, 0xED, 0xA1, 0xB2, 0xC3, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.frame.size(), c.body.size() + 1);
        EXPECT_EQ(c.frame, with_crc8(c.body));
    }
}

// A status reply whose fields are the worked values, with its checksum at
// the position given, and a filler byte after it when there is room.
Bytes status_reply(std::size_t checksumAt, std::size_t length) {
    // The fields sit at fixed offsets: address 1, temperature 3, level 4..5, cnt 6..8, empty count
    // 10..12, full count 14..16, flags 20 and option 22. The 0x99 bytes fill the gaps, so a field
    // read from a wrong offset shows up as a wrong value.
    Bytes r{0x3E, 0x05, 0xF0, 0x1B, 0x64, 0x19, 0x10, 0x20, 0x03, 0x99, 0x1F, 0x43, 0x00,
            0x99, 0x17, 0x58, 0x00, 0x99, 0x99, 0x99, 0x84, 0x99, 0x8A, 0x99};
    // Cutting first makes the checksum cover exactly the bytes before its position. With 23 the
    // last filler is dropped; with 24 all the bytes stay.
    r.resize(checksumAt);
    r.push_back(crc8_of(r));
    while (r.size() < length) r.push_back(0x5A);
    // A length not above checksumAt cuts the checksum off again: status_reply(23, 23) ends with
    // the option byte.
    r.resize(length);
    return r;
}

TEST(StatusReply, ChecksumPositionFollowsFirmware) {
    EXPECT_EQ(status_checksum_position(0), 23u);
    EXPECT_EQ(status_checksum_position(194), 23u);
    EXPECT_EQ(status_checksum_position(195), 24u);
    EXPECT_EQ(status_checksum_position(255), 24u);
    EXPECT_EQ(status_reply_length(194), 24u);
    EXPECT_EQ(status_reply_length(195), 25u);

    // Byte 23 is not the CRC of 0..22, byte 24 is the CRC of 0..23.
    Bytes withBadOld = status_reply(23, 24);
    // Inverting all bits guarantees a value different from the correct checksum. The byte appended
    // next covers this damaged one, so the frame is valid in the 25-byte layout and invalid in the
    // 24-byte one.
    withBadOld[23] ^= 0xFF;
    withBadOld.push_back(crc8_of(withBadOld));

    struct Case {
        const char* name;
        Bytes reply;
        std::uint8_t firmware;
        ReplyCheck expected;
    };
    // A reply that lacks just its checksum byte is a Mismatch; TooShort starts one byte lower. For
    // firmware 194 that means 23 against 22 bytes, and for 195 it means 24 against 23.
    const Case cases[] = {
        {"old firmware, 24 bytes", status_reply(23, 24), 194, ReplyCheck::Ok},
        {"old firmware ignores a 25th byte", status_reply(23, 25), 194, ReplyCheck::Ok},
        {"old firmware, wrong byte 23", withBadOld, 194, ReplyCheck::Mismatch},
        {"new firmware, 25 bytes", status_reply(24, 25), 195, ReplyCheck::Ok},
        {"new firmware, new layout with bad byte 23", withBadOld, 195, ReplyCheck::Ok},
        {"new firmware, old layout", status_reply(23, 25), 195, ReplyCheck::Mismatch},
        {"new firmware, checksum byte absent", status_reply(23, 24), 195, ReplyCheck::Mismatch},
        {"new firmware, 23 bytes", status_reply(23, 23), 195, ReplyCheck::TooShort},
        {"old firmware, checksum byte absent", status_reply(23, 23), 194, ReplyCheck::Mismatch},
        {"old firmware, 22 bytes", status_reply(23, 22), 194, ReplyCheck::TooShort},
        {"nothing", {}, 200, ReplyCheck::TooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_status_reply(c.reply, c.firmware), c.expected);
    }
}

TEST(StatusReply, FieldsAreLittleEndianWithZeroExtendedCounts) {
    // Multi-byte values are assembled low byte first: 64 19 gives 0x1964, or 6500, and 1F 43 00
    // gives 17183. The three-byte counts get a zero top byte.
    const auto f = status_fields(status_reply(24, 25));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->address, 0x05);
    EXPECT_EQ(f->temperature, 27);
    EXPECT_EQ(f->level, 6500);
    EXPECT_EQ(f->cnt, 0x032010u);
    EXPECT_EQ(f->emptyCount, 17183u);
    EXPECT_EQ(f->fullCount, 22551u);
    EXPECT_EQ(f->flags, 0x84);
    EXPECT_EQ(f->option, 0x8A);

    // The count that ForceFull sends most significant byte first comes back
    // least significant byte first.
    const Bytes force = ForceFull(5, kCode, f->fullCount);
    // Offset 6 skips the start byte, address, command and three code bytes, leaving the four count
    // bytes.
    EXPECT_EQ(Bytes(force.begin() + 6, force.begin() + 10), (Bytes{0x00, 0x00, 0x58, 0x17}));
    const Bytes reply = status_reply(24, 25);
    EXPECT_EQ(Bytes(reply.begin() + 14, reply.begin() + 17), (Bytes{0x17, 0x58, 0x00}));
}

TEST(StatusReply, FieldsNeedTheOptionByte) {
    // Byte 22 is the last one needed, so 23 bytes are enough even without a checksum. Decoding
    // fields therefore says nothing about integrity; check_status_reply has to be asked
    // separately.
    EXPECT_TRUE(status_fields(status_reply(23, 23)).has_value());
    EXPECT_FALSE(status_fields(status_reply(23, 22)).has_value());
    EXPECT_FALSE(status_fields({}).has_value());
}

TEST(StatusReply, HeaderNamesStartAddressAndCommand) {
    struct Case {
        Bytes reply;
        std::uint8_t address;
        bool expected;
    };
    // Three bytes are enough for a match and later ones are ignored. The start byte, the address
    // and the command must each agree, so an F2 answer is not taken for a status reply.
    const Case cases[] = {
        {{0x3E, 0x05, 0xF0, 0x00}, 5, true},
        {{0x3E, 0x05, 0xF0}, 5, true},
        {{0x3E, 0x05, 0xF0}, 6, false},
        {{0x3F, 0x05, 0xF0}, 5, false},
        {{0x3E, 0x05, 0xF2}, 5, false},
        {{0x3E, 0x05}, 5, false},
        {{}, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex_spaced(c.reply));
        EXPECT_EQ(status_header_matches(c.reply, c.address), c.expected);
    }
}

TEST(VersionReply, VersionOnlyWithMatchingChecksum) {
    // The firmware number is byte 7 and the checksum is byte 9, computed over bytes 0..8.
    Bytes good{0x3E, 0x01, 0xFC, 0, 0, 0, 0, 196, 0x11};
    good.push_back(crc8_of(good));
    Bytes bad = good;
    bad[9] ^= 0x01;

    struct Case {
        const char* name;
        Bytes reply;
        ReplyCheck check;
    };
    // Nine bytes lack just the checksum and give Mismatch, while eight give TooShort, the same
    // boundary rule as for status replies.
    const Case cases[] = {
        {"whole", good, ReplyCheck::Ok},
        {"wrong checksum", bad, ReplyCheck::Mismatch},
        {"checksum byte missing", Bytes(good.begin(), good.begin() + 9), ReplyCheck::Mismatch},
        {"eight bytes", Bytes(good.begin(), good.begin() + 8), ReplyCheck::TooShort},
        {"nothing", {}, ReplyCheck::TooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_version_reply(c.reply).check, c.check);
    }
    EXPECT_EQ(parse_version_reply(good).firmware, 196);
}

TEST(SettingsEcho, ComparesFlagsOptionAndChecksum) {
    // Flags are byte 3, option byte 4 and the checksum byte 5. A correct checksum is not enough:
    // the echoed values must equal the ones passed in, otherwise the result is Mismatch.
    Bytes echo{0x3E, 0x01, 0xF2, 0x90, 0x0A};
    echo.push_back(crc8_of(echo));
    Bytes badCrc = echo;
    badCrc[5] ^= 0x80;

    EXPECT_EQ(check_settings_echo(echo, 0x90, 0x0A), ReplyCheck::Ok);
    EXPECT_EQ(check_settings_echo(echo, 0x80, 0x0A), ReplyCheck::Mismatch);
    EXPECT_EQ(check_settings_echo(echo, 0x90, 0x8A), ReplyCheck::Mismatch);
    EXPECT_EQ(check_settings_echo(badCrc, 0x90, 0x0A), ReplyCheck::Mismatch);
    EXPECT_EQ(check_settings_echo(Bytes(echo.begin(), echo.begin() + 5), 0x90, 0x0A), ReplyCheck::Mismatch);
    EXPECT_EQ(check_settings_echo(Bytes(echo.begin(), echo.begin() + 4), 0x90, 0x0A), ReplyCheck::TooShort);
}

TEST(FlagsByte, WrittenFromControls) {
    struct Case {
        bool d, g, f;
        std::uint8_t byte;
    };
    // d contributes 0x80, g 0x10 and f 0x04, but f suppresses g. With all three set the byte is
    // 0x84, not 0x94.
    const Case cases[] = {
        {true, false, false, 0x80}, {false, false, false, 0x00}, {false, true, false, 0x10},
        {true, true, false, 0x90},  {true, false, true, 0x84},   {false, false, true, 0x04},
        {true, true, true, 0x84},   {false, true, true, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.d << c.g << c.f);
        EXPECT_EQ(flags_byte(c.d, c.g, c.f), c.byte);
    }
}

TEST(FlagsByte, ReadBackOnlyForTheSixWrittenValues) {
    struct Case {
        std::uint8_t byte;
        int d, g, f;
    };
    // Because g is dropped when f is set, the eight input combinations give six distinct bytes,
    // and each must decode and encode back to itself.
    const Case known[] = {
        {0x80, 1, 0, 0}, {0x00, 0, 0, 0}, {0x90, 1, 1, 0}, {0x10, 0, 1, 0}, {0x84, 1, 0, 1}, {0x04, 0, 0, 1},
    };
    for (const auto& c : known) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const auto controls = controls_of_flags(c.byte);
        ASSERT_TRUE(controls.has_value());
        EXPECT_EQ(controls->wideRange, c.d == 1);
        EXPECT_EQ(controls->selfGeneration, c.g == 1);
        EXPECT_EQ(controls->frequency, c.f == 1);
        EXPECT_EQ(flags_byte(c.d == 1, c.g == 1, c.f == 1), c.byte);
    }
    int recognised = 0;
    // The counter is wider than a byte on purpose; a std::uint8_t would wrap from 255 to 0 and the
    // loop would not end.
    for (unsigned b = 0; b < 256; ++b)
        if (controls_of_flags(static_cast<std::uint8_t>(b))) ++recognised;
    EXPECT_EQ(recognised, 6);
    EXPECT_FALSE(controls_of_flags(0x14).has_value());
}

TEST(OptionByte, WrittenFromCompensationAndFilter) {
    struct Case {
        bool comp;
        const char* filter;
        std::uint8_t byte;
    };
    // The high digit carries compensation, 0 for on and 8 for off, and the low digit the filter:
    // F, A, 5 or 0. Compensation off with the medium filter thus gives 0x8A.
    const Case cases[] = {
        {true, kFilterMaximum, 0x0F},  {true, kFilterMedium, 0x0A},  {true, kFilterMinimum, 0x05},
        {true, kFilterOff, 0x00},      {false, kFilterMaximum, 0x8F}, {false, kFilterMedium, 0x8A},
        {false, kFilterMinimum, 0x85}, {false, kFilterOff, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(option_byte(c.comp, c.filter), c.byte);
        const auto back = controls_of_option(c.byte);
        EXPECT_EQ(back.tempCompensation, c.comp);
        EXPECT_EQ(back.filterLevel, std::string(c.filter));
    }
    EXPECT_FALSE(option_byte(true, "").has_value());
    EXPECT_FALSE(option_byte(true, "Высокая").has_value());
}

TEST(OptionByte, UnknownDigitLeavesItsControl) {
    struct Case {
        std::uint8_t byte;
        std::optional<bool> comp;
        std::optional<std::string> filter;
    };
    // The two hex digits are decoded independently. In 0x81 the 8 still yields compensation off
    // though 1 names no filter; in 0x9F the filter is known and compensation is not; in 0x3C
    // neither is.
    const Case cases[] = {
        {0x81, false, std::nullopt},
        {0x9F, std::nullopt, std::string(kFilterMaximum)},
        {0x3C, std::nullopt, std::nullopt},
        {0x0A, true, std::string(kFilterMedium)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const auto back = controls_of_option(c.byte);
        EXPECT_EQ(back.tempCompensation, c.comp);
        EXPECT_EQ(back.filterLevel, c.filter);
    }
}

}  // namespace
}  // namespace vm
