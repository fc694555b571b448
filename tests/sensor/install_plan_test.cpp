// What the settings write takes from the form: the flags and option bytes
// and the address step of an addressed sensor, and the checks that decide
// which typed fields of a block sensor are written and which are taken over
// from the sensor.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/addressed.h"
#include "sensor/install_plan.h"
#include "support/typed_forms.h"

namespace vm {
namespace {

TEST(InstallPlan, AddressedFlagsAndOptionBytes) {
    struct Case {
        AddressedForm form;
        std::uint8_t flags;
        std::uint8_t option;
        bool dropSelfGeneration;
    };
    // The flags add up from 0x80 for varD, 0x10 for varG and 0x04 for varFrequency. In the option
    // byte the top bit is inverted, set while varT is 0, and the low four bits hold the filter:
    // 0x0F maximum, 0x0A medium, 0x05 minimum, 0x00 off. Medium with varT 0 is thus 0x80 + 0x0A =
    // 0x8A.
    const Case cases[] = {
        {addressed(1, 0, 0, 1, kFilterMaximum), 0x80, 0x0F, false},
        {addressed(0, 0, 0, 0, kFilterMaximum), 0x00, 0x8F, false},
        {addressed(0, 1, 0, 0, kFilterMaximum), 0x10, 0x8F, false},
        {addressed(1, 1, 0, 0, kFilterMaximum), 0x90, 0x8F, false},
        {addressed(1, 0, 1, 0, kFilterMaximum), 0x84, 0x8F, false},
        {addressed(0, 0, 1, 0, kFilterMaximum), 0x04, 0x8F, false},
        // Frequency output and self-generation together: self-generation is dropped.
        {addressed(1, 1, 1, 0, kFilterMaximum), 0x84, 0x8F, true},
        {addressed(0, 1, 1, 0, kFilterMaximum), 0x04, 0x8F, true},
        {addressed(1, 0, 0, 0, kFilterMedium), 0x80, 0x8A, false},
        {addressed(1, 0, 0, 1, kFilterOff), 0x80, 0x00, false},
        {addressed(1, 0, 0, 1, kFilterMinimum), 0x80, 0x05, false},
        {addressed(1, 0, 0, 0, kFilterOff), 0x80, 0x80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d=" << c.form.varD << " g=" << c.form.varG << " f=" << c.form.varFrequency
                                        << " t=" << c.form.varT << " filter=" << c.form.varS);
        std::string why;
        // The 7 is the sensor's present address; the typed address is judged against it.
        const auto plan = addressed_plan(c.form, 7, why);
        ASSERT_TRUE(plan.has_value()) << why;
        EXPECT_EQ(plan->flags, c.flags);
        EXPECT_EQ(plan->option, c.option);
        // The drop is reported separately because the flags alone can't show it: 0x84 also results
        // when varG was 0 from the start.
        EXPECT_EQ(plan->dropSelfGeneration, c.dropSelfGeneration);
    }
}

TEST(InstallPlan, AddressedFilterLevelOutsideTheListCannotBeWritten) {
    // The level has to match a list entry exactly; the last text differs from a valid one by its
    // trailing blank and is still refused.
    for (const char* filter : {"", "максимальная", "Maximum", "Средняя "}) {
        SCOPED_TRACE(filter);
        std::string why;
        EXPECT_FALSE(addressed_plan(addressed(1, 0, 0, 0, filter), 7, why).has_value());
        EXPECT_NE(why, "");
    }
}

// A bad address refuses the address step alone. The plan itself still exists, so flags and option
// byte remain available to the caller.
TEST(InstallPlan, AddressedAddressEntry) {
    struct Case {
        const char* typed;
        AddressAction action;
        std::uint8_t newAddress;
    };
    // Accepted text is plain digits worth 1 to 255. Blanks and signs are refused here, although
    // the whole-number parser used for other fields takes them: " 7" is not read as 7.
    const Case cases[] = {
        {"7", AddressAction::Keep, 0},
        {"8", AddressAction::Change, 8},
        {"1", AddressAction::Change, 1},
        {"255", AddressAction::Change, 255},
        // Differs from "7" as text, so it is written; the sensor keeps its address.
        {"007", AddressAction::Change, 7},
        {"256", AddressAction::Refuse, 0},
        {"300", AddressAction::Refuse, 0},
        {"0", AddressAction::Refuse, 0},
        {"", AddressAction::Refuse, 0},
        {"12a", AddressAction::Refuse, 0},
        {" 7", AddressAction::Refuse, 0},
        {"+8", AddressAction::Refuse, 0},
        {"-1", AddressAction::Refuse, 0},
        {"8.0", AddressAction::Refuse, 0},
        {"99999999999999999999999", AddressAction::Refuse, 0},
        {"[exit]", AddressAction::Refuse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string why;
        const auto plan = addressed_plan(addressed(1, 0, 0, 0, kFilterMaximum, c.typed), 7, why);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->address, c.action);
        // The new address has a meaning just for a change, so other rows don't compare it.
        if (c.action == AddressAction::Change) {
            EXPECT_EQ(plan->newAddress, c.newAddress);
        }
    }
}

TEST(InstallChecks, DigitalAddressAndInterval) {
    struct AddressCase {
        const char* typed;
        std::optional<std::uint8_t> address;
    };
    // Leading zeros don't matter for the value: "0012" is 12. Zero and 256 lie just outside the
    // range and give no address.
    const AddressCase addresses[] = {{"1", 1},  {"255", 255},     {"0", std::nullopt},   {"256", std::nullopt},
                                     {"", std::nullopt}, {"1a", std::nullopt}, {"0012", 12}};
    for (const AddressCase& c : addresses) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(typed_address(c.typed), c.address);
    }

