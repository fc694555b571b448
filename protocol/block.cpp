/*
 * Builds and reads the frames that move configuration blocks to and from the sensor. A ConfigBlock
 * wraps one block image of fixed size; the settings and calibration functions compose a new block
 * 3 from the block 2 read earlier plus the requested change. WriteBlock or analog_write_frame then
 * turns a block into a frame with fresh checksums, and promotion_frame makes a write of block 2
 * out of a block 3 reply. Lookup tables translate speed, filter and self-generation codes to and
 * from the form's values.
 */
#include "protocol/block.h"

#include <charconv>
#include <cmath>

#include "protocol/addressed.h"
#include "protocol/crc.h"

namespace vm {

namespace {

constexpr std::uint8_t kStart = 0x31;
constexpr std::uint8_t kAnyAddress = 0xFF;
constexpr std::uint8_t kReadBlockCommand = 0x23;
constexpr std::uint8_t kWriteBlockCommand = 0x22;
constexpr std::uint8_t kReadLevelCommand = 0x06;
constexpr std::uint8_t kFinalizeCommand = 0xFF;

// Bytes of the analogue block that carry the CRC-16 of offsets 4..65.
constexpr std::size_t kContentBegin = 4;
// One past the last covered byte: 66 - 4 = 62 bytes of content, with the CRC-16 itself following
// at offsets 66 and 67.
constexpr std::size_t kContentEnd = 66;

template <typename Code, typename Value>
struct Row {
    Code code;
    Value value;
};

constexpr Row<std::uint8_t, int> kSpeeds[] = {{5, 9600}, {7, 19200}, {8, 38400}, {9, 57600}, {10, 115200}};
constexpr Row<std::uint8_t, const char*> kFilters[] = {
    {30, kFilterMaximum}, {20, kFilterMedium}, {10, kFilterMinimum}, {0, kFilterOff}};
constexpr Row<std::uint8_t, const char*> kAutoGen[] = {{0, kAutoGenNone}, {1, kAutoGenBinary}, {2, kAutoGenSymbolic}};

// The table is taken by reference to an array, so its length is deduced and a new row needs no
// other change. A code without a row gives nullopt.
template <typename Code, typename Value, std::size_t N>
std::optional<Value> value_of(const Row<Code, Value> (&table)[N], Code code) {
    for (const auto& row : table)
        if (row.code == code) return row.value;
    return std::nullopt;
}

// The reverse lookup. Key is a type of its own so that a std::string can be compared with the
// const char* rows by content; passing a const char* key would compare addresses instead.
template <typename Code, typename Value, std::size_t N, typename Key>
std::optional<Code> code_of(const Row<Code, Value> (&table)[N], const Key& value) {
    for (const auto& row : table)
        if (value == row.value) return row.code;
    return std::nullopt;
}

std::optional<std::string> text(std::optional<const char*> s) {
    if (!s) return std::nullopt;
    return std::string(*s);
}

// Starts from an all-zero block, so whatever the callers do not set or copy is sent as zero. Byte
// 3 is the block number.
ConfigBlock block3_with_header() {
    ConfigBlock b;
    b.set_byte(0, kStart);
    b.set_byte(1, kAnyAddress);
    b.set_byte(2, kWriteBlockCommand);
    b.set_byte(3, 3);
    return b;
}

// Fixed bytes after the calibration points of every digital block 3.
void put_digital_tail(ConfigBlock& b) {
    b.set_byte(19, 0xFA);
    b.set_byte(21, 0xEA);
    b.set_byte(39, 0x40);
}

// Fixed head and marker bytes of every analogue block 3.
void put_analog_frame_bytes(ConfigBlock& b) {
    b.set_byte(4, 0xFF);
    b.set_byte(5, 0x07);
    b.set_byte(64, 0xAA);
    b.set_byte(65, 0xEC);
}

// Calibration points of block 3: kept from block 2 except the one set.
void put_calibration(ConfigBlock& out, const ConfigBlock& block2, const CalibrationWrite& c, BlockKind kind) {
    // Both points start as block 2 has them, so the one that is not being set is written back
    // unchanged. The capture commands take the measurement count from the same block 2, so the
    // captured point is only as recent as that reading; the force commands take the caller's
    // value.
    std::uint32_t empty = block2.emptyCount();
    std::uint32_t full = block2.fullCount();
    switch (c.command) {
        case CalibrationCommand::CaptureFull: full = block2.cnt(kind); break;
        case CalibrationCommand::CaptureEmpty: empty = block2.cnt(kind); break;
        case CalibrationCommand::ForceFull: full = c.value; break;
        case CalibrationCommand::ForceEmpty: empty = c.value; break;
    }
    out.set_emptyCount(empty);
    out.set_fullCount(full);
}

// Handles four bytes, offset to offset + 3: minimum, then maximum, each low byte first. Limits of
// 1 and 4095 become 01 00 FF 0F; without typed limits the bytes of block 2 stay.
void put_limits_or_keep(ConfigBlock& out, const ConfigBlock& block2, const std::optional<Limits>& typed,
                        std::size_t offset) {
    out.copy_range(block2, offset, offset + 3);
    if (!typed) return;
    out.set_byte(offset, static_cast<std::uint8_t>(typed->min));
    out.set_byte(offset + 1, static_cast<std::uint8_t>(typed->min >> 8));
    out.set_byte(offset + 2, static_cast<std::uint8_t>(typed->max));
    out.set_byte(offset + 3, static_cast<std::uint8_t>(typed->max >> 8));
}

}  // namespace

Bytes ReadBlock(std::uint8_t n) { return with_crc8({kStart, kAnyAddress, kReadBlockCommand, n}); }

Bytes ReadLevel() { return with_crc8({kStart, kAnyAddress, kReadLevelCommand}); }

// The password is the whole message: no start byte, no address and no checksum are added.
Bytes Unlock(const Bytes& password) { return password; }

Bytes Finalize() { return with_crc8({kStart, kAnyAddress, kFinalizeCommand}); }

// The reply must be exactly these two bytes; anything before or after them makes it a refusal.
bool unlock_accepted(const Bytes& reply) { return reply == Bytes{'O', 'K'}; }

ConfigBlock::ConfigBlock() : image_(kBlockSize, 0) {}

std::optional<ConfigBlock> ConfigBlock::from_reply(const Bytes& reply) {
    // Only the exact size is accepted, which keeps image_ at kBlockSize bytes so that fixed
    // offsets stay in range. The checksum is not looked at here; that is what crc_ok is for.
    if (reply.size() != kBlockSize) return std::nullopt;
    ConfigBlock b;
    b.image_ = reply;
    return b;
}

bool ConfigBlock::crc_ok() const { return crc8_matches_at(image_, kBlockCrcOffset); }

// Both ends are included, so 13 to 18 copies six bytes. An offset outside the image throws
// std::out_of_range.
void ConfigBlock::copy_range(const ConfigBlock& other, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to; ++i) image_.at(i) = other.image_.at(i);
}

