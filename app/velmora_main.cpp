/*
 * Answers the two information options on stdout without creating the App, and otherwise runs the
 * window program and passes its result on as the exit code. Refused arguments give the usage line
 * on stderr and code 2, distinct from the 1 that run_program returns when Tk cannot start.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"
#include "resources/built_in_firmware.h"
#include "vm_version.h"

namespace {

constexpr int kUsageError = 2;
constexpr const char* kUsage = "Usage: velmora-monitor [--help | --version]\n";

void print_help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "Check and configure fuel-level sensors attached to a serial port.\n"
        "\n"
        "The program opens its window and takes no arguments for its work.\n"
        "\n"
        "Options:\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and which firmware image the program\n"
        "             carries (none: the restore asks for a file), and exit\n"
        "\n"
        "Files:\n"
        "  $XDG_CONFIG_HOME/velmora-monitor/ports/COMn\n"
        "             when the directory exists, its entries map the port names\n"
        "             COM1..COM256 to devices (XDG_CONFIG_HOME defaults to ~/.config)\n"
        "  $XDG_CONFIG_HOME/velmora-monitor/settings.conf\n"
        "             optional settings: passwords and the write-access code\n",
        stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Only a lone --help or --version is answered; anything else is refused
    // before the window, or the display, is touched.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_help();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // The temporary string lives until the end of this full expression, so c_str() stays valid
        // throughout the printf call.
        std::printf("velmora-monitor %s\n%s\n", VM_VERSION, vm::firmware_version_line(vm::built_in_firmware()).c_str());
        return 0;
    }
    // Reached by an unknown option and also by "--help --version", where argc is 3 and neither
    // test above matches.
    if (argc > 1) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    const int rc = vm::run_program();
    // _Exit skips the stdio flush, exit handlers and static destructors, so buffered output would
    // be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // A worker that is still finishing must not keep the process alive.
    std::_Exit(rc);
}
