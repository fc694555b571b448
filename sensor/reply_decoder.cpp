#include "sensor/reply_decoder.h"

#include <cstdint>
#include <optional>

#include "protocol/addressed.h"

namespace vm {

namespace {

constexpr std::size_t kReplyChars = 48;

// The decoder's lines for the three flags settings; a flags byte the program
// never writes gives the error lines.
struct FlagsLines {
    const char* range;
    const char* frequency;
    const char* generation;
};

FlagsLines flags_lines(std::uint8_t flags) {
    const auto controls = controls_of_flags(flags);
    if (!controls) return {"Диапазон: ошибка", "ошибка", "Режим авто геренрации: ошибка"};
    return {controls->wideRange ? "Диапазон: 1 - 4095" : "Диапазон: 1 - 1023",
            controls->frequency ? "Частотный" : "Частотный: нет",
            controls->selfGeneration ? "Режим авто геренрации: запущен" : "Режим авто геренрации: отключен"};
}

// The decoder's line for each filter level of the settings form.
struct FilterLine {
    const char* level;
    const char* line;
};
constexpr FilterLine kFilterLines[] = {
    {kFilterMaximum, "Фильтрация: максимальная"},
    {kFilterMedium, "Фильтрация: средняя"},
    {kFilterMinimum, "Фильтрация: минимальная"},
    {kFilterOff, "Фильтрация: отключена"},
};

const char* filter_line(const std::optional<std::string>& level) {
    if (level)
        for (const auto& row : kFilterLines)
            if (*level == row.level) return row.line;
    return nullptr;
}

// An unknown filter digit spoils the thermocompensation line as well.
const char* thermo_line(const OptionControls& option) {
    if (!option.filterLevel || !option.tempCompensation) return "Термокомпенсация: ошибка";
    return *option.tempCompensation ? "Термокомпенсация: включена" : "Термокомпенсация: отключена";
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte length of the first `chars` code points from `from`, or nullopt when
// the text ends sooner.
std::optional<std::size_t> span_of_chars(const std::string& text, std::size_t from,
                                         std::size_t chars) {
    std::size_t pos = from;
    for (std::size_t seen = 0; seen < chars; ++seen) {
        if (pos >= text.size()) return std::nullopt;
        ++pos;
        while (pos < text.size() && is_continuation(text[pos])) ++pos;
    }
    return pos - from;
}

// The 48 characters as 24 bytes, or nullopt when any is not a hex digit.
std::optional<Bytes> reply_bytes(const std::string& window) {
    if (window.size() != kReplyChars) return std::nullopt;  // a multi-byte character inside
    Bytes bytes;
    for (std::size_t k = 0; k < kReplyChars; k += 2) {
        const auto high = hex_digit_value(window[k]);
        const auto low = hex_digit_value(window[k + 1]);
        if (!high || !low) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

std::string reply_lines(const StatusFields& reply) {
    const FlagsLines flags = flags_lines(reply.flags);
    const OptionControls option = controls_of_option(reply.option);
    const char* filter = filter_line(option.filterLevel);
    const char* thermo = thermo_line(option);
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
