#pragma once
// Frames of the addressed protocol: requests that name the sensor by its
// one-byte network address, and the replies the program reads back.
// Pure code: no port, no Tk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/bytes.h"

namespace vm {

// Command bytes, as they stand at offset 2 of a request.
namespace addressed_command {
constexpr std::uint8_t ReadStatus = 0xF0;
constexpr std::uint8_t ReadVersion = 0xFC;
constexpr std::uint8_t WriteSettings = 0xF2;
constexpr std::uint8_t WriteAddress = 0xFB;
constexpr std::uint8_t CaptureFull = 0xF5;
constexpr std::uint8_t CaptureEmpty = 0xFA;
constexpr std::uint8_t ForceFull = 0xEC;
constexpr std::uint8_t ForceEmpty = 0xED;
}  // namespace addressed_command

// How many bytes the program reads after each request (at most).
constexpr std::size_t kProbeReplyLength = 1;
constexpr std::size_t kStatusReplyLength = 25;
constexpr std::size_t kVersionReplyLength = 10;
constexpr std::size_t kSettingsEchoLength = 6;
constexpr std::size_t kCaptureFullReplyLength = 10;
constexpr std::size_t kCaptureEmptyReplyLength = 9;
constexpr std::size_t kForceFullReplyLength = 15;
constexpr std::size_t kForceEmptyReplyLength = 9;

// Requests; each ends in the CRC-8 over the bytes before it. `code` is the
// write-access code (three bytes, from the settings), sent as given.
Bytes ProbeAddress();
Bytes ReadStatus(std::uint8_t address);
Bytes ReadVersion(std::uint8_t address);
Bytes WriteSettings(std::uint8_t address, const Bytes& code, std::uint8_t flags, std::uint8_t option);
Bytes WriteAddress(std::uint8_t address, const Bytes& code, std::uint8_t newAddress);
Bytes CaptureFull(std::uint8_t address, const Bytes& code);
Bytes CaptureEmpty(std::uint8_t address, const Bytes& code);
// The count travels as four bytes, most significant first.
Bytes ForceFull(std::uint8_t address, const Bytes& code, std::uint32_t count);
Bytes ForceEmpty(std::uint8_t address, const Bytes& code, std::uint32_t count);

// The verdict on a reply that ends in a CRC-8.
enum class ReplyCheck {
    Ok,        // the checksum byte is there and matches
    Mismatch,  // the checksum byte differs, or the reply stops just before it
    TooShort,  // bytes that the checksum covers are missing: the exchange failed
};

// Checks byte `pos` of reply against the CRC-8 of the bytes before it.
ReplyCheck check_crc_at(const Bytes& reply, std::size_t pos);

// Status reply: 24 bytes below firmware 195, 25 bytes from 195 on.
std::size_t status_reply_length(std::uint8_t firmware);
std::size_t status_checksum_position(std::uint8_t firmware);  // 23 or 24
ReplyCheck check_status_reply(const Bytes& reply, std::uint8_t firmware);
// True when bytes 0..2 are 0x3E, address, 0xF0.
bool status_header_matches(const Bytes& reply, std::uint8_t address);

struct StatusFields {
    std::uint8_t address = 0;
    std::uint8_t temperature = 0;  // whole degrees
    std::uint16_t level = 0;       // the reading N
    std::uint32_t cnt = 0;         // raw measurement count
    std::uint32_t emptyCount = 0;
    std::uint32_t fullCount = 0;
    std::uint8_t flags = 0;   // see flags_byte
    std::uint8_t option = 0;  // see option_byte
};

// Fields of a status reply, whatever its checksum; nullopt when the reply
// stops before the option byte (fewer than 23 bytes).
std::optional<StatusFields> status_fields(const Bytes& reply);

// ReadVersion reply: byte 7 is the firmware version, byte 9 the CRC-8 of 0..8.
struct VersionReply {
    ReplyCheck check = ReplyCheck::TooShort;
    std::uint8_t firmware = 0;  // meaningful only when check is Ok
};
VersionReply parse_version_reply(const Bytes& reply);

// WriteSettings echo: bytes 3, 4, 5 should be flags, option and the CRC-8 of
// bytes 0..4. TooShort when fewer than five bytes came.
ReplyCheck check_settings_echo(const Bytes& reply, std::uint8_t flags, std::uint8_t option);

// Flags byte. Frequency output and data self-generation are never written
// together: with frequency on, self-generation is dropped.
std::uint8_t flags_byte(bool wideRange, bool selfGeneration, bool frequency);

// The three settings a flags byte stands for.
struct FlagControls {
    bool wideRange = false;       // true: range 1..4095, false: range 1..1023
    bool selfGeneration = false;  // data self-generation
    bool frequency = false;       // frequency output
};
// Only the six bytes the program writes are recognised; any other byte
// leaves all three controls as they were (nullopt).
std::optional<FlagControls> controls_of_flags(std::uint8_t flags);

// The filter levels as the settings form names them.
inline constexpr const char* kFilterMaximum = "Максимальная";
inline constexpr const char* kFilterMedium = "Средняя";
inline constexpr const char* kFilterMinimum = "Минимальная";
inline constexpr const char* kFilterOff = "Отключена";

// Option byte: high digit 0 with temperature compensation on, 8 with it
// off; low digit F, A, 5, 0 by filter level. nullopt for an unknown level.
std::optional<std::uint8_t> option_byte(bool tempCompensation, const std::string& filterLevel);

// What an option byte says; a digit outside the table leaves its control
// unchanged (nullopt).
struct OptionControls {
    std::optional<bool> tempCompensation;
    std::optional<std::string> filterLevel;  // one of the kFilter* texts
};
OptionControls controls_of_option(std::uint8_t option);

}  // namespace vm
