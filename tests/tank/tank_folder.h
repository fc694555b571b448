/*
 * Gives a test a folder of its own for as long as the object lives, and reads and writes whole
 * files as raw bytes.
 */
#pragma once
// A fresh folder for the files of one test, removed with everything in it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace vm::test {

class TankFolder {
public:
    TankFolder() {
        std::random_device seed;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("vm-tank-" + std::to_string(seed()) + "-" + std::to_string(now));
        std::filesystem::create_directories(path_);
    }
    ~TankFolder() {
        // The error_code form does not throw when the removal fails; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TankFolder(const TankFolder&) = delete;
    TankFolder& operator=(const TankFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode keeps "\r\n" as it is. A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace vm::test
