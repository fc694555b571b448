/*
 * Checks how a firmware image is read from hex text, split into bootloader records and summed up
 * by a checksum. Nearly all the tests start from the same sample image, turn it into hex lines and
 * give the joined text to read_firmware_hex. A good text must give back the same image, while a
 * bad one must give no image, only an error with a line number and a message in two languages. The
 * other tests take the image itself and look at its framed records or its CRC-32. No state passes
 * from one test to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "resources/firmware_image.h"
#include "support/firmware_fixture.h"
#include "test_paths.h"

namespace vm {
namespace {

// The other tests build their input with hex_line, so its output is first held against fixed text.
// The last two digits make the sum of all bytes in the record zero modulo 256: the end-of-file
// record sums to 0x01, hence 0xFF.
TEST(FirmwareHexFixture, WritesThePublishedExampleLines) {
    EXPECT_EQ(hex_line(0x00, 0x0100, {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01, 0x36, 0x00, 0x7E, 0xFE,
                                      0x09, 0xD2, 0x19, 0x01}),
              ":10010000214601360121470136007EFE09D2190140");
    EXPECT_EQ(hex_line(0x01, 0, {}), ":00000001FF");
}

TEST(FirmwareImageRead, AcceptsTheUsualWaysOfWritingTheSameImage) {
    const FirmwareImage want = sample_image();
    const auto lines16 = image_lines(want);
    // The extra records carry zero bases, so no data address moves. The type 02 record lands
    // between the second and third option byte lines, which shows that a base may also appear in
    // the middle of the data.
    auto with_addresses = lines16;
    with_addresses.insert(with_addresses.begin(), hex_line(0x04, 0, {0x00, 0x00}));
    with_addresses.insert(with_addresses.end() - 1, hex_line(0x05, 0, {0x00, 0x00, 0x8A, 0x00}));
    with_addresses.insert(with_addresses.begin() + 3, hex_line(0x02, 0, {0x00, 0x00}));
    auto reversed = lines16;
    // The range stops before the last line because the end-of-file record must stay last; text
    // after it is refused.
    std::reverse(reversed.begin(), reversed.end() - 1);
    auto lower = join_lines(lines16);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto blank_lines = join_lines(lines16, "\n\n");
    blank_lines.pop_back();

    struct Case { std::string name; std::string text; };
    const Case cases[] = {
        {"16 bytes a record", join_lines(lines16)},
        {"32 bytes a record", join_lines(image_lines(want, 32))},
        {"1 byte a record", join_lines(image_lines(want, 1))},
        {"255 bytes a record", join_lines(image_lines(want, 255))},
        {"CR LF line ends", join_lines(lines16, "\r\n")},
        {"lower-case digits", lower},
        {"blank lines, no final line end", blank_lines},
        {"address and start records", join_lines(with_addresses)},
        {"records in any order", join_lines(reversed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareImageRead read = read_firmware_hex(c.text);
        // The assertion must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(read.image.has_value()) << "line " << read.error.line << ": " << read.error.message;
        expect_same_image(*read.image, want);
    }
}

TEST(FirmwareImageRead, RejectsFilesThatDoNotFitWithTheLineAtFault) {
    using Lines = std::vector<std::string>;
    Bytes long_count_raw_line;  // length byte 0x11 over 16 data bytes, checksum right
    struct Case {
        std::string name;
        std::function<void(Lines&)> change;
        std::size_t line;
        std::string message;
    };
    // Lines 1-4 are the option bytes, 5-340 program memory from 0x8A00 in
    // steps of 16, 341 the end-of-file record.
    const Case cases[] = {
        {"bad checksum", [](Lines& l) { l[6].back() = l[6].back() == '0' ? '1' : '0'; }, 7, "checksum 0x"},
        {"no colon", [](Lines& l) { l[9].erase(0, 1); }, 10, "must start with ':'"},
        {"not a hex digit", [](Lines& l) { l[9][12] = 'G'; }, 10, "not a hex digit at column 13"},
        {"odd digits", [](Lines& l) { l[9].pop_back(); }, 10, "odd number of hex digits"},
        {"too short", [](Lines& l) { l[9] = ":0000"; }, 10, "too short"},
        {"length byte disagrees", [](Lines& l) { l[9] = ":118A5000" + std::string(32, '0') + "15"; }, 10,
         "length byte says 17 data bytes, the record holds 16"},
        {"unknown record type", [](Lines& l) { l.insert(l.begin() + 2, hex_line(0x06, 0, {})); }, 3,
         "unknown record type 0x06"},
        {"end-of-file with data", [](Lines& l) { l.back() = hex_line(0x01, 0, {0x00}); }, 341, "must hold 0"},
        {"short address record", [](Lines& l) { l.insert(l.begin(), hex_line(0x04, 0, {0x00})); }, 1, "must hold 2"},
        {"gap inside program memory", [](Lines& l) { l.erase(l.begin() + 19); }, 20,
         "program memory 0x8AF0..0x8AFF is missing"},
        {"gap at the end of program memory", [](Lines& l) { l.erase(l.end() - 2); }, 340,
         "program memory 0x9EF0..0x9EFF is missing"},
        {"missing option byte", [](Lines& l) { l.erase(l.begin() + 1); }, 2, "option byte 0x4805 is missing"},
        {"option byte between the used ones",
         [](Lines& l) { l.insert(l.begin() + 2, hex_line(0x00, 0x4804, {0x00})); }, 3,
         "byte at 0x4804 lies outside"},
        {"below program memory", [](Lines& l) { l.insert(l.begin() + 4, hex_line(0x00, 0x89FF, {0x00})); }, 5,
         "byte at 0x89FF lies outside"},
        {"past program memory", [](Lines& l) { l[339] = hex_line(0x00, 0x9EF8, Bytes(16, 0x00)); }, 340,
         "byte at 0x9F00 lies outside"},
        {"linear base moves the data", [](Lines& l) { l.insert(l.begin(), hex_line(0x04, 0, {0x00, 0x01})); }, 2,
         "byte at 0x14803 lies outside"},
        {"segment base moves the data", [](Lines& l) { l.insert(l.begin(), hex_line(0x02, 0, {0x10, 0x00})); },
         2, "byte at 0x14803 lies outside"},
        {"byte given twice", [](Lines& l) { l.insert(l.begin() + 12, l[10]); }, 13,
         "byte at 0x8A60 was already given on line 11"},
        {"no end-of-file record", [](Lines& l) { l.pop_back(); }, 341, "ends without an end-of-file record"},
        {"text after end-of-file", [](Lines& l) { l.push_back(l[5]); }, 342,
         "after the end-of-file record on line 341"},
        {"empty file", [](Lines& l) { l.clear(); }, 1, "ends without an end-of-file record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because change edits the lines in place and damage would
        // otherwise pile up.
        Lines lines = image_lines(sample_image());
        c.change(lines);
        const FirmwareImageRead read = read_firmware_hex(join_lines(lines));
        ASSERT_FALSE(read.image.has_value());
        EXPECT_EQ(read.error.line, c.line);
        EXPECT_NE(read.error.message.find(c.message), std::string::npos) << read.error.message;
        EXPECT_FALSE(read.error.message_russian.empty()) << "the window's box says it too";
        EXPECT_NE(read.error.message_russian, read.error.message);
    }
}

TEST(FirmwareImageRead, BinaryGarbageIsRejectedNotTrusted) {
    std::string garbage;
    // 37 is odd, so k * 37 runs through all 256 byte values before repeating; 4096 steps give each
    // value 16 times, NUL and bytes above 0x7F among them.
    for (int k = 0; k < 4096; ++k) garbage += static_cast<char>((k * 37) & 0xFF);
    EXPECT_FALSE(read_firmware_hex(garbage).image.has_value());
    EXPECT_FALSE(read_firmware_hex(":").image.has_value());
    // The count constructor gives a string holding one NUL; built from the literal "\0" it would
    // be empty, a case the table above already has.
    EXPECT_FALSE(read_firmware_hex(std::string(1, '\0')).image.has_value());
}

TEST(FirmwareRecords, FramingOfAnImage) {
    const FirmwareImage image = sample_image();
    const auto records = frame_firmware_records(image);
    // Must be fatal, as the checks below index as far as record 138.
    ASSERT_EQ(records.size(), kFirmwareRecordCount);
    expect_same_image(image_from_records(records), image);
    // A few records written out in full.
    EXPECT_EQ(records[3], (Bytes{0x00, 0x00, 0x48, 0x03, 0x4B}));
    // A data record is the byte count less one, the data, then the XOR of all bytes before it:
    // 0x00 ^ 0x11 = 0x11. In an address record the last byte is the XOR of the address bytes, as
    // in 0x48 ^ 0x03 = 0x4B.
    EXPECT_EQ(records[4], (Bytes{0x00, 0x11, 0x11}));
    EXPECT_EQ(records[12], (Bytes{0x00, 0x00, 0x48, 0x09, 0x41}));
    EXPECT_EQ(records[13], (Bytes{0x00, 0xC3, 0xC3}));
    EXPECT_EQ(records[15], (Bytes{0x00, 0x00, 0x8A, 0x00, 0x8A}));
    // Program blocks hold 128 bytes and take three records each, so the address of block n is in
    // record 15 + 3n. The last block, n = 41, starts at 0x8A00 + 41 * 0x80 = 0x9E80.
    EXPECT_EQ(records[138], (Bytes{0x00, 0x00, 0x9E, 0x80, 0x1E}));
    // One count byte, 128 data bytes and one XOR byte; the count is sent as 127, or 0x7F.
    EXPECT_EQ(records[16].size(), 130u);
    EXPECT_EQ(records[16][0], 0x7F);
    // Data XOR bytes differ from block to block in this image, so a fixed one would show.
    EXPECT_NE(records[16].back(), records[19].back());
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FirmwareImageRead, PlaceholderIsRefusedOnTheLineOfItsBannerWhereverItLies) {
    const std::string banner = "VELMORA MONITOR PLACEHOLDER IMAGE - NOT A SENSOR FIRMWARE.";
    // Overwrites part of the sample program with the text. std::copy checks no bounds, so offset
    // plus text length must not exceed kProgramSize.
    auto with_text_at = [](std::size_t offset, const std::string& text) {
        FirmwareImage image = sample_image();
        std::copy(text.begin(), text.end(), image.program.begin() + static_cast<std::ptrdiff_t>(offset));
        return join_lines(image_lines(image));
    };
    // The expected line is where the banner begins, even when it runs over several records. At
    // offset 0x300 that is 5 + 48 = 53. Ending on the last program byte, the 58 characters start
    // at 5318, which gives 5 + 332 = 337.
    struct Case {
        const char* what;
        std::string text;
        std::size_t line;  // 0: accepted
    };
    // Program byte k of image_lines() is on line 5 + k / 16.
    const Case cases[] = {
        {"the placeholder file", read_file(VM_SOURCE_DIR "/tests/data/firmware-placeholder.hex"), 6},
        {"its banner moved into an image", with_text_at(0x300, banner), 5 + 0x300 / 16},
        {"its banner at the very end", with_text_at(kProgramSize - banner.size(), banner),
         5 + (kProgramSize - banner.size()) / 16},
        {"a few of its words only", with_text_at(0x300, "VELMORA MONITOR PLACEHOLDER"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FirmwareImageRead read = read_firmware_hex(c.text);
        // A part of the banner isn't enough to refuse an image, so this case must be read and has
        // no error to look at.
        if (c.line == 0) {
            EXPECT_TRUE(read.image.has_value()) << read.error.message;
            continue;
        }
        ASSERT_FALSE(read.image.has_value());
        EXPECT_EQ(read.error.line, c.line);
        EXPECT_NE(read.error.message.find("placeholder image"), std::string::npos) << read.error.message;
        EXPECT_NE(read.error.message_russian.find("образ-заглушка"), std::string::npos) << read.error.message_russian;
    }
}

TEST(FirmwareChecksum, Crc32OfTheImageWhateverTheFileLayout) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32_of(Bytes(check.begin(), check.end())), 0xCBF43926u) << "the published check value";
    // With no input, the CRC's initial all-ones value is simply inverted at the end, leaving zero.
    EXPECT_EQ(crc32_of({}), 0u);

    const FirmwareImage image = sample_image();
    const std::string sum = firmware_checksum(image);
    // The order counts: the sum runs over the option bytes first, then the program.
    Bytes all(image.option_bytes.begin(), image.option_bytes.end());
    all.insert(all.end(), image.program.begin(), image.program.end());
    // Eight hex digits and the terminating NUL; %08X keeps leading zeros.
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(crc32_of(all)));
    EXPECT_EQ(sum, expected);
    for (const std::string& text : {join_lines(image_lines(image, 1)), join_lines(image_lines(image, 255), "\r\n")}) {
        const FirmwareImageRead read = read_firmware_hex(text);
        ASSERT_TRUE(read.image.has_value());
        EXPECT_EQ(firmware_checksum(*read.image), sum);
    }
    FirmwareImage changed = image;
    // One flipped bit always changes a CRC-32. Touching the last program byte, and then an option
    // byte on a fresh copy, shows that both parts enter the sum.
    changed.program.back() ^= 0x01;
    EXPECT_NE(firmware_checksum(changed), sum);
    changed = image;
    changed.option_bytes[3] ^= 0x80;
    EXPECT_NE(firmware_checksum(changed), sum);

    // A null pointer stands for a build with no image in it.
    EXPECT_EQ(firmware_version_line(nullptr), "firmware: none (asks for a file)");
    EXPECT_EQ(firmware_version_line(&image), "firmware: built in, CRC-32 " + sum);
}

}  // namespace
}  // namespace vm
