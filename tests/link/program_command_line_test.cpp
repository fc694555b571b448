// velmora-monitor's command line: --help and --version answer and end, any
// other argument is refused with the usage line, and none of them needs a
// display or opens a window.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/built_in_firmware.h"
#include "test_paths.h"

namespace vm::test {
namespace {

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with no display at all, its two output streams in files.
Outcome run_without_display(std::vector<std::string> args) {
    char out_path[] = "/tmp/vm-cli-out-XXXXXX";
    char err_path[] = "/tmp/vm-cli-err-XXXXXX";
    const int out_fd = ::mkstemp(out_path);
    const int err_fd = ::mkstemp(err_path);
    args.insert(args.begin(), VM_BINARY_DIR "/velmora-monitor");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::unsetenv("DISPLAY");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome o;
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(out_fd);
    ::close(err_fd);
    o.out = slurp(out_path);
    o.err = slurp(err_path);
    ::unlink(out_path);
    ::unlink(err_path);
    return o;
}

const char* const kUsage = "Usage: velmora-monitor [--help | --version]\n";

TEST(ProgramCommandLine, VersionAndHelpAnswerWithoutADisplay) {
    const Outcome version = run_without_display({"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    // The second line says which firmware image the program carries; the
    // package checks expect "none" of the programs they ship.
    EXPECT_EQ(version.out, std::string("velmora-monitor ") + VM_PROJECT_VERSION + "\n" +
                               firmware_version_line(built_in_firmware()) + "\n");
    EXPECT_EQ(version.err, "");

    const Outcome help = run_without_display({"--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.out.rfind(kUsage, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(ProgramCommandLine, AnyOtherArgumentIsRefusedWithTheUsageLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"}, {"-h"}, {"COM3"}, {""}, {"--help", "--version"}, {"--version", "extra"}, {"--help=1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const Outcome o = run_without_display(args);
        EXPECT_EQ(o.exit_code, 2);
        EXPECT_EQ(o.err, kUsage);
        EXPECT_EQ(o.out, "");
    }
}

// Without arguments the program does try to open its window, so the refusals
// above are the command line's doing and not a missing display.
TEST(ProgramCommandLine, WithoutArgumentsItNeedsTheDisplay) {
    const Outcome o = run_without_display({});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err, "");
}

}  // namespace
}  // namespace vm::test
