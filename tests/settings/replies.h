#pragma once
// Sensor replies for the settings tests: an addressed status reply and a
// block 2 image, each with only the fields a test names.

#include <cstdint>

#include "protocol/block.h"
#include "protocol/bytes.h"
#include "protocol/crc.h"

namespace vm::test {

struct StatusSpec {
    std::uint8_t flags = 0x80;
    std::uint8_t option = 0x8F;
    std::uint32_t emptyCount = 0;
    std::uint32_t fullCount = 0;
    std::uint8_t address = 7;        // byte 1: the form must not take it
    std::size_t length = 25;         // 24 for firmware below 195
};

inline void put_le(Bytes& b, std::size_t at, std::size_t width, std::uint32_t v) {
    for (std::size_t k = 0; k < width; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

inline Bytes status_reply(const StatusSpec& s) {
    Bytes r(s.length - 1, 0x00);
    r[0] = 0x3E;
    r[1] = s.address;
    r[2] = 0xF0;
    r[3] = 21;
    put_le(r, 10, 3, s.emptyCount);
    put_le(r, 14, 3, s.fullCount);
    r[20] = s.flags;
    r[22] = s.option;
    return with_crc8(r);
}

struct DigitalSpec {
    std::uint8_t speedCode = 7;
    std::uint8_t autoGenType = 0;
    std::uint8_t autoGenInterval = 10;
    std::uint8_t filterCode = 30;
    std::uint16_t minReading = 0;
    std::uint16_t maxReading = 4095;
    std::uint32_t emptyCount = 0;
    std::uint32_t fullCount = 0;
};

inline Bytes digital_block(const DigitalSpec& s) {
    Bytes b(kBlockSize - 1, 0x00);
    b[0] = 0x3E;
    b[4] = 42;  // the sensor's address in the block: the form takes message_Adr
    b[5] = s.speedCode;
    b[6] = s.autoGenType;
    b[7] = s.autoGenInterval;
    b[8] = s.filterCode;
    put_le(b, 9, 2, s.minReading);
    put_le(b, 11, 2, s.maxReading);
    put_le(b, 13, 3, s.emptyCount);
    put_le(b, 16, 3, s.fullCount);
    return with_crc8(b);
}

struct AnalogSpec {
    std::uint8_t outputType = 10;
    std::uint8_t filterCode = 30;
    std::uint16_t minVoltageRaw = 0;
    std::uint16_t maxVoltageRaw = 4095;
    std::uint16_t minFrequency = 30;
    std::uint16_t maxFrequency = 2000;
    std::uint32_t emptyCount = 0;
    std::uint32_t fullCount = 0;
};

inline Bytes analog_block(const AnalogSpec& s) {
    Bytes b(kBlockSize, 0x00);  // the analogue block's checksum is never tested
    b[8] = s.filterCode;
    put_le(b, 13, 3, s.emptyCount);
    put_le(b, 16, 3, s.fullCount);
    b[19] = s.outputType;
    put_le(b, 20, 2, s.minVoltageRaw);
    put_le(b, 22, 2, s.maxVoltageRaw);
    put_le(b, 28, 2, s.minFrequency);
    put_le(b, 30, 2, s.maxFrequency);
    return b;
}

}  // namespace vm::test
