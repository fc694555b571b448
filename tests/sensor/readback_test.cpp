// Reading back a write: the fields the sensor does not hold as written are
// named with both values; fields the write's checks took over from the sensor
// compare equal; a captured point is judged by the counts around the capture.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/install_plan.h"
#include "sensor/readback.h"
#include "support/typed_forms.h"

namespace vm {

// Lets GoogleTest print a failed comparison as label, written value and held value instead of raw
// bytes. It stands in vm, outside the unnamed namespace, because GoogleTest finds PrintTo by
// argument-dependent lookup, which would not see it in there.
void PrintTo(const FieldMismatch& m, std::ostream* os) {
    *os << field_label(m.field) << ": " << m.written << " / " << m.held;
}

namespace {

using F = WrittenField;
using Found = std::vector<FieldMismatch>;

// Sets just the three bytes that the addressed cases compare; the calibration counts keep their
// defaults, since no case expects an entry for them.
StatusFields status(std::uint8_t address, std::uint8_t flags, std::uint8_t option) {
    StatusFields s;
    s.address = address;
    s.flags = flags;
    s.option = option;
    return s;
}

// Flags and option bytes are judged by field. In "old settings kept whole" the sensor answers 0x84
// and 0x8A: 0x80 is the wide range as written, so no entry; 0x04 is frequency output, not asked
// for; 0x8A means compensation off with the medium filter. That leaves three mismatches. A flags
// value outside the table, such as 0x14, makes all three flag fields unknown, while the option
// byte is still compared on its own.
TEST(Readback, AddressedWriteAgainstTheStatusReadAfterIt) {
    struct Case {
        const char* what;
        AddressedForm form;
        StatusFields held;
        Found expected;
    };
    const Case cases[] = {
        {"kept", addressed(1, 0, 0, 1, kFilterMaximum), status(7, 0x80, 0x0F), {}},
        {"range not kept", addressed(1, 0, 0, 1, kFilterMaximum), status(7, 0x00, 0x0F),
         {{F::Range, "от 1 до 4095", "от 1 до 1023"}}},
        {"old settings kept whole", addressed(1, 0, 0, 1, kFilterMaximum), status(7, 0x84, 0x8A),
         {{F::FrequencyOutput, "нет", "да"},
          {F::TempCompensation, "да", "нет"},
          {F::Filter, kFilterMaximum, kFilterMedium}}},
        {"self-generation not kept", addressed(0, 1, 0, 0, kFilterOff), status(7, 0x00, 0x80),
         {{F::SelfGeneration, "да", "нет"}}},
        // The checks drop self-generation when frequency output is chosen:
        // what was written is what the sensor holds.
        {"self-generation dropped by the checks", addressed(1, 1, 1, 0, kFilterMinimum), status(7, 0x84, 0x85), {}},
        {"flags byte outside the table", addressed(0, 0, 0, 0, kFilterMaximum), status(7, 0x14, 0x8F),
         {{F::Range, "от 1 до 1023", "неизвестно (0x14)"},
          {F::FrequencyOutput, "нет", "неизвестно (0x14)"},
          {F::SelfGeneration, "нет", "неизвестно (0x14)"}}},
        {"filter digit outside the table", addressed(0, 0, 0, 0, kFilterMaximum), status(7, 0x00, 0x81),
         {{F::Filter, kFilterMaximum, "неизвестно (0x81)"}}},
        {"new address kept", addressed(1, 0, 0, 1, kFilterMaximum, "9"), status(9, 0x80, 0x0F), {}},
        {"new address not kept", addressed(1, 0, 0, 1, kFilterMaximum, "9"), status(7, 0x80, 0x0F),
         {{F::Address, "9", "7"}}},
        // An address entry that is no address sends no WriteAddress: nothing to compare.
        {"refused address entry", addressed(1, 0, 0, 1, kFilterMaximum, "300"), status(7, 0x80, 0x0F), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        // The plan is made for a sensor that answers at 7. A typed "9" becomes the address to
        // expect, so a later status from 7 is a mismatch; with no accepted new address, 7 is
        // simply the sensor's own.
        const auto plan = addressed_plan(c.form, 7, why);
        ASSERT_TRUE(plan) << why;
        EXPECT_EQ(compare_addressed(*plan, c.held), c.expected);
    }
}

// The state of the sensor before a digital write. In the form's terms it reads address 5, speed
// 19200, no auto-generation, interval 10, maximum filter and limits 0 to 4095; the expected "held"
// texts below come from these values. The two counts belong to no digital form field and serve the
// held_points test.
ConfigBlock digital_block2() {
    ConfigBlock b;
    b.set_address(5);
    b.set_speedCode(7);  // 19200
    b.set_autoGenType(0);
    b.set_autoGenInterval(10);
    b.set_filterCode(30);
    b.set_minReading(0);
    b.set_maxReading(4095);
    b.set_emptyCount(17183);
    b.set_fullCount(22551);
    return b;
}

// Numbers other than the speed are passed as text, as typed, so that a case can also hand over
// entries that fail their checks.
DigitalForm digital_form(const char* address, int speed, const char* autoGen, const char* interval,
                         const char* filter, const char* minText, const char* maxText) {
    DigitalForm f;
    f.valueIP = address;
    f.VarComSpeed = speed;
    f.varAutoGenType = autoGen;
    f.varAutoGenint = interval;
    f.varS = filter;
    f.varMinD = minText;
    f.varMaxD = maxText;
    return f;
}

// The same fully changed form runs twice: once against the block the write should leave, giving no
// entry, and once against the old block, giving one entry for each of the seven fields. Together
// they show that a difference is found in each field and that none is invented.
TEST(Readback, DigitalWriteAgainstBlock2ReadAfterIt) {
    const ConfigBlock before = digital_block2();
    struct Case {
        const char* what;
        DigitalForm form;
        bool sensorKeptTheWrite;
        Found expected;
    };
    const Case cases[] = {
        {"every field changed and kept",
         digital_form("6", 57600, kAutoGenBinary, "20", kFilterMedium, "100", "4000"), true, {}},
        {"every field changed, old block kept",
         digital_form("6", 57600, kAutoGenBinary, "20", kFilterMedium, "100", "4000"), false,
         {{F::Address, "6", "5"},
          {F::LineSpeed, "57600", "19200"},
          {F::AutoGenType, kAutoGenBinary, kAutoGenNone},
          {F::AutoGenInterval, "20", "10"},
          {F::Filter, kFilterMedium, kFilterMaximum},
          {F::MinReading, "100", "0"},
          {F::MaxReading, "4000", "4095"}}},
        {"one field changed, old block kept",
         digital_form("5", 19200, kAutoGenNone, "10", kFilterMinimum, "0", "4095"), false,
         {{F::Filter, kFilterMinimum, kFilterMaximum}}},
        // Address 0 and the pair 5..5 fail their checks and are written from
        // block 2: unchanged, so the old block matches them.
        {"invalid typed fields taken over from the sensor",
         digital_form("0", 19200, kAutoGenNone, "10", kFilterMaximum, "5", "5"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const auto sent = digital_settings(c.form, why);
        ASSERT_TRUE(sent) << why;
        // A sensor that kept the write is modelled by merging the sent settings into the old
        // block; one that ignored it simply returns the old block.
        const ConfigBlock held = c.sensorKeptTheWrite ? digital_settings_block(before, *sent) : before;
        // The old block is passed as well because a field that failed its check is written back
        // from it. With address "0" typed, the expected address is the 5 of the old block, not the
        // 0 of the form.
        EXPECT_EQ(compare_digital(before, *sent, held), c.expected);
    }
}

// As the cases show, output type 10 reads as analog output and 20 as frequency output without
// pull-up. The raw limits 0 and 4095 are shown as 0.0 and 20.0 volts, and filter code 30 is the
// maximum filter.
ConfigBlock analog_block2(std::uint8_t outputType) {
    ConfigBlock b;
    b.set_filterCode(30);
    b.set_outputType(outputType);
    b.set_minVoltageRaw(0);
    b.set_maxVoltageRaw(4095);
    b.set_minFrequency(30);
    b.set_maxFrequency(2000);
    return b;
}

AnalogForm analog_form(const char* type, int pullUp, const char* minText, const char* maxText, const char* filter) {
    AnalogForm f;
    f.varTypeA = type;
    f.varRez = pullUp;
    f.varMinD = minText;
    f.varMaxD = maxText;
    f.varS = filter;
    return f;
}

// Which limits are compared follows the output type that was sent: frequency rows list
// frequencies, analog rows list volts. When the sensor still holds analog output, the missing
// pull-up gets no entry of its own, although the form asked for one; it is named when the sensor
// does hold a frequency output, as with stored type 20.
TEST(Readback, AnalogWriteAgainstBlock2ReadAfterIt) {
    struct Case {
        const char* what;
        std::uint8_t storedOutput;
        AnalogForm form;
        bool sensorKeptTheWrite;
        Found expected;
    };
    const Case cases[] = {
        {"kept", 10, analog_form(kFrequencyOutput, 1, "50", "1500", kFilterOff), true, {}},
        {"output and limits not kept", 10, analog_form(kFrequencyOutput, 1, "50", "1500", kFilterMaximum), false,
         {{F::OutputType, kFrequencyOutput, kAnalogOutput},
          {F::MinFrequency, "50", "30"},
          {F::MaxFrequency, "1500", "2000"}}},
        {"pull-up alone not kept", 20, analog_form(kFrequencyOutput, 1, "30", "2000", kFilterMaximum), false,
         {{F::PullUp, "да", "нет"}}},
        {"voltage limits not kept", 10, analog_form(kAnalogOutput, 0, "2", "10", kFilterMaximum), false,
         {{F::MinVoltage, "2.0", "0.0"}, {F::MaxVoltage, "10.0", "20.0"}}},
        // "0.0" and "20.0" as a reading shows them are not typed volts: the
        // stored limits go back unchanged and nothing differs.
        {"limits as shown after a reading", 10, analog_form(kAnalogOutput, 0, "0.0", "20.0", kFilterMaximum), false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigBlock before = analog_block2(c.storedOutput);
        std::string why;
        // The form goes through the same checks as a real write, so typed "2" and "10" reach the
        // comparison as raw limits and come back in the expected texts as "2.0" and "10.0".
        const auto sent = analog_settings(c.form, why);
        ASSERT_TRUE(sent) << why;
        const ConfigBlock held = c.sensorKeptTheWrite ? analog_settings_block(before, *sent) : before;
        EXPECT_EQ(compare_analog(before, *sent, held), c.expected);
    }
}

// One raw step is smaller than the one decimal shown: 4095 and 4094 both read 20.0. Without the
// raw values in brackets the message would name a mismatch between two equal texts.
TEST(Readback, VoltagesThatShowAlikeAlsoShowTheirRawValues) {
    const ConfigBlock before = analog_block2(10);
    // The settings are filled in directly because the raw limits must be exact here; going through
    // typed volts would bring in the form's own checks and conversion.
    AnalogSettings sent;
    sent.outputType = 10;
    sent.filterCode = 30;
    sent.voltageRaw = Limits{0, 4095};
    ConfigBlock held = analog_settings_block(before, sent);
    held.set_maxVoltageRaw(4094);
    EXPECT_EQ(compare_analog(before, sent, held), (Found{{F::MaxVoltage, "20.0 (4095)", "20.0 (4094)"}}));
}

// A forced point must equal the value sent, whereas a capture carries no value and is judged by
// the counts read around it. Counts 4000 and 4200 accept a held 4100, the bounds themselves count
// as inside, and the order of the counts does not matter. Equal counts are worded as one number,
// not as a range.
TEST(Readback, CalibrationPoints) {
    using C = CalibrationCommand;
    struct Case {
        const char* what;
        CalibrationWrite sent;
        HeldPoints held;
        std::vector<std::uint32_t> counts;
        Found expected;
    };
    // HeldPoints lists empty first, then full, and only the point the command sets is judged. The
    // last row holds 16777215, the same value as kNoCount, and still expects a mismatch: a reply
    // without a count must not confirm a capture.
    const Case cases[] = {
        {"forced full kept", {C::ForceFull, 70000}, {100, 70000}, {}, {}},
        {"forced full not kept", {C::ForceFull, 70000}, {100, 22551}, {}, {{F::FullPoint, "70000", "22551"}}},
        {"forced empty not kept", {C::ForceEmpty, 0}, {17183, 22551}, {0, 0}, {{F::EmptyPoint, "0", "17183"}}},
        // The full point is checked, whatever the empty one holds.
        {"forced full beside a changed empty", {C::ForceFull, 9}, {5, 9}, {}, {}},
        {"capture within the counts", {C::CaptureFull, 0}, {100, 4100}, {4000, 4200}, {}},
        {"capture at the lowest count", {C::CaptureEmpty, 0}, {4000, 9000}, {4200, 4000}, {}},
        {"capture outside the counts", {C::CaptureFull, 0}, {100, 22551}, {4000, 4200},
         {{F::FullPoint, "текущий счёт от 4000 до 4200", "22551"}}},
        {"capture beside a steady count", {C::CaptureEmpty, 0}, {17183, 22551}, {4000, 4000},
         {{F::EmptyPoint, "текущий счёт 4000", "17183"}}},
        {"no count is not a count", {C::CaptureFull, 0}, {100, 4000}, {kNoCount, 4000}, {}},
        {"no count at all", {C::CaptureFull, 0}, {100, kNoCount}, {kNoCount, kNoCount},
         {{F::FullPoint, "текущий счёт (датчик его не сообщил)", "16777215"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compare_point(c.sent, c.held, c.counts), c.expected);
    }
}

// Both reply types must map to the same pair. The two counts differ, so swapping empty and full in
// either overload would fail.
TEST(Readback, HeldPointsComeFromEitherReply) {
    StatusFields s;
    s.emptyCount = 17183;
    s.fullCount = 22551;
    EXPECT_EQ(held_points(s).empty, 17183u);
    EXPECT_EQ(held_points(s).full, 22551u);
    const ConfigBlock b = digital_block2();
    EXPECT_EQ(held_points(b).empty, 17183u);
    EXPECT_EQ(held_points(b).full, 22551u);
}

// An empty list gives an empty text rather than a heading with nothing under it. Otherwise the
// heading is followed by one line per field in list order, with no line break at the end.
TEST(Readback, MessageNamesEachFieldWithBothValues) {
    EXPECT_EQ(readback_message({}), "");
    EXPECT_EQ(readback_message({{F::Filter, kFilterMedium, kFilterMaximum}, {F::FullPoint, "70000", "22551"}}),
              "Датчик не принял записанные значения:\n"
              "Фильтрация: записано Средняя, в датчике Максимальная\n"
              "Полный: записано 70000, в датчике 22551");
}

TEST(Readback, EveryFieldHasItsOwnLabel) {
    std::vector<std::string> labels;
    // Walks the enumeration by number, so it relies on Address being the first field, FullPoint
    // the last, and the values between them having no gaps. A field added after FullPoint would
    // not be reached.
    for (int f = static_cast<int>(F::Address); f <= static_cast<int>(F::FullPoint); ++f) {
        const std::string label = field_label(static_cast<F>(f));
        EXPECT_NE(label, "");
        // Labels must differ because the message identifies a field by its label alone.
        for (const std::string& seen : labels) EXPECT_NE(label, seen);
        labels.push_back(label);
    }
}

}  // namespace
}  // namespace vm
