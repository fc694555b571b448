#pragma once
// velmora-cli: the command line, its commands and its exit codes.
//
//   velmora-cli [--port COMn] [--speed BAUD] COMMAND [OPTIONS]
//
// Every command is one row of the command table (commands()); a command that
// talks to a sensor gets the port and speed chosen here.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace vm::cli {

// Exit codes, as --help and the man page give them.
enum Exit : int {
    kDone = 0,
    kNoSensor = 1,   // no sensor, link lost or port failure
    kTableNotWritten = 1,  // table: rows that break the export rules, or the output not written
    kUsage = 2,      // usage or an invalid value: nothing sent
    kNotHeld = 3,    // written, but the sensor holds something else
    kRefused = 4,    // refused by the sensor: password or write-access code
};

// What a command is run with.
struct Invocation {
    std::optional<std::string> port;  // --port COMn
    std::optional<int> speed;         // --speed BAUD
    std::string command;
    std::vector<std::string> args;    // everything after the command's name
};

// Where a command writes (data to out, messages to err) and the settings it reads.
struct Io {
    std::ostream& out;
    std::ostream& err;
    const Settings& settings;
};

struct Command {
    const char* name;
    const char* synopsis;  // what follows the name in a usage line
    const char* summary;   // one line for --help
    int (*run)(const Invocation&, Io&);
};

// The commands, in the order --help lists them.
const std::vector<Command>& commands();

// The program: arguments without the program's name; returns the exit code.
int run_cli(const std::vector<std::string>& args, Io& io);

// Whether the global options (those before the command) hold -v or
// --verbose: diagnostic lines are wanted. Asked before anything else runs,
// so the settings file's own diagnostics follow it too.
bool asks_for_diagnostics(const std::vector<std::string>& args);

std::string help_text();
std::string version_text();

// "--name VALUE" or "--name=VALUE" at args[i]: the value, with i moved past
// what it took; nothing when args[i] is not that option, and *missing set
// when it is but its value is not there.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i,
                                        const std::string& name, bool& missing);

// "velmora-cli: <what>" on err, then a pointer to --help; returns kUsage.
int usage_error(Io& io, const std::string& what);

}  // namespace vm::cli
