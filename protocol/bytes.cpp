/*
 * Converts between byte strings and integers and prints bytes as hex text, with no state kept.
 * Both hex printers share one joining helper and differ only in the separator.
 */
#include "protocol/bytes.h"

namespace vm {

Bytes int_to_bytes(std::uint64_t n) {
    Bytes out;
    // Low bytes come off first and go in front: 0x1234 puts 34, then 12 before it.
    while (n != 0) {
        out.insert(out.begin(), static_cast<std::uint8_t>(n & 0xFF));
        n >>= 8;
    }
    return out;
}

std::uint64_t bytes_to_int(const Bytes& b) {
    std::uint64_t result = 0;
    // Past eight bytes the highest ones are lost, as the arithmetic wraps at 64 bits.
    for (std::uint8_t byte : b) result = result * 256 + byte;
    return result;
}

std::uint32_t le_value(const Bytes& b, std::size_t offset, std::size_t width) {
    std::uint32_t v = 0;
    // at() throws when the range passes the end of b.
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b.at(offset + i)) << (8 * i);
    return v;
}

namespace {

std::string hex_joined(const Bytes& b, const char* separator) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) s += separator;
        s += digits[b[i] >> 4];
        s += digits[b[i] & 0x0F];
    }
    return s;
}

}  // namespace

std::string hex_spaced(const Bytes& b) { return hex_joined(b, " "); }

std::string hex_compact(const Bytes& b) { return hex_joined(b, ""); }

std::optional<std::uint8_t> hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

}  // namespace vm