std::uint32_t ConfigBlock::get(std::size_t offset, std::size_t width) const {
    return le_value(image_, offset, width);
}

// Low byte first: 0x012345 with width 3 is stored as 45 23 01. Bits above the given width are
// dropped.
void ConfigBlock::put(std::size_t offset, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) image_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes WriteBlock(std::uint8_t n, const ConfigBlock& block) {
    // The header is written anew, so `n` decides which block is written, whatever number the image
    // carries. The image's own checksum is left out and computed again over the new frame.
    Bytes frame{kStart, kAnyAddress, kWriteBlockCommand, n};
    frame.insert(frame.end(), block.bytes().begin() + 4, block.bytes().begin() + kBlockCrcOffset);
    return with_crc8(frame);
}

bool names_block(const Bytes& reply, std::uint8_t n) {
    return reply.size() > kBlockNumberOffset && reply[kBlockNumberOffset] == n;
}

bool is_block_reply(const Bytes& reply, std::uint8_t n) { return reply.size() == kBlockSize && names_block(reply, n); }

std::optional<BlockKind> block_kind_of(const Bytes& reply) {
    // The kind letter stands at offset 4 of block 0, so five bytes are enough; neither the full
    // length nor the checksum is required here.
    if (reply.size() < 5 || !names_block(reply, 0)) return std::nullopt;
    if (reply[4] == 'A') return BlockKind::Analog;
    if (reply[4] == 'D') return BlockKind::Digital;
    return std::nullopt;
}

std::optional<Bytes> promotion_frame(const Bytes& block3Reply) {
    if (!is_block_reply(block3Reply, 3)) return std::nullopt;
    Bytes frame{kStart, kAnyAddress, kWriteBlockCommand, 2};
    // Everything from offset 4 to the end, the reply's last byte included, goes out as it was
    // received; only the four header bytes are new.
    frame.insert(frame.end(), block3Reply.begin() + 4, block3Reply.end());
    return frame;
}

std::optional<Bytes> block1_writeback_frame(const Bytes& block1Reply) {
    if (!is_block_reply(block1Reply, 1)) return std::nullopt;
    Bytes frame{kStart, kAnyAddress, kWriteBlockCommand, 1};
    // Stops before the reply's checksum, which with_crc8 replaces by one computed over the new
    // header and the copied content.
    frame.insert(frame.end(), block1Reply.begin() + 4, block1Reply.begin() + kBlockCrcOffset);
    return with_crc8(frame);
}

std::uint16_t content_crc16(const ConfigBlock& block) {
    const Bytes& b = block.bytes();
    return crc16_of(Bytes(b.begin() + kContentBegin, b.begin() + kContentEnd));
}

Bytes analog_write_frame(const ConfigBlock& block3) {
    // The order matters: the CRC-16 covers the content only and goes in low byte first, and the
    // closing CRC-8 then covers header, content and CRC-16. The header comes from the block
    // itself, so the block must already carry the write command and its number.
    const std::uint16_t crc = content_crc16(block3);
    Bytes frame(block3.bytes().begin(), block3.bytes().begin() + kContentEnd);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return with_crc8(frame);
}

