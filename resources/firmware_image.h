#pragma once
// The firmware image of the restore: read from an Intel HEX file and framed as
// the bootloader records that the restore sends one by one. This is the one
// reader of image files: the build step that puts an image into the program
// (firmware_image_tool), the file a technician chooses for a restore, and
// the benchmarks all go through read_firmware_hex.

#include <array>
#include <cstddef>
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

// Image files larger than this are refused unread, by the window and by
// velmora-cli alike: an image of this sensor, even written one byte a
// record, takes about 80 KB.
inline constexpr std::size_t kFirmwareFileLimit = 1 << 20;

struct FirmwareImage {
    std::array<std::uint8_t, 4> option_bytes{};  // values for kOptionByteAddresses
    Bytes program;                               // kProgramSize bytes from kProgramStart
};

// Where and why a HEX file does not make an image. Lines count from 1.
struct FirmwareImageError {
    std::size_t line = 0;
    std::string message;          // for the build's messages
    std::string message_russian;  // the same for the window
};

struct FirmwareImageRead {
    std::optional<FirmwareImage> image;  // set when the file is a complete image
    FirmwareImageError error;            // meaningful when image is empty
};

// The text that marks the placeholder image the program's tests use: an
// image whose program memory holds it is refused, whatever the file is called.
inline constexpr const char* kPlaceholderBanner = "VELMORA MONITOR PLACEHOLDER IMAGE";

// Reads an Intel HEX text (data, end-of-file, extended segment and linear
// address records; start-address records are ignored). The file must give
// every byte of the option bytes and of program memory exactly once and
// nothing else, every record with a right checksum, and end with an
// end-of-file record; any other file gives the error of the first line at
// fault. The placeholder image is refused on the line that gives its banner.
FirmwareImageRead read_firmware_hex(const std::string& text);

// CRC-32 (the checksum of zip and PNG: reflected polynomial 0xEDB88320,
// start and final XOR 0xFFFFFFFF) of a byte string.
std::uint32_t crc32_of(const Bytes& bytes);

// The short checksum that names an image: the CRC-32 of its four option
// bytes in address order followed by its 5,376 program bytes, as 8 upper-case
// hex digits. The same image gives the same checksum however its file is laid out.
std::string firmware_checksum(const FirmwareImage& image);

// How a chosen file is named before its image is written, the lines the
// window's confirmation and velmora-cli show alike:
// "Файл: F\nРазмер: N байт\nКонтрольная сумма (CRC-32): XXXXXXXX".
std::string firmware_file_lines(const std::string& file, std::size_t size, const FirmwareImage& image);

// The line of --version that says which image the program carries:
// "firmware: none (asks for a file)" or "firmware: built in, CRC-32 XXXXXXXX".
std::string firmware_version_line(const FirmwareImage* built_in);

// The bootloader records of an image: erase all, one write-memory group
// (command, address frame, data frame, each with its XOR check byte) per
// option byte and per 128-byte program block, then go.
std::vector<Bytes> frame_firmware_records(const FirmwareImage& image);

// C++ source that defines built_in_firmware() (resources/built_in_firmware.h)
// with the given image as constant data; source_name goes into its heading.
std::string built_in_firmware_source(const FirmwareImage& image, const std::string& source_name);

}  // namespace vm
