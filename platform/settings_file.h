#pragma once
// How each system finds and reads the settings file (settings_<system>.cpp).

#include <cstddef>
#include <optional>
#include <string>

namespace vm {

constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

// The settings file's text. No text and no problem: there is no file.
// A problem ("not a regular file", "larger than 64 KiB", "cannot be read
// (reason)") means the file is there but was not taken.
struct SettingsText {
    std::optional<std::string> text;
    std::string problem;
};

SettingsText read_settings_text(const std::string& path);

}  // namespace vm
