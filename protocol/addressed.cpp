/*
 * Builds the request frames of the addressed protocol and takes its replies apart. A request is
 * assembled in full before with_crc8 closes it, because the checksum covers everything in front of
 * it. Replies are read at fixed offsets: the version and settings parsers check the CRC
 * themselves, while status_fields checks only the length, so its caller decides what to do with
 * check_status_reply. Small tables translate the flags and option bytes to and from the values of
 * the settings form.
 */
#include "protocol/addressed.h"

#include "protocol/crc.h"

namespace vm {

namespace {

constexpr std::uint8_t kRequestStart = 0x31;
constexpr std::uint8_t kProbeAddress = 0xFF;
constexpr std::uint8_t kStatusStart = 0x3E;
// From this version on the status reply is one byte longer, which moves its checksum from offset
// 23 to 24.
constexpr std::uint8_t kFirstLongStatusFirmware = 195;

Bytes read_request(std::uint8_t address, std::uint8_t command) {
    return with_crc8({kRequestStart, address, command});
}

// Start, address, command and the write-access code: the head of every write.
Bytes write_head(std::uint8_t address, std::uint8_t command, const Bytes& code) {
    Bytes head;
    // Three head bytes, the code, and room for the longest tail: the four count bytes of a force
    // request plus the checksum.
    head.reserve(3 + code.size() + 5);
    head.push_back(kRequestStart);
    head.push_back(address);
    head.push_back(command);
    for (std::uint8_t b : code) head.push_back(b);
    return head;
}

Bytes force_request(std::uint8_t address, std::uint8_t command, const Bytes& code,
                    std::uint32_t count) {
    Bytes frame = write_head(address, command, code);
    // Most significant byte first: 0x00012345 goes out as 00 01 23 45. The shift must be signed,
    // since the loop ends when it drops to -8.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(count >> shift));
    return with_crc8(frame);
}

std::uint32_t le24(const Bytes& b, std::size_t offset) { return le_value(b, offset, 3); }

struct FlagsRow {
    std::uint8_t byte;
    FlagControls controls;
};
// The controls stand in the order wideRange, selfGeneration, frequency. The rows are exactly what
// flags_byte can produce: two ranges times plain, self-generation or frequency. A new combination
// there needs a row here as well.
constexpr FlagsRow kFlagsTable[] = {
    {0x80, {true, false, false}}, {0x00, {false, false, false}}, {0x90, {true, true, false}},
    {0x10, {false, true, false}}, {0x84, {true, false, true}},  {0x04, {false, false, true}},
};

struct FilterDigitRow {
    std::uint8_t digit;
    const char* level;
};
constexpr FilterDigitRow kFilterDigits[] = {
    {0xF, kFilterMaximum}, {0xA, kFilterMedium}, {0x5, kFilterMinimum}, {0x0, kFilterOff},
};

}  // namespace

// The shortest request: it has no command byte, and 0xFF stands where the address would be.
Bytes ProbeAddress() { return with_crc8({kRequestStart, kProbeAddress}); }

Bytes ReadStatus(std::uint8_t address) { return read_request(address, addressed_command::ReadStatus); }

Bytes ReadVersion(std::uint8_t address) { return read_request(address, addressed_command::ReadVersion); }

// With a three-byte code the frame is 3 + 3 + 2 + 1 = 9 bytes. The sensor's answer can be compared
// with the same two values in check_settings_echo.
Bytes WriteSettings(std::uint8_t address, const Bytes& code, std::uint8_t flags, std::uint8_t option) {
    Bytes frame = write_head(address, addressed_command::WriteSettings, code);
    frame.push_back(flags);
    frame.push_back(option);
    return with_crc8(frame);
}

// The frame is addressed to the current address; the new one travels as data after the code.
Bytes WriteAddress(std::uint8_t address, const Bytes& code, std::uint8_t newAddress) {
    Bytes frame = write_head(address, addressed_command::WriteAddress, code);
    frame.push_back(newAddress);
    return with_crc8(frame);
}

Bytes CaptureFull(std::uint8_t address, const Bytes& code) {
    return with_crc8(write_head(address, addressed_command::CaptureFull, code));
}

Bytes CaptureEmpty(std::uint8_t address, const Bytes& code) {
    return with_crc8(write_head(address, addressed_command::CaptureEmpty, code));
}

Bytes ForceFull(std::uint8_t address, const Bytes& code, std::uint32_t count) {
    return force_request(address, addressed_command::ForceFull, code, count);
}

Bytes ForceEmpty(std::uint8_t address, const Bytes& code, std::uint32_t count) {
    return force_request(address, addressed_command::ForceEmpty, code, count);
}

ReplyCheck check_crc_at(const Bytes& reply, std::size_t pos) {
    // With pos 23, a reply of 22 bytes is TooShort, one of 23 bytes has all covered bytes but no
    // checksum and counts as a Mismatch, and only one of 24 or more can be Ok.
    if (reply.size() < pos) return ReplyCheck::TooShort;
    return crc8_matches_at(reply, pos) ? ReplyCheck::Ok : ReplyCheck::Mismatch;
}

// The checksum is the last byte, so the length is its offset plus one: 24 or 25.
std::size_t status_reply_length(std::uint8_t firmware) { return status_checksum_position(firmware) + 1; }

std::size_t status_checksum_position(std::uint8_t firmware) {
    return firmware < kFirstLongStatusFirmware ? 23 : 24;
}

ReplyCheck check_status_reply(const Bytes& reply, std::uint8_t firmware) {
    return check_crc_at(reply, status_checksum_position(firmware));
}

bool status_header_matches(const Bytes& reply, std::uint8_t address) {
    // The length test comes first and guards the three index reads.
    return reply.size() >= 3 && reply[0] == kStatusStart && reply[1] == address &&
           reply[2] == addressed_command::ReadStatus;
}

std::optional<StatusFields> status_fields(const Bytes& reply) {
    // The option byte at offset 22 is the last one read, so 23 bytes cover every access below.
    if (reply.size() < 23) return std::nullopt;
    StatusFields f;
    f.address = reply[1];
    f.temperature = reply[3];
    f.level = static_cast<std::uint16_t>(le_value(reply, 4, 2));
    // The three counts start four bytes apart but are three bytes wide; offsets 9, 13 and 17 are
    // not read.
    f.cnt = le24(reply, 6);
    f.emptyCount = le24(reply, 10);
    f.fullCount = le24(reply, 14);
    f.flags = reply[20];
    f.option = reply[22];
    return f;
}

VersionReply parse_version_reply(const Bytes& reply) {
    VersionReply v;
    // An Ok verdict on offset 9 implies that bytes 0 to 8 are present, so reading byte 7 is in
    // range. Otherwise firmware stays 0.
    v.check = check_crc_at(reply, 9);
    if (v.check == ReplyCheck::Ok) v.firmware = reply[7];
    return v;
}

ReplyCheck check_settings_echo(const Bytes& reply, std::uint8_t flags, std::uint8_t option) {
    // Once the checksum at offset 5 has passed, bytes 3 and 4 are known to exist. Wrong values
    // under a good checksum give the same Mismatch as a bad checksum.
    const ReplyCheck crc = check_crc_at(reply, 5);
    if (crc != ReplyCheck::Ok) return crc;
    return reply[3] == flags && reply[4] == option ? ReplyCheck::Ok : ReplyCheck::Mismatch;
}

std::uint8_t flags_byte(bool wideRange, bool selfGeneration, bool frequency) {
    // Wide range with self-generation gives 0x80 | 0x10 = 0x90; switching frequency on as well
    // gives 0x84, because the frequency branch comes first.
    std::uint8_t b = wideRange ? 0x80 : 0x00;
    if (frequency)
        b |= 0x04;
    else if (selfGeneration)
        b |= 0x10;
    return b;
}

std::optional<FlagControls> controls_of_flags(std::uint8_t flags) {
    // The whole byte must match: 0x94, with both the frequency and self-generation bits set, has
    // no row and gives nullopt.
    for (const auto& row : kFlagsTable)
        if (row.byte == flags) return row.controls;
    return std::nullopt;
}

std::optional<std::uint8_t> option_byte(bool tempCompensation, const std::string& filterLevel) {
    // Compensation off with the medium level gives 0x80 | 0x0A = 0x8A. The level is a std::string,
    // so the text is compared and not the pointer.
    for (const auto& row : kFilterDigits)
        if (filterLevel == row.level)
            return static_cast<std::uint8_t>((tempCompensation ? 0x00 : 0x80) | row.digit);
    return std::nullopt;
}

OptionControls controls_of_option(std::uint8_t option) {
    OptionControls c;
    // The two digits are judged separately: 0x8A means compensation off and medium filter, while
    // 0x3A leaves compensation unset and still yields medium.
    const unsigned high = option >> 4;
    const unsigned low = option & 0x0F;
    if (high == 0x0) c.tempCompensation = true;
    if (high == 0x8) c.tempCompensation = false;
    for (const auto& row : kFilterDigits)
        if (row.digit == low) c.filterLevel = row.level;
    return c;
}

}  // namespace vm
