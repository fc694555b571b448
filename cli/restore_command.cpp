// restore [--firmware FILE.hex] [--password-file FILE]: the Service tab's
// firmware restore on the command line. Everything is settled before the
// first byte: the image (the one the program carries, or the file read
// whole and checked by the image reader the window uses), the password, the
// port. Then the core's restore runs on this thread: it waits for the
// sensor's bootloader, writes the records with a progress bar or percentage
// lines, and searches for the restored sensor.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/session.h"
#include "link/firmware_restore.h"
#include "platform/diagnostics.h"
#include "resources/built_in_firmware.h"
#include "resources/firmware_image.h"

namespace vm::cli {

namespace {

struct RestoreArgs {
    std::optional<std::string> firmware;       // --firmware FILE.hex
    std::optional<std::string> passwordFile;   // --password-file FILE
};

// The options, or the usage message.
std::optional<RestoreArgs> parse(const Invocation& inv, std::string& problem) {
    RestoreArgs out;
    for (const auto& [name, field] : {std::pair<const char*, std::optional<std::string>*>{"--firmware", &out.firmware},
                                      {"--password-file", &out.passwordFile}}) {
        const std::string* value = inv.option(name);
        if (!value) continue;
        if (value->empty()) {
            problem = std::string("restore: ") + name + " needs a file name";
            return std::nullopt;
        }
        *field = *value;
    }
    return out;
}

// File names on the command line are UTF-8 on every system.
std::filesystem::path path_of(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// A file's bytes, at most `limit` of them; nullopt with the reason when it
// cannot be had. With regular_only, only a regular file is opened, so a
// folder, a device or a pipe is refused before it could block; otherwise a
// pipe is read too (a password given as <(pass show ...)), a folder never.
std::optional<std::string> read_small_file(const std::string& name, std::size_t limit, bool regular_only,
                                           std::string& why) {
    std::error_code ec;
    const std::filesystem::path path = path_of(name);
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) {
        why = "no such file";
        return std::nullopt;
    }
    if (std::filesystem::is_directory(st) || (regular_only && !std::filesystem::is_regular_file(st))) {
        why = "not a regular file";
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > limit) {
        why = "too large (" + std::to_string(size) + " bytes, at most " + std::to_string(limit) + ")";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be read (permission?)";
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    while (in && bytes.size() <= limit) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        why = "cannot be read";
        return std::nullopt;
    }
    // The file grew after it was measured.
    if (bytes.size() > limit) {
        why = "too large (more than " + std::to_string(limit) + " bytes)";
        return std::nullopt;
    }
    return bytes;
}

// The image this restore writes and the lines that name it, or the exit code of a refusal.
struct ChosenImage {
    FirmwareImage image;
    std::string named;
};

// Every refusal here ends in exit 2: nothing has been sent.
std::optional<ChosenImage> choose_image(const RestoreArgs& args, Io& io) {
    if (const FirmwareImage* built_in = built_in_firmware()) {
        if (args.firmware) {
            usage_error(io, "restore: this build carries its own firmware image (CRC-32 " +
                                firmware_checksum(*built_in) + "); --firmware is not taken");
            return std::nullopt;
        }
        return ChosenImage{*built_in, "Прошивка: встроенная\nКонтрольная сумма (CRC-32): " +
                                          firmware_checksum(*built_in)};
    }
    if (!args.firmware) {
        usage_error(io, "restore: this build carries no firmware image; give --firmware FILE.hex");
        return std::nullopt;
    }
    const std::string& file = *args.firmware;
    std::string why;
    const std::optional<std::string> bytes = read_small_file(file, kFirmwareFileLimit, true, why);
    if (!bytes) {
        io.err << "velmora-cli: " << file << ": " << why << "; nothing was sent\n";
        diagnostic_line("restore: " + file + " refused");
        return std::nullopt;
    }
    FirmwareImageRead read = read_firmware_hex(*bytes);
    if (!read.image) {
        io.err << "velmora-cli: " << file;
        if (read.error.line != 0) io.err << ":" << read.error.line;
        io.err << ": " << read.error.message << "; nothing was sent\n";
        diagnostic_line("restore: " + file + (read.error.line ? ":" + std::to_string(read.error.line) : "") +
                        " refused");
        return std::nullopt;
    }
    return ChosenImage{*read.image, firmware_file_lines(file, bytes->size(), *read.image)};
}

// The password: the first line of --password-file, or typed on the terminal
// without echo; nullopt after a message when there is none to be had.
std::optional<std::string> password_of(const RestoreArgs& args, Io& io) {
    if (args.passwordFile) {
        std::string why;
        // A password file holds one line; anything near the image limit is not one.
        std::optional<std::string> text = read_small_file(*args.passwordFile, 64 * 1024, false, why);
        if (!text) {
            io.err << "velmora-cli: --password-file " << *args.passwordFile << ": " << why << "\n";
            return std::nullopt;
        }
        std::string line = text->substr(0, text->find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (!input_is_terminal()) {
        usage_error(io, "restore: no password: give --password-file FILE, or run it on a terminal to type it");
        return std::nullopt;
    }
    io.err.flush();
    std::optional<std::string> typed = read_hidden_line("Пароль: ");
    if (!typed) io.err << "velmora-cli: restore: no password was typed\n";
    return typed;
}

// Progress on standard error: a bar redrawn in place on a terminal, a line
// per whole percent otherwise.
class Progress {
public:
    Progress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

    void show(double percent) {
        const int whole = static_cast<int>(std::floor(percent));
        if (!terminal_) {
            if (whole == last_) return;
            last_ = whole;
            err_ << "restore: " << whole << "%\n";
            err_.flush();
            return;
        }
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(percent * kWidth / 100.0);
        char tail[16];
        std::snprintf(tail, sizeof tail, "] %5.1f%%", percent);
        err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), '.') << tail;
        err_.flush();
        drawn_ = true;
    }

    // Ends the bar's line, so what follows starts on a line of its own.
    void finish() {
        if (drawn_) err_ << "\n";
        drawn_ = false;
    }

private:
    std::ostream& err_;
    bool terminal_;
    int last_ = -1;
    bool drawn_ = false;
};

}  // namespace

int run_firmware_restore(const Invocation& inv, Io& io) {
    std::string problem;
    const std::optional<RestoreArgs> args = parse(inv, problem);
    if (!args) return usage_error(io, problem);

    const std::optional<ChosenImage> chosen = choose_image(*args, io);
    if (!chosen) return kUsage;
    const std::optional<std::string> password = password_of(*args, io);
    if (!password) return kUsage;

    // Without --port: the one port there is. Of several, the sensor's cannot be told.
    std::string port;
    if (inv.port) {
        port = *inv.port;
    } else {
        const std::vector<std::string> ports = existing_ports();
        if (ports.size() > 1) {
            std::string names;
            for (const std::string& name : ports) names += (names.empty() ? "" : ", ") + name;
            io.err << "velmora-cli: restore: " << ports.size() << " ports exist (" << names
                   << "); give --port COMn for the sensor's; nothing was sent\n";
            return kUsage;
        }
        if (!ports.empty()) port = ports.front();
    }
    // A port that is not there, or that cannot be opened, fails now: the
    // restore would otherwise wait for a bootloader it can never reach.
    if (!port.empty()) {
        if (const std::optional<std::string> trouble = port_trouble(port)) {
            io.err << *trouble;
            return kNoSensor;
        }
    }

    Session session(inv, io, Access::Writes);
    SensorCore& core = session.core();
    switch (check_restore_start(core, port, *password)) {
        case RestoreStart::Begun: break;
        case RestoreStart::WrongPassword:
            io.err << "velmora-cli: the firmware-restore password is wrong (settings.conf holds the right one); nothing was sent\n";
            return kRefused;
        case RestoreStart::NoPort:
            io.err << "velmora-cli: no serial port exists; plug in the adapter, or see the port map (--help)\n";
            return kNoSensor;
        case RestoreStart::SensorLinked:
        case RestoreStart::AlreadyRunning:
            io.err << "velmora-cli: the port is in use by another program; close it and try again\n";
            return kNoSensor;
    }

    const std::vector<Bytes> records = frame_firmware_records(chosen->image);
    io.out << chosen->named << "\nПорт: " << port << "\n";
    io.out.flush();
    notes(io) << "Reconnect the sensor: waiting for its bootloader on " << port << " (Ctrl+C stops)\n";
    io.err.flush();
    Progress progress(notes(io), !io.quiet && errors_are_terminal() && &io.err == &std::cerr);
    session.on_restore_progress([&progress](double percent) { progress.show(percent); });

    RestoreOptions options;
    options.stop = &Session::interrupt_flag();
    const RestoreOutcome outcome = vm::run_restore(core, records, options);
    release_restore(core);
    progress.finish();

    const std::string of = std::to_string(outcome.sent) + " of " + std::to_string(records.size()) + " records";
    switch (outcome.end) {
        case RestoreEnd::Written:
            io.out << "Firmware written: " << of << " acknowledged\n";
            if (std::as_const(session).linked()) {
                io.out << "The restored sensor answered on " << port << "\n";
            } else {
                io.err << "velmora-cli: the firmware was written, but no sensor answered on " << port
                       << " afterwards; reconnect it and try velmora-cli find\n";
            }
            return kDone;
        case RestoreEnd::Refused:
            io.err << "velmora-cli: the bootloader refused record " << outcome.sent << " of " << records.size()
                   << "; the sensor needs a new restore\n";
            return kRefused;
        case RestoreEnd::Stopped:
            if (outcome.sent == 0)
                io.err << "velmora-cli: interrupted before the first record; nothing was written, but the sensor "
                          "may wait in its bootloader: reconnect it, or run a new restore\n";
            else
                io.err << "velmora-cli: interrupted after " << of
                       << "; the sensor's firmware is incomplete: the sensor needs a new restore\n";
            return kNoSensor;
        case RestoreEnd::Failed:
            io.err << "velmora-cli: the restore failed (" << outcome.failure
                   << "); the sensor needs a new restore\n";
            return kNoSensor;
    }
    return kNoSensor;
}

}  // namespace vm::cli
