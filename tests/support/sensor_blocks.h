#pragma once
// The configurations the simulated block sensors of the flow tests start
// with, shared by the tests on the core alone and those on the window.

#include <cstdint>

#include "protocol/block.h"
#include "protocol/crc.h"

namespace vm::test {

// A digital sensor: address 3, 19200 bit/s, no auto-generation, interval 5,
// filter medium, readings 100..3000, points 1000 and 30000, and a few fixed
// bytes of its own.
inline ConfigBlock digital_start() {
    ConfigBlock b;
    b.set_address(3);
    b.set_speedCode(7);
    b.set_autoGenType(0);
    b.set_autoGenInterval(5);
    b.set_filterCode(20);
    b.set_minReading(100);
    b.set_maxReading(3000);
    b.set_emptyCount(1000);
    b.set_fullCount(30000);
    b.set_byte(19, 0xFA);
    b.set_byte(21, 0xEA);
    b.set_byte(39, 0x40);
    return b;
}

// An analogue sensor: voltage output 5.0..15.0 V, frequency limits
// 100..1500 Hz, filter medium, points 1000 and 30000, a few fixed bytes of
// its own and its CRC-16 in place.
inline ConfigBlock analog_start() {
    ConfigBlock b;
    b.set_byte(4, 0xFF);
    b.set_byte(5, 0x07);
    b.set_filterCode(20);
    b.set_byte(9, 0x40);
    b.set_emptyCount(1000);
    b.set_fullCount(30000);
    b.set_outputType(10);
    b.set_minVoltageRaw(1024);
    b.set_maxVoltageRaw(3071);
    b.set_byte(24, 0xFF);
    b.set_byte(25, 0xFF);
    b.set_minFrequency(100);
    b.set_maxFrequency(1500);
    b.set_byte(32, 0xFF);
    b.set_byte(33, 0xFF);
    b.set_byte(64, 0xAA);
    b.set_byte(65, 0xEC);
    const std::uint16_t crc = content_crc16(b);
    b.set_byte(66, static_cast<std::uint8_t>(crc & 0xFF));
    b.set_byte(67, static_cast<std::uint8_t>(crc >> 8));
    return b;
}

}  // namespace vm::test
