#pragma once
// The firmware image that the restore writes through the sensor's ROM
// bootloader: records built into the program from the image file at build
// time, sent exactly as stored, each in one write answered by one byte.

#include <cstdint>
#include <vector>

#include "protocol/bytes.h"

namespace vm {

// Sent until the bootloader answers; the one byte the restore makes itself.
constexpr std::uint8_t kBootSync = 0x7F;
// The bootloader's answer that lets the restore go on (after sync and per record).
constexpr std::uint8_t kBootAck = 0x79;
// The bootloader's refusal of the sync byte.
constexpr std::uint8_t kBootNack = 0x1F;

// The records in sending order: erase, writes of option bytes and program
// memory, go. Defined by the source generated from the image file.
const std::vector<Bytes>& firmware_records();

}  // namespace vm
