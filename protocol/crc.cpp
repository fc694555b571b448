/*
 * Computes CRC-8 from eight per-bit constants and CRC-16 from a 256-entry table. The append,
 * compare and whole-string forms of CRC-8 all end in crc8_of_first, which folds bytes in from
 * zero. CRC-16 steps fetch the table through crc16_table(), so no caller has to build it
 * beforehand.
 */
#include "protocol/crc.h"

#include <mutex>

namespace vm {

namespace {
// CRC-8/MAXIM contributions of each set bit of (byte XOR running).
constexpr std::uint8_t kBitConstants[8] = {0x5E, 0xBC, 0x61, 0xC2, 0x9D, 0x23, 0x46, 0x8C};

std::array<std::uint16_t, 256> g_table{};
std::once_flag g_table_once;

// The CRC-16 table entry for one byte value (its established name).
std::uint16_t _initial(std::uint8_t index) {
    unsigned crc = 0;
    unsigned c = static_cast<unsigned>(index) << 8;
    for (int k = 0; k < 8; ++k) {
        // Index 1 reaches bit 15 only on the last pass, so its entry is 0x1021; bits shifted above
        // 15 are masked off at the return.
        if ((crc ^ c) & 0x8000)
            crc = (crc << 1) ^ kCrc16Polynomial;
        else
            crc <<= 1;
        c <<= 1;
    }
    return static_cast<std::uint16_t>(crc & 0xFFFF);
}

}  // namespace

std::uint8_t crc8_step(std::uint8_t byte, std::uint8_t running) {
    const unsigned i = static_cast<unsigned>(byte ^ running);
    std::uint8_t out = 0;
    // The step is linear under XOR, so the constants of the set bits combine: i = 3 gives 0x5E ^
    // 0xBC = 0xE2.
    for (int bit = 0; bit < 8; ++bit)
        if (i & (1u << bit)) out = static_cast<std::uint8_t>(out ^ kBitConstants[bit]);
    return out;
}

std::optional<Bytes> crc8_of_first(const Bytes& data, std::size_t count) {
    if (count > data.size()) return std::nullopt;
    std::uint8_t running = 0;
    for (std::size_t k = 0; k < count; ++k) running = crc8_step(data[k], running);
    return Bytes{running};
}

std::uint8_t crc8_of(const Bytes& data) { return (*crc8_of_first(data, data.size()))[0]; }

bool crc8_matches_at(const Bytes& data, std::size_t pos) {
    if (pos >= data.size()) return false;
    // At pos 0 the checksum covers nothing and is 0, so only a zero byte matches.
    return (*crc8_of_first(data, pos))[0] == data[pos];
}

Bytes with_crc8(Bytes data) {
    data.push_back(crc8_of(data));
    return data;
}

void build_crc16_table() {
    // Threads arriving during the build wait for it, so none sees a half-filled table.
    std::call_once(g_table_once, [] {
        for (unsigned k = 0; k < 256; ++k) g_table[k] = _initial(static_cast<std::uint8_t>(k));
    });
}

const std::array<std::uint16_t, 256>& crc16_table() {
    build_crc16_table();
    return g_table;
}

std::uint16_t crc16_step(std::uint16_t crc, unsigned value) {
    const unsigned cc = value & 0xFF;
    // From the preset 0xFFFF, value 0x31 selects entry 0xCE.
    const unsigned tmp = (static_cast<unsigned>(crc) >> 8) ^ cc;
    return static_cast<std::uint16_t>(((static_cast<unsigned>(crc) << 8) ^ crc16_table()[tmp & 0xFF]) & 0xFFFF);
}

std::uint16_t crc16_of(const Bytes& data) {
    std::uint16_t crc = kCrc16Preset;
    for (std::uint8_t b : data) crc = crc16_step(crc, b);
    return crc;
}

std::uint16_t crc16_of(std::initializer_list<std::uint8_t> values) { return crc16_of(Bytes(values)); }

}  // namespace vm
