/*
 * Decodes the hex text of a status reply into display lines in Russian. decode_status_reply finds
 * the first "3E", measures 48 characters from there, turns them into 24 bytes, has status_fields
 * split those, and reply_lines words the result. A stage that fails ends the decoding with one of
 * the kDecode constants instead of partial text. Values without a wording do not stop it: they
 * become error lines within a normal answer. Nothing is kept between calls.
 */
#include "service/reply_decoder.h"

#include <cstdint>
#include <optional>

#include "protocol/addressed.h"

namespace vm {

namespace {

constexpr std::size_t kReplyChars = 48;

struct FlagsLines {
    std::uint8_t flags;
    const char* range;
    const char* frequency;
    const char* generation;
};

// Rows are matched on the whole flags byte, not bit by bit, so a combination without a row, such
// as 0x94, falls through to kFlagsError and loses all three lines at once.
const FlagsLines kFlagsTable[] = {
    {0x80, "Диапазон: 1 - 4095", "Частотный: нет", "Режим авто геренрации: отключен"},
    {0x00, "Диапазон: 1 - 1023", "Частотный: нет", "Режим авто геренрации: отключен"},
    {0x90, "Диапазон: 1 - 4095", "Частотный: нет", "Режим авто геренрации: запущен"},
    {0x10, "Диапазон: 1 - 1023", "Частотный: нет", "Режим авто геренрации: запущен"},
    {0x84, "Диапазон: 1 - 4095", "Частотный", "Режим авто геренрации: отключен"},
    {0x04, "Диапазон: 1 - 1023", "Частотный", "Режим авто геренрации: отключен"},
};
const FlagsLines kFlagsError = {0, "Диапазон: ошибка", "ошибка", "Режим авто геренрации: ошибка"};

const FlagsLines& flags_lines(std::uint8_t flags) {
    for (const auto& row : kFlagsTable)
        if (row.flags == flags) return row;
    return kFlagsError;
}

// nullptr marks an unknown digit. reply_lines needs that mark twice: to choose the filter's error
// line and to tell thermo_line that the filter is unknown.
const char* filter_line(unsigned low_digit) {
    switch (low_digit) {
        case 0xF: return "Фильтрация: максимальная";
        case 0xA: return "Фильтрация: средняя";
        case 0x5: return "Фильтрация: минимальная";
        case 0x0: return "Фильтрация: отключена";
        default: return nullptr;
    }
}

// An unknown filter digit spoils the thermocompensation line as well.
const char* thermo_line(unsigned high_digit, bool filter_known) {
    // Option 0x8A splits into 8 and A: compensation off, medium filter. Option 0x83 also has the
    // 8, but its 3 is no filter level, so both lines report an error.
    if (filter_known && high_digit == 0x8) return "Термокомпенсация: отключена";
    if (filter_known && high_digit == 0x0) return "Термокомпенсация: включена";
    return "Термокомпенсация: ошибка";
}

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return std::nullopt;
}

// In UTF-8 the bytes after the first one of a character have the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of the first `chars` code points from `from`, or nullopt when
// the text ends sooner.
std::optional<std::size_t> span_of_chars(const std::string& text, std::size_t from,
                                         std::size_t chars) {
    std::size_t pos = from;
    for (std::size_t seen = 0; seen < chars; ++seen) {
        if (pos >= text.size()) return std::nullopt;
        // Steps over the lead byte, then over its continuation bytes, so a Cyrillic letter counts
        // as one character but adds two to the span. 48 ASCII characters give a span of 48; with
        // one such letter among them it is 49.
        ++pos;
        while (pos < text.size() && is_continuation(text[pos])) ++pos;
    }
    return pos - from;
}

// The 48 characters as 24 bytes, or nullopt when any is not a hex digit.
std::optional<Bytes> reply_bytes(const std::string& window) {
    if (window.size() != kReplyChars) return std::nullopt;  // a multi-byte character inside
    Bytes bytes;
    // The size check above makes the length even and fixed, so k + 1 stays inside the window.
    for (std::size_t k = 0; k < kReplyChars; k += 2) {
        const auto high = hex_digit(window[k]);
        const auto low = hex_digit(window[k + 1]);
        if (!high || !low) return std::nullopt;
        // The first character is the high half: "3E" gives 3 << 4 | 14 = 0x3E.
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

std::string reply_lines(const StatusFields& reply) {
    const FlagsLines& flags = flags_lines(reply.flags);
    const char* filter = filter_line(reply.option & 0x0Fu);
    const char* thermo = thermo_line(reply.option >> 4, filter != nullptr);
    std::string text;
    text += "Сетевой адрес: " + std::to_string(reply.address) + "\n";
    text += std::string(flags.range) + "\n";
    text += std::string(flags.frequency) + "\n";
    text += std::string(thermo) + "\n";
    text += std::string(filter ? filter : "Фильтрация: ошибка") + "\n";
    text += "Калибровка \"Полный\": " + std::to_string(reply.fullCount) + "\n";
    text += "Калибровка \"Пустой\": " + std::to_string(reply.emptyCount) + "\n";
    text += flags.generation;
    return text;
}

}  // namespace

std::string decode_status_reply(const std::string& text) {
    // Text before the marker is skipped and text beyond the 48 characters is ignored. The marker
    // itself must be in upper case, while hex_digit takes the digits after it in either case.
    const std::size_t start = text.find("3E");
    if (start == std::string::npos) return kDecodeNoStart;
    const auto span = span_of_chars(text, start, kReplyChars);
    if (!span) return kDecodeTooShort;
    const auto bytes = reply_bytes(text.substr(start, *span));
    if (!bytes) return kDecodeNotHex;
    const auto fields = status_fields(*bytes);
    if (!fields) return kDecodeTooShort;  // cannot happen with 24 bytes; kept total
    return reply_lines(*fields);
}

}  // namespace vm
