#pragma once
// Small firmware images written out as Intel HEX, and a reader of restore
// records that checks their framing and gives back the image they carry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/firmware_image.h"

namespace vm {

// One Intel HEX line with its checksum (two's complement of the byte sum).
inline std::string hex_line(std::uint8_t type, std::uint16_t offset, const Bytes& data) {
    Bytes raw{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
              static_cast<std::uint8_t>(offset & 0xFF), type};
    raw.insert(raw.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : raw) sum += b;
    raw.push_back(static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu));
    std::string line = ":";
    char pair[3];
    for (std::uint8_t b : raw) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

// Option bytes that differ from each other and program bytes that differ from
// block to block, so a byte put in the wrong place shows.
inline FirmwareImage sample_image() {
    FirmwareImage image;
    image.option_bytes = {0x11, 0x22, 0x5A, 0xC3};
    for (std::size_t k = 0; k < kProgramSize; ++k)
        image.program.push_back(static_cast<std::uint8_t>((k * 13 + (k >> 7)) & 0xFF));
    return image;
}

// The image as HEX lines: four option-byte records, then program memory in
// records of per_line bytes, then the end-of-file record.
inline std::vector<std::string> image_lines(const FirmwareImage& image, std::size_t per_line = 16) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < kOptionByteAddresses.size(); ++k)
        lines.push_back(hex_line(0x00, static_cast<std::uint16_t>(kOptionByteAddresses[k]),
                                 Bytes{image.option_bytes[k]}));
    for (std::size_t offset = 0; offset < image.program.size(); offset += per_line) {
        const std::size_t count = std::min(per_line, image.program.size() - offset);
        const auto first = image.program.begin() + static_cast<std::ptrdiff_t>(offset);
        lines.push_back(hex_line(0x00, static_cast<std::uint16_t>(kProgramStart + offset),
                                 Bytes(first, first + static_cast<std::ptrdiff_t>(count))));
    }
    lines.push_back(hex_line(0x01, 0, {}));
    return lines;
}

inline std::string join_lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

inline std::uint8_t xor_of(const Bytes& bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

// Checks the record list against the bootloader framing of the restore and
// returns the option bytes and program memory that its data frames carry.
inline FirmwareImage image_from_records(const std::vector<Bytes>& records) {
    FirmwareImage image;
    image.program.assign(kProgramSize, 0);
    EXPECT_EQ(records.size(), 141u);
    if (records.size() != 141u) return image;
    EXPECT_EQ(records[0], (Bytes{0x43, 0xBC}));
    EXPECT_EQ(records[1], (Bytes{0xFF, 0x00}));
    EXPECT_EQ(records[140], (Bytes{0x21, 0xDE}));
    for (std::size_t group = 0; group < 46; ++group) {
        SCOPED_TRACE("write group " + std::to_string(group));
        const Bytes& command = records[2 + 3 * group];
        const Bytes& address = records[3 + 3 * group];
        const Bytes& data = records[4 + 3 * group];
        EXPECT_EQ(command, (Bytes{0x31, 0xCE}));
        const bool option = group < 4;
        const std::uint32_t target = option ? kOptionByteAddresses[group]
                                            : kProgramStart + static_cast<std::uint32_t>(0x80 * (group - 4));
        EXPECT_EQ(address, (Bytes{0x00, 0x00, static_cast<std::uint8_t>(target >> 8),
                                  static_cast<std::uint8_t>(target & 0xFF),
                                  static_cast<std::uint8_t>((target >> 8) ^ (target & 0xFF))}));
        const std::size_t n = option ? 1 : 128;
        EXPECT_EQ(data.size(), n + 2);
        if (data.size() != n + 2) continue;
        EXPECT_EQ(data[0], n - 1);
        EXPECT_EQ(xor_of(data), 0) << "XOR byte of the data frame";
        if (option)
            image.option_bytes[group] = data[1];
        else
            std::copy(data.begin() + 1, data.end() - 1, image.program.begin() + 0x80 * (group - 4));
    }
    return image;
}

inline void expect_same_image(const FirmwareImage& got, const FirmwareImage& want) {
    EXPECT_EQ(got.option_bytes, want.option_bytes);
    EXPECT_EQ(got.program, want.program);
}

}  // namespace vm
