#pragma once
// An addressed sensor's reply to ReadLevel: address, temperature and the
// level, little-endian, with its checksum.

#include <cstdint>

#include "protocol/crc.h"

namespace vm::test {

inline Bytes level_reply(std::uint8_t address, std::uint8_t temperature, std::uint16_t level) {
    Bytes b(8, 0x00);
    b[0] = 0x3E;
    b[1] = address;
    b[2] = 0x06;
    b[3] = temperature;
    b[4] = static_cast<std::uint8_t>(level);
    b[5] = static_cast<std::uint8_t>(level >> 8);
    return with_crc8(b);
}

}  // namespace vm::test
