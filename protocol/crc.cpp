#include "protocol/crc.h"

#include <mutex>

namespace vm {

namespace {
// CRC-8/MAXIM contributions of each set bit of (data XOR fill).
constexpr std::uint8_t kBitConstants[8] = {0x5E, 0xBC, 0x61, 0xC2, 0x9D, 0x23, 0x46, 0x8C};

std::array<std::uint16_t, 256> g_table{};
std::once_flag g_table_once;
}  // namespace

std::uint8_t CRC8(std::uint8_t data, std::uint8_t fill) {
    const unsigned i = static_cast<unsigned>(data ^ fill);
    std::uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (i & (1u << bit)) out = static_cast<std::uint8_t>(out ^ kBitConstants[bit]);
    return out;
}

std::optional<Bytes> GET_CRC8(const Bytes& dataArr, std::size_t count) {
    if (count > dataArr.size()) return std::nullopt;
    std::uint8_t fill = 0;
    for (std::size_t k = 0; k < count; ++k) fill = CRC8(dataArr[k], fill);
    return Bytes{fill};
}

std::uint8_t crc8_of(const Bytes& data) { return (*GET_CRC8(data, data.size()))[0]; }

bool crc8_matches_at(const Bytes& data, std::size_t pos) {
    if (pos >= data.size()) return false;
    return (*GET_CRC8(data, pos))[0] == data[pos];
}

Bytes with_crc8(Bytes data) {
    data.push_back(crc8_of(data));
    return data;
}

std::uint16_t _initial(std::uint8_t index) {
    unsigned crc = 0;
    unsigned c = static_cast<unsigned>(index) << 8;
    for (int k = 0; k < 8; ++k) {
        if ((crc ^ c) & 0x8000)
            crc = (crc << 1) ^ POLYNOMIAL;
        else
            crc <<= 1;
        c <<= 1;
    }
    return static_cast<std::uint16_t>(crc & 0xFFFF);
}

void build_crc16_table() {
    std::call_once(g_table_once, [] {
        for (unsigned k = 0; k < 256; ++k) g_table[k] = _initial(static_cast<std::uint8_t>(k));
    });
}

const std::array<std::uint16_t, 256>& _tab() {
    build_crc16_table();
    return g_table;
}

std::uint16_t _update_crc(std::uint16_t crc, unsigned c) {
    const unsigned cc = c & 0xFF;
    const unsigned tmp = (static_cast<unsigned>(crc) >> 8) ^ cc;
    return static_cast<std::uint16_t>(((static_cast<unsigned>(crc) << 8) ^ _tab()[tmp & 0xFF]) & 0xFFFF);
}

std::uint16_t crcb(const Bytes& data) {
    std::uint16_t crc = PRESET;
    for (std::uint8_t b : data) crc = _update_crc(crc, b);
    return crc;
}

std::uint16_t crcb(std::initializer_list<std::uint8_t> values) { return crcb(Bytes(values)); }

}  // namespace vm
