#pragma once
// What a simulated sensor is when it starts: its kind, its identity on the
// line, its secrets and its first configuration and readings.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/bytes.h"

namespace vm::sim {

enum class Kind {
    Addressed,   // the addressed protocol: requests name it by a one-byte address
    Digital,     // block protocol, digital output: identifies with 'D'
    Analogue,    // block protocol, analogue or frequency output: identifies with 'A'
    Bootloader,  // the STM8 ROM bootloader; after Go it runs as an addressed sensor
};

// "addressed", "digital", "analogue", "bootloader".
const char* kind_name(Kind kind);
bool parse_kind(const std::string& text, Kind& kind);

// The readings a sensor measures; tests change them while it runs.
struct LiveValues {
    std::uint8_t temperature = 21;  // whole degrees
    std::uint16_t level = 1000;     // the reading N
    std::uint32_t cnt = 20000;      // raw count, 24 bits on the wire
};

struct Frame;

struct Options {
    Kind kind = Kind::Addressed;
    int speed = 19200;          // the only speed at which the sensor hears and answers
    std::uint8_t address = 1;   // addressed kind; also byte 4 of a digital sensor's block 2
    std::uint8_t firmware = 200;  // addressed kind: below 195 the status reply has 24 bytes
    std::uint8_t flags = 0x80;    // addressed kind: the flags byte
    std::uint8_t option = 0x8A;   // addressed kind: the option byte
    std::uint32_t empty_count = 1000;  // calibration points (block kinds: in blocks 2 and 3)
    std::uint32_t full_count = 30000;
    LiveValues live;

    Bytes write_code{0x4B, 0x7E, 0x21};                      // three bytes
    Bytes password{'V', 'L', 'M', 'R', '2', '0', '2', '6'};  // eight bytes

    // Block kinds: the starting content of blocks 0..3, either the 64 content
    // bytes (offsets 4..67) or a whole 69-byte image. Empty means the default.
    std::array<Bytes, 4> blocks;

    // A frame left incomplete this long is dropped, as a sensor does when the
    // line goes quiet mid-frame. The bootloader never drops one.
    std::chrono::milliseconds quiet_drop{200};

    // "COM3": the port entry to create for the pseudo-terminal; empty: none.
    std::string port_name;
    // Where the entry goes; empty: $XDG_CONFIG_HOME/velmora-monitor/ports.
    std::string ports_dir;

    // Called on the simulator's thread for every frame logged, outside its lock.
    std::function<void(const Frame&)> observer;
};

// Empty when the options describe a sensor that can run; otherwise what is wrong.
std::string check_options(const Options& options);

// Serial speeds of the sensors, and the digital kind's speed codes.
bool is_sensor_speed(int baud);
int speed_of_code(std::uint8_t code);  // 0 for an unknown code
std::uint8_t code_of_speed(int baud);  // 0 for an unknown speed

}  // namespace vm::sim
