/*
 * Pins the checksum and byte-conversion helpers to fixed results. The CRC-8 cases go from whole
 * frames down to one table step, which is recomputed bit by bit so that the expected values don't
 * come from the code under test. The CRC-16 cases build their table before using it. The
 * conversion cases run both directions, so a change to one side shows up as a failed round trip.
 */
#include <gtest/gtest.h>

#include "protocol/crc.h"

namespace vm {
namespace {

const Bytes kCheckInput{'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc8, CatalogueCheckValue) { EXPECT_EQ(*crc8_of_first(kCheckInput, 9), Bytes{0xA1}); }

TEST(Crc8, FixedProtocolFrames) {
    struct Case { Bytes body; std::uint8_t crc; };
    const Case cases[] = {
        {{0x31, 0xFF}, 0xDC},
        {{0x31, 0xFF, 0x06}, 0x29},
        {{0x31, 0xFF, 0x23, 0x02}, 0x3D},
        {{0x31, 0xFF, 0xFF}, 0xC1},
        {{0x31, 0x01, 0xF0}, 0xC5},
        {{0x31, 0x01, 0xFC}, 0x66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex_spaced(c.body));
        EXPECT_EQ(*crc8_of_first(c.body, c.body.size()), Bytes{c.crc});
        EXPECT_EQ(with_crc8(c.body).back(), c.crc);
    }
}

TEST(Crc8, CountBoundaries) {
    EXPECT_EQ(*crc8_of_first(kCheckInput, 0), Bytes{0x00});
    EXPECT_FALSE(crc8_of_first(kCheckInput, 10).has_value());
    EXPECT_FALSE(crc8_of_first(Bytes{}, 1).has_value());
    // Bytes from position count on are ignored.
    Bytes frame{0x31, 0xFF, 0xDC, 0x77, 0x88};
    EXPECT_EQ(*crc8_of_first(frame, 2), Bytes{0xDC});
    EXPECT_TRUE(crc8_matches_at(frame, 2));
    // The first three bytes already end in their own CRC, so their CRC is 0x00, which differs from
    // the 0x77 at position 3.
    EXPECT_FALSE(crc8_matches_at(frame, 3));
    // Position 5 is one past the end of the frame; the answer is false, not a read beyond it.
    EXPECT_FALSE(crc8_matches_at(frame, 5));
}

TEST(Crc8, StepEqualsBitwiseDefinition) {
    // Reflected polynomial 0x8C, processed bit by bit, for every input pair.
    for (unsigned fill = 0; fill < 256; fill += 17)
        for (unsigned data = 0; data < 256; ++data) {
            unsigned crc = fill ^ data;
            // Eight shifts use up one byte: 0x01 goes through 8C, 46, 23, 9D, C2, 61 and BC to 5E.
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
            ASSERT_EQ(crc8_step(static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(fill)), crc);
        }
}

TEST(Crc16, CheckValueEmptyInputAndTable) {
    build_crc16_table();
    EXPECT_EQ(crc16_of(kCheckInput), 0x29B1);
    EXPECT_EQ(crc16_of(Bytes{}), 0xFFFF);
    EXPECT_EQ(crc16_table()[0], 0x0000);
    EXPECT_EQ(crc16_table()[1], 0x1021);
    EXPECT_EQ(crc16_table()[255], 0x1EF0);
    // Just the low byte of the data argument may count: 0x131 has to act as 0x31.
    EXPECT_EQ(crc16_step(0xFFFF, 0x131), crc16_step(0xFFFF, 0x31));
}

TEST(ByteHelpers, IntToBytesAndBack) {
    struct Case { std::uint64_t n; Bytes b; };
    const Case cases[] = {
        {0, {}}, {1, {0x01}}, {255, {0xFF}}, {256, {0x01, 0x00}}, {4660, {0x12, 0x34}},
        {65535, {0xFF, 0xFF}}, {65536, {0x01, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(int_to_bytes(c.n), c.b);
        EXPECT_EQ(bytes_to_int(c.b), c.n);
    }
    // Leading zeros are accepted but lost, since int_to_bytes gives the shortest form and an empty
    // one for 0.
    EXPECT_EQ(bytes_to_int(Bytes{0x00, 0x07}), 7u);
}

TEST(ByteHelpers, HexTextBothWays) {
    const Bytes frame{0x31, 0xFF, 0x0A};
    EXPECT_EQ(hex_spaced(frame), "31 FF 0A");
    EXPECT_EQ(hex_compact(frame), "31FF0A");
    EXPECT_EQ(hex_spaced({}), "");
    EXPECT_EQ(hex_compact({}), "");
    const std::string lower = "0123456789abcdef";
    const std::string upper = "0123456789ABCDEF";
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        SCOPED_TRACE(c);
        // Both alphabets share their positions, so 'f' and 'F' give 15; a character found in
        // neither must yield no value.
        const std::size_t at = lower.find(ch) != std::string::npos ? lower.find(ch) : upper.find(ch);
        if (at == std::string::npos)
            EXPECT_FALSE(hex_digit_value(ch).has_value());
        else
            EXPECT_EQ(hex_digit_value(ch), std::optional<std::uint8_t>(static_cast<std::uint8_t>(at)));
    }
}

}  // namespace
}  // namespace vm
