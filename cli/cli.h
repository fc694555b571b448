#pragma once
// velmora-cli: the command line, its commands and its exit codes.
//
//   velmora-cli [--port COMn] [--speed BAUD] [--kind KIND] [-v] [-q] COMMAND [OPTIONS]
//
// Every command is one row of the command table (commands()) with the
// options it takes; CLI11 reads the command line from that table, and the
// help, the man page and the completion follow the same rows. The global
// options may stand before or after the command. A command that talks to a
// sensor gets the port and speed chosen here.

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace vm::cli {

enum class ProfileKind;  // cli/profile.h

// Exit codes, as --help and the man page give them.
enum Exit : int {
    kDone = 0,
    kNoSensor = 1,   // no sensor, link lost or port failure
    kTableNotWritten = 1,  // table: rows that break the export rules, or the output not written
    kUsage = 2,      // usage or an invalid value: nothing sent
    kNotHeld = 3,    // written, but the sensor holds something else
    kRefused = 4,    // refused by the sensor: password or write-access code
    kInterrupted = 130,  // ended by SIGINT (Ctrl+C), 128 + its number, as a shell tells it
    kTerminated = 143,   // ended by SIGTERM
};

// What a command is run with.
struct Invocation {
    std::optional<std::string> port;  // --port: COMn (a lower-case name or a mapped device made COMn)
    std::optional<int> speed;         // --speed BAUD
    std::optional<ProfileKind> kind;  // --kind addressed|digital|analogue: the only kind searched for
    std::string command;
    std::vector<std::string> args;    // the command's operands: its words that are not options
    std::map<std::string, std::string> options;  // the command's options given, by long name: "--format" -> "json"
    std::set<std::string> flags;                  // the command's flags given: "--dry-run"

    // The value of a command option, or nothing when it was not given.
    const std::string* option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
    bool flag(const std::string& name) const { return flags.count(name) > 0; }
};

// Where a command writes (data to out, messages to err) and the settings it reads.
struct Io {
    std::ostream& out;
    std::ostream& err;
    const Settings& settings;
    // -q: nothing on standard error but errors. A command's success report,
    // progress and advice go through notes(), which leaves them out then.
    bool quiet = false;
};

// Standard error for a line that is not an error (advice, progress, a
// success report), or a stream that drops it under -q.
std::ostream& notes(Io& io);

// One option of a command: its names ("--format", "-n,--count"), the value it
// takes as help shows it (nullptr for a flag) and its help text.
struct OptionRule {
    const char* names;
    const char* value;
    const char* help;
    bool once = false;  // given twice is a usage error; otherwise the last one counts
};

struct Command {
    const char* name;
    const char* synopsis;  // what follows the name in a usage line
    const char* summary;   // for --help
    int (*run)(const Invocation&, Io&);
    std::vector<OptionRule> options;
    const char* operands = nullptr;  // the words it takes besides its options, as help names them; none: nullptr
    const char* notes = nullptr;     // what the command's help adds after its options
};

// The commands, in the order --help lists them.
const std::vector<Command>& commands();

// The program: arguments without the program's name; returns the exit code.
int run_cli(const std::vector<std::string>& args, Io& io);

// The command line read: what to run, or what --help or --version asks
// for, or the message of a usage error.
struct CommandLine {
    std::optional<Invocation> invocation;
    bool verbose = false;  // -v, --verbose
    bool quiet = false;    // -q, --quiet
    bool help = false;     // -h, --help: of invocation->command when there is one
    bool version = false;  // -V, --version
    std::string error;     // a usage error: nothing else holds
};
CommandLine read_command_line(const std::vector<std::string>& args);

// Whether the command line holds -v or --verbose (before or after the
// command): diagnostic lines are wanted. Asked before anything else runs,
// so the settings file's own diagnostics follow it too.
bool asks_for_diagnostics(const std::vector<std::string>& args);

std::string help_text();
// A command's help: its usage line, summary, options and notes.
std::string command_help(const Command& command);
std::string version_text();

// "velmora-cli: <what>" on err, then a pointer to the command's --help;
// returns kUsage. For usage errors only: a failure of another kind says
// what to do itself.
int usage_error(Io& io, const std::string& what);

}  // namespace vm::cli
