#pragma once
// The line speeds a sensor is talked to at: the list the user chooses from
// (the speed menu, the form's speed box), and the one speed an addressed
// sensor answers at.

namespace vm {

// Fastest first, as both lists show them.
inline constexpr const char* kLineSpeeds[] = {"115200", "57600", "38400", "19200", "9600"};

// An addressed sensor is probed, and answers, only at this speed; its form
// offers no other.
inline constexpr int kAddressedLineSpeed = 19200;
inline constexpr const char* kAddressedLineSpeedText = "19200";

}  // namespace vm
