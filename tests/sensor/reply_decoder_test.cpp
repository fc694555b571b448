/*
 * Feeds pasted text to decode_status_reply and checks the eight lines or the error message that
 * comes back. The decoder looks for the first "3E", needs 48 characters from there, requires them
 * to be hexadecimal, and then reads the address, flags, option and two counts at fixed byte
 * positions. Most cases alter one byte of a sample reply with with_byte and split the answer with
 * lines_of, so a change in one field can be seen not to disturb the others.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sensor/reply_decoder.h"

namespace vm {
namespace {

// The sample reply of the length message: address 2, flags 0x80, option 0x00,
// full count 22551, empty count 17183.
const std::string kSample = "3E02F01D6419722000001F43000017580000530080000002";

// Read from the sample by byte position: bytes 10 to 12 are 1F 43 00, so the empty count is 0x431F
// = 17183; bytes 14 to 16 are 17 58 00, so the full count is 0x5817 = 22551. Byte 20 holds the
// flags and byte 22 the option.
const std::vector<std::string> kSampleLines = {
    "Сетевой адрес: 2",
    "Диапазон: 1 - 4095",
    "Частотный: нет",
    "Термокомпенсация: включена",
    "Фильтрация: отключена",
    "Калибровка \"Полный\": 22551",
    "Калибровка \"Пустой\": 17183",
    "Режим авто геренрации: отключен",
};

// The piece after the last line break is kept even when it is empty, so a stray break at the end
// of the decoded text would show up as a ninth line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The sample with reply byte `index` replaced by `value`.
std::string with_byte(std::size_t index, unsigned value, std::string reply = kSample) {
    // Two digits and the terminating zero.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value & 0xFFu);
    // Byte k occupies characters 2k and 2k+1. Replacing exactly two keeps the reply at its length
    // and leaves the later bytes in place.
    reply.replace(2 * index, 2, digits);
    return reply;
}

TEST(ReplyDecoder, SampleGivesTheEightLinesInOrder) {
    EXPECT_EQ(lines_of(decode_status_reply(kSample)), kSampleLines);
    EXPECT_EQ(kDecodeTitle, "Текущие настройки");
}

// The row with lower-case digits replaces bytes 5 to 9, which appear in none of the eight lines,
// so the result stays the same. The row with byte 23 set to 00 shows that the last byte does not
// affect the decoding.
TEST(ReplyDecoder, FindsTheFirstUpperCaseStartAnywhere) {
    const std::string inputs[] = {
        "ab" + kSample,           // text before the start is skipped
        "a" + kSample,            // an odd position serves as well
        "3" + kSample,            // "33E...": the first "3E" begins at the second character
        kSample + "FFFF 3E00",    // characters after the 48th are ignored
        "3e" + kSample,           // a lower-case start is passed over
        with_byte(23, 0x00) + "02",  // a 25-byte reply decodes the same way
        "3E" + kSample.substr(2, 8) + "abcdef0123" + kSample.substr(20),  // lower-case digits inside
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(lines_of(decode_status_reply(input)), kSampleLines);
    }
}

TEST(ReplyDecoder, MissingStartGivesTheNotFoundMessage) {
    // The rest of the sample contains no other "3E", so spoiling its first two characters leaves
    // no start to find.
    const std::string inputs[] = {"", "3e" + kSample.substr(2), "E3" + kSample.substr(2), "3 E"};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(decode_status_reply(input), " Не найдено начало пакета! формат 3E");
    }
}

// The length is counted from the start found, not from the beginning of the text: "zz" plus 47
// characters is 49 long and still too short.
TEST(ReplyDecoder, FewerThan48CharactersGiveTheLengthMessage) {
    const std::string expected =
        "Длина пакета должна быть 48 символов! пример:\n3E02F01D6419722000001F43000017580000530080000002";
    const std::string inputs[] = {kSample.substr(0, 47), "3E", "xx3E", "zz" + kSample.substr(0, 47)};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(decode_status_reply(input), expected);
    }
    EXPECT_EQ(lines_of(decode_status_reply(kSample.substr(0, 48))).size(), 8u);
}

// The flags byte is matched as a whole, not bit by bit. 0x04 and 0x10 are each known, yet 0x14,
// which joins them, turns all three lines into errors.
TEST(ReplyDecoder, FlagsByteSetsRangeFrequencyAndGenerationLines) {
    struct Case { unsigned flags; std::string range, frequency, generation; };
    const Case cases[] = {
        {0x80, "Диапазон: 1 - 4095", "Частотный: нет", "Режим авто геренрации: отключен"},
        {0x00, "Диапазон: 1 - 1023", "Частотный: нет", "Режим авто геренрации: отключен"},
        {0x90, "Диапазон: 1 - 4095", "Частотный: нет", "Режим авто геренрации: запущен"},
        {0x10, "Диапазон: 1 - 1023", "Частотный: нет", "Режим авто геренрации: запущен"},
        {0x84, "Диапазон: 1 - 4095", "Частотный", "Режим авто геренрации: отключен"},
        {0x04, "Диапазон: 1 - 1023", "Частотный", "Режим авто геренрации: отключен"},
        {0x01, "Диапазон: ошибка", "ошибка", "Режим авто геренрации: ошибка"},
        {0x14, "Диапазон: ошибка", "ошибка", "Режим авто геренрации: ошибка"},
        {0xFF, "Диапазон: ошибка", "ошибка", "Режим авто геренрации: ошибка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto lines = lines_of(decode_status_reply(with_byte(20, c.flags)));
        // Stops before the lines are indexed, since an error message would give fewer than eight.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[1], c.range);
        EXPECT_EQ(lines[2], c.frequency);
        EXPECT_EQ(lines[7], c.generation);
        EXPECT_EQ(lines[3], kSampleLines[3]);  // the option lines do not depend on the flags
    }
}

// The filter follows the low hexadecimal digit alone, while compensation needs the whole byte to
// be known. 0x9F ends in F and so names the maximum filter, but its compensation line is an error.
TEST(ReplyDecoder, OptionByteSetsThermocompensationAndFilterLines) {
    struct Case { unsigned option; std::string thermo, filter; };
    const Case cases[] = {
        {0x0A, "Термокомпенсация: включена", "Фильтрация: средняя"},
        {0x8F, "Термокомпенсация: отключена", "Фильтрация: максимальная"},
        {0x85, "Термокомпенсация: отключена", "Фильтрация: минимальная"},
        {0x80, "Термокомпенсация: отключена", "Фильтрация: отключена"},
        {0x81, "Термокомпенсация: ошибка", "Фильтрация: ошибка"},
        {0x0B, "Термокомпенсация: ошибка", "Фильтрация: ошибка"},
        {0x9F, "Термокомпенсация: ошибка", "Фильтрация: максимальная"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const auto lines = lines_of(decode_status_reply(with_byte(22, c.option)));
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[3], c.thermo);
        EXPECT_EQ(lines[4], c.filter);
        EXPECT_EQ(lines[1], kSampleLines[1]);  // the flags lines do not depend on the option
    }
}

// Bytes 01 00 02 give 0x020001 = 131073, which would differ in any other byte order. Three FF
// bytes give the largest count, 16777215.
TEST(ReplyDecoder, CountsAreLittleEndian24BitAndAddressIsDecimal) {
    std::string reply = kSample;
    for (std::size_t k = 14; k <= 16; ++k) reply = with_byte(k, 0xFF, reply);
    // The changed reply is passed back in; without that argument with_byte would start again from
    // the sample and lose the earlier changes.
    reply = with_byte(10, 0x01, reply);
    reply = with_byte(11, 0x00, reply);
    reply = with_byte(12, 0x02, reply);
    reply = with_byte(1, 0xFF, reply);
    const auto lines = lines_of(decode_status_reply(reply));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Сетевой адрес: 255");
    EXPECT_EQ(lines[5], "Калибровка \"Полный\": 16777215");
    EXPECT_EQ(lines[6], "Калибровка \"Пустой\": 131073");
}

// Each input has at least 48 characters from its start, so it passes the length check and reaches
// the check for hexadecimal digits.
TEST(ReplyDecoder, NonHexCharactersInsideTheReplyGiveTheirOwnMessage) {
    std::string spaced = "3E";
    for (std::size_t k = 2; k < kSample.size(); k += 2) spaced += " " + kSample.substr(k, 2);
    const std::string inputs[] = {
        spaced,                                          // blanks between byte pairs
        kSample.substr(0, 10) + "G" + kSample.substr(11),  // one letter past F
        "3E" + std::string(46, 'x'),
        "3E" + std::string(46, '\xFF'),                  // bytes that are not UTF-8
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_EQ(decode_status_reply(input), kDecodeNotHex);
    }
}

// "Ж" takes two bytes in UTF-8. "3E" and 45 of them make 92 bytes but only 47 characters, which
// must still count as too short; one more reaches 48 and fails on the digits instead.
TEST(ReplyDecoder, CharactersAreCountedAsTheUserSeesThem) {
    std::string cyrillic46, cyrillic45;
    for (int k = 0; k < 46; ++k) cyrillic46 += "Ж";
    for (int k = 0; k < 45; ++k) cyrillic45 += "Ж";
    EXPECT_EQ(decode_status_reply("3E" + cyrillic46), kDecodeNotHex);
    EXPECT_EQ(decode_status_reply("3E" + cyrillic45), kDecodeTooShort);
    // A Cyrillic character after the 48th is ignored like any other.
    EXPECT_EQ(lines_of(decode_status_reply(kSample + "Ж")), kSampleLines);
}

}  // namespace
}  // namespace vm
