#include "resources/firmware_image.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace vm {

namespace {

constexpr std::uint8_t kRecData = 0x00;
constexpr std::uint8_t kRecEnd = 0x01;
constexpr std::uint8_t kRecSegment = 0x02;
constexpr std::uint8_t kRecStartSegment = 0x03;
constexpr std::uint8_t kRecLinear = 0x04;
constexpr std::uint8_t kRecStartLinear = 0x05;

const Bytes kEraseCommand{0x43, 0xBC};
const Bytes kEraseAllMemory{0xFF, 0x00};
const Bytes kWriteCommand{0x31, 0xCE};
const Bytes kGoCommand{0x21, 0xDE};

std::string hex4(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(address));
    return text;
}

std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// Why a line or a file fails, in the build's words and in the window's.
struct Why {
    std::string en;
    std::string ru;
};

struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    Bytes data;
};

// One line ":LLAAAATT<data>CC" checked for form, length and checksum.
std::optional<HexRecord> parse_record(const std::string& line, Why& why) {
    if (line[0] != ':') {
        why = {"a record must start with ':'", "запись должна начинаться с «:»"};
        return std::nullopt;
    }
    Bytes raw;
    if ((line.size() - 1) % 2 != 0) {
        why = {"odd number of hex digits", "нечётное число шестнадцатеричных цифр"};
        return std::nullopt;
    }
    for (std::size_t k = 1; k + 1 < line.size(); k += 2) {
        const auto high = hex_digit_value(line[k]);
        const auto low = hex_digit_value(line[k + 1]);
        if (!high || !low) {
            const std::string column = std::to_string(!high ? k + 1 : k + 2);
            why = {"character that is not a hex digit at column " + column,
                   "знак в позиции " + column + " не шестнадцатеричная цифра"};
            return std::nullopt;
        }
        raw.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    if (raw.size() < 5) {
        why = {"record too short (fewer than 5 bytes)", "запись слишком короткая (меньше 5 байт)"};
        return std::nullopt;
    }
    const std::size_t count = raw[0];
    if (raw.size() != count + 5) {
        const std::string says = std::to_string(count);
        const std::string holds = std::to_string(raw.size() - 5);
        why = {"length byte says " + says + " data bytes, the record holds " + holds,
               "байт длины говорит о " + says + " байтах данных, в записи их " + holds};
        return std::nullopt;
    }
    unsigned sum = 0;
    for (std::size_t k = 0; k + 1 < raw.size(); ++k) sum += raw[k];
    const unsigned expected = (0x100u - (sum & 0xFFu)) & 0xFFu;
    if (raw.back() != expected) {
        why = {"checksum " + hex2(raw.back()) + " should be " + hex2(expected),
               "контрольная сумма записи " + hex2(raw.back()) + ", а должна быть " + hex2(expected)};
        return std::nullopt;
    }
    HexRecord record;
    record.offset = static_cast<std::uint16_t>(raw[1] << 8 | raw[2]);
    record.type = raw[3];
    record.data.assign(raw.begin() + 4, raw.end() - 1);
    return record;
}

// Every byte of the image with the line that gave it.
class ImageCollector {
public:
    bool put(std::uint64_t address, std::uint8_t value, std::size_t line, Why& why) {
        if (!inside(address)) {
            why = {"byte at " + hex4(address) +
                       " lies outside the option bytes 0x4803, 0x4805, 0x4807, 0x4809"
                       " and program memory 0x8A00..0x9EFF",
                   "байт по адресу " + hex4(address) +
                       " лежит вне байтов опций 0x4803, 0x4805, 0x4807, 0x4809"
                       " и памяти программы 0x8A00..0x9EFF"};
            return false;
        }
        const auto [at, fresh] = bytes_.emplace(static_cast<std::uint32_t>(address), Given{value, line});
        if (!fresh) {
            const std::string earlier = std::to_string(at->second.line);
            why = {"byte at " + hex4(address) + " was already given on line " + earlier,
                   "байт по адресу " + hex4(address) + " уже задан в строке " + earlier};
            return false;
        }
        return true;
    }

    // The first byte that no record gave, as an error on the line of the
    // next record above it (or on the end-of-file line).
    std::optional<FirmwareImageError> first_gap(std::size_t end_line) const {
        for (std::uint32_t address : kOptionByteAddresses)
            if (!bytes_.count(address))
                return FirmwareImageError{line_above(address, end_line), "option byte " + hex4(address) + " is missing",
                                          "нет байта опций " + hex4(address)};
        for (std::uint32_t address = kProgramStart; address < kProgramEnd; ++address) {
            if (bytes_.count(address)) continue;
            std::uint32_t last = address;
            while (last + 1 < kProgramEnd && !bytes_.count(last + 1)) ++last;
            const std::string range = hex4(address) + ".." + hex4(last);
            return FirmwareImageError{line_above(address, end_line), "program memory " + range + " is missing",
                                      "нет памяти программы " + range};
        }
        return std::nullopt;
    }

    // The line that gave the byte at `address` (one the image holds).
    std::size_t line_of(std::uint32_t address) const { return bytes_.at(address).line; }

    FirmwareImage image() const {
        FirmwareImage out;
        for (std::size_t k = 0; k < kOptionByteAddresses.size(); ++k)
            out.option_bytes[k] = bytes_.at(kOptionByteAddresses[k]).value;
        for (std::uint32_t address = kProgramStart; address < kProgramEnd; ++address)
            out.program.push_back(bytes_.at(address).value);
        return out;
    }

private:
    struct Given {
        std::uint8_t value;
        std::size_t line;
    };

    static bool inside(std::uint64_t address) {
        for (std::uint32_t option : kOptionByteAddresses)
            if (address == option) return true;
        return address >= kProgramStart && address < kProgramEnd;
    }

    std::size_t line_above(std::uint32_t address, std::size_t end_line) const {
        const auto next = bytes_.upper_bound(address);
        return next == bytes_.end() ? end_line : next->second.line;
    }

    std::map<std::uint32_t, Given> bytes_;
};

FirmwareImageRead failure(std::size_t line, Why why) {
    FirmwareImageRead result;
    result.error = FirmwareImageError{line, std::move(why.en), std::move(why.ru)};
    return result;
}

// Where program memory holds the placeholder's banner, as an offset into it.
std::optional<std::size_t> placeholder_banner_at(const FirmwareImage& image) {
    const std::string banner = kPlaceholderBanner;
    const auto found = std::search(image.program.begin(), image.program.end(), banner.begin(), banner.end());
    if (found == image.program.end()) return std::nullopt;
    return static_cast<std::size_t>(found - image.program.begin());
}

std::string strip_line_end(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The base address set by an extended address record, or nullopt for a
// record of any other type.
std::optional<std::uint64_t> extended_base(const HexRecord& record) {
    if (record.type != kRecSegment && record.type != kRecLinear) return std::nullopt;
    const std::uint64_t value = static_cast<std::uint64_t>(record.data[0]) << 8 | record.data[1];
    return record.type == kRecSegment ? value << 4 : value << 16;
}

std::size_t expected_length(std::uint8_t type) {
    switch (type) {
        case kRecEnd: return 0;
        case kRecSegment:
        case kRecLinear: return 2;
        case kRecStartSegment:
        case kRecStartLinear: return 4;
        default: return 0;
    }
}

Bytes address_frame(std::uint32_t address) {
    Bytes frame{0x00, 0x00, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF)};
    std::uint8_t check = 0;
    for (std::uint8_t b : frame) check ^= b;
    frame.push_back(check);
    return frame;
}

Bytes data_frame(const std::uint8_t* data, std::size_t count) {
    Bytes frame{static_cast<std::uint8_t>(count - 1)};
    frame.insert(frame.end(), data, data + count);
    std::uint8_t check = 0;
    for (std::uint8_t b : frame) check ^= b;
    frame.push_back(check);
    return frame;
}

void append_write(std::vector<Bytes>& records, std::uint32_t address, const std::uint8_t* data,
                  std::size_t count) {
    records.push_back(kWriteCommand);
    records.push_back(address_frame(address));
    records.push_back(data_frame(data, count));
}

}  // namespace

