#pragma once
// Byte strings as they travel on the serial line, and small conversions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vm {

using Bytes = std::vector<std::uint8_t>;

// Shortest big-endian byte string that holds n: 0 gives the empty string,
// 1..255 one byte, 256..65535 two bytes, and so on. Never pads.
Bytes int_to_bytes(std::uint64_t n);

// Unsigned big-endian value of b; the empty string gives 0.
std::uint64_t bytes_to_int(const Bytes& b);

// Little-endian unsigned value of `width` bytes from `offset` (at most 4).
std::uint32_t le_value(const Bytes& b, std::size_t offset, std::size_t width);

// "31 FF DC": bytes as upper-case hex pairs separated by blanks, for diagnostics.
std::string hex_spaced(const Bytes& b);

// "31FFDC": bytes as upper-case hex pairs with nothing between them.
std::string hex_compact(const Bytes& b);

// Value of one hex digit, either case ('7' is 7, 'b' and 'B' are 11);
// nullopt for any other character.
std::optional<std::uint8_t> hex_digit_value(char c);

}  // namespace vm