ConfigBlock digital_settings_block(const ConfigBlock& block2, const DigitalSettings& s) {
    ConfigBlock b = block3_with_header();
    // Without a new address the sensor keeps the one in block 2.
    b.set_address(s.address ? *s.address : block2.address());
    b.set_speedCode(s.speedCode);
    b.set_autoGenType(s.autoGenType);
    b.set_autoGenInterval(s.autoGenInterval);
    b.set_filterCode(s.filterCode);
    put_limits_or_keep(b, block2, s.readings, 9);
    // A settings write must not disturb the calibration, so the bytes of both points are carried
    // over.
    b.copy_range(block2, 13, 18);
    put_digital_tail(b);
    return b;
}

ConfigBlock digital_calibration_block(const ConfigBlock& block2, const CalibrationWrite& c) {
    ConfigBlock b = block3_with_header();
    // The mirror case of the settings block: offsets 4 to 12, reading limits included, are kept
    // and only a calibration point changes.
    b.copy_range(block2, 4, 12);
    put_calibration(b, block2, c, BlockKind::Digital);
    put_digital_tail(b);
    return b;
}

// Takes over from block 2 the calibration bytes and any limits that were not typed; the rest is
// either set here or zero.
ConfigBlock analog_settings_block(const ConfigBlock& block2, const AnalogSettings& s) {
    ConfigBlock b = block3_with_header();
    put_analog_frame_bytes(b);
    b.set_filterCode(s.filterCode);
    b.set_byte(9, 0x40);
    b.copy_range(block2, 13, 18);
    b.set_outputType(s.outputType);
    // Voltage limits fill offsets 20 to 23 and frequency limits 28 to 31, each pair followed by
    // two fixed 0xFF bytes.
    put_limits_or_keep(b, block2, s.voltageRaw, 20);
    b.set_byte(24, 0xFF);
    b.set_byte(25, 0xFF);
    put_limits_or_keep(b, block2, s.frequency, 28);
    b.set_byte(32, 0xFF);
    b.set_byte(33, 0xFF);
    return b;
}

ConfigBlock analog_calibration_block(const ConfigBlock& block2, const CalibrationWrite& c) {
    ConfigBlock b = block3_with_header();
    put_analog_frame_bytes(b);
    // The copied range includes the calibration points, so put_calibration has to come after it;
    // the other way round the old points would overwrite the new one.
    b.copy_range(block2, 7, 33);
    put_calibration(b, block2, c, BlockKind::Analog);
    return b;
}

std::optional<LevelReading> parse_level_reply(const Bytes& reply) {
    // The exact length and a matching checksum at offset 8 are both required, which also puts the
    // offsets read below in range.
    if (reply.size() != kLevelReplyLength || !crc8_matches_at(reply, 8)) return std::nullopt;
    LevelReading r;
    r.address = reply[1];
    r.temperature = reply[3];
    r.level = static_cast<std::uint16_t>(le_value(reply, 4, 2));
    return r;
}

std::optional<int> baud_of_speed_code(std::uint8_t code) { return value_of(kSpeeds, code); }

std::optional<std::uint8_t> speed_code_of_baud(int baud) { return code_of(kSpeeds, baud); }

std::optional<std::string> filter_level_of_code(std::uint8_t code) { return text(value_of(kFilters, code)); }

std::optional<std::uint8_t> filter_code_of_level(const std::string& level) { return code_of(kFilters, level); }

std::optional<std::string> auto_gen_text_of_code(std::uint8_t code) { return text(value_of(kAutoGen, code)); }

std::optional<std::uint8_t> auto_gen_code_of_text(const std::string& t) { return code_of(kAutoGen, t); }

// The second member is the pull-up choice; the analogue output has none, so it stays empty there.
std::optional<OutputChoice> output_of_code(std::uint8_t code) {
    switch (code) {
        case 10: return OutputChoice{kAnalogOutput, std::nullopt};
        case 20: return OutputChoice{kFrequencyOutput, false};
        case 21: return OutputChoice{kFrequencyOutput, true};
        default: return std::nullopt;
    }
}

// The inverse of output_of_code. pullUp matters only for the frequency output and is ignored for
// the analogue one; an unknown type gives nullopt.
std::optional<std::uint8_t> output_code_of(const std::string& type, bool pullUp) {
    if (type == kAnalogOutput) return 10;
    if (type == kFrequencyOutput) return pullUp ? 21 : 20;
    return std::nullopt;
}

std::string volts_text(std::uint16_t raw) {
    // to_chars rounds the exact binary value to one decimal and, unlike
    // printf, always writes a decimal point whatever the process locale.
    char buf[16];
    // to_chars writes no terminating null, so the string is built from the returned end pointer.
    const auto end = std::to_chars(buf, buf + sizeof buf, raw * kVoltsPerRaw, std::chars_format::fixed, 1).ptr;
    return std::string(buf, end);
}

std::optional<std::uint16_t> raw_of_volts(unsigned volts) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double raw = std::nearbyint(volts / kVoltsPerRaw);
    // This must come before the cast: converting a double that does not fit into 16 bits is
    // undefined.
    if (raw > 65535.0) return std::nullopt;
    return static_cast<std::uint16_t>(raw);
}

}  // namespace vm
