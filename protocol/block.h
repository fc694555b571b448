#pragma once
// Frames of the block protocol and the 69-byte configuration block of the
// digital and analogue block sensors. Pure code: no port, no Tk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/bytes.h"
#include "protocol/calibration_command.h"

namespace vm {

enum class BlockKind { Digital, Analog };

constexpr std::size_t kBlockSize = 69;          // a ReadBlock reply and a WriteBlock frame
constexpr std::size_t kBlockCrcOffset = 68;     // CRC-8 over 0..67
constexpr std::size_t kUnlockReplyLength = 2;   // "OK"
constexpr std::size_t kWriteReplyLength = 5;    // answer to WriteBlock and Finalize
constexpr std::size_t kLevelReplyLength = 9;
constexpr std::uint32_t kNoCount = 0xFFFFFF;    // a cnt of all ones: the sensor has no count

// Requests.
Bytes ReadBlock(std::uint8_t n);
Bytes ReadLevel();
// The device password (eight bytes, from the settings) as it is: no header,
// no CRC-8.
Bytes Unlock(const Bytes& password);
Bytes Finalize();

bool unlock_accepted(const Bytes& reply);  // exactly "OK"

// The 69-byte block image with its named fields. Setters touch only their
// own bytes, so every other byte stays as it came from the sensor.
class ConfigBlock {
public:
    ConfigBlock();  // 69 zero bytes
    // A block from a ReadBlock reply: nullopt unless exactly 69 bytes came.
    static std::optional<ConfigBlock> from_reply(const Bytes& reply);

    const Bytes& bytes() const { return image_; }
    bool crc_ok() const;  // byte 68 is the CRC-8 of bytes 0..67

    std::uint8_t address() const { return byte_at(4); }
    void set_address(std::uint8_t v) { put(4, 1, v); }
    std::uint8_t speedCode() const { return byte_at(5); }
    void set_speedCode(std::uint8_t v) { put(5, 1, v); }
    std::uint8_t autoGenType() const { return byte_at(6); }
    void set_autoGenType(std::uint8_t v) { put(6, 1, v); }
    std::uint8_t autoGenInterval() const { return byte_at(7); }
    void set_autoGenInterval(std::uint8_t v) { put(7, 1, v); }
    std::uint8_t filterCode() const { return byte_at(8); }
    void set_filterCode(std::uint8_t v) { put(8, 1, v); }
    std::uint16_t minReading() const { return u16(9); }
    void set_minReading(std::uint16_t v) { put(9, 2, v); }
    std::uint16_t maxReading() const { return u16(11); }
    void set_maxReading(std::uint16_t v) { put(11, 2, v); }
    std::uint32_t emptyCount() const { return get(13, 3); }
    void set_emptyCount(std::uint32_t v) { put(13, 3, v); }  // low three bytes
    std::uint32_t fullCount() const { return get(16, 3); }
    void set_fullCount(std::uint32_t v) { put(16, 3, v); }
    std::uint8_t outputType() const { return byte_at(19); }
    void set_outputType(std::uint8_t v) { put(19, 1, v); }
    std::uint16_t minVoltageRaw() const { return u16(20); }
    void set_minVoltageRaw(std::uint16_t v) { put(20, 2, v); }
    std::uint16_t maxVoltageRaw() const { return u16(22); }
    void set_maxVoltageRaw(std::uint16_t v) { put(22, 2, v); }
    std::uint16_t minFrequency() const { return u16(28); }
    void set_minFrequency(std::uint16_t v) { put(28, 2, v); }
    std::uint16_t maxFrequency() const { return u16(30); }
    void set_maxFrequency(std::uint16_t v) { put(30, 2, v); }
    // The count sits at 55 in a digital block and at 63 in an analogue one.
    std::uint32_t cnt(BlockKind kind) const { return get(cnt_offset(kind), 3); }
    void set_cnt(BlockKind kind, std::uint32_t v) { put(cnt_offset(kind), 3, v); }

    std::uint8_t byte_at(std::size_t offset) const { return image_.at(offset); }
    void set_byte(std::size_t offset, std::uint8_t v) { image_.at(offset) = v; }
    // Copies bytes [from, to] (both included) of other into this block.
    void copy_range(const ConfigBlock& other, std::size_t from, std::size_t to);

private:
    static std::size_t cnt_offset(BlockKind kind) { return kind == BlockKind::Digital ? 55 : 63; }
    std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(get(offset, 2)); }
    std::uint32_t get(std::size_t offset, std::size_t width) const;  // little-endian
    void put(std::size_t offset, std::size_t width, std::uint32_t value);

    Bytes image_;
};

// WriteBlock n: 0x31 0xFF 0x22 n, bytes 4..67 of block, CRC-8 of all before.
Bytes WriteBlock(std::uint8_t n, const ConfigBlock& block);

// A ReadBlock reply answers ReadBlock n only when its byte 3 names block n:
// a reply to an earlier request that came late names the block it was for.
// No other header byte is looked at.
constexpr std::size_t kBlockNumberOffset = 3;
bool names_block(const Bytes& reply, std::uint8_t n);
// A whole block (69 bytes) that names block n.
bool is_block_reply(const Bytes& reply, std::uint8_t n);

