/*
 * Builds the 69-byte block images that a block sensor starts with and re-wraps content as a reply
 * image. The configuration builders fill the content bytes only; block_image then adds the header
 * and the CRC-8, which makes it the last step for every block. Options may replace a block's
 * content or its whole image.
 */
#include "sim/block_layout.h"

#include <algorithm>

#include "protocol/crc.h"
#include "sim/sensor_state.h"

namespace vm::sim {

namespace {

using namespace layout;

// Fixed bytes that both kinds' configuration writes carry; a fresh sensor holds them too.
Bytes digital_config(const Options& o) {
    Bytes b(kBlockSize, 0x00);
    b[kAddress] = o.address;
    b[kSpeedCode] = code_of_speed(o.speed);
    b[kAutoGenType] = 0;
    b[kAutoGenInterval] = 1;
    b[kFilterCode] = 20;
    put_le(b, kMinReading, 0, 2);
    put_le(b, kMaxReading, 4095, 2);
    put_le(b, kEmptyCount, o.empty_count, 3);
    put_le(b, kFullCount, o.full_count, 3);
    b[19] = 0xFA;
    b[21] = 0xEA;
    b[39] = 0x40;
    return b;
}

Bytes analogue_config(const Options& o) {
    Bytes b(kBlockSize, 0x00);
    b[4] = 0xFF;
    b[5] = 0x07;
    b[kFilterCode] = 20;
    b[9] = 0x40;
    put_le(b, kEmptyCount, o.empty_count, 3);
    put_le(b, kFullCount, o.full_count, 3);
    b[kOutputType] = 10;
    put_le(b, kMinVoltage, 0, 2);
    put_le(b, kMaxVoltage, 4095, 2);
    put_le(b, 24, 0xFFFF, 2);
    put_le(b, kMinFrequency, 30, 2);
    put_le(b, kMaxFrequency, 2000, 2);
    put_le(b, 32, 0xFFFF, 2);
    b[64] = 0xAA;
    b[65] = 0xEC;
    // Comes last because the CRC-16 covers bytes 4 to 65; a field set after it would make it
    // stale.
    put_le(b, kCrc16, block_crc16(b), 2);
    return b;
}

Bytes identification(Kind kind) {
    Bytes b(kBlockSize, 0x00);
    b[kKindLetter] = kind == Kind::Analogue ? 'A' : 'D';
    return b;
}

// Factory data with no two neighbouring bytes alike, so a copy that shifts
// or drops a byte shows.
Bytes factory_block() {
    Bytes b(kBlockSize, 0x00);
    // Neighbours differ by 37 modulo 256: bytes 6, 7 and 8 hold 233, 14 and 51.
    for (std::size_t i = kContentOffset; i < kCrc8; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

}  // namespace

// Ignores the header and CRC-8 of the image passed in, so a received write frame can be given as
// it is.
Bytes block_image(std::uint8_t n, const Bytes& image) {
    Bytes b(kBlockSize, 0x00);
    b[0] = kReplyStart;
    b[1] = 0xFF;
    b[2] = 0x23;
    b[3] = n;  // the block number: a block-1 write-back copies it into its frame
    std::copy(image.begin() + kContentOffset, image.begin() + kCrc8, b.begin() + kContentOffset);
    b[kCrc8] = crc8_of(Bytes(b.begin(), b.begin() + kCrc8));
    return b;
}

std::uint16_t block_crc16(const Bytes& image) {
    return crc16_of(Bytes(image.begin() + kCrc16From, image.begin() + kCrc16From + kCrc16Length));
}

std::array<Bytes, 4> default_blocks(const Options& o) {
    const Bytes config = o.kind == Kind::Analogue ? analogue_config(o) : digital_config(o);
    // Blocks 2 and 3 start with the same configuration.
    std::array<Bytes, 4> blocks{identification(o.kind), factory_block(), config, config};
    for (std::uint8_t n = 0; n < 4; ++n) {
        // A block of any other size, an empty one included, leaves the default in place. The
        // CRC-16 is not recomputed here, so a given analogue block must bring its own.
        const Bytes& given = o.blocks[n];
        Bytes image = blocks[n];
        if (given.size() == kContentSize)
            std::copy(given.begin(), given.end(), image.begin() + kContentOffset);
        else if (given.size() == kBlockSize)
            image = given;
        blocks[n] = block_image(n, image);
    }
    return blocks;
}

}  // namespace vm::sim
