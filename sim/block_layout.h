#pragma once
// Where the configuration block keeps each field (offsets in the 69-byte
// image), and the blocks a block sensor starts with.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/bytes.h"
#include "sim/options.h"

namespace vm::sim::layout {

constexpr std::size_t kKindLetter = 4;  // block 0: 'D' or 'A'
constexpr std::size_t kAddress = 4;
constexpr std::size_t kSpeedCode = 5;
constexpr std::size_t kAutoGenType = 6;
constexpr std::size_t kAutoGenInterval = 7;
constexpr std::size_t kFilterCode = 8;
constexpr std::size_t kMinReading = 9;
constexpr std::size_t kMaxReading = 11;
constexpr std::size_t kEmptyCount = 13;
constexpr std::size_t kFullCount = 16;
constexpr std::size_t kOutputType = 19;
constexpr std::size_t kMinVoltage = 20;
constexpr std::size_t kMaxVoltage = 22;
constexpr std::size_t kMinFrequency = 28;
constexpr std::size_t kMaxFrequency = 30;
constexpr std::size_t kDigitalCnt = 55;
constexpr std::size_t kAnalogueCnt = 63;
constexpr std::size_t kCrc16 = 66;     // analogue: CRC-16 of bytes 4..65, low byte first
constexpr std::size_t kCrc16From = 4;
constexpr std::size_t kCrc16Length = 62;
constexpr std::size_t kCrc8 = 68;

}  // namespace vm::sim::layout

namespace vm::sim {

// The four blocks a block sensor starts with, as reply images: the options'
// blocks where given, defaults built from the options otherwise.
std::array<Bytes, 4> default_blocks(const Options& options);

// The reply image of block n holding the content of `image` (bytes 4..67),
// with the reply header and a fresh CRC-8.
Bytes block_image(std::uint8_t n, const Bytes& image);

// The CRC-16 of an analogue block's bytes 4..65.
std::uint16_t block_crc16(const Bytes& image);

}  // namespace vm::sim
