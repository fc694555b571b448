/*
 * Translates sensor kinds and speeds to and from their names and codes by searching small tables,
 * and checks a set of options before a simulator runs with it. The speed table also decides which
 * speeds are valid, so the check follows it.
 */
#include "sim/options.h"

namespace vm::sim {

namespace {

struct SpeedCode {
    int baud;
    std::uint8_t code;
};

// The digital sensor's speed codes; the addressed and analogue kinds run at these speeds too.
constexpr SpeedCode kSpeeds[] = {{9600, 5}, {19200, 7}, {38400, 8}, {57600, 9}, {115200, 10}};

constexpr struct {
    Kind kind;
    const char* name;
} kKinds[] = {
    {Kind::Addressed, "addressed"},
    {Kind::Digital, "digital"},
    {Kind::Analogue, "analogue"},
    {Kind::Bootloader, "bootloader"},
};

}  // namespace

const char* kind_name(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// Matches the exact lower-case name; on false, kind keeps the value it had.
bool parse_kind(const std::string& text, Kind& kind) {
    for (const auto& k : kKinds)
        if (text == k.name) {
            kind = k.kind;
            return true;
        }
    return false;
}

// Relies on no table row having code 0, since code_of_speed returns 0 for a speed it does not
// find.
bool is_sensor_speed(int baud) { return code_of_speed(baud) != 0; }

int speed_of_code(std::uint8_t code) {
    for (const auto& s : kSpeeds)
        if (s.code == code) return s.baud;
    return 0;
}

std::uint8_t code_of_speed(int baud) {
    for (const auto& s : kSpeeds)
        if (s.baud == baud) return s.code;
    return 0;
}

// Stops at the first problem, so only one is reported at a time.
std::string check_options(const Options& o) {
    if (!is_sensor_speed(o.speed))
        return "speed " + std::to_string(o.speed) + " is none of 9600, 19200, 38400, 57600, 115200";
    if (o.address == 0) return "address 0 is not an address (1..255)";
    if (o.write_code.size() != 3) return "the write-access code must have 3 bytes";
    if (o.password.size() != 8) return "the device password must have 8 bytes";
    for (std::size_t n = 0; n < o.blocks.size(); ++n) {
        // Size 0 passes because an empty block asks for the default content.
        const std::size_t size = o.blocks[n].size();
        if (size != 0 && size != 64 && size != 69)
            return "block " + std::to_string(n) + " must have 64 content bytes or a 69-byte image";
    }
    // 0xFFFFFF is the largest value three bytes can carry; anything above it would not fit on the
    // wire.
    if (o.empty_count > 0xFFFFFF || o.full_count > 0xFFFFFF) return "calibration points have 24 bits";
    if (o.live.cnt > 0xFFFFFF) return "the count has 24 bits";
    if (o.quiet_drop.count() < 1) return "the quiet time before a half frame is dropped must be positive";
    return {};
}

}  // namespace vm::sim
