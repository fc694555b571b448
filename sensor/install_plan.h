#pragma once
// What the settings form asks a write to send: the checks of its typed
// fields and the values each sensor kind writes. Pure: no port, no window.

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/block.h"
#include "sensor/forms.h"

namespace vm {

// ---- checks of typed fields (decimal digits only: a sign, a blank or a point fails) ----

// A network address 1..255.
std::optional<std::uint8_t> typed_address(const std::string& text);
// The auto-generation interval: empty, non-digits or below 1 give 1; above 255 gives 255.
std::uint8_t auto_gen_interval(const std::string& text);
// Digital reading limits: maximum 1..4095, minimum 0..4094 and below the maximum.
std::optional<Limits> typed_readings(const std::string& minText, const std::string& maxText);
// Voltage limits in whole volts, maximum 5..20, minimum 0..15 and below the
// maximum, converted to raw values. "20.0" as shown after a reading fails.
std::optional<Limits> typed_voltage_raw(const std::string& minText, const std::string& maxText);
// Frequency limits in hertz: maximum 100..2000, minimum 30..1900 and below the maximum.
std::optional<Limits> typed_frequency(const std::string& minText, const std::string& maxText);

// ---- what each kind writes ----

enum class AddressAction {
    Keep,    // the entry holds the current address as it is
    Change,  // WriteAddress to newAddress
    Refuse,  // not an address: state 4 and the entry reset
};

struct AddressedPlan {
    std::uint8_t flags = 0;
    std::uint8_t option = 0;
    bool dropSelfGeneration = false;  // frequency output wins: varG is cleared in the form
    AddressAction address = AddressAction::Keep;
    std::uint8_t newAddress = 0;
};

// What the address entry asks for, against the current address.
struct AddressStep {
    AddressAction action = AddressAction::Keep;
    std::uint8_t newAddress = 0;
};
AddressStep address_step(const std::string& valueIP, std::uint8_t currentAddress);

// The WriteSettings bytes and the address step; nullopt (with why) when the
// filter level is none of the four.
std::optional<AddressedPlan> addressed_plan(const AddressedForm& form, std::uint8_t currentAddress,
                                            std::string& why);

// The block-3 values of a digital write; nullopt (with why) when a list
// value (speed, auto-generation type, filter level) is outside its table.
std::optional<DigitalSettings> digital_settings(const DigitalForm& form, std::string& why);

// The block-3 values of an analogue write; nullopt (with why) when the output
// type or the filter level is outside its table.
std::optional<AnalogSettings> analog_settings(const AnalogForm& form, std::string& why);

}  // namespace vm
