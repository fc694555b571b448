// Commands that change a running simulator: their answers, and that what
// they switch acts on the live line at once.

#include <optional>
#include <string>
#include <vector>

#include "sim/control.h"
#include "sim_support.h"

namespace vm::sim::test {
namespace {

// Gives command lines straight to control_command on a simulator inside the test process, with no
// FIFO or child program between. The first test runs its steps in order on one simulator, so each
// answer depends on the steps before it. The second also holds a line open and shows that the
// reply following a command already reflects it.
TEST(ControlCommands, AnswerEachLineAndChangeTheSensor) {
    Options o;
    o.kind = Kind::Digital;
    auto sim = started(o);
    struct Step {
        const char* line;
        std::optional<std::string> answer;  // the whole answer, or its start when it ends in "..."
    };
    // Order matters: "clear delay" succeeds once and fails the second time, and the "faults" steps
    // show what is left. An empty optional marks lines that get no answer at all: blank ones and
    // notes.
    const std::vector<Step> steps = {
        {"faults", "faults:"},
        {"fault silence@ReadLevel", "ok"},
        {"fault  delay=300*2", "ok"},
        {"fault wrong_header=3", "error: fault \"wrong_header=3\": takes no value"},
        {"fault nope", "error: fault \"nope\": no such fault"},
        {"faults", "faults: silence@ReadLevel delay=300*2"},
        {"clear delay", "ok"},
        {"clear delay", "error: no fault \"delay\" is on"},
        {"faults", "faults: silence@ReadLevel"},
        {"clear", "ok"},
        {"faults", "faults:"},
        {"cnt 4660", "ok"},
        {"level 65536", "error: level takes a whole number 0..65535"},
        {"temperature -1", "error: temperature takes a whole number 0..255"},
        {"block 4", "error: block takes a block number 0..3"},
        {"block 2", "block 2 3E FF 23 02 ..."},
        {"state", "state kind digital speed 19200 address 1 flags 128 option 138 empty 1000 full 30000"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"# a note", std::nullopt},
        {"fault", "error: unknown command \"fault\" (try help)"},
        {"reboot now", "error: unknown command \"reboot now\" (try help)"},
        {"help", "commands: fault FAULT; clear [NAME]; faults; ..."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        const std::optional<std::string> answer = control_command(*sim, s.line);
        // Must stop the test on a mismatch, because both optionals are dereferenced below.
        ASSERT_EQ(answer.has_value(), s.answer.has_value());
        if (!answer) continue;
        const std::string& want = *s.answer;
        // The size is tested first because size() - 3 would wrap round for a short answer such as
        // "ok", and compare would throw.
        if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
            EXPECT_EQ(answer->rfind(want.substr(0, want.size() - 3), 0), 0u) << *answer;
        else
            EXPECT_EQ(*answer, want);
    }
    // The count set above reaches block 2 (offset 55, little-endian).
    const Bytes block2 = sim->block(2);
    ASSERT_EQ(block2.size(), kBlockSize);
    // 4660 is 0x1234, so the three bytes from offset 55 are 34 12 00.
    EXPECT_EQ(le_value(block2, 55, 3), 4660u);
    EXPECT_EQ(*control_command(*sim, "block 2"), "block 2 " + hex_spaced(block2));
}

TEST(ControlCommands, FaultsSwitchedOnAndOffActOnTheLiveLine) {
    Options o;
    o.kind = Kind::Digital;
    auto sim = started(o);
    Line line;
    const Bytes readLevel{0x31, 0xFF, 0x06, 0x29};
    // The silent cases below wait this long for a reply that does not come.
    line.port.set_timeout(300ms);
    EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
    EXPECT_EQ(*control_command(*sim, "fault silence"), "ok");
    EXPECT_TRUE(line.ask(readLevel, 9).empty());
    EXPECT_EQ(*control_command(*sim, "clear silence"), "ok");
    EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
    // A sensor that fell silent after its last poll answers again once the fault is off.
    EXPECT_EQ(*control_command(*sim, "fault stop_after=1"), "ok");
    // This poll uses up the one reply that stop_after=1 allows; the next finds the sensor silent.
    EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
    EXPECT_TRUE(line.ask(readLevel, 9).empty());
    EXPECT_EQ(*control_command(*sim, "clear stop_after"), "ok");
    EXPECT_EQ(line.ask(readLevel, 9).size(), 9u);
}

}  // namespace
}  // namespace vm::sim::test