    struct IntervalCase {
        const char* typed;
        int interval;
    };
    // Unlike an address, an interval has no failure result. Large numbers are cut to 255, while
    // zero, negatives and unreadable text become 1; "4.5" is therefore 1, not 4.
    const IntervalCase intervals[] = {{"", 1},     {"0", 1},     {"abc", 1},   {"-5", 1},   {"1", 1},
                                      {"17", 17},  {"255", 255}, {"256", 255}, {"300", 255}, {"4.5", 1},
                                      {"99999999999999999999", 255}};
    for (const IntervalCase& c : intervals) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(auto_gen_interval(c.typed), c.interval);
    }
}

struct LimitCase {
    const char* min;
    const char* max;
    // Empty when the pair does not count as typed; one bad side is enough to lose both.
    std::optional<Limits> limits;
};

void expect_limits(const LimitCase& c, const std::optional<Limits>& got) {
    SCOPED_TRACE(testing::Message() << "min \"" << c.min << "\" max \"" << c.max << "\"");
    // A failed ASSERT leaves this helper but not the calling test, so the remaining rows still
    // run.
    ASSERT_EQ(got.has_value(), c.limits.has_value());
    // Both sides are empty here, and dereferencing either would be undefined.
    if (!got) return;
    EXPECT_EQ(got->min, c.limits->min);
    EXPECT_EQ(got->max, c.limits->max);
}

TEST(InstallChecks, DigitalReadingLimitsAreTakenTogether) {
    // Both readings must lie in 0 to 4095 with the minimum strictly below the maximum, so 4094 and
    // 4095 form the narrowest pair at the top.
    const LimitCase cases[] = {
        {"0", "4095", Limits{0, 4095}},
        {"0", "1", Limits{0, 1}},
        {"4094", "4095", Limits{4094, 4095}},
        {"100", "1000", Limits{100, 1000}},
        {"5", "5", std::nullopt},
        {"6", "5", std::nullopt},
        {"0", "4096", std::nullopt},
        {"4095", "4095", std::nullopt},
        {"0", "0", std::nullopt},
        {"", "4095", std::nullopt},
        {"0", "", std::nullopt},
        {"0", "4095.0", std::nullopt},
        {"-1", "100", std::nullopt},
        {" 0", "100", std::nullopt},
    };
    for (const LimitCase& c : cases) expect_limits(c, typed_readings(c.min, c.max));
}

TEST(InstallChecks, AnalogueVoltageLimitsInWholeVolts) {
    // The minimum may reach 15 V and the maximum has to be 5 V to 20 V, which is why 16 with 20
    // and 0 with 4 fail although they are in order. Volts are converted to readings at roughly 205
    // per volt: 5 V becomes 1024 and 20 V becomes 4095.
    const LimitCase cases[] = {
        {"0", "20", Limits{0, 4095}},
        {"5", "15", Limits{1024, 3071}},
        {"2", "10", Limits{409, 2047}},
        {"15", "20", Limits{3071, 4095}},
        {"0", "5", Limits{0, 1024}},
        // As a reading shows them: with a decimal point they count as not typed.
        {"0.0", "20.0", std::nullopt},
        {"0", "21", std::nullopt},
        {"16", "20", std::nullopt},
        {"0", "4", std::nullopt},
        {"10", "10", std::nullopt},
        {"", "", std::nullopt},
        {"0", "2e1", std::nullopt},
    };
    for (const LimitCase& c : cases) expect_limits(c, typed_voltage_raw(c.min, c.max));
}