FirmwareImageRead read_firmware_hex(const std::string& text) {
    ImageCollector collector;
    std::uint64_t base = 0;
    std::size_t end_line = 0;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        const std::string line = strip_line_end(text.substr(start, stop - start));
        start = stop + 1;
        ++line_number;
        if (line.empty()) continue;
        if (end_line != 0) {
            const std::string end = std::to_string(end_line);
            return failure(line_number, {"text after the end-of-file record on line " + end,
                                         "текст после записи конца файла в строке " + end});
        }
        Why why;
        const auto record = parse_record(line, why);
        if (!record) return failure(line_number, why);
        if (record->type > kRecStartLinear)
            return failure(line_number, {"unknown record type " + hex2(record->type),
                                         "неизвестный тип записи " + hex2(record->type)});
        if (record->type != kRecData && record->data.size() != expected_length(record->type)) {
            const std::string type = hex2(record->type);
            const std::string length = std::to_string(expected_length(record->type));
            return failure(line_number, {"record of type " + type + " must hold " + length + " data bytes",
                                         "запись типа " + type + " должна содержать " + length + " байт данных"});
        }
        if (record->type == kRecEnd) {
            end_line = line_number;
        } else if (const auto new_base = extended_base(*record)) {
            base = *new_base;
        } else if (record->type == kRecData) {
            for (std::size_t k = 0; k < record->data.size(); ++k)
                if (!collector.put(base + record->offset + k, record->data[k], line_number, why))
                    return failure(line_number, why);
        }
    }
    if (end_line == 0)
        return failure(line_number + 1,
                       {"the file ends without an end-of-file record", "файл кончается без записи конца файла"});
    if (const auto gap = collector.first_gap(end_line)) {
        FirmwareImageRead result;
        result.error = *gap;
        return result;
    }
    FirmwareImage image = collector.image();
    if (const auto banner = placeholder_banner_at(image))
        return failure(collector.line_of(kProgramStart + static_cast<std::uint32_t>(*banner)),
                       {"this is the placeholder image of Velmora Monitor's tests, not a sensor firmware",
                        "это образ-заглушка для проверки программы, а не прошивка датчика"});
    FirmwareImageRead result;
    result.image = std::move(image);
    return result;
}

