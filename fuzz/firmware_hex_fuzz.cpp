// The Intel HEX reader on any text: an image of the full size with its
// records, or an error that names a line.

#include "fuzz_check.h"
#include "resources/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vm::FirmwareImageRead read = vm::read_firmware_hex(text);
    if (!read.image) {
        VM_FUZZ_CHECK(read.error.line >= 1 || !read.error.message.empty(), "an error without a reason");
        return 0;
    }
    VM_FUZZ_CHECK(read.image->program.size() == vm::kProgramSize, "image size");
    VM_FUZZ_CHECK(vm::frame_firmware_records(*read.image).size() == vm::kFirmwareRecordCount, "record count");
    return 0;
}
