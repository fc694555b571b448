#pragma once
// The two checksums of the sensor protocols: CRC-8/MAXIM on every frame, and
// CRC-16/CCITT-FALSE inside the analogue sensor's configuration block.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "protocol/bytes.h"

namespace vm {

// One CRC-8/MAXIM step: the running value advanced by one byte.
std::uint8_t crc8_step(std::uint8_t byte, std::uint8_t running);

// CRC-8 of the first `count` bytes of data, as a one-byte string so a
// builder can append it. A count past the end of the data is an error
// (nullopt), never a checksum over fewer bytes.
std::optional<Bytes> crc8_of_first(const Bytes& data, std::size_t count);

// The same checksum as a number, for callers that already know count fits.
std::uint8_t crc8_of(const Bytes& data);

// True when data[pos] equals the CRC-8 of data[0..pos-1]; false when data
// has no byte at pos.
bool crc8_matches_at(const Bytes& data, std::size_t pos);

// data followed by its CRC-8: how every request frame ends.
Bytes with_crc8(Bytes data);

constexpr std::uint16_t kCrc16Polynomial = 0x1021;
constexpr std::uint16_t kCrc16Preset = 0xFFFF;

// Builds the CRC-16 lookup table. Start-up calls it once; calling it again is
// harmless.
void build_crc16_table();

// The CRC-16 lookup table, one entry per byte value; builds it on first use if
// start-up has not yet done so. Read-only once built.
const std::array<std::uint16_t, 256>& crc16_table();

// One CRC-16 step; only the low 8 bits of value are used.
std::uint16_t crc16_step(std::uint16_t crc, unsigned value);

// CRC-16 of the given bytes, started from kCrc16Preset, with no final XOR.
std::uint16_t crc16_of(const Bytes& data);
std::uint16_t crc16_of(std::initializer_list<std::uint8_t> values);

// The checksum routines under their established names, for readers who know
// the protocol by them.
inline std::uint8_t CRC8(std::uint8_t data, std::uint8_t fill) { return crc8_step(data, fill); }
inline std::optional<Bytes> GET_CRC8(const Bytes& dataArr, std::size_t count) { return crc8_of_first(dataArr, count); }
inline constexpr std::uint16_t POLYNOMIAL = kCrc16Polynomial;
inline constexpr std::uint16_t PRESET = kCrc16Preset;
inline const std::array<std::uint16_t, 256>& _tab() { return crc16_table(); }
inline std::uint16_t _update_crc(std::uint16_t crc, unsigned c) { return crc16_step(crc, c); }
inline std::uint16_t crcb(const Bytes& data) { return crc16_of(data); }

}  // namespace vm
