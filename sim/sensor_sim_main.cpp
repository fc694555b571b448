// velmora-sensor-sim: one simulated sensor on a pseudo-terminal, reachable
// by the program as COMn, until SIGINT or SIGTERM.

#include <getopt.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/control.h"
#include "sim/simulator.h"
#include "vm_version.h"

namespace {

using vm::Bytes;
using namespace vm::sim;

// Exit status for a bad command line. main() returns 1 instead when the line was fine but the
// simulator or its control channel would not start.
constexpr int kUsageError = 2;

// The commands and the faults come from control_help() and fault_catalogue(), so the help follows
// those lists. The rest, with its ranges and defaults, is fixed text and has to be kept in step
// with apply_option() and the option defaults by hand.
void print_help() {
    std::cout <<
        R"(Usage: velmora-sensor-sim [options]

Simulates one fuel-level sensor (or the STM8 ROM bootloader) on a
pseudo-terminal. With --port COMn the port entry COMn is created in
$XDG_CONFIG_HOME/velmora-monitor/ports (XDG_CONFIG_HOME defaults to ~/.config),
so Velmora Monitor finds the sensor as COMn. Runs until SIGINT or SIGTERM and
then removes the entry.

Sensor:
  --kind K            addressed (default), digital, analogue or bootloader;
                      a bootloader runs as an addressed sensor after Go
  --speed N           its serial speed: 9600, 19200 (default), 38400, 57600,
                      115200; it ignores everything sent at another speed
  --address N         network address 1..255 (default 1); for a digital
                      sensor, byte 4 of its block 2
  --firmware N        addressed: firmware version 0..255 (default 200);
                      below 195 the status reply has 24 bytes
  --flags N           addressed: flags byte (default 0x80)
  --option N          addressed: option byte (default 0x8A)
  --empty N           empty calibration point, 0..16777215 (default 1000)
  --full N            full calibration point, 0..16777215 (default 30000)
  --level N           reading N, 0..65535 (default 1000)
  --cnt N             raw count, 0..16777215 (default 20000)
  --temperature N     whole degrees, 0..255 (default 21)
  --block B:HEX       block B (0..3) starts with these bytes: 64 content
                      bytes (offsets 4..67) or a whole 69-byte image, in hex
  --write-code HEX    the 3-byte write-access code (default 4B7E21)
  --password TEXT     the 8-character device password (default VLMR2026)
  --password-hex HEX  the device password as 8 bytes in hex

Line:
  --port COMn         create the port entry COMn (COM1..COM256)
  --ports-dir DIR     put the entry in DIR instead

Control:
  --control PATH      read commands while running from the FIFO PATH (made
                      when missing, removed at the end) or, with -, from
                      standard input; each is answered by one line starting
                      "control: " on standard output. Commands:
)";
    std::cout << control_help();
    std::cout << R"(
Faults (repeatable): --fault name[=value][@request][*times]
  @request limits a fault to one request ("@ReadBlock 2", "@ReadStatus";
  "@ReadBlock" covers every block); *times makes it act that often, then stop.
)";
    for (const auto& f : fault_catalogue()) {
        std::string head = std::string("  ") + f.name + (f.value ? "=N" : "");
        // Pads to 22 columns so that the effects line up; a longer head is not cut.
        if (head.size() < 22) head.resize(22, ' ');
        std::cout << head << f.effect;
        if (f.value) std::cout << " (N: " << f.value << ")";
        std::cout << "\n";
    }
    std::cout << R"(
Other:
  --verbose           print every frame heard and sent (the password masked)
  --help              this text
  --version           the version

Numbers may be decimal or 0x-prefixed hexadecimal. On start the program
prints "slave <path>", "port <COMn> <entry path>" (with --port) and a line
starting with "ready".
)";
}

// Thrown while the command line is parsed; main() turns it into one line on standard error and the
// status kUsageError. It does not derive from std::exception, so a handler for that type would not
// catch it.
struct UsageError {
    std::string what;
};

// Reads a whole number from 0 to max, decimal or with 0x in front. The digits are checked here
// because strtoul alone would accept leading blanks, a sign and trailing text. "0x1F" leaves the
// digits "1F" and gives 31; "-1" and a bare "0x" are refused.
unsigned long number(const std::string& option, const std::string& text, unsigned long max) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const std::string allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // Ten digits are enough for every limit used here, and leading zeros count towards them. A
    // leading 0 without x does not mean octal: "010" is 10.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(allowed) != std::string::npos)
        throw UsageError{option + ": \"" + text + "\" is not a number"};
    const unsigned long v = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (v > max) throw UsageError{option + ": " + text + " is above " + std::to_string(max)};
    return v;
}

