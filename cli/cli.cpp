/*
 * Turns the arguments of velmora-cli into one command run and its exit code. A static table of
 * commands feeds the parser, both help texts, the error messages and the dispatch, so a row added
 * there reaches them together. run_cli has read_command_line parse and check the arguments into a
 * CommandLine, prints the error, version or help when that is the outcome, and otherwise calls the
 * row's function with the Invocation and an Io. No command runs until the whole line has been
 * accepted. Small output helpers decide what -q and a missing terminal suppress.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <iostream>
#include <istream>
#include <memory>
#include <sstream>
#include <tuple>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/profile.h"
#include "cli/session.h"
#include "cli/table_command.h"
#include "cli/words.h"
#include "platform/port_state.h"
#include "platform/serial_port.h"
#include "resources/built_in_firmware.h"
#include "resources/firmware_image.h"
#include "vm_version.h"

namespace vm::cli {

namespace {

// Shared by usage_error and the full help. command_help builds its own line with the command's
// synopsis, so a new global option has to be added in both places.
constexpr const char* kUsageLine = "Usage: velmora-cli [--port COMn] [--speed BAUD] [--kind KIND] COMMAND [OPTIONS]\n";
// The number of characters before an option's help text, on its first line and on continuation
// lines alike.
constexpr std::size_t kOptionColumn = 33;

// Returns a pointer into the static table, valid for the rest of the run, or nullptr for a name
// not in it. run_cli uses the result unchecked, because its names come from subcommands made from
// the same table.
const Command* find_command(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

std::string command_names() {
    std::string names;
    for (const Command& c : commands()) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

// The long name of an option: "--count" of "-n,--count".
std::string long_name(const char* names) {
    const std::string all = names;
    // The result is the key in an Invocation's options and flags, so a command asks for "--output"
    // even when the user typed -o. Without a comma the whole text is the name.
    const std::size_t at = all.rfind(',');
    return at == std::string::npos ? all : all.substr(at + 1);
}

// "  --format conf|json             text", continuation lines under the text.
std::string option_lines(const std::string& left, const std::string& help) {
    std::string head = "  " + left;
    // At least two blanks part the option from its text: a head of up to 31 characters is padded
    // to column 33, a longer one gets a line of its own. "  --format conf|json" has 20 characters,
    // so 13 blanks follow.
    head += head.size() + 1 < kOptionColumn ? std::string(kOptionColumn - head.size(), ' ') : "\n" +
                                                                                                  std::string(kOptionColumn, ' ');
    std::string text;
    std::size_t from = 0;
    // Each line break in the help is followed by 33 blanks, which puts the next line under the
    // text. The piece after the last break, or the whole help when there is none, is added by the
    // return.
    for (std::size_t at; (at = std::string(help).find('\n', from)) != std::string::npos; from = at + 1)
        text += help.substr(from, at - from) + "\n" + std::string(kOptionColumn, ' ');
    return head + text + help.substr(from) + "\n";
}

std::string option_left(const OptionRule& o) {
    std::string names = o.names;
    // Stepping by 2 passes the ", " just put in; otherwise the same comma would be found again
    // without end. "-o,--output" with the value OUT ends as "-o, --output OUT".
    for (std::size_t at = 0; (at = names.find(',', at)) != std::string::npos; at += 2) names.replace(at, 1, ", ");
    return o.value ? names + " " + o.value : names;
}

// The global options, as both helps list them.
std::string global_options() {
    // These rows are written by hand, apart from the options declared in read_command_line, so the
    // two must be changed together. The speeds listed come from the same table that checks
    // --speed.
    return option_lines("--port COMn", "the port of the sensor: COM1..COM256, in either case; on Linux also\n"
                                       "a device path that the port map leads to (/dev/ttyUSB0)") +
           option_lines("--speed BAUD", "the line speed, " + allowed_words(kSpeedWords)) +
           option_lines("--kind KIND", "search for that kind only, " + allowed_words(kKindWords) +
                                           ": an addressed\nsensor is then found without waiting out the block "
                                           "kinds' silent probe") +
           option_lines("-v, --verbose", "diagnostic lines on standard error, time-stamped as the window's") +
           option_lines("-q, --quiet", "nothing on standard error but errors: no success report, progress\n"
                                       "or advice; the data asked for still goes to standard output") +
           option_lines("-h, --help", "show this help and exit; COMMAND --help shows a command's options") +
           option_lines("-V, --version", "show the version and whether a firmware image is built in, and exit") +
           "  The global options may also follow the command.\n";
}

std::string capitalised(std::string word) {
    // The cast to unsigned char matters because toupper is undefined for a negative char.
    if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// Writes nowhere: notes() under -q.
class NullBuffer : public std::streambuf {
protected:
    // Must not return end-of-file, even when c is that value: the stream would take it as a failed
    // write and set its error state.
    int overflow(int c) override { return traits_type::not_eof(c); }
    // Claims all n characters as written, since a smaller count would also put the stream in an
    // error state.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The message of CLI11's refusal, in this program's words.
std::string parse_message(const CLI::ParseError& e, const CLI::App& app) {
    // The kind of refusal is told by the exception's type, the details by picking CLI11's English
    // text apart. A library release that words its messages differently would change what is cut
    // out here, so check these branches when updating it.
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // "The following arguments were not expected: a b": an option among them, or the first.
        std::istringstream words(what.substr(what.find(':') + 1));
        // An option among the leftovers is the likelier mistake, so the loop stops at the first
        // word starting with a dash and remembers the first plain word on the way. "a -x b" gives
        // "-x". For "a b" the loop runs out with word still holding "b", so the line after it goes
        // back to "a".
        std::string word, first;
        while (words >> word && word[0] != '-')
            if (first.empty()) first = word;
        if (word.empty() || word[0] != '-') word = first;
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        // With no subcommand recognised, the leftover word stood where a command belongs, so the
        // known commands are listed; a leftover option is a global one that does not exist.
        if (chosen.empty()) {
            if (!word.empty() && word[0] == '-') return "unknown option '" + word + "'";
            return "unknown command '" + word + "'; commands: " + command_names();
        }
        const std::string name = chosen.front()->get_name();
        if (!word.empty() && word[0] == '-') return name + ": unknown option '" + word + "'";
        const Command* c = find_command(name);
        // A command without operands often gets a bare port name by mistake: "status COM5" is
        // answered with "status takes no argument 'COM5'; --port COM5 names the port". Any other
        // word gets the first half only.
        if (c && !c->operands)
            return name + " takes no argument '" + word + "'" +
                   (com_port_number(word) ? "; --port " + word + " names the port" : std::string());
        return name + ": unexpected '" + word + "'";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        // The option's name is the text before the first colon. The rest says whether the value is
        // missing; if not, the option was repeated under the Throw policy, which read_command_line
        // sets for options marked once.
        const std::string name = what.substr(0, what.find(':'));
        return what.find("missing") != std::string::npos ? name + " needs a value" : name + " is given twice";
    }
    // Refusals of other types keep CLI11's own wording.
    return what;
}

}  // namespace

// Gives commands a stream for advice that -q drops, so they need not test quiet at each line.
// Errors go to io.err directly and are still shown.
std::ostream& notes(Io& io) {
    // The buffer is declared before the stream because the stream keeps a pointer to it. Both are
    // static, so the returned reference stays valid after the call.
    static NullBuffer nowhere;
    static std::ostream dropped(&nowhere);
    return io.quiet ? dropped : io.err;
}

// Returns nullopt as soon as the text passes limit, so an endless input is given up after at most
// one block too many. Exactly limit bytes are accepted, and an empty input gives an empty string,
// not nullopt.
std::optional<std::string> read_whole(std::istream& in, std::size_t limit) {
    std::string text;
    char buf[4096];
    // The last, short block makes read fail although it delivered bytes, so gcount has to be asked
    // too or the tail would be lost. Of 5000 bytes, the first pass takes 4096 and the second 904;
    // the third gets none and ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit) return std::nullopt;
    }
    return text;
}

void tell(Io& io, const std::string& line) {
    if (!io.quiet) io.out << line << "\n";
}

// Each call replaces the line before it, and an empty line clears it, as run_calibrate does once
// its write has ended. Comparing with std::cerr keeps control characters out of any other stream
// an Io carries, even when standard error itself is a terminal.
void progress(Io& io, const std::string& line) {
    // Only where a terminal shows it (and -q does not leave it out): redrawn in place, then cleared.
    if (io.quiet || !errors_are_terminal() || &io.err != &std::cerr) return;
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, so a shorter line leaves nothing of a longer one behind.
    io.err << "\r" << line << "\033[K" << std::flush;
}

// Built on the first call and never changed, so references and pointers to its rows stay valid.
// The order of the rows is the order in the help and in the list of commands that error messages
// give.
const std::vector<Command>& commands() {
    // In a row, a null operands text means that the parser refuses any word besides the options.
    // An option with a null value is a flag, and a closing true means it may be given only once.
    // Continuation lines of a summary start with six blanks, which help_text prints as they are
    // and command_help strips; those of an option's help start at once, as option_lines indents
    // them.
    static const std::vector<Command> table = {
        {"ports", "[--format text|json]",
         "every port that exists: free, held by another program, or refused (permission); the remedy\n"
         "      on standard error; --port COMn checks that port only; exit 1 when no port listed is free",
         run_ports,
         {{"--format", "text|json", "text (default): a line a port; json: one object a line with port,\n"
                                    "device, state and holder"}},
         nullptr, nullptr},
        {"find", "[--all] [--format text|json]",
         "search for a sensor (every port, or --port COMn) as the window's find button does; prints its\n"
         "      port, kind, speed, address and firmware version; exit 1 when no sensor answers",
         run_find,
         {{"--all", nullptr, "every sensor on every port (or on --port COMn), a line each, not\n"
                             "only the first found"},
          {"--format", "text|json", "text (default): port, kind, speed=, address=, firmware= (- when\n"
                                    "none); json: one object a line with port, kind, speed, address\n"
                                    "and firmware (null when none)"}},
         nullptr, nullptr},
        {"get", "[--format conf|json] [--exclude KEY,...]",
         "the attached sensor's settings and calibration points as a profile that set takes back", run_get,
         {{"--format", "conf|json", "conf (default): key = value lines as settings.conf has them;\n"
                                    "json: one object with kind, port, speed, address, firmware\n"
                                    "(null for the block kinds) and settings"},
          {"--exclude", "KEY,...", "leave those keys out"}},
         nullptr, nullptr},
        {"set", "[--dry-run] [--no-verify] [--exclude KEY,...] FILE|-|KEY=VALUE...",
         "write a profile (a file, - for standard input, or pairs) to the attached sensor with the\n"
         "      window's write, then read it back; keys left out keep the sensor's values",
         run_set,
         {{"--dry-run", nullptr, "check, then print the frames the write would send as hex (the\n"
                                 "write-access code and device password as **); send none"},
          {"--no-verify", nullptr, "do not read the sensor back after the write"},
          {"--exclude", "KEY,...", "leave those keys of the profile out: the sensor keeps its\n"
                                   "values (for a fleet: --exclude address,empty,full)"}},
         "FILE|-|KEY=VALUE...",
         "  A key given alone whose partner is written with it (min_reading and max_reading, with an\n"
         "  analogue sensor's output; empty and full) takes the partner's value from the sensor.\n"
         "  Success prints one line (\"COM5: 7 keys written, read back\"; none under -q). A key the\n"
         "  sensor did not keep is named, \"filter: wrote maximum, sensor holds minimum\", exit 3. A\n"
         "  write that does not finish is named by what happened (no answer, the link lost, a\n"
         "  refusal received) and every key is listed: held as written, held unchanged, or could\n"
         "  not be read back.\n"
         "  Every value is checked before anything is sent: a key the sensor's kind does not have,\n"
         "  a value the window's write does not accept, a profile for another kind or a malformed\n"
         "  line ends in exit 2, naming the key (and the line) and what is allowed. A FILE is a\n"
         "  profile as get writes it: key = value lines, or the JSON object of get --format json.\n"
         "  Only set without --dry-run, calibrate and restore write to a sensor; every other command\n"
         "  sends frames that read, if any, and leaves the sensor as it was. A digital sensor's\n"
         "  write starts with the block promotion (block 3 copied into block 2), which the dry run's\n"
         "  list shows first. Ctrl+C or SIGTERM during a write: the exchange in progress finishes,\n"
         "  nothing more is sent, exit 130 (143).\n"},
        {"diff", "[--exclude KEY,...] FILE|-|KEY=VALUE...",
         "compare the attached sensor with a profile and print each key it does not hold; writes\n"
         "      nothing; exit 0 when none differs, 3 when some do",
         run_diff,
         {{"--exclude", "KEY,...", "leave those keys of the profile out"}},
         "FILE|-|KEY=VALUE...",
         "  Reads the sensor and prints each key of the profile it does not hold, \"filter: profile\n"
         "  off, sensor holds medium\"; writes nothing. The profile is read and checked as set reads\n"
         "  it. Exit 0 when none differs, 3 when some do, 2 for a profile set would refuse.\n"},
        {"status", "[--count N] [--interval SECONDS] [--format text|csv|json]",
         "poll the sensor as the window does and print a line per poll: time, level, count,\n"
         "      temperature and whether the reading is stable; until interrupted unless --count N",
         run_status,
         {{"--count", "N", "print N polls, then exit; 0 (default): until Ctrl+C or SIGTERM\n"
                           "(exit 130, 143), and a sensor that stops answering is reported\n"
                           "and searched for again every 3 s"},
          {"--interval", "SECONDS", "a line at most every SECONDS, 1..86400 (default: a line for\n"
                                    "every poll); the sensor is polled about once a second, as the\n"
                                    "window does"},
          {"--format", "text|csv|json", "text in the window's terms (default); csv: a header line, then\n"
                                        "time,level,count,temperature,stable; json: one object a line\n"
                                        "with those keys. Times in csv and json are UTC"}},
         nullptr, nullptr},
        {"calibrate", "empty|full [--value COUNT] [--no-verify]",
         "set the empty or full calibration point from the sensor's present count, or to COUNT,\n"
         "      as the calibration tab does; then read it back",
         run_calibrate,
         {{"--value", "COUNT", "write COUNT, 0..15999999, as the point; without it the present\n"
                               "count is taken"},
          {"--no-verify", nullptr, "do not read the point back"}},
         "empty|full",
         "  The empty point must stay below the full one the sensor holds, and a present count of\n"
         "  16777215 (0xFFFFFF) is no value: either ends in exit 2, naming both values, nothing sent.\n"
         "  Ctrl+C or SIGTERM lets the exchange in progress finish and sends nothing more (exit 130,\n"
         "  143).\n"},
        {"restore", "[--firmware FILE.hex] [--password-file FILE]",
         "the Service tab's firmware restore: waits for the sensor's bootloader and writes the image",
         run_firmware_restore,
         {{"--firmware", "FILE.hex", "the Intel HEX image to write; needed unless this build carries\n"
                                     "its own image (--version says), and then not taken. The file is\n"
                                     "read whole and checked as the window checks it (the test\n"
                                     "placeholder refused, at most 1 MiB) and named with its size\n"
                                     "and CRC-32 before anything is sent",
           true},
          {"--password-file", "FILE", "the firmware-restore password is the file's first line;\n"
                                      "without it the password is asked on the terminal without echo,\n"
                                      "and with no terminal on standard input the restore ends in exit 2",
           true}},
         nullptr,
         "  Without --port the one port there is is used; with several the restore ends in exit 2,\n"
         "  listing them. A port that does not exist, is held by another program or may not be\n"
         "  opened ends it at once in exit 1, saying which. The restore waits for the sensor's\n"
         "  bootloader (reconnect the sensor), writes the image with a progress bar on a terminal\n"
         "  (lines of percentages otherwise) and searches for the restored sensor. The bootloader is\n"
         "  spoken to at 19200 bit/s, as by the window after start-up; --speed is the speed of that\n"
         "  search. A wrong password ends in exit 4 with nothing sent; a record the bootloader\n"
         "  refuses, exit 4; Ctrl+C or SIGTERM stops between two records, exit 130 (143): the sensor\n"
         "  then needs a new restore.\n"},
        {"request", "read|full|empty|settings --address N [OPTIONS]",
         "print the remote request string for a sensor that is not attached; sends nothing", run_request,
         {{"--address", "N", "the sensor's network address, 1..255"},
          {"--level", "COUNT", "full and empty: the point, 0..4294967295"},
          {"--range", "4095|1023", "settings: the reading range (default 1023)"},
          {"--thermal-compensation", "on|off", "settings: temperature compensation (default off)"},
          {"--self-generation", "on|off", "settings: data self-generation (default off)"},
          {"--filter", "maximum|medium|minimum|off", "settings: the filter level (default maximum)"}},
         "read|full|empty|settings", nullptr},
        {"decode", "HEX|-",
         "decode a status reply given as hex (- reads standard input) as the Service tab's decoder does;\n"
         "      sends nothing",
         run_decode, {}, "HEX|-",
         "  The reply is exactly 48 or 50 hexadecimal digits (a 24- or 25-byte status reply starting\n"
         "  with 3E), in either case, blanks allowed; anything else ends in exit 2. The lines are the\n"
         "  window's; a checksum (byte 23, or byte 24 of a 25-byte reply) that does not match is\n"
         "  reported after them, exit 1.\n"},
        {"table", "export|report FILE|- [OPTIONS]",
         "a tank calibration table (a saved table or the window's journal; - reads standard input):\n"
         "      export writes it for tracking platforms as CSV or JSON, report as a PDF; no sensor needed",
         run_table,
         {{"-o,--output", "OUT", "the file to write (replaced only once complete); export without it\n"
                                 "writes to standard output, report needs it"},
          {"--format", "csv|json", "export: csv (default): RFC 4180, UTF-8, the header reading,litres,\n"
                                   "then one point a line in rising reading, CR LF line ends; json: the\n"
                                   "points with the table's times and sensor"},
          {"--points", "N", "export: N >= 2: the N rows (first and last among them) whose straight\n"
                            "lines stay closest to the whole table; the largest difference in\n"
                            "litres is printed on standard error"},
          {"--force", nullptr, "export: write the table without the rows that break the export rules"}},
         "export|report FILE|-",
         "  FILE is a table saved by the window's Tank calibration tab or one of its journals (see\n"
         "  Files). Bad input ends in exit 2, naming the line. The export rules: a run of equal\n"
         "  readings at the start (the dead zone) keeps its last row, a run at the end (the sensor's\n"
         "  top) its first. Any other reading that does not rise above the one before it is named,\n"
         "  row by row, and nothing is written (exit 1), unless --force. report writes an A4\n"
         "  calibration report in Russian: the table, its chart, the sensor, the export rules'\n"
         "  warnings and lines for the vehicle, the tank and the signatures.\n"},
    };
    return table;
}

std::string command_help(const Command& c) {
    // An empty synopsis adds no blank, so the usage line does not end in one.
    std::string text = "Usage: velmora-cli [--port COMn] [--speed BAUD] [--kind KIND] " + std::string(c.name) +
                       (*c.synopsis ? " " : "") + c.synopsis + "\n";
    std::string summary = c.summary;
    // Takes the six blanks off each continuation line, because here the summary starts at the left
    // margin. Seven characters, the line break and the blanks, become one, so the text shrinks on
    // each pass and the loop ends.
    for (std::size_t at; (at = summary.find("\n      ")) != std::string::npos;) summary.replace(at, 7, "\n");
    text += summary + "\n\nOptions:\n";
    for (const OptionRule& o : c.options) text += option_lines(option_left(o), o.help);
    text += option_lines("-h, --help", "show this help and exit");
    if (c.notes) text += std::string("\n") + c.notes;
    // Only these two commands take a profile in the table, so only their help lists the profile
    // keys. The names are compared as strings; renaming a command means changing them here.
    if (std::string(c.name) == "set" || std::string(c.name) == "diff") text += "\n" + profile_keys_text();
    text += "\nGlobal options:\n" + global_options();
    return text;
}

// Goes through the table twice: first each command's synopsis and summary, then a section for each
// command with its options and notes. The profile keys follow once for all commands, where
// command_help repeats them for set and diff.
std::string help_text() {
    std::string text = kUsageLine;
    text +=
        "Check and configure a fuel-level sensor from the command line, with the same\n"
        "frames, port names and settings as Velmora Monitor's window.\n"
        "\n"
        "Options:\n" +
        global_options() +
        "\n"
        "Commands:\n";
    for (const Command& c : commands()) {
        text += "  " + std::string(c.name) + (*c.synopsis ? " " : "") + c.synopsis + "\n";
        text += "      " + std::string(c.summary) + "\n";
    }
    for (const Command& c : commands()) {
        // A command with neither options nor notes would leave a bare heading. decode has notes
        // but no options, so its section is headed "Decode:", while get's is headed "Get
        // options:".
        if (c.options.empty() && !c.notes) continue;
        text += "\n" + capitalised(c.name) + (c.options.empty() ? ":\n" : " options:\n");
        for (const OptionRule& o : c.options) text += option_lines(option_left(o), o.help);
        if (c.notes) text += c.notes;
    }
    text += "\n" + profile_keys_text();
    // The exit codes, paths and examples below are plain text that nothing checks against the
    // code, so a change to a code or an option's name has to be repeated here.
    text +=
        "\n"
        "Exit status:\n"
        "  0    done\n"
        "  1    failure: no sensor, no answer, link lost or port failure; table: rows that\n"
        "       break the export rules, or the output could not be written\n"
        "  2    usage or an invalid value (nothing sent)\n"
        "  3    written, but the sensor holds something else (diff: the sensor differs)\n"
        "  4    refused by the sensor (password or write-access code)\n"
        "  130  interrupted by SIGINT (Ctrl+C); 143 by SIGTERM\n"
        "\n"
        "Environment:\n"
        "  XDG_CONFIG_HOME\n"
        "         where the settings and the port map are looked for (default ~/.config). The\n"
        "         port map: when $XDG_CONFIG_HOME/velmora-monitor/ports/ exists, its entries\n"
        "         COM1..COM256 (links to devices) are the only ports; otherwise COM1..COM32 are\n"
        "         /dev/ttyS0..31, COM33..COM64 /dev/ttyUSB0..31, COM65..COM96 /dev/ttyACM0..31.\n"
        "         On Windows COMn is the system's own port and %APPDATA% holds the settings.\n"
        "\n"
        "Files:\n"
        "  $XDG_CONFIG_HOME/velmora-monitor/settings.conf\n"
        "         optional settings: passwords and the write-access code, shared with\n"
        "         the window; a line that cannot be used is reported on standard error\n"
        "         and the default kept\n"
        "  $XDG_DATA_HOME/velmora-monitor/tank-tables/\n"
        "         the window's journals of tank tables, one file a table\n"
        "         (XDG_DATA_HOME defaults to ~/.local/share)\n"
        "\n"
        "Examples:\n"
        "  velmora-cli ports\n"
        "         which ports exist, and who holds a busy one\n"
        "  velmora-cli find --all --format json\n"
        "         every sensor on every port, an object a line\n"
        "  velmora-cli --port COM5 get > tank7.conf\n"
        "         save a sensor's settings and points as a profile\n"
        "  velmora-cli --port COM6 set tank7.conf\n"
        "         write that profile to another sensor of the same kind\n"
        "  velmora-cli set --port /dev/ttyUSB0 filter=maximum --dry-run\n"
        "         show the frames a write would send, sending none\n"
        "  velmora-cli --port COM5 status --count 10 --format csv\n"
        "         ten polls as CSV\n"
        "  velmora-cli --port COM5 calibrate empty\n"
        "         the present count as the empty point\n"
        "  echo 3E02F01D... | velmora-cli decode -\n"
        "         a status reply decoded from standard input\n"
        "  velmora-cli table export table2026-12-18.txt --points 11 -o tank7.csv\n"
        "         a saved tank table as CSV for a tracker that holds 11 points\n";
    return text;
}

// The firmware line is the window's: whether this build carries an image for restore.
std::string version_text() {
    return std::string("velmora-cli ") + VM_VERSION + "\n" + firmware_version_line(built_in_firmware()) + "\n";
}

// Writes to io.err even under -q, as a usage error is never left out. It returns the exit code so
// that a caller can report and leave in one statement, as run_calibrate does.
int usage_error(Io& io, const std::string& what) {
    io.err << "velmora-cli: " << what << "\n" << kUsageLine << "Try 'velmora-cli --help' for more.\n";
    return kUsage;
}

// Works in two steps: CLI11 sorts the words into options, flags and operands, then the global
// values are checked here so that the messages are this program's own. A non-empty error means the
// line was refused and the other fields may be incomplete. The command's own option values are not
// checked here; that is left to its run function.
CommandLine read_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    CLI::App app{"", "velmora-cli"};
    app.set_help_flag();  // -h is read below, as a flag, so that help follows this program's table
    // No command at all is allowed at this point, so that --help and --version work alone; a
    // missing command is reported at the end of this function.
    app.require_subcommand(0, 1);
    app.fallthrough();  // global options after the command go to the program
    // CLI11 writes into these strings during the parse. Speed and kind are taken as plain text
    // too, and converted only after they have been checked.
    std::string port, speed, kind;
    CLI::Option* portOption = app.add_option("--port", port);
    CLI::Option* speedOption = app.add_option("--speed", speed);
    CLI::Option* kindOption = app.add_option("--kind", kind);
    CLI::Option* verbose = app.add_flag("-v,--verbose");
    CLI::Option* quiet = app.add_flag("-q,--quiet");
    CLI::Option* help = app.add_flag("-h,--help");
    CLI::Option* version = app.add_flag("-V,--version");
    // A repeated global option is no error, the last one counts: "--port COM3 --port COM5" means
    // COM5.
    for (CLI::Option* o : {portOption, speedOption, kindOption}) o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // What one subcommand collects during the parse. CLI11 keeps references to operands and to the
    // strings in values, so these must stay at the same address until the parse is over.
    struct Given {
        CLI::App* app;
        std::vector<std::string> operands;
        // The long name, the string CLI11 writes to, and the option that tells whether it was
        // given at all.
        std::vector<std::tuple<std::string, std::unique_ptr<std::string>, CLI::Option*>> values;
        std::vector<std::pair<std::string, CLI::Option*>> flags;
        CLI::Option* help;
    };
    // Held by pointer so that growth of this vector does not move a Given whose members CLI11
    // already refers to.
    std::vector<std::unique_ptr<Given>> given;
    for (const Command& c : commands()) {
        auto g = std::make_unique<Given>();
        g->app = app.add_subcommand(c.name, c.summary);
        // Removes CLI11's built-in help flag, which would end the parse with an exception and so
        // be reported as an error by the catch below. The plain flag added next is only counted.
        g->app->set_help_flag();
        g->help = g->app->add_flag("-h,--help");
        for (const OptionRule& o : c.options) {
            if (!o.value) {
                g->flags.emplace_back(long_name(o.names), g->app->add_flag(o.names));
                continue;
            }
            // Each value gets its own heap string: the vector of values may reallocate as options
            // are added, but the string CLI11 was given stays where it is.
            auto value = std::make_unique<std::string>();
            CLI::Option* option = g->app->add_option(o.names, *value);
            // Throw makes a second use an error, worded by parse_message as "is given twice". The
            // table marks the firmware and password files of restore this way; for other options
            // the last value counts.
            option->multi_option_policy(o.once ? CLI::MultiOptionPolicy::Throw : CLI::MultiOptionPolicy::TakeLast);
            // Moving the pointer is fine after add_option, since the string it owns does not move.
            g->values.emplace_back(long_name(o.names), std::move(value), option);
        }
        // The words besides the options: the command checks them itself.
        if (c.operands) g->app->add_option("operands", g->operands);
        given.push_back(std::move(g));
    }

    // CLI11 takes its vector of arguments from the back, so the first argument has to be the last
    // element.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Returns before the flags below are read, so a line the parser refuses has quiet, verbose
        // and help unset even if they were typed.
        line.error = parse_message(e, app);
        return line;
    }
    line.verbose = verbose->count() > 0;
    line.quiet = quiet->count() > 0;
    line.version = version->count() > 0;
    line.help = help->count() > 0;
    for (const auto& g : given) {
        // At most one subcommand can have been parsed, as require_subcommand allows no more, so
        // the invocation is set once or not at all.
        if (!g->app->parsed()) continue;
        Invocation inv;
        inv.command = g->app->get_name();
        inv.args = g->operands;
        // Only options that were given are entered, so a command can tell an absent option from
        // one with an empty value and apply its own default.
        for (const auto& [name, value, option] : g->values)
            if (option->count() > 0) inv.options[name] = *value;
        for (const auto& [name, flag] : g->flags)
            if (flag->count() > 0) inv.flags.insert(name);
        // Help may be asked for before or after the command, and these are two separate flags.
        // Either one counts, and the command found then decides which help is shown.
        line.help = line.help || g->help->count() > 0;
        line.invocation = std::move(inv);
    }
    // Leaves before the values are checked, so that help and version are shown even with a wrong
    // --port or without a command.
    if (line.help || line.version) return line;

    std::optional<std::string> portName;
    if (portOption->count() > 0) {
        // Upper case is for the COM test only: "com5" is taken as COM5. The text as typed is kept
        // for device paths, where case can matter, and for the messages.
        std::string upper = port;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (com_port_number(upper) != 0) {
            portName = upper;
        } else if (!port.empty() && (port[0] == '/' || port[0] == '\\')) {
            // A device path is accepted only if the port map leads to it, and is replaced by the
            // COM name, so commands see one form of port name. An empty result means no port leads
            // there.
            const std::string name = port_of_device(port);
            if (name.empty()) {
                line.error = "--port: no port of the port map leads to '" + port +
                             "'; 'velmora-cli ports' lists the ports there are";
                return line;
            }
            portName = name;
        } else {
            line.error = "--port: '" + port + "' is not COM1..COM256 (or a device the port map leads to)";
            return line;
        }
    }
    std::optional<int> speedValue;
    if (speedOption->count() > 0) {
        // Has to come before std::stoi, which throws on text that is no number and would read
        // "19200x" as 19200.
        if (!text_of_word(kSpeedWords, speed)) {
            line.error = "--speed: '" + speed + "' is not one of " + allowed_words(kSpeedWords);
            return line;
        }
        speedValue = std::stoi(speed);
    }
    std::optional<ProfileKind> kindValue;
    if (kindOption->count() > 0) {
        // Yields nothing for an unknown word, which is refused here rather than taken as a search
        // for any kind.
        kindValue = profile_kind_of_word(kind);
        if (!kindValue) {
            line.error = "--kind: '" + kind + "' is not one of " + allowed_words(kKindWords);
            return line;
        }
    }
    // Comes last, so a bad global value is named before a missing command. It also guards the
    // accesses to invocation below.
    if (!line.invocation) {
        line.error = "no command given; commands: " + command_names();
        return line;
    }
    // Global values that were not given stay empty, so the command can tell that the user made no
    // choice.
    line.invocation->port = portName;
    line.invocation->speed = speedValue;
    line.invocation->kind = kindValue;
    return line;
}

// Runs the full parse rather than looking for "-v" in the list, so the flag is found by the same
// rules as in run_cli, also after the command. It is false when the parser refuses the line, but
// still true when only a value such as --port is wrong.
bool asks_for_diagnostics(const std::vector<std::string>& args) {
    return read_command_line(args).verbose;
}

// An error comes before everything else, then the version, then help, so --version wins when both
// are given. Only a line that passes all three has a command to run.
int run_cli(const std::vector<std::string>& args, Io& io) {
    const CommandLine line = read_command_line(args);
    if (!line.error.empty()) return usage_error(io, line.error);
    if (line.version) {
        io.out << version_text();
        return kDone;
    }
    if (line.help) {
        // The name comes from a subcommand made from the table, so find_command cannot return
        // nullptr here or at the call below.
        io.out << (line.invocation ? command_help(*find_command(line.invocation->command)) : help_text());
        return kDone;
    }
    // The command gets the caller's streams and settings, but its own quiet, which is set if
    // either the caller or the command line asks for it. The caller's Io is left as it was.
    Io commandIo{io.out, io.err, io.settings, io.quiet || line.quiet};
    const int code = find_command(line.invocation->command)->run(*line.invocation, commandIo);
    // A command an interrupt ended says so in its exit code, whatever it
    // managed before: the caller knows the run was cut short.
    return Session::interrupted() ? Session::interrupt_exit() : code;
}

}  // namespace vm::cli
