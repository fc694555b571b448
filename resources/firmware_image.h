#pragma once
// The firmware image of the restore: read from an Intel HEX file and framed as
// the bootloader records that the restore sends one by one. The build runs
// this through firmware_records_tool; the program itself only sends records.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace vm {

// Option bytes that the image writes, one byte each, in this order.
constexpr std::array<std::uint32_t, 4> kOptionByteAddresses = {0x4803, 0x4805, 0x4807, 0x4809};

// Program memory that the image fills completely, in writes of 128 bytes.
constexpr std::uint32_t kProgramStart = 0x8A00;
constexpr std::uint32_t kProgramEnd = 0x9F00;  // one past the last byte, 0x9EFF
constexpr std::size_t kProgramWrite = 128;
constexpr std::size_t kProgramSize = kProgramEnd - kProgramStart;  // 5,376 bytes

// Number of records of a framed image: erase command and argument, three
// records per write (4 option bytes and 42 program blocks), go command.
constexpr std::size_t kFirmwareRecordCount = 2 + 3 * (4 + kProgramSize / kProgramWrite) + 1;

struct FirmwareImage {
    std::array<std::uint8_t, 4> option_bytes{};  // values for kOptionByteAddresses
    Bytes program;                               // kProgramSize bytes from kProgramStart
};

// Where and why a HEX file does not make an image. Lines count from 1.
struct FirmwareImageError {
    std::size_t line = 0;
    std::string message;
};

struct FirmwareImageRead {
    std::optional<FirmwareImage> image;  // set when the file is a complete image
    FirmwareImageError error;            // meaningful when image is empty
};

// Reads an Intel HEX text (data, end-of-file, extended segment and linear
// address records; start-address records are ignored). The file must give
// every byte of the option bytes and of program memory exactly once and
// nothing else, and end with an end-of-file record; any other file gives the
// error of the first line at fault.
FirmwareImageRead read_firmware_hex(const std::string& text);

// The bootloader records of an image: erase all, one write-memory group
// (command, address frame, data frame, each with its XOR check byte) per
// option byte and per 128-byte program block, then go.
std::vector<Bytes> frame_firmware_records(const FirmwareImage& image);

// C++ source that defines firmware_records() (service/firmware_records.h)
// with the given records as constant data; source_name goes into its heading.
std::string firmware_records_source(const std::vector<Bytes>& records,
                                    const std::string& source_name);

}  // namespace vm
