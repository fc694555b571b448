#pragma once
// The program's settings: the write-access code of the addressed sensors, the
// device password of the block sensors and the firmware-restore password.
// Defaults live here; the settings file may replace them.
//
// The settings file is $XDG_CONFIG_HOME/velmora-monitor/settings.conf on
// Linux (XDG_CONFIG_HOME defaults to ~/.config) and
// %APPDATA%\velmora-monitor\settings.conf on Windows. It is optional. Format:
//   - one setting per line: key = value (blanks around key and value ignored);
//   - a line whose first non-blank character is # is a comment; blank lines
//     are skipped; a # after a value belongs to the value;
//   - write_access_code: 6 hex digits, e.g. 4B7E21 or 4B 7E 21 (blanks only
//     between pairs, either case);
//   - device_password: 16 hex digits, the same way;
//   - restore_password: the text of the firmware-restore password;
//   - a key given twice takes its last good value.
// A malformed line, unknown key or bad value keeps the default and gives one
// line on the diagnostic stream naming the line number and the key, never the
// value. A missing file is not an error.
//
// Secrets are never printed: the types below have no operator<<, and a
// diagnostic that has to mention one prints shown() ("<hidden>").

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "protocol/bytes.h"

namespace vm {

template <std::size_t N>
class SecretBytes {
public:
    explicit SecretBytes(const std::array<std::uint8_t, N>& b) : bytes_(b) {}
    Bytes bytes() const { return Bytes(bytes_.begin(), bytes_.end()); }
    static const char* shown() { return "<hidden>"; }
    bool operator==(const SecretBytes& o) const { return bytes_ == o.bytes_; }
    bool operator!=(const SecretBytes& o) const { return !(*this == o); }
    friend std::ostream& operator<<(std::ostream&, const SecretBytes&) = delete;

private:
    std::array<std::uint8_t, N> bytes_;
};

// Three bytes that follow the command byte of every addressed-protocol write.
using WriteAccessCode = SecretBytes<3>;
// Eight bytes sent as they are to unlock a block sensor for writing.
using DevicePassword = SecretBytes<8>;

// Text the user must type to start a firmware restore.
class RestorePassword {
public:
    explicit RestorePassword(std::string text) : text_(std::move(text)) {}
    // Character for character; an empty typed text is compared like any other.
    bool matches(const std::string& typed) const { return typed == text_; }
    static const char* shown() { return "<hidden>"; }
    friend std::ostream& operator<<(std::ostream&, const RestorePassword&) = delete;

private:
    std::string text_;
};

struct Settings {
    WriteAccessCode write_access_code{{0x4B, 0x7E, 0x21}};
    DevicePassword device_password{{'V', 'L', 'M', 'R', '2', '0', '2', '6'}};
    RestorePassword restore_password{"47193528"};
};

// Linux: $XDG_CONFIG_HOME/velmora-monitor (XDG_CONFIG_HOME defaults to
// ~/.config; a relative XDG_CONFIG_HOME is ignored, as the XDG rules say).
// Windows: %APPDATA%\velmora-monitor. UTF-8 on both.
std::string config_directory();

// Where the program keeps the files it writes for the user on its own (the
// tank tables' journals). Linux: $XDG_DATA_HOME/velmora-monitor
// (XDG_DATA_HOME defaults to ~/.local/share; a relative one is ignored).
// Windows: config_directory(), beside the settings file. UTF-8 on both.
std::string data_directory();

// config_directory() with settings.conf added.
std::string settings_file_path();

// Defaults, replaced by the good values of the file at path. Diagnostics go
// to diag, one line each. A file that is not a regular file or is larger than
// 64 KiB is not read at all (one diagnostic).
Settings load_settings_file(const std::string& path, std::ostream& diag);

// load_settings_file(settings_file_path()), its diagnostics as time-stamped lines on standard error.
Settings load_settings();

}  // namespace vm
