// What a status reply or a block 2 image puts into the settings form, worked
// out without a window.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/settings/establish_parameter.h"
#include "settings/replies.h"

namespace vm::test {
namespace {

// True when the update leaves every control of the form as it was.
bool changes_nothing(const FormUpdate& u) {
    // An optional counts as a change as soon as it holds a value, even 0 or an empty text. A field
    // added to FormUpdate has to be added here too, or the tests for short replies would not
    // notice it being set.
    return !u.valueIP && !u.valueF && !u.valueE && !u.varD && !u.varG &&
           !u.varFrequency && !u.unitsFollowForm && !u.varT && !u.varS && !u.varMaxD && !u.varMinD &&
           !u.varAutoGenType && !u.varAutoGenint && !u.speed && !u.varMaxI && !u.varMinI && !u.varMaxA &&
           !u.varMinA && !u.varTypeA && !u.varRez && !u.showPullUp && !u.hints;
}

// Turns absent hints into nullopt, so a test can compare one expected value for both situations,
// and copies the hint so that the comparison is by text.
std::optional<std::string> hint_max(const FormUpdate& u) {
    if (!u.hints) return std::nullopt;
    return std::string(u.hints->max);
}
std::optional<std::string> hint_min(const FormUpdate& u) {
    if (!u.hints) return std::nullopt;
    return std::string(u.hints->min);
}

const Bytes kAddress9{0x09};

TEST(AddressedFormUpdate, FlagsAndOptionBytesSetOnlyTheControlsTheyRecognise) {
    struct Case {
        std::uint8_t flags, option;
        std::optional<int> varD, varG, varFrequency, varT;
        std::optional<std::string> varS;
    };
    const std::nullopt_t no = std::nullopt;
    // 0x80 is the range, 0x10 self-generation and 0x04 frequency. The flags are taken as a whole:
    // one foreign bit, as in 0x81, leaves all three controls alone. The option byte is taken by
    // halves, so 0x4F sets the filter though its upper half is unknown, and 0x0B sets compensation
    // though its lower half is.
    const Case cases[] = {
        {0x80, 0x8F, 1, 0, 0, 0, "Максимальная"},
        {0x00, 0x0A, 0, 0, 0, 1, "Средняя"},
        {0x90, 0x85, 1, 1, 0, 0, "Минимальная"},
        {0x10, 0x00, 0, 1, 0, 1, "Отключена"},
        {0x84, 0x80, 1, 0, 1, 0, "Отключена"},
        {0x04, 0x05, 0, 0, 1, 1, "Минимальная"},
        // Frequency and self-generation together are never written: unknown.
        {0x14, 0x8A, no, no, no, 0, "Средняя"},
        {0x94, 0x4F, no, no, no, no, "Максимальная"},
        {0x81, 0x0B, no, no, no, 1, no},
        {0x08, 0x8E, no, no, no, 0, no},
        {0xFF, 0xFF, no, no, no, no, "Максимальная"},
        {0x00, 0x4B, 0, 0, 0, no, no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << int(c.flags) << " option 0x" << int(c.option));
        StatusSpec shape;
        shape.flags = c.flags;
        shape.option = c.option;
        const FormUpdate u = form_update(SensorKind::Addressed, status_reply(shape), kAddress9);
        EXPECT_EQ(u.varD, c.varD);
        EXPECT_EQ(u.varG, c.varG);
        EXPECT_EQ(u.varFrequency, c.varFrequency);
        EXPECT_EQ(u.varT, c.varT);
        EXPECT_EQ(u.varS, c.varS);
        // Units and bar scale follow the form even when the flags are unknown.
        EXPECT_TRUE(u.unitsFollowForm);
    }
}

TEST(AddressedFormUpdate, AddressComesFromTheLinkAndCountsFromTheReply) {
    // Replies of 24 and of 25 bytes are both accepted, and the extra byte does not move the
    // fields.
    for (std::size_t length : {std::size_t{24}, std::size_t{25}}) {
        SCOPED_TRACE(length);
        StatusSpec shape;
        shape.length = length;
        shape.address = 0x33;  // what the reply says is not the address shown
        Bytes reply = status_reply(shape);
        // Each count is three bytes, low byte first: 1F 43 00 reads as 0x00431F, or 17183, and 17
        // 58 00 as 0x005817, or 22551.
        reply[10] = 0x1F, reply[11] = 0x43, reply[12] = 0x00;
        reply[14] = 0x17, reply[15] = 0x58, reply[16] = 0x00;
        // 0xFF checks that the address is shown as the unsigned 255 and not as a negative number.
        const FormUpdate u = form_update(SensorKind::Addressed, reply, Bytes{0xFF});
        EXPECT_EQ(u.valueIP, "255");
        EXPECT_EQ(u.valueE, "17183");
        EXPECT_EQ(u.valueF, "22551");
        // Nothing of the block kinds is touched.
        EXPECT_FALSE(u.varMaxD || u.varMinD || u.varAutoGenType || u.varAutoGenint || u.speed || u.varTypeA ||
                     u.varRez || u.showPullUp || u.hints);
    }
    StatusSpec big;
    // The largest three-byte count, 16777215, together with a count of 1, shows that no digits are
    // cut off and no zeros are padded in front.
    big.emptyCount = 0xFFFFFF;
    big.fullCount = 1;
    const FormUpdate u = form_update(SensorKind::Addressed, status_reply(big), kAddress9);
    EXPECT_EQ(u.valueE, "16777215");
    EXPECT_EQ(u.valueF, "1");
    EXPECT_EQ(u.valueIP, "9");
}

TEST(DigitalFormUpdate, CodeTablesFillTheirControlsAndUnknownCodesLeaveThem) {
    struct Case {
        std::uint8_t speedCode, autoGenType, filterCode;
        std::optional<int> speed;
        std::optional<std::string> autoGen, filter;
    };
    const std::nullopt_t no = std::nullopt;
    // Each code has its own table and is looked up independently, so in the last row the
    // generation type is set while speed and filter are not. Speed codes run 5, 7, 8, 9, 10 with a
    // gap at 6. Filters are coded 0, 10, 20, 30 here, unlike the half byte of the addressed reply.
    const Case cases[] = {
        {5, 0, 30, 9600, "Нет", "Максимальная"},
        {7, 1, 20, 19200, "Бинарная", "Средняя"},
        {8, 2, 10, 38400, "Символьная", "Минимальная"},
        {9, 0, 0, 57600, "Нет", "Отключена"},
        {10, 1, 30, 115200, "Бинарная", "Максимальная"},
        {6, 3, 15, no, no, no},
        {0, 255, 31, no, no, no},
        {255, 2, 1, no, "Символьная", no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << int(c.speedCode) << " autogen " << int(c.autoGenType)
                                        << " filter " << int(c.filterCode));
        DigitalSpec shape;
        shape.speedCode = c.speedCode;
        shape.autoGenType = c.autoGenType;
        shape.filterCode = c.filterCode;
        const FormUpdate u = form_update(SensorKind::BlockDigital, digital_block(shape), kAddress9);
        EXPECT_EQ(u.speed, c.speed);
        EXPECT_EQ(u.varAutoGenType, c.autoGen);
        EXPECT_EQ(u.varS, c.filter);
    }
}

TEST(DigitalFormUpdate, NumbersAreShownAsDecimalTextAndTheAddressComesFromTheLink) {
    DigitalSpec shape;
    shape.minReading = 5;
    // 65535 and 255 are the largest values of two bytes and one byte, and would turn negative if
    // read as signed.
    shape.maxReading = 65535;
    shape.autoGenInterval = 255;
    shape.emptyCount = 17183;
    shape.fullCount = 0xFFFFFF;
    const FormUpdate u = form_update(SensorKind::BlockDigital, digital_block(shape), Bytes{0x01});
    EXPECT_EQ(u.valueIP, "1");  // byte 4 of the block says 42
    EXPECT_EQ(u.varMinD, "5");
    EXPECT_EQ(u.varMaxD, "65535");
    EXPECT_EQ(u.varAutoGenint, "255");
    EXPECT_EQ(u.valueE, "17183");
    EXPECT_EQ(u.valueF, "16777215");
    // The addressed and analogue controls stay as they are.
    EXPECT_FALSE(u.varD || u.varG || u.varFrequency || u.varT || u.unitsFollowForm ||
                 u.varTypeA || u.varRez || u.showPullUp || u.hints || u.varMaxA || u.varMaxI);
}

TEST(AnalogFormUpdate, OutputTypeChoosesTheShownPairHintsAndPullUp) {
    struct Case {
        std::uint8_t outputType;
        std::optional<std::string> type, maxD, minD;
        std::optional<int> rez;
        bool pullUpPlaced;
        std::optional<std::string> hintMax, hintMin;
    };
    const std::nullopt_t no = std::nullopt;
    // Types 20 and 21 differ just in the pull-up value. The analogue type gives no pull-up value
    // at all, which is not the same as 0: the form keeps its old one while the control is not
    // shown. Types 11 and 22 sit next to known codes and must still count as unknown.
    const Case cases[] = {
        {21, "Частотный", "2000", "30", 1, true, "Максимальное показание:\n(100 - 2000)",
         "Минимальное показание:\n(30 - 1900)"},
        {20, "Частотный", "2000", "30", 0, true, "Максимальное показание:\n(100 - 2000)",
         "Минимальное показание:\n(30 - 1900)"},
        {10, "Аналоговый", "20.0", "0.0", no, false, "Максимальное показание:\n(5 - 20)",
         "Минимальное показание:\n(0 - 15)"},
        {0, no, no, no, no, false, no, no},
        {11, no, no, no, no, false, no, no},
        {22, no, no, no, no, false, no, no},
        {255, no, no, no, no, false, no, no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outputType));
        // The number fields keep the defaults of AnalogSpec, which is where the expected 2000, 30,
        // 20.0 and 0.0 come from.
        AnalogSpec shape;
        shape.outputType = c.outputType;
        const FormUpdate u = form_update(SensorKind::BlockAnalog, analog_block(shape), kAddress9);
        EXPECT_EQ(u.varTypeA, c.type);
        // The shown pair repeats one of the stored pairs below, chosen by the output type, and has
        // no value when the type is unknown.
        EXPECT_EQ(u.varMaxD, c.maxD);
        EXPECT_EQ(u.varMinD, c.minD);
        EXPECT_EQ(u.varRez, c.rez);
        EXPECT_EQ(u.showPullUp, c.pullUpPlaced);
        EXPECT_EQ(hint_max(u), c.hintMax);
        EXPECT_EQ(hint_min(u), c.hintMin);
        // Both stored pairs are kept whatever the output type.
        EXPECT_EQ(u.varMaxI, "2000");
        EXPECT_EQ(u.varMinI, "30");
        EXPECT_EQ(u.varMaxA, "20.0");
        EXPECT_EQ(u.varMinA, "0.0");
        // No address, speed or unit labels for the analogue kind.
        EXPECT_FALSE(u.valueIP || u.speed || u.unitsFollowForm || u.varD || u.varAutoGenType);
    }
}

TEST(AnalogFormUpdate, VoltsHaveOneDecimalAndFilterAndCountsAreRead) {
    struct Case {
        std::uint16_t raw;
        std::string volts;
    };
    // Volts are raw * 20 / 4095, rounded to one decimal: 2047 gives 9.998, shown as 10.0, and 409
    // gives 1.998, shown as 2.0. Values above 4095 are not limited, so 65535 gives 320.07 and
    // shows as 320.1.
    const Case cases[] = {{4095, "20.0"}, {0, "0.0"}, {1024, "5.0"}, {2047, "10.0"},
                          {3071, "15.0"}, {409, "2.0"},  {65535, "320.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        AnalogSpec shape;
        // The same raw value goes into both ends, so one expected text checks the maximum, the
        // minimum and the shown maximum.
        shape.maxVoltageRaw = c.raw;
        shape.minVoltageRaw = c.raw;
        shape.filterCode = 20;
        shape.emptyCount = 1000;
        shape.fullCount = 3000;
        const FormUpdate u = form_update(SensorKind::BlockAnalog, analog_block(shape), kAddress9);
        EXPECT_EQ(u.varMaxA, c.volts);
        EXPECT_EQ(u.varMinA, c.volts);
        EXPECT_EQ(u.varMaxD, c.volts);
        EXPECT_EQ(u.varS, "Средняя");
        EXPECT_EQ(u.valueE, "1000");
        EXPECT_EQ(u.valueF, "3000");
    }
    AnalogSpec unknownFilter;
    // 15 lies between the filter codes 10 and 20 and is not rounded to either of them.
    unknownFilter.filterCode = 15;
    EXPECT_EQ(form_update(SensorKind::BlockAnalog, analog_block(unknownFilter), kAddress9).varS, std::nullopt);
}

TEST(FormUpdate, RepliesTooShortToHoldTheirFieldsChangeNothing) {
    struct Case {
        const char* what;
        SensorKind kind;
        Bytes reply;
    };
    Bytes shortStatus = status_reply(StatusSpec{});
    // Positions 0 to 21 remain. Both counts would still fit, yet nothing may be taken from a reply
    // that lacks its option byte.
    shortStatus.resize(22);  // stops before the option byte
    Bytes shortBlock = digital_block(DigitalSpec{});
    // A block must be exactly 69 bytes: one less is refused here, and one more is refused for the
    // analogue block below.
    shortBlock.pop_back();
    Bytes longBlock = analog_block(AnalogSpec{});
    longBlock.push_back(0x00);
    const Case cases[] = {
        {"empty status reply", SensorKind::Addressed, Bytes{}},
        {"status reply of 22 bytes", SensorKind::Addressed, shortStatus},
        {"digital block of 68 bytes", SensorKind::BlockDigital, shortBlock},
        {"analogue block of 70 bytes", SensorKind::BlockAnalog, longBlock},
        {"empty block", SensorKind::BlockAnalog, Bytes{}},
        {"no sensor", SensorKind::NoSensor, status_reply(StatusSpec{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This also requires unitsFollowForm to be off, so a refused status reply does not even
        // refresh the unit labels, unlike a complete one with unknown flags.
        EXPECT_TRUE(changes_nothing(form_update(c.kind, c.reply, kAddress9)));
    }
}

}  // namespace
}  // namespace vm::test