// Takes the digits in pairs from the left, so "0A1F" gives 0x0A and 0x1F. An empty text gives no
// bytes and is no error here, and the number of bytes is not checked.
Bytes hex_bytes(const std::string& option, const std::string& text) {
    if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError{option + ": expected pairs of hexadecimal digits"};
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// What the command line asked for. The options build the simulator, the faults are injected before
// it starts, and an empty control means that no control channel is wanted.
struct Cli {
    Options options;
    std::vector<Fault> faults;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::string control;  // FIFO path or "-": commands while running
};

// Checks nothing itself: each caller has had number() limit the value to what T can hold.
template <typename T>
T narrow(unsigned long v) {
    return static_cast<T>(v);
}

// Stores the value of one option. A repeated option replaces the earlier value, except that
// --fault adds to a list and --block replaces only the block it names. A value that cannot be read
// throws UsageError; the finished set is checked once more after the last option.
void apply_option(Cli& cli, const std::string& opt, const std::string& value) {
    Options& o = cli.options;
    if (opt == "--kind") {
        if (!parse_kind(value, o.kind)) throw UsageError{"--kind: \"" + value + "\" is no sensor kind"};
    } else if (opt == "--speed") {
        // Only the top of the range is checked here, so 0 gets past this line just as 9600 does;
        // the finished options go to check_options() later.
        o.speed = narrow<int>(number(opt, value, 115200));
    } else if (opt == "--address") {
        o.address = narrow<std::uint8_t>(number(opt, value, 255));
    } else if (opt == "--firmware") {
        o.firmware = narrow<std::uint8_t>(number(opt, value, 255));
    } else if (opt == "--flags") {
        o.flags = narrow<std::uint8_t>(number(opt, value, 255));
    } else if (opt == "--option") {
        o.option = narrow<std::uint8_t>(number(opt, value, 255));
    } else if (opt == "--empty") {
        o.empty_count = narrow<std::uint32_t>(number(opt, value, 0xFFFFFF));
    } else if (opt == "--full") {
        o.full_count = narrow<std::uint32_t>(number(opt, value, 0xFFFFFF));
    } else if (opt == "--level") {
        o.live.level = narrow<std::uint16_t>(number(opt, value, 0xFFFF));
    } else if (opt == "--cnt") {
        o.live.cnt = narrow<std::uint32_t>(number(opt, value, 0xFFFFFF));
    } else if (opt == "--temperature") {
        o.live.temperature = narrow<std::uint8_t>(number(opt, value, 255));
    } else if (opt == "--block") {
        const auto colon = value.find(':');
        if (colon == std::string::npos) throw UsageError{"--block: expected B:HEX"};
        // The number is held to 0..3 before it is used as an index. "2:0A1F" puts two bytes into
        // block 2.
        const auto n = number(opt, value.substr(0, colon), 3);
        o.blocks[n] = hex_bytes(opt, value.substr(colon + 1));
    } else if (opt == "--write-code") {
        o.write_code = hex_bytes(opt, value);
    } else if (opt == "--password") {
        // The characters are taken as they were typed. --password-hex fills the same field, so the
        // later of the two counts.
        o.password = Bytes(value.begin(), value.end());
    } else if (opt == "--password-hex") {
        o.password = hex_bytes(opt, value);
    } else if (opt == "--port") {
        o.port_name = value;
    } else if (opt == "--ports-dir") {
        o.ports_dir = value;
    } else if (opt == "--control") {
        if (value.empty()) throw UsageError{"--control: expected a FIFO path or -"};
        cli.control = value;
    } else if (opt == "--fault") {
        std::string error;
        const auto f = parse_fault(value, &error);
        if (!f) throw UsageError{error};
        cli.faults.push_back(*f);
    } else {
        throw UsageError{"unknown option " + opt + " (see --help)"};
    }
}

// Options that take a value; getopt_long hands each one to apply_option
// under its full name.
constexpr const char* kValueOptions[] = {
    "kind",   "speed", "address",     "firmware", "flags",      "option",   "empty",        "full",
    "level",  "cnt",   "temperature", "block",    "write-code", "password", "password-hex", "port",
    "ports-dir", "fault", "control",
};
// Lies above every character code, so a position in kValueOptions cannot be mistaken for 'h', 'v',
// ':' or '?'. "speed" stands at position 1 and comes back as 257.
constexpr int kValueBase = 256;  // getopt_long value of kValueOptions[0]
// This letter is not among the short options given to getopt_long, so only the long form --version
// returns it.
constexpr int kVersionOption = 'V';

// Scans the line twice and throws UsageError at the first mistake of the second pass. With --help
// or --version it returns after the first pass, and the options in the result are then neither
// filled in nor checked.
Cli parse_command_line(int argc, char** argv) {
    std::vector<option> table;
    for (std::size_t k = 0; k < std::size(kValueOptions); ++k)
        table.push_back({kValueOptions[k], required_argument, nullptr, kValueBase + static_cast<int>(k)});
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({"verbose", no_argument, nullptr, 'v'});
    table.push_back({"version", no_argument, nullptr, kVersionOption});
    // getopt_long finds the end of the table by this entry of zeros.
    table.push_back({nullptr, 0, nullptr, 0});

    // The first pass only looks for --help and --version, which are answered
    // wherever they stand, whatever else the line holds.
    Cli cli;
    // Keeps getopt from printing messages of its own; they are worded below and leave through
    // UsageError.
    opterr = 0;
    for (int pass = 0; pass < 2; ++pass) {
        optind = 0;  // 0 also resets getopt's own state between passes
        int c = 0;
        // The leading colon makes getopt return ':' for a missing value, so that it can be told
        // from '?', an unknown option.
        while ((c = getopt_long(argc, argv, ":hv", table.data(), nullptr)) != -1) {
            if (pass == 0) {
                if (c == 'h') cli.help = true;
                if (c == kVersionOption) cli.version = true;
                continue;
            }
            // optind has already moved past the argument just read, so the one before it is what
            // was typed. Only the error messages use it.
            const std::string seen = argv[optind - 1];
            if (c == 'v') {
                cli.verbose = true;
            } else if (c == ':') {
                throw UsageError{seen + " needs a value"};
            } else if (c == '?') {
                // For an unknown short option optopt holds its letter. For an unknown long one it
                // is 0, and the name comes from the line without its value: "--foo=3" is reported
                // as --foo.
                const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : seen;
                throw UsageError{"unknown option " + name.substr(0, name.find('=')) + " (see --help)"};
            } else if (c >= kValueBase && c < kValueBase + static_cast<int>(std::size(kValueOptions))) {
                apply_option(cli, std::string("--") + kValueOptions[c - kValueBase], optarg);
            }
        }
        if (pass == 0 && (cli.help || cli.version)) return cli;
    }
    // getopt_long moves words that are no options to the end, so whatever is left from optind on
    // is a stray argument.
    if (optind < argc) throw UsageError{"unexpected argument \"" + std::string(argv[optind]) + "\" (see --help)"};

    const std::string problem = check_options(cli.options);
    if (!problem.empty()) throw UsageError{problem};
    // An empty name is allowed and means that no port entry is made.
    if (!cli.options.port_name.empty() && !is_port_name(cli.options.port_name))
        throw UsageError{"--port: \"" + cli.options.port_name + "\" is no port name (COM1..COM256)"};
    return cli;
}

// One line per frame; the password never appears.
void print_frame(const Frame& f, Clock::time_point start) {
    static std::mutex out;
    // Seconds since the program started: a frame 1500 ms after it prints as 1.500, right-aligned
    // in nine columns.
    const double t = std::chrono::duration<double>(f.at - start).count();
    // The request carries the password, so just its length is shown. The reply to it has the same
    // name but goes the other way and is printed as it is.
    const bool secret = f.dir == Dir::In && f.name == "Unlock";
    const std::string bytes = secret ? "(" + std::to_string(f.bytes.size()) + " bytes)" : vm::hex_spaced(f.bytes);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f", t);
    std::lock_guard<std::mutex> lock(out);
    std::cout << stamp << (f.dir == Dir::In ? " in  " : " out ") << (f.name.empty() ? "-" : f.name);
    if (f.dir == Dir::In) std::cout << " @" << f.line_speed;
    std::cout << "  " << bytes;
    if (!f.note.empty()) std::cout << "  [" << f.note << "]";
    // endl also flushes, so a reader at the other end of a pipe sees each frame as it happens.
    std::cout << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    Cli cli;
    try {
        cli = parse_command_line(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "velmora-sensor-sim: " << e.what << "\n";
        return kUsageError;
    }
    if (cli.help) {
        print_help();
        return 0;
    }
    if (cli.version) {
        std::cout << "velmora-sensor-sim " << VM_VERSION << "\n";
        return 0;
    }

    // The simulator's thread inherits this mask, so the signals reach sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // From here on a signal stays pending until sigwait takes it, so a Ctrl-C during start-up
    // still leads to the orderly stop at the end.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const auto start = Clock::now();
    // The observer has to be in the options before the simulator is built from them. It keeps its
    // own copy of the start time.
    if (cli.verbose) cli.options.observer = [start](const Frame& f) { print_frame(f, start); };
    // The constructor throws on options that check_options() refuses; parse_command_line() has
    // already put these through it.
    Simulator sim(cli.options);
    // Injected before the start, so the very first request already meets the faults.
    for (const auto& f : cli.faults) sim.inject(f);
    const std::string error = sim.start();
    if (!error.empty()) {
        std::cerr << "velmora-sensor-sim: " << error << "\n";
        return 1;
    }
    std::cout << "slave " << sim.slave_path() << "\n";
    if (!sim.port_entry().empty()) std::cout << "port " << cli.options.port_name << " " << sim.port_entry() << "\n";
    ControlChannel control(sim);
    if (!cli.control.empty()) {
        const std::string failed = control.start(cli.control);
        if (!failed.empty()) {
            std::cerr << "velmora-sensor-sim: --control: " << failed << "\n";
            sim.stop();
            return 1;
        }
    }
    // Printed last, and flushed together with the lines before it: whoever waits for "ready" finds
    // the line open and the control channel started.
    std::cout << "ready: " << kind_name(cli.options.kind) << " sensor at " << cli.options.speed
              << " bit/s; stop with Ctrl-C" << std::endl;

    int signal_number = 0;
    // sigwait returns 0 once it has taken one of the two signals; an error only makes it wait
    // again.
    while (sigwait(&stop_signals, &signal_number) != 0) {
    }
    // The channel works on the simulator, so it is stopped first, while the simulator still runs.
    control.stop();
    sim.stop();
    return 0;
}