std::uint32_t crc32_of(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string firmware_checksum(const FirmwareImage& image) {
    Bytes all(image.option_bytes.begin(), image.option_bytes.end());
    all.insert(all.end(), image.program.begin(), image.program.end());
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc32_of(all)));
    return text;
}

std::string firmware_file_lines(const std::string& file, std::size_t size, const FirmwareImage& image) {
    return "Файл: " + file + "\nРазмер: " + std::to_string(size) + " байт\nКонтрольная сумма (CRC-32): " +
           firmware_checksum(image);
}

std::string firmware_version_line(const FirmwareImage* built_in) {
    if (built_in == nullptr) return "firmware: none (asks for a file)";
    return "firmware: built in, CRC-32 " + firmware_checksum(*built_in);
}

std::vector<Bytes> frame_firmware_records(const FirmwareImage& image) {
    std::vector<Bytes> records{kEraseCommand, kEraseAllMemory};
    for (std::size_t k = 0; k < kOptionByteAddresses.size(); ++k)
        append_write(records, kOptionByteAddresses[k], &image.option_bytes[k], 1);
    for (std::size_t offset = 0; offset + kProgramWrite <= image.program.size(); offset += kProgramWrite)
        append_write(records, kProgramStart + static_cast<std::uint32_t>(offset), image.program.data() + offset,
                     kProgramWrite);
    records.push_back(kGoCommand);
    return records;
}

std::string built_in_firmware_source(const FirmwareImage& image, const std::string& source_name) {
    std::string name = source_name;
    for (char& c : name)
        if (c == '\n' || c == '\r') c = '?';  // keeps the heading one comment line
    auto bytes = [](const std::uint8_t* data, std::size_t count) {
        std::string out;
        for (std::size_t k = 0; k < count; ++k) {
            if (k) out += (k % 16 == 0) ? ",\n        " : ", ";
            out += hex2(data[k]);
        }
        return out;
    };
    std::string out;
    out += "// Generated at build time from " + name + " by firmware_image_tool; do not edit.\n";
    out += "#include \"resources/built_in_firmware.h\"\n\nnamespace vm {\n\n";
    out += "const FirmwareImage* built_in_firmware() {\n";
    out += "    static const FirmwareImage image{\n";
    out += "        {" + bytes(image.option_bytes.data(), image.option_bytes.size()) + "},\n";
    out += "        {" + bytes(image.program.data(), image.program.size()) + "}};\n";
    out += "    return &image;\n}\n\n}  // namespace vm\n";
    return out;
}


}  // namespace vm
