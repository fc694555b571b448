#include "cli/cli.h"

#include <istream>

#include "cli/commands.h"
#include "cli/table_command.h"
#include "cli/words.h"
#include "platform/serial_port.h"
#include "resources/built_in_firmware.h"
#include "resources/firmware_image.h"
#include "vm_version.h"

namespace vm::cli {

namespace {

constexpr const char* kUsageLine = "Usage: velmora-cli [--port COMn] [--speed BAUD] COMMAND [OPTIONS]\n";

const Command* find_command(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

// "maximum|medium|minimum|off": the choices as a usage line writes them.
std::string choices(const WordTable& table) {
    std::string out;
    for (const auto& entry : table) out += (out.empty() ? "" : "|") + entry.first;
    return out;
}

std::string command_names() {
    std::string names;
    for (const Command& c : commands()) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

}  // namespace

std::optional<std::string> read_whole(std::istream& in, std::size_t limit) {
    std::string text;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit) return std::nullopt;
    }
    return text;
}

const std::vector<Command>& commands() {
    // Commands that talk to a sensor join this table as they are built.
    static const std::vector<Command> table = {
        {"ports", "",
         "every port that exists: free, held by another program, or refused (permission), with the remedy;\n"
         "      --port COMn checks that port only; exit 1 when no port listed is free",
         run_ports},
        {"find", "",
         "search for a sensor (every port, or --port COMn) as the window's find button does; prints its\n"
         "      kind, port, speed, address and firmware version; exit 1 when no sensor answers",
         run_find},
        {"get", "[--format conf|json]",
         "the attached sensor's settings and calibration points as a profile that set takes back", run_get},
        {"set", "[--dry-run] [--no-verify] FILE|-|KEY=VALUE...",
         "write a profile (a file, - for standard input, or pairs) to the attached sensor with the\n"
         "      window's write, then read it back; keys left out keep the sensor's values",
         run_set},
        {"status", "[--count N] [--interval SECONDS] [--format text|csv|json]",
         "poll the sensor as the window does and print a line per poll: time, level, count,\n"
         "      temperature and whether the reading is stable; until interrupted unless --count N",
         run_status},
        {"calibrate", "empty|full [--value COUNT] [--no-verify]",
         "set the empty or full calibration point from the sensor's present count, or to COUNT,\n"
         "      as the calibration tab does; then read it back",
         run_calibrate},
        {"restore", "[--firmware FILE.hex] [--password-file FILE]",
         "the Service tab's firmware restore: waits for the sensor's bootloader and writes the image",
         run_firmware_restore},
        {"request", "read|full|empty|settings --address N [OPTIONS]",
         "print the remote request string for a sensor that is not attached; sends nothing", run_request},
        {"decode", "HEX|-",
         "decode a status reply given as hex (- reads standard input) as the Service tab's decoder does;\n"
         "      sends nothing",
         run_decode},
        {"table", "export|report FILE|- [OPTIONS]",
         "a tank calibration table (a saved table or the window's journal; - reads standard input):\n"
         "      export writes it for tracking platforms as CSV or JSON, report as a PDF; no sensor needed",
         run_table},
    };
    return table;
}

std::string help_text() {
    std::string text = kUsageLine;
    text +=
        "Check and configure a fuel-level sensor from the command line, with the same\n"
        "frames, port names and settings as Velmora Monitor's window.\n"
        "\n"
        "Options:\n"
        "  --port COMn    the port of the sensor, COM1..COM256\n"
        "  --speed BAUD   the line speed, " + choices(kSpeedWords) + "\n"
        "  -v, --verbose  diagnostic lines on standard error, time-stamped as the window's\n"
        "  --help         show this help and exit; COMMAND --help shows a command's options\n"
        "  --version      show the version and whether a firmware image is built in, and exit\n"
        "\n"
        "Commands:\n";
    for (const Command& c : commands()) {
        text += "  " + std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis + "\n";
        text += "      " + std::string(c.summary) + "\n";
    }
    text +=
        "\n"
        "Get options:\n"
        "  --format conf|json             conf (default): key = value lines as settings.conf has them;\n"
        "                                 json: one object with kind, port, speed, address, firmware\n"
        "                                 (null for the block kinds) and settings\n"
        "\n"
        "Set options:\n"
        "  --dry-run                      check, then print the frames the write would send as hex\n"
        "                                 (the write-access code and device password as **); send none.\n"
        "                                 A digital sensor's list starts with the block promotion that\n"
        "                                 the write's search sends (block 3 copied into block 2)\n"
        "  Only set without --dry-run, calibrate and restore write to a sensor; every other command\n"
        "  sends frames that read, if any, and leaves the sensor as it was.\n"
        "  --no-verify                    do not read the sensor back after the write\n"
        "  Every value is checked before anything is sent: a key the sensor's kind does not have,\n"
        "  a value the window's write does not accept, a profile for another kind or a malformed\n"
        "  line ends in exit 2, naming the key (and the line) and what is allowed. Ctrl+C or SIGTERM\n"
        "  during a write: the exchange in progress finishes, nothing more is sent, exit 1.\n"
        "\n"
        "Status options:\n"
        "  --count N                      print N polls, then exit; 0 (default): until Ctrl+C or\n"
        "                                 SIGTERM (exit 0), and a sensor that stops answering is\n"
        "                                 reported and searched for again every 3 s\n"
        "  --interval SECONDS             a line at most every SECONDS, 1..86400 (default: a line\n"
        "                                 for every poll); the sensor is polled about once a second,\n"
        "                                 as the window does\n"
        "  --format text|csv|json         text in the window's terms (default); csv: a header line,\n"
        "                                 then time,level,count,temperature,stable; json: one object\n"
        "                                 a line with those keys. Times in csv and json are UTC\n"
        "\n"
        "Calibrate options:\n"
        "  --value COUNT                  write COUNT, 0..15999999, as the point; without it the\n"
        "                                 present count is taken\n"
        "  The empty point must stay below the full one the sensor holds, and a present count of\n"
        "  16777215 (0xFFFFFF) is no value: either ends in exit 2, naming both values, nothing sent.\n"
        "  --no-verify                    do not read the point back\n"
        "  Ctrl+C or SIGTERM lets the exchange in progress finish and sends nothing more (exit 1).\n"
        "\n"
        "Restore options:\n"
        "  --firmware FILE.hex            the Intel HEX image to write; needed unless this build carries\n"
        "                                 its own image (--version says), and then not taken. The file is\n"
        "                                 read whole and checked as the window checks it (the test\n"
        "                                 placeholder refused, at most 1 MiB) and named with its size\n"
        "                                 and CRC-32 before anything is sent\n"
        "  --password-file FILE           the firmware-restore password is the file's first line;\n"
        "                                 without it the password is asked on the terminal without echo,\n"
        "                                 and with no terminal on standard input the restore ends in exit 2\n"
        "  Without --port the one port there is is used; with several the restore ends in exit 2,\n"
        "  listing them. A port that does not exist, is held by another program or may not be\n"
        "  opened ends it at once in exit 1, saying which. The restore waits for the sensor's bootloader (reconnect the sensor), writes the\n"
        "  image with a progress bar on a terminal (lines of percentages otherwise) and searches for the\n"
        "  restored sensor. The bootloader is spoken to at 19200 bit/s, as by the window after\n"
        "  start-up; --speed is the speed of that search. A wrong password ends in exit 4 with\n"
        "  nothing sent; a record the bootloader refuses, exit 4; Ctrl+C or SIGTERM stops between\n"
        "  two records, exit 1: the sensor then needs a new restore.\n"
        "\n"
        "Request options:\n"
        "  --address N                    the sensor's network address, 1..255\n"
        "  --level COUNT                  full and empty: the point, 0..4294967295\n"
        "  --range 4095|1023              settings: the reading range (default 1023)\n"
        "  --thermal-compensation on|off  settings: temperature compensation (default off)\n"
        "  --self-generation on|off       settings: data self-generation (default off)\n"
        "  --filter " + choices(kFilterWords) + "\n"
        "                                 settings: the filter level (default maximum)\n"
        "\n"
        "Decode:\n"
        "  The reply is exactly 48 or 50 hexadecimal digits (a 24- or 25-byte status reply starting\n"
        "  with 3E), in either case, blanks allowed; anything else ends in exit 2. The lines are the\n"
        "  window's; a checksum (byte 23, or byte 24 of a 25-byte reply) that does not match is\n"
        "  reported after them, exit 1.\n"
        "\n"
        "Table options:\n"
        "  table export FILE|- [--format csv|json] [--points N] [--force] [-o OUT]\n"
        "  table report FILE|- -o OUT.pdf\n"
        "  FILE is a table saved by the window's Tank calibration tab or one of its journals\n"
        "  (see Files). Bad input ends in exit 2, naming the line.\n"
        "  --format csv|json              csv (default): RFC 4180, UTF-8, the header reading,litres,\n"
        "                                 then one point a line in rising reading, CR LF line ends;\n"
        "                                 json: the points with the table's times and sensor\n"
        "  The export rules: a run of equal readings at the start (the dead zone) keeps its last\n"
        "  row, a run at the end (the sensor's top) its first. Any other reading that does not rise\n"
        "  above the one before it is named, row by row, and nothing is written (exit 1), unless\n"
        "  --force                        writes the table without those rows\n"
        "  --points N                     N >= 2: the N rows (first and last among them) whose\n"
        "                                 straight lines stay closest to the whole table; the largest\n"
        "                                 difference in litres is printed on standard error\n"
        "  -o OUT                         the file to write (replaced only once complete); export\n"
        "                                 without it writes to standard output\n"
        "  report writes an A4 calibration report in Russian: the table, its chart, the sensor, the\n"
        "  export rules' warnings and lines for the vehicle, the tank and the signatures.\n"
        "\n"
        "Exit status:\n"
        "  0  done\n"
        "  1  no sensor, link lost or port failure; table: rows that break the export rules, or\n"
        "     the output could not be written\n"
        "  2  usage or an invalid value (nothing sent)\n"
        "  3  written, but the sensor holds something else\n"
        "  4  refused by the sensor (password or write-access code)\n"
        "\n"
        "Files:\n"
        "  $XDG_CONFIG_HOME/velmora-monitor/settings.conf\n"
        "         optional settings: passwords and the write-access code, shared with\n"
        "         the window (XDG_CONFIG_HOME defaults to ~/.config)\n"
        "  $XDG_DATA_HOME/velmora-monitor/tank-tables/\n"
        "         the window's journals of tank tables, one file a table\n"
        "         (XDG_DATA_HOME defaults to ~/.local/share)\n";
    return text;
}

// The firmware line is the window's: whether this build carries an image for restore.
std::string version_text() {
    return std::string("velmora-cli ") + VM_VERSION + "\n" + firmware_version_line(built_in_firmware()) + "\n";
}

std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i,
                                        const std::string& name, bool& missing) {
    const std::string& arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size()) {
            missing = true;
            return std::nullopt;
        }
        return args[++i];
    }
    if (arg.compare(0, name.size() + 1, name + "=") == 0) return arg.substr(name.size() + 1);
    return std::nullopt;
}

