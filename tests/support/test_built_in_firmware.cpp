// built_in_firmware() of velmora-monitor-with-test-image: the program as a
// build configured with -DVM_FIRMWARE_HEX makes it, carrying a test image (a
// byte pattern, not a sensor firmware), for the tests that run the program as
// a process through a restore that sends without asking.
#include "resources/built_in_firmware.h"

namespace vm {

const FirmwareImage* built_in_firmware() {
    static const FirmwareImage image = [] {
        FirmwareImage made;
        made.option_bytes = {0x00, 0xFF, 0x00, 0xFF};
        for (std::size_t k = 0; k < kProgramSize; ++k) made.program.push_back(static_cast<std::uint8_t>(k * 7 + 3));
        return made;
    }();
    return &image;
}

}  // namespace vm
