// The settings file parser on any file: no crash, no undefined behaviour,
// whatever the lines hold.

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/vm-fuzz-settings-" + std::to_string(::getpid()) + ".conf";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::ostringstream diag;
    vm::load_settings_file(path, diag);
    return 0;
}
