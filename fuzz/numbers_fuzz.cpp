// Typed numbers of the settings and calibration forms, on any text: what
// passes a check is inside its range.

#include "sensor/calibration_points.h"
#include "sensor/numbers.h"
#include "fuzz_check.h"
#include "sensor/install_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vm::fuzz::Input in(data, size);
    const std::string a = in.text();
    const std::string b = in.text();
    // The digit and length conditions keep this check to plain digit texts of at most 17
    // characters. Leading zeros only shorten the printed value: "007" gives 7, and 1 character is
    // within 3.
    if (const auto v = vm::parse_whole_number(a); v && vm::is_decimal_digits(a) && a.size() < 18)
        VM_FUZZ_CHECK(*v >= 0 && std::to_string(*v).size() <= a.size(), a);
    vm::parse_decimal(a);
    if (const auto v = vm::typed_address(a)) VM_FUZZ_CHECK(*v >= 1, a);
    // This one returns a plain number, not an optional, so any text at all must yield an interval
    // of at least 1.
    const std::uint8_t interval = vm::auto_gen_interval(a);
    VM_FUZZ_CHECK(interval >= 1, a);
    if (const auto r = vm::typed_readings(a, b)) VM_FUZZ_CHECK(r->min < r->max && r->max <= 4095, a + " " + b);
    if (const auto r = vm::typed_voltage_raw(a, b)) VM_FUZZ_CHECK(r->min < r->max && r->max <= 4095, a + " " + b);
    if (const auto r = vm::typed_frequency(a, b))
        VM_FUZZ_CHECK(r->min >= 30 && r->min < r->max && r->max <= 2000, a + " " + b);
    // The upper bound is exclusive: 15999999 is the largest point that passes.
    if (const auto p = vm::forced_point(a)) VM_FUZZ_CHECK(*p < 16000000u, a);
    return 0;
}