// Identification: byte 4 of the ReadBlock 0 reply, "A" or "D"; nothing for a
// reply that names another block.
std::optional<BlockKind> block_kind_of(const Bytes& reply);

// Block promotion: 0x31 0xFF 0x22 0x02 and bytes 4..68 of the ReadBlock 3
// reply as received (its own last byte ends the frame; no CRC-8 is added).
// nullopt when the reply is not a whole block 3: a truncated or foreign
// block must not reach the sensor.
std::optional<Bytes> promotion_frame(const Bytes& block3Reply);

// Write-back of block 1 after an analogue write: WriteBlock 1 carrying bytes
// 4..67 of the ReadBlock 1 reply, with the CRC-8 of them all. It always names
// block 1; nullopt when the reply is not a whole block 1.
std::optional<Bytes> block1_writeback_frame(const Bytes& block1Reply);

// CRC-16 over the analogue content (offsets 4..65).
std::uint16_t content_crc16(const ConfigBlock& block);
// The analogue WriteBlock 3: bytes 0..65 of block3, the CRC-16 as two bytes,
// low byte first (even below 256), and the CRC-8: always 69 bytes.
Bytes analog_write_frame(const ConfigBlock& block3);

// Values a settings write takes from the form; an empty optional keeps the
// bytes of block 2 as read at the start of the write.
struct Limits {
    std::uint16_t min = 0;
    std::uint16_t max = 0;
};
struct DigitalSettings {
    std::optional<std::uint8_t> address;
    std::uint8_t speedCode = 0;
    std::uint8_t autoGenType = 0;
    std::uint8_t autoGenInterval = 1;
    std::uint8_t filterCode = 0;
    std::optional<Limits> readings;  // minReading, maxReading
};
struct AnalogSettings {
    std::uint8_t outputType = 10;
    std::uint8_t filterCode = 0;
    std::optional<Limits> voltageRaw;  // minVoltageRaw, maxVoltageRaw
    std::optional<Limits> frequency;   // minFrequency, maxFrequency
};

// A calibration point to set: captured from the block's count, or forced to
// `value` (written as its low three bytes).
struct CalibrationWrite {
    CalibrationCommand command = CalibrationCommand::CaptureFull;
    std::uint32_t value = 0;  // used by ForceFull and ForceEmpty
};

// Block 3 as each write builds it from block 2. Header bytes 0..3 are
// 0x31 0xFF 0x22 0x03; the checksums are added when the frame is built.
ConfigBlock digital_settings_block(const ConfigBlock& block2, const DigitalSettings& s);
ConfigBlock digital_calibration_block(const ConfigBlock& block2, const CalibrationWrite& c);
ConfigBlock analog_settings_block(const ConfigBlock& block2, const AnalogSettings& s);
ConfigBlock analog_calibration_block(const ConfigBlock& block2, const CalibrationWrite& c);

// ReadLevel reply: accepted only with 9 bytes and the CRC-8 of 0..7 at byte 8.
struct LevelReading {
    std::uint8_t address = 0;
    std::uint8_t temperature = 0;
    std::uint16_t level = 0;
};
std::optional<LevelReading> parse_level_reply(const Bytes& reply);

// Code tables, both ways. A code or text outside a table gives nullopt,
// which leaves the matching control as it was.
std::optional<int> baud_of_speed_code(std::uint8_t code);
std::optional<std::uint8_t> speed_code_of_baud(int baud);
std::optional<std::string> filter_level_of_code(std::uint8_t code);
std::optional<std::uint8_t> filter_code_of_level(const std::string& level);
std::optional<std::string> auto_gen_text_of_code(std::uint8_t code);
std::optional<std::uint8_t> auto_gen_code_of_text(const std::string& text);

// The texts of the output types and auto-generation types as the settings
// form shows them.
inline constexpr const char* kAnalogOutput = "Аналоговый";
inline constexpr const char* kFrequencyOutput = "Частотный";
inline constexpr const char* kAutoGenNone = "Нет";
inline constexpr const char* kAutoGenBinary = "Бинарная";
inline constexpr const char* kAutoGenSymbolic = "Символьная";

// Output type: "Аналоговый" (10), or "Частотный" with the pull-up resistor
// off (20) or on (21). For the analogue type pullUp is empty: the resistor
// checkbox is left as it was.
struct OutputChoice {
    std::string type;
    std::optional<bool> pullUp;
};
std::optional<OutputChoice> output_of_code(std::uint8_t code);
std::optional<std::uint8_t> output_code_of(const std::string& type, bool pullUp);

// Voltage limits: raw 4095 is 20 V.
constexpr double kVoltsPerRaw = 0.0048840048840049;
// Volts for the form, one decimal: "20.0", "5.0", "0.0".
std::string volts_text(std::uint16_t raw);
// Raw value of whole volts, rounded to the nearest (halves to even);
// nullopt when it does not fit 16 bits.
std::optional<std::uint16_t> raw_of_volts(unsigned volts);

}  // namespace vm
