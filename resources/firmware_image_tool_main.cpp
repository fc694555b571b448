// Build step: turns the firmware image (Intel HEX) into the C++ source of the
// image built into the program. Usage: firmware_image_tool <image.hex> <image.cpp>
// A file that does not make a complete image (the placeholder included)
// stops the build with "<image.hex>:<line>: error: <what>".

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "resources/firmware_image.h"

namespace {

bool read_text(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

// Writes beside the target and renames, so a failed step leaves no half file.
bool write_text(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: firmware_image_tool <image.hex> <image.cpp>\n";
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    std::string text;
    if (!read_text(input, text)) {
        std::cerr << input << ": error: cannot read the firmware image\n";
        return 1;
    }
    const vm::FirmwareImageRead read = vm::read_firmware_hex(text);
    if (!read.image) {
        std::cerr << input << ":" << read.error.line << ": error: " << read.error.message << "\n";
        return 1;
    }
    if (!write_text(output, vm::built_in_firmware_source(*read.image, input))) {
        std::cerr << output << ": error: cannot write the image source\n";
        return 1;
    }
    return 0;
}
