// velmora-cli: the sensor core on the command line, without a window.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/console.h"
#include "platform/diagnostics.h"
#include "platform/settings.h"

int main(int argc, char** argv) {
    vm::cli::use_utf8_console();
    const std::vector<std::string> args(argv + 1, argv + argc);
    vm::show_diagnostics(vm::cli::asks_for_diagnostics(args));
    // A settings line that cannot be used is said, not passed over: the
    // default it leaves in place would make a write fail for no visible reason.
    std::ostringstream unusable;
    const vm::Settings settings = vm::load_settings_file(vm::settings_file_path(), unusable);
    std::istringstream lines(unusable.str());
    for (std::string line; std::getline(lines, line);) {
        const std::string own = "velmora-monitor: ";
        if (line.compare(0, own.size(), own) == 0) line.erase(0, own.size());
        std::cerr << "velmora-cli: warning: " << line << "\n";
    }
    vm::cli::Io io{std::cout, std::cerr, settings};
    const int rc = vm::cli::run_cli(args, io);
    std::cout.flush();
    return rc;
}
