/*
 * Fills a sensor's memory from its options and builds the pieces the protocols share: framed
 * replies, byte texts and little-endian fields.
 */
#include "sim/sensor_state.h"

#include <cstdio>

#include "protocol/crc.h"
#include "sim/block_layout.h"

namespace vm::sim {

// Members not listed keep their defaults: locked, no block 3 pending, the bootloader at Sync.
SensorState::SensorState(const Options& o)
    : options(o),
      running(o.kind),
      speed(o.speed),
      address(o.address),
      firmware(o.firmware),
      flags(o.flags),
      option(o.option),
      empty_count(o.empty_count),
      full_count(o.full_count),
      live(o.live),
      blocks(default_blocks(o)) {}

Reply framed_reply(const std::string& request, Bytes body) {
    Reply r;
    r.request = request;
    r.bytes = with_crc8(std::move(body));
    r.framed = true;
    return r;
}

std::string hex_byte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

void put_le(Bytes& b, std::size_t offset, std::uint32_t v, std::size_t width) {
    // 0x012345 in 3 bytes becomes 45 23 01. at() throws if the field would run past the end.
    for (std::size_t i = 0; i < width; ++i) b.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace vm::sim
