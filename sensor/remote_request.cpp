/*
 * Turns the remote request form into one protocol frame, written as a hex string for sending by
 * other means. The address and the request type are checked first, then only the fields that type
 * uses, so a bad level does not block a status request. Any failed check gives no string at all,
 * without saying which field was at fault.
 */
#include "sensor/remote_request.h"

#include "protocol/bytes.h"

namespace vm {

namespace {

enum class RequestType { Status, SetFull, SetEmpty, ChangeSettings };

// Any magnitude above this is out of every range asked for; stops overflow.
constexpr std::int64_t kMagnitudeCap = 1'000'000'000'000LL;

std::optional<RequestType> type_of(const std::string& text) {
    // Runs parallel to kRequestTypeTexts: entry k here is the meaning of text k there, so both
    // must change together and keep the same length.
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
    // Refuses an empty text and a lone sign. Blanks are not trimmed, so " 7" fails at the digit
    // check below.
    if (pos == text.size()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        // Past the cap the magnitude stops growing but the remaining characters are still checked,
        // so a letter after many digits fails too. The last step starts from at most 10^12 and
        // reaches at most 10^13 + 9, well inside 64 bits and still above the limits used here.
        if (magnitude <= kMagnitudeCap) magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> level_of(const std::string& text) {
    // The full unsigned 32-bit range, which makes the cast below lossless: 4294967295 passes and
    // 4294967296 gives no value.
    const auto level = whole_number_within(text, 0, 0xFFFFFFFFLL);
    if (!level) return std::nullopt;
    return static_cast<std::uint32_t>(*level);
}

// The settings change offers no frequency output.
std::optional<Bytes> settings_frame(std::uint8_t address, const RemoteRequestForm& form, const Bytes& code) {
    const auto option = option_byte(form.NewvarT, form.NewvarS);
    // A compensation or filter choice that has no option byte stops the request, so no frame goes
    // out with a made-up setting.
    if (!option) return std::nullopt;
    return WriteSettings(address, code, flags_byte(form.NewVarD, form.NewvarG, false), *option);
}

std::optional<Bytes> request_frame(RequestType type, std::uint8_t address, const RemoteRequestForm& form,
                                   const Bytes& code) {
    switch (type) {
        // The one request that changes nothing in the sensor, and the one built without the access
        // code.
        case RequestType::Status:
            return ReadStatus(address);
        case RequestType::SetFull:
            if (const auto level = level_of(form.Newlevel)) return ForceFull(address, code, *level);
            return std::nullopt;
        case RequestType::SetEmpty:
            if (const auto level = level_of(form.Newlevel)) return ForceEmpty(address, code, *level);
            return std::nullopt;
        case RequestType::ChangeSettings:
            return settings_frame(address, form, code);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> build_request_string(const RemoteRequestForm& form, const WriteAccessCode& write_code) {
    const auto address_value = whole_number_within(form.valueIPforGen, 1, 255);
    if (!address_value) return std::nullopt;
    const auto type = type_of(form.Zapr);
    if (!type) return std::nullopt;
    // The range check above keeps the value within 1..255, so a single byte holds it.
    const std::uint8_t address = int_to_bytes(static_cast<std::uint64_t>(*address_value)).at(0);
    const auto frame = request_frame(*type, address, form, write_code.bytes());
    if (!frame) return std::nullopt;
    return hex_compact(*frame);
}

}  // namespace vm
