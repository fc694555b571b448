// A build without -DVM_FIRMWARE_HEX carries no image: the restore asks for a file.
#include "resources/built_in_firmware.h"

namespace vm {

const FirmwareImage* built_in_firmware() { return nullptr; }

}  // namespace vm