int usage_error(Io& io, const std::string& what) {
    io.err << "velmora-cli: " << what << "\n" << kUsageLine << "Try 'velmora-cli --help' for more.\n";
    return kUsage;
}

bool asks_for_diagnostics(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-v" || arg == "--verbose") return true;
        if (arg == "--port" || arg == "--speed") ++i;  // its value
        else if (arg.empty() || arg[0] != '-') break;  // the command: what follows is its own
    }
    return false;
}

int run_cli(const std::vector<std::string>& args, Io& io) {
    Invocation inv;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            io.out << help_text();
            return kDone;
        }
        if (arg == "--version") {
            io.out << version_text();
            return kDone;
        }
        if (arg == "-v" || arg == "--verbose") continue;  // taken before the settings are read
        bool missing = false;
        if (const auto port = option_value(args, i, "--port", missing)) {
            if (com_port_number(*port) == 0) return usage_error(io, "--port: '" + *port + "' is not COM1..COM256");
            inv.port = *port;
            continue;
        }
        if (const auto speed = option_value(args, i, "--speed", missing)) {
            if (!text_of_word(kSpeedWords, *speed))
                return usage_error(io, "--speed: '" + *speed + "' is not one of " + allowed_words(kSpeedWords));
            inv.speed = std::stoi(*speed);
            continue;
        }
        if (missing) return usage_error(io, arg + " needs a value");
        if (!arg.empty() && arg[0] == '-') return usage_error(io, "unknown option '" + arg + "'");
        break;
    }
    if (i == args.size()) return usage_error(io, "no command given; commands: " + command_names());
    const Command* command = find_command(args[i]);
    if (!command) return usage_error(io, "unknown command '" + args[i] + "'; commands: " + command_names());
    inv.command = command->name;
    inv.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    for (const std::string& arg : inv.args) {
        if (arg == "--help") {
            io.out << "Usage: velmora-cli [--port COMn] [--speed BAUD] " << command->name
                   << (*command->synopsis ? " " : "") << command->synopsis << "\n" << command->summary << "\n";
            return kDone;
        }
    }
    return command->run(inv, io);
}

}  // namespace vm::cli