TEST(InstallChecks, AnalogueFrequencyLimits) {
    // These limits are stored as typed, without conversion. The minimum runs from 30 to 1900 and
    // the maximum from 100 to 2000; 1900 twice satisfies both ranges and fails because the two are
    // equal.
    const LimitCase cases[] = {
        {"30", "2000", Limits{30, 2000}},
        {"1900", "2000", Limits{1900, 2000}},
        {"30", "100", Limits{30, 100}},
        {"1900", "1900", std::nullopt},
        {"29", "2000", std::nullopt},
        {"30", "2001", std::nullopt},
        {"30", "99", std::nullopt},
        {"1901", "2000", std::nullopt},
        {"abc", "2000", std::nullopt},
    };
    for (const LimitCase& c : cases) expect_limits(c, typed_frequency(c.min, c.max));
}

TEST(InstallPlan, DigitalListValuesOutsideTheirTablesCannotBeWritten) {
    DigitalForm good;
    good.VarComSpeed = 57600;
    good.varAutoGenType = kAutoGenSymbolic;
    good.varS = kFilterMinimum;
    std::string why;
    const auto s = digital_settings(good, why);
    ASSERT_TRUE(s.has_value()) << why;
    EXPECT_EQ(s->speedCode, 9);
    EXPECT_EQ(s->autoGenType, 2);
    // The code belongs to this sensor kind: minimum filtering is 10 here but 0x05 in an addressed
    // sensor's option byte.
    EXPECT_EQ(s->filterCode, 10);

    // Each bad form is a copy of the accepted one with a single field changed, so that field must
    // be what causes the refusal.
    DigitalForm badSpeed = good;
    badSpeed.VarComSpeed = 14400;
    DigitalForm badAutoGen = good;
    badAutoGen.varAutoGenType = "Да";
    DigitalForm badFilter = good;
    badFilter.varS = "";
    for (const DigitalForm& f : {badSpeed, badAutoGen, badFilter}) {
        // Declared inside the loop so that a reason left by the previous form can't satisfy the
        // check.
        std::string reason;
        EXPECT_FALSE(digital_settings(f, reason).has_value());
        EXPECT_NE(reason, "");
    }
}

TEST(InstallPlan, AnalogueOutputTypeChoosesWhichPairIsTyped) {
    struct Case {
        const char* type;
        int pullUp;
        const char* min;
        const char* max;
        std::uint8_t outputType;
        bool voltageTyped;
        bool frequencyTyped;
    };
    // The output type is 10 for analogue, whatever the pull-up, and 20 plus the pull-up for
    // frequency. The same two text fields are read as volts or as frequency accordingly: 30 and
    // 2000 are no valid volts, 0 and 20 no valid frequency. Such a pair leaves its optional empty
    // without failing the settings.
    const Case cases[] = {
        {kAnalogOutput, 1, "0", "20", 10, true, false},
        {kAnalogOutput, 0, "30", "2000", 10, false, false},
        {kFrequencyOutput, 1, "30", "2000", 21, false, true},
        {kFrequencyOutput, 0, "30", "2000", 20, false, true},
        {kFrequencyOutput, 0, "0", "20", 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " pull-up " << c.pullUp << " " << c.min << ".." << c.max);
        AnalogForm form;
        form.varTypeA = c.type;
        form.varRez = c.pullUp;
        form.varMinD = c.min;
        form.varMaxD = c.max;
        form.varS = kFilterOff;
        std::string why;
        const auto s = analog_settings(form, why);
        ASSERT_TRUE(s.has_value()) << why;
        EXPECT_EQ(s->outputType, c.outputType);
        EXPECT_EQ(s->filterCode, 0);
        EXPECT_EQ(s->voltageRaw.has_value(), c.voltageTyped);
        EXPECT_EQ(s->frequency.has_value(), c.frequencyTyped);
    }
    AnalogForm unknown;
    unknown.varTypeA = "Цифровой";
    // A valid filter leaves the output type as the one reason for refusal.
    unknown.varS = kFilterOff;
    std::string why;
    EXPECT_FALSE(analog_settings(unknown, why).has_value());
    EXPECT_NE(why, "");
}

}  // namespace
}  // namespace vm
