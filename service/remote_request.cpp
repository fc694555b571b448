/*
 * Builds the bytes of one sensor request from the typed and ticked values of a form and returns
 * them as upper-case hex text. The address and the request type are checked first, then the frame
 * for that type is put together, and the checksum step and hex conversion come last. Helpers that
 * read user text return nullopt for a value they can't accept, and that ends the build with no
 * string. Nothing is sent from here and no state is kept between calls.
 */
#include "service/remote_request.h"

#include "protocol/bytes.h"
#include "protocol/crc.h"

namespace vm {

namespace {

enum class RequestType { Status, SetFull, SetEmpty, ChangeSettings };

constexpr std::uint8_t kRequestStart = 0x31;
constexpr std::uint8_t kCmdReadStatus = 0xF0;
constexpr std::uint8_t kCmdForceFull = 0xEC;
constexpr std::uint8_t kCmdForceEmpty = 0xED;
constexpr std::uint8_t kCmdWriteSettings = 0xF2;

// Any magnitude above this is out of every range asked for; stops overflow.
constexpr std::int64_t kMagnitudeCap = 1'000'000'000'000LL;

std::optional<RequestType> type_of(const std::string& text) {
    // Runs parallel to kRequestTypeTexts: a text's position there picks the entry here, so both
    // must be reordered or extended together.
    constexpr RequestType order[] = {RequestType::Status, RequestType::SetFull,
                                     RequestType::SetEmpty, RequestType::ChangeSettings};
    for (std::size_t k = 0; k < kRequestTypeTexts.size(); ++k)
        if (text == kRequestTypeTexts[k]) return order[k];
    return std::nullopt;
}

// A decimal whole number (optional sign, ASCII digits only) within lo..hi.
std::optional<std::int64_t> whole_number_within(const std::string& text, std::int64_t lo,
                                                std::int64_t hi) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    // Catches empty text as well as a lone sign, since pos has already moved past the sign.
    if (pos == text.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        // Past the cap the value stops growing, at no more than 10000000000009, but the loop goes
        // on so that a later non-digit is still refused. This relies on lo and hi staying within
        // the cap.
        if (magnitude <= kMagnitudeCap) magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

// Both options set give 0x80 | 0x10 = 0x90.
std::uint8_t flags_byte(bool range4095, bool generation) {
    return static_cast<std::uint8_t>((range4095 ? 0x80 : 0x00) | (generation ? 0x10 : 0x00));
}

std::optional<std::uint8_t> option_byte(bool thermocompensation, const std::string& filter) {
    // Same order as kRemoteFilterTexts, matched by index.
    constexpr std::uint8_t low_digits[] = {0xF, 0xA, 0x5, 0x0};
    // The top bit is inverted: it is set when thermocompensation is off. With it off and
    // kFilterMedium chosen, the byte is 0x80 | 0x0A = 0x8A.
    const std::uint8_t high = thermocompensation ? 0x00 : 0x80;
    for (std::size_t k = 0; k < kRemoteFilterTexts.size(); ++k)
        if (filter == kRemoteFilterTexts[k]) return static_cast<std::uint8_t>(high | low_digits[k]);
    return std::nullopt;
}

std::string hex_upper(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

Bytes write_header(std::uint8_t address, std::uint8_t command,
                   const std::array<std::uint8_t, 3>& write_code) {
    return Bytes{kRequestStart, address, command, write_code[0], write_code[1], write_code[2]};
}

// ForceFull or ForceEmpty: the level goes out most significant byte first.
std::optional<Bytes> set_point_frame(std::uint8_t address, std::uint8_t command,
                                     const std::string& level_text,
                                     const std::array<std::uint8_t, 3>& write_code) {
    const auto level = whole_number_within(level_text, 0, 0xFFFFFFFFLL);
    if (!level) return std::nullopt;
    Bytes frame = write_header(address, command, write_code);
    // Shifts of 24, 16, 8 and 0 always give four bytes, so level 1000 (0x3E8) goes out as 00 00 03
    // E8.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>((*level >> shift) & 0xFF));
    return frame;
}

std::optional<Bytes> settings_frame(std::uint8_t address, const RemoteRequestForm& form,
                                    const std::array<std::uint8_t, 3>& write_code) {
    const auto option = option_byte(form.NewvarT, form.NewvarS);
    if (!option) return std::nullopt;
    Bytes frame = write_header(address, kCmdWriteSettings, write_code);
    frame.push_back(flags_byte(form.NewVarD, form.NewvarG));
    frame.push_back(*option);
    return frame;
}

}  // namespace

std::optional<std::string> build_request_string(const RemoteRequestForm& form,
                                                const std::array<std::uint8_t, 3>& write_code) {
    const auto address_value = whole_number_within(form.valueIPforGen, 1, 255);
    if (!address_value) return std::nullopt;
    const auto type = type_of(form.Zapr);
    if (!type) return std::nullopt;
    // The range check above guarantees that the address fits in one byte.
    const std::uint8_t address = int_to_bytes(static_cast<std::uint64_t>(*address_value))[0];

    std::optional<Bytes> frame;
    switch (*type) {
        case RequestType::Status:
            // A status request carries no write code, and the level and filter of the form are not
            // looked at, so bad text there does not block it.
            frame = Bytes{kRequestStart, address, kCmdReadStatus};
            break;
        case RequestType::SetFull:
            frame = set_point_frame(address, kCmdForceFull, form.Newlevel, write_code);
            break;
        case RequestType::SetEmpty:
            frame = set_point_frame(address, kCmdForceEmpty, form.Newlevel, write_code);
            break;
        case RequestType::ChangeSettings:
            frame = settings_frame(address, form, write_code);
            break;
    }
    // Still empty here when the level or the filter text was rejected.
    if (!frame) return std::nullopt;
    // The checksum covers the finished frame, so it has to be added after the last field; for
    // address 1, 31 01 F0 becomes "3101F0C5".
    return hex_upper(with_crc8(*frame));
}

}  // namespace vm
