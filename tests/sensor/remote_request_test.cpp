/*
 * Checks the hexadecimal text that build_request_string makes from a filled-in form and the
 * caller's write access code. Each request starts with 31, the address and a command byte: F0 for
 * status, EC or ED for a calibration point, F2 for changed settings. All but the status request
 * then carry the code and their data, and each ends in one byte that varies with the content.
 * Entries that the chosen type needs and cannot use give no text at all, while fields of other
 * types are ignored.
 */
#include <gtest/gtest.h>

#include "sensor/remote_request.h"

namespace vm {
namespace {

const WriteAccessCode kCode{{0x4B, 0x7E, 0x21}};

// The type texts select the request, so they must match letter for letter. They are spelled out
// here instead of being read from kRequestTypeTexts, which lets the list test notice a changed
// text or order.
const std::string kStatus = "Текущие настройки и сотояние";
const std::string kSetFull = "Установить полный";
const std::string kSetEmpty = "Установить пустой";
const std::string kChangeSettings = "Изменение настроек";

RemoteRequestForm form(const std::string& type, const std::string& address, const std::string& level = "") {
    RemoteRequestForm f;
    f.Zapr = type;
    f.valueIPforGen = address;
    f.Newlevel = level;
    return f;
}

TEST(RemoteRequest, TypeListIsInListOrder) {
    EXPECT_EQ(kRequestTypeTexts, (std::array<std::string, 4>{kStatus, kSetFull, kSetEmpty, kChangeSettings}));
}

TEST(RemoteRequest, StatusRequestForEachAddress) {
    struct Case { std::string address; std::string expected; };
    const Case cases[] = {
        {"1", "3101F0C5"},
        {"2", "3102F090"},
        {"255", "31FFF080"},
        {"001", "3101F0C5"},  // leading zeros are still a decimal whole number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The level plays no part in a status request, not even when it is not a number.
        EXPECT_EQ(build_request_string(form(kStatus, c.address, "abc"), kCode), c.expected);
    }
}

// The level "100" is valid, so the address alone causes the refusal. The list covers both sides of
// 1 to 255, blanks that must not be trimmed, a number too long for 64 bits, and a digit outside
// ASCII.
TEST(RemoteRequest, BadAddressBuildsNothingForAnyType) {
    const std::string addresses[] = {"0", "256", "", "abc", "-1", " 1", "1 ", "1.0", "12a", "0x10",
                                     "99999999999999999999999", "١"};
    for (const auto& type : kRequestTypeTexts)
        for (const auto& address : addresses) {
            SCOPED_TRACE(type + " / [" + address + "]");
            EXPECT_EQ(build_request_string(form(type, address, "100"), kCode), std::nullopt);
        }
}

TEST(RemoteRequest, NoTypeChosenBuildsNothing) {
    EXPECT_EQ(build_request_string(form("", "1", "100"), kCode), std::nullopt);
    // A beginning of the status text is not enough; the whole text has to match.
    EXPECT_EQ(build_request_string(form("Текущие настройки", "1", "100"), kCode), std::nullopt);
}

// The level takes four bytes, high byte first: 22551 is 0x5817 and is sent as 00005817. With
// start, address, command, three code bytes and the closing byte that makes 11 bytes, hence 22
// characters.
TEST(RemoteRequest, SetPointCarriesCodeAndLevelMostSignificantFirst) {
    struct Case { std::string type; std::string address; std::string level; std::string expected; };
    const Case cases[] = {
        {kSetFull, "1", "0", "3101EC4B7E21000000003D"},
        {kSetEmpty, "7", "4294967295", "3107ED4B7E21FFFFFFFF00"},
        {kSetFull, "1", "22551", "3101EC4B7E210000581722"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.level);
        const auto text = build_request_string(form(c.type, c.address, c.level), kCode);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
        EXPECT_EQ(text->size(), 22u);
    }
}

TEST(RemoteRequest, WriteAccessCodeComesFromTheCaller) {
    EXPECT_EQ(build_request_string(form(kSetFull, "1", "22551"), WriteAccessCode{{0x01, 0x02, 0x03}}), "3101EC01020300005817F0");
    RemoteRequestForm settings = form(kChangeSettings, "5");
    // Three bytes, or six characters, come before the code. The form leaves the filter at its
    // default, which has to be an accepted text for a request to be built.
    EXPECT_EQ(build_request_string(settings, WriteAccessCode{{0xA0, 0xB1, 0xC2}})->substr(6, 6), "A0B1C2");
}

TEST(RemoteRequest, SetPointLevelOutsideRangeOrNotANumberBuildsNothing) {
    // 4294967296 is one past the largest 32-bit level, and 18446744073709551616 is 2^64, which
    // would wrap round to 0 if overflow went unnoticed.
    const std::string levels[] = {"", "4294967296", "-1", "abc", "1e3", " 5", "5 ", "+", "18446744073709551616"};
    for (const auto& type : {kSetFull, kSetEmpty})
        for (const auto& level : levels) {
            SCOPED_TRACE(type + " / [" + level + "]");
            EXPECT_EQ(build_request_string(form(type, "1", level), kCode), std::nullopt);
        }
}

// In the first row the flags are 0x80 for the wide range plus 0x10 for generation, giving 90. The
// option is 0x80 for compensation switched off plus 0x0F for the maximum filter, giving 8F.
// Compensation switched on therefore leaves its bit clear.
TEST(RemoteRequest, SettingsChangeFlagsAndOptionByChoices) {
    struct Case {
        bool range4095, thermo, generation;
        std::string filter;
        std::string expected;
    };
    const Case cases[] = {
        {true, false, true, "Максимальная", "3105F24B7E21908F7F"},
        {false, true, false, "Средняя", "3105F24B7E21000A0F"},
        {false, false, false, "Отключена", "3105F24B7E210080FD"},
        {true, true, false, "Минимальная", "3105F24B7E21800561"},
        {false, true, true, "Максимальная", "3105F24B7E21100FDC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        RemoteRequestForm f = form(kChangeSettings, "5", "not a level");
        f.NewVarD = c.range4095;
        f.NewvarT = c.thermo;
        f.NewvarG = c.generation;
        f.NewvarS = c.filter;
        EXPECT_EQ(build_request_string(f, kCode), c.expected);
    }
}

TEST(RemoteRequest, SettingsChangeWithUnknownFilterTextBuildsNothing) {
    RemoteRequestForm f = form(kChangeSettings, "5");
    f.NewvarS = "";
    EXPECT_EQ(build_request_string(f, kCode), std::nullopt);
    f.NewvarS = "максимальная";
    EXPECT_EQ(build_request_string(f, kCode), std::nullopt);
}

}  // namespace
}  // namespace vm
