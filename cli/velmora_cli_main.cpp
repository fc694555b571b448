// velmora-cli: the sensor core on the command line, without a window.

#include <iostream>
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
    const vm::Settings settings = vm::load_settings();
    vm::cli::Io io{std::cout, std::cerr, settings};
    const int rc = vm::cli::run_cli(args, io);
    std::cout.flush();
    return rc;
}
