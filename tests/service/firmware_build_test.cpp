#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "firmware_fixture.h"
#include "resources/firmware_image.h"
#include "service/firmware_records.h"

namespace vm {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ToolRun {
    int exit_code = -1;
    std::string output;
};

// Runs the build tool as the build does, with its messages captured.
ToolRun run_tool(const std::string& hex, const std::string& cpp) {
    const std::string command = "'" VM_FIRMWARE_TOOL_PATH "' '" + hex + "' '" + cpp + "' 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

TEST(FirmwareBuild, ProgramCarriesTheRecordsOfTheConfiguredImage) {
    const FirmwareImageRead read = read_firmware_hex(read_file(VM_FIRMWARE_HEX_PATH));
    ASSERT_TRUE(read.image.has_value()) << "line " << read.error.line << ": " << read.error.message;
    const std::vector<Bytes>& records = firmware_records();
    EXPECT_EQ(records, frame_firmware_records(*read.image));
    expect_same_image(image_from_records(records), *read.image);
}

TEST(FirmwareBuild, ToolStopsOnABadFileNamingTheLine) {
    const std::string dir = ::testing::TempDir();
    const std::string hex = dir + "vm_bad_image.hex";
    const std::string cpp = dir + "vm_bad_image_records.cpp";
    std::remove(cpp.c_str());
    auto lines = image_lines(sample_image());
    lines.erase(lines.begin() + 19);
    write_file(hex, join_lines(lines));

    const ToolRun run = run_tool(hex, cpp);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, hex + ":20: error: program memory 0x8AF0..0x8AFF is missing\n");
    EXPECT_FALSE(std::ifstream(cpp).good()) << "no records file after a failure";

    const ToolRun missing = run_tool(dir + "vm_no_such_image.hex", cpp);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("cannot read the firmware image"), std::string::npos) << missing.output;
}

TEST(FirmwareBuild, ToolWritesTheRecordsSource) {
    const std::string dir = ::testing::TempDir();
    const std::string hex = dir + "vm_good_image.hex";
    const std::string cpp = dir + "vm_good_image_records.cpp";
    write_file(hex, join_lines(image_lines(sample_image())));

    const ToolRun run = run_tool(hex, cpp);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const std::string source = read_file(cpp);
    EXPECT_EQ(source, firmware_records_source(frame_firmware_records(sample_image()), hex));
    EXPECT_NE(source.find("const std::vector<Bytes>& firmware_records() {"), std::string::npos);
    EXPECT_NE(source.find("{0x00, 0x00, 0x48, 0x03, 0x4B},"), std::string::npos);
}

}  // namespace
}  // namespace vm
