/*
 * Checks how a firmware image gets into the program at build time. One test compares the image
 * linked into this binary with the configured HEX file; the others run the build tool as a
 * separate process on files written to the temporary folder, then check its exit code, its
 * messages and the source it writes. The expected source comes from the same library function,
 * built_in_firmware_source, so tool and library have to agree.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/firmware_fixture.h"
#include "resources/built_in_firmware.h"
#include "resources/firmware_image.h"
#include "test_paths.h"

namespace vm {
namespace {

// Binary mode keeps the line ends as they are. A file that cannot be opened gives an empty text,
// not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is closed on return, so the content is on file before the tool is started.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ToolRun {
    // Stays -1 when the tool could not be started or did not exit normally, so neither can pass
    // for the 0 or 1 the tests expect.
    int exit_code = -1;
    std::string output;
};

// Runs the build tool as the build does, with its messages captured.
ToolRun run_tool(const std::string& hex, const std::string& cpp) {
    // popen reads standard output only, so the error stream is joined to it. The quotes keep paths
    // with blanks in one piece.
    const std::string command = "'" VM_FIRMWARE_TOOL_PATH "' '" + hex + "' '" + cpp + "' 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // Called once the output has been read to its end: it waits for the tool, which could
    // otherwise hang on a full pipe.
    const int status = pclose(pipe);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

// A default build carries no image; one configured with -DVM_FIRMWARE_HEX
// carries exactly that file's image, and --version's line says which.
TEST(FirmwareBuild, ProgramCarriesTheConfiguredImageOrNone) {
    const std::string configured = VM_FIRMWARE_HEX_PATH;
    if (configured.empty()) {
        EXPECT_EQ(built_in_firmware(), nullptr);
        EXPECT_EQ(firmware_version_line(built_in_firmware()), "firmware: none (asks for a file)");
        return;
    }
    // The configured file is read again while the test runs, so it must still hold what it held at
    // build time.
    const FirmwareImageRead read = read_firmware_hex(read_file(configured));
    ASSERT_TRUE(read.image.has_value()) << "line " << read.error.line << ": " << read.error.message;
    ASSERT_NE(built_in_firmware(), nullptr);
    expect_same_image(*built_in_firmware(), *read.image);
    EXPECT_EQ(firmware_version_line(built_in_firmware()), "firmware: built in, CRC-32 " + firmware_checksum(*read.image));
}

TEST(FirmwareBuild, ToolStopsOnABadFileNamingTheLine) {
    const std::string dir = ::testing::TempDir();
    const std::string cpp = dir + "vm_bad_image_built_in.cpp";
    auto gap = image_lines(sample_image());
    gap.erase(gap.begin() + 19);
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a gap", join_lines(gap), ":20: error: program memory 0x8AF0..0x8AFF is missing\n"},
        {"the placeholder", read_file(VM_SOURCE_DIR "/tests/data/firmware-placeholder.hex"),
         ":6: error: this is the placeholder image of Velmora Monitor's tests, not a sensor firmware\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string hex = dir + "vm_bad_image.hex";
        // Clears any file left by an earlier case or run, so that finding none afterwards shows
        // this run wrote nothing.
        std::remove(cpp.c_str());
        write_file(hex, c.text);
        const ToolRun run = run_tool(hex, cpp);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.output, hex + c.message);
        EXPECT_FALSE(std::ifstream(cpp).good()) << "no source file after a failure";
    }

    const ToolRun missing = run_tool(dir + "vm_no_such_image.hex", cpp);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("cannot read the firmware image"), std::string::npos) << missing.output;
}

TEST(FirmwareBuild, ToolWritesTheRecordsSource) {
    const std::string dir = ::testing::TempDir();
    const std::string hex = dir + "vm_good_image.hex";
    const std::string cpp = dir + "vm_good_image_built_in.cpp";
    write_file(hex, join_lines(image_lines(sample_image())));

    const ToolRun run = run_tool(hex, cpp);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const std::string source = read_file(cpp);
    EXPECT_EQ(source, built_in_firmware_source(sample_image(), hex));
    // Checked on the text itself, because the comparison above would still hold if the library
    // function and the tool were wrong in the same way.
    EXPECT_NE(source.find("const FirmwareImage* built_in_firmware() {"), std::string::npos);
    EXPECT_NE(source.find("{0x11, 0x22, 0x5A, 0xC3},"), std::string::npos) << "the option bytes in address order";
}

}  // namespace
}  // namespace vm
