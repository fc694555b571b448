/*
 * Checks the typed settings forms and turns them into the codes and numbers of a write. Digit
 * texts go through digits_value and a range check, while list choices are looked up as codes. A
 * choice without a code stops the whole plan and fills why; a bad address or pair of limits does
 * not, and is carried in the result as a Refuse step or an empty optional. Callers therefore have
 * to look at those members even when a plan is returned.
 */
#include "sensor/install_plan.h"

#include "sensor/numbers.h"
#include "protocol/addressed.h"
#include "protocol/block.h"

namespace vm {

namespace {

// Far above every limit checked here, so a long run of digits stays out of range.
constexpr unsigned kSaturated = 1000000;

// The value of a text made of decimal digits only; nullopt for anything else.
std::optional<unsigned> digits_value(const std::string& text) {
    if (!is_decimal_digits(text)) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        // The cap is applied after each digit, so value stays below about ten million and cannot
        // wrap. Without it, "4294967297" would wrap to 1 in 32 bits and pass as an address.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kSaturated) value = kSaturated;
    }
    return value;
}

bool within(const std::optional<unsigned>& v, unsigned low, unsigned high) { return v && *v >= low && *v <= high; }

// Minimum and maximum checked together: each in its range, the minimum below the maximum.
std::optional<Limits> typed_pair(const std::string& minText, const std::string& maxText, unsigned minLow,
                                 unsigned minHigh, unsigned maxLow, unsigned maxHigh) {
    const auto lo = digits_value(minText);
    const auto hi = digits_value(maxText);
    // Equal values are refused too: "100" and "100" give nullopt although each is in range.
    if (!within(lo, minLow, minHigh) || !within(hi, maxLow, maxHigh) || *lo >= *hi) return std::nullopt;
    // The casts lose nothing because the largest upper bound passed in is 4095.
    return Limits{static_cast<std::uint16_t>(*lo), static_cast<std::uint16_t>(*hi)};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Accepts 1 to 255, so "0" and "256" give nullopt and the result fits one byte.
std::optional<std::uint8_t> typed_address(const std::string& text) {
    const auto v = digits_value(text);
    if (!within(v, 1, 255)) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

// Never refuses: text that is no number and "0" become 1, and "300" becomes 255.
std::uint8_t auto_gen_interval(const std::string& text) {
    const auto v = digits_value(text);
    if (!v || *v < 1) return 1;
    if (*v > 255) return 255;
    return static_cast<std::uint8_t>(*v);
}

std::optional<Limits> typed_readings(const std::string& minText, const std::string& maxText) {
    return typed_pair(minText, maxText, 0, 4094, 1, 4095);
}

// The pair is checked in whole volts first, then each end is converted; if either has no raw
// value, the whole pair is dropped.
std::optional<Limits> typed_voltage_raw(const std::string& minText, const std::string& maxText) {
    const std::optional<Limits> volts = typed_pair(minText, maxText, 0, 15, 5, 20);
    if (!volts) return std::nullopt;
    const auto lo = raw_of_volts(volts->min);
    const auto hi = raw_of_volts(volts->max);
    if (!lo || !hi) return std::nullopt;
    return Limits{*lo, *hi};
}

std::optional<Limits> typed_frequency(const std::string& minText, const std::string& maxText) {
    return typed_pair(minText, maxText, 30, 1900, 100, 2000);
}

// Only a filter level without a code gives nullopt, and only then is why written. Form switches
// count as on only when they equal 1.
std::optional<AddressedPlan> addressed_plan(const AddressedForm& form, std::uint8_t currentAddress,
                                            std::string& why) {
    const std::optional<std::uint8_t> option = option_byte(form.varT == 1, form.varS);
    if (!option) {
        why = "filter level " + quoted(form.varS) + " has no code";
        return std::nullopt;
    }
    AddressedPlan plan;
    plan.option = *option;
    plan.flags = flags_byte(form.varD == 1, form.varG == 1, form.varFrequency == 1);
    // Set only when both outputs are chosen; either one alone leaves it false.
    plan.dropSelfGeneration = form.varG == 1 && form.varFrequency == 1;
    const AddressStep step = address_step(form.valueIP, currentAddress);
    plan.address = step.action;
    plan.newAddress = step.newAddress;
    return plan;
}

AddressStep address_step(const std::string& valueIP, std::uint8_t currentAddress) {
    // Compared as text, before any parsing: with current address 7, "7" is Keep, while "8" goes on
    // to typed_address and becomes Change. The 0 in Keep and Refuse is a filler that typed_address
    // never returns.
    if (valueIP == std::to_string(currentAddress)) return {AddressAction::Keep, 0};
    if (const auto n = typed_address(valueIP)) return {AddressAction::Change, *n};
    return {AddressAction::Refuse, 0};
}

std::optional<DigitalSettings> digital_settings(const DigitalForm& form, std::string& why) {
    const auto speed = speed_code_of_baud(form.VarComSpeed);
    const auto autoGen = auto_gen_code_of_text(form.varAutoGenType);
    const auto filter = filter_code_of_level(form.varS);
    // Each failed lookup overwrites why, so with several failures the last one tested, the filter,
    // is reported.
    if (!speed) why = "speed " + std::to_string(form.VarComSpeed) + " has no code";
    if (!autoGen) why = "auto-generation type " + quoted(form.varAutoGenType) + " has no code";
    if (!filter) why = "filter level " + quoted(form.varS) + " has no code";
    if (!speed || !autoGen || !filter) return std::nullopt;
    DigitalSettings s;
    s.address = typed_address(form.valueIP);
    s.speedCode = *speed;
    s.autoGenType = *autoGen;
    s.autoGenInterval = auto_gen_interval(form.varAutoGenint);
    s.filterCode = *filter;
    s.readings = typed_readings(form.varMinD, form.varMaxD);
    return s;
}

std::optional<AnalogSettings> analog_settings(const AnalogForm& form, std::string& why) {
    const auto filter = filter_code_of_level(form.varS);
    const auto output = output_code_of(form.varTypeA, form.varRez == 1);
    if (!output) why = "output type " + quoted(form.varTypeA) + " has no code";
    if (!filter) why = "filter level " + quoted(form.varS) + " has no code";
    if (!output || !filter) return std::nullopt;
    AnalogSettings s;
    s.outputType = *output;
    s.filterCode = *filter;
    // The output type decides the unit of the two limits: volts converted to raw values here,
    // hertz otherwise. Only the matching member is assigned, and it stays empty when the pair is
    // refused.
    if (form.varTypeA == kAnalogOutput)
        s.voltageRaw = typed_voltage_raw(form.varMinD, form.varMaxD);
    else
        s.frequency = typed_frequency(form.varMinD, form.varMaxD);
    return s;
}

}  // namespace vm
