/*
 * Checks the path from typed calibration text to queued tasks. A length yields estimated empty and
 * full points or a corrected length field, a pair of typed points yields a task list or a refusal,
 * and a forced command turns its own field's text into a number. The tables concentrate on the
 * edges of the accepted ranges and on text with script or format characters, which has to be
 * rejected as a number like other non-numeric input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sensor/calibration_points.h"

namespace vm {
namespace {

using Tasks = std::vector<Task>;

// Each calibration command runs as the task of its established name and a
// forced one reads the field of its own point: a swapped row would capture
// or force the other point.
TEST(CalibrationCommands, EachHasItsTaskNameAndPointField) {
    struct Case {
        CalibrationCommand command;
        const char* task;
        const char* frame;
        // Empty for the two captures, which have no typed field to read.
        std::optional<PointField> field;
    };
    const Case cases[] = {
        {CalibrationCommand::CaptureFull, "FullCurrent", "CaptureFull", std::nullopt},
        {CalibrationCommand::CaptureEmpty, "EmptyCurrent", "CaptureEmpty", std::nullopt},
        {CalibrationCommand::ForceFull, "Fullforced", "ForceFull", PointField::Full},
        {CalibrationCommand::ForceEmpty, "Emptyforced", "ForceEmpty", PointField::Empty},
    };
    Tasks seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        const Task task = Task::calibrate(c.command);
        EXPECT_STREQ(task_name(task), c.task);
        EXPECT_STREQ(calibration_command_name(c.command), c.frame);
        EXPECT_EQ(typed_point_field(c.command), c.field);
        EXPECT_NE(task, Task::Status);
        EXPECT_NE(task, Task::Install);
        // Compares with the tasks of the earlier rows, so two commands that collapse into one task
        // fail even if their names differ.
        for (const Task& other : seen) EXPECT_NE(task, other);
        seen.push_back(task);
    }
    EXPECT_STREQ(task_name(Task::Status), "status");
    EXPECT_STREQ(task_name(Task::Install), "Install");
}

TEST(LengthEstimate, WorkedValuesAndLimits) {
    struct Case {
        std::string length;
        // Empty means the field stays as typed: " +50 " gives estimates without being rewritten as
        // "50".
        std::optional<std::string> field;  // the length field's new text
        std::optional<long long> empty, full;
    };
    // Lengths 15 to 100 give both points. Below that the field becomes "0" and above it "100", in
    // both cases without estimates. The half rows fix the rounding: a full point of 48854.5 goes
    // to the even 48854, where rounding halves up would give 48855.
    const Case cases[] = {
        {"14", "0", {}, {}},
        {"15", {}, 20956, 31291},
        {"31", {}, 29427, 48854},  // full is an exact half
        {"39", {}, 33662, 57636},  // empty is an exact half
        {"50", {}, 39486, 69711},
        {"100", {}, 65958, 124597},
        {"101", "100", {}, {}},
        {" +50 ", {}, 39486, 69711},
        {"0", "0", {}, {}},
        {"-50", "0", {}, {}},
        {"99999999999999999999999", "100", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const LengthEstimate e = estimate_from_length(c.length);
        EXPECT_EQ(e.length_text, c.field);
        EXPECT_EQ(e.empty, c.empty);
        EXPECT_EQ(e.full, c.full);
    }
}

// Unreadable text resets to "0", unlike a number that is too large, which is cut to "100".
TEST(LengthEstimate, TextThatIsNoWholeNumberResetsTheFieldOnly) {
    for (const std::string t : {"", "abc", "50.5", "2,5", "5 0", "[set x 1]", "$x", "{50}", "50;", "%s", "Длина"}) {
        SCOPED_TRACE(t);
        const LengthEstimate e = estimate_from_length(t);
        EXPECT_EQ(e.length_text, std::optional<std::string>("0"));
        EXPECT_FALSE(e.empty.has_value());
        EXPECT_FALSE(e.full.has_value());
    }
}

TEST(CalibrationPlan, QueuesByModeAndPosition) {
    struct Case {
        bool edit;
        std::string position;
        Tasks tasks;
    };
    // A capture queues the one task of the selected position. In edit mode the position makes no
    // difference: both points are forced, full first, and the vector comparison checks that order
    // too.
    const Case cases[] = {
        {false, "Full", {Task::calibrate(CalibrationCommand::CaptureFull)}},
        {false, "Empty", {Task::calibrate(CalibrationCommand::CaptureEmpty)}},
        {true, "Full", {Task::calibrate(CalibrationCommand::ForceFull), Task::calibrate(CalibrationCommand::ForceEmpty)}},
        {true, "Empty", {Task::calibrate(CalibrationCommand::ForceFull), Task::calibrate(CalibrationCommand::ForceEmpty)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position + (c.edit ? " edit" : " capture"));
        const CalibrationPlan plan = calibration_plan("1000", "2000", c.edit, c.position);
        EXPECT_EQ(plan.tasks, c.tasks);
        EXPECT_TRUE(plan.refusal.empty());
    }
}

TEST(CalibrationPlan, ChecksTheTypedPointsInBothModes) {
    struct Case {
        std::string empty, full;
        bool accepted;
    };
    // Accepted pairs satisfy 0 <= empty < full <= 15999999. The pair -100 and -5 is in the right
    // order and still refused, so the order check alone is not enough.
    const Case cases[] = {
        {"1000", "900", false},  // empty above full, although a capture would not send them
        {"1000", "1000", false},
        {"999", "1000", true},
        {"0", "1", true},
        {" 20956 ", "+31291", true},
        {"0", "16000000", false},
        {"1", "15999999", true},
        {"15999999", "16000001", false},
        {"1", "99999999999999999999999", false},
        {"-5", "100", false},  // a negative point fits neither encoding
        {"-100", "-5", false},
        {"", "100", false},
        {"100", "", false},
        {"1.5", "100", false},
        {"1", "1e6", false},
        {"[set ::x 1]", "100", false},
        {"1", "$x", false},
        {"{1}", "100", false},
        {"1;", "100", false},
        {"%d", "100", false},
        {"сто", "200", false},
    };
    // Mode and position must not influence acceptance, so every pair is tried in all four
    // combinations.
    for (bool edit : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("empty '" + c.empty + "' full '" + c.full + (edit ? "' edit" : "' capture"));
            for (const char* position : {"Full", "Empty"}) {
                const CalibrationPlan plan = calibration_plan(c.empty, c.full, edit, position);
                // A plan carries either tasks or a refusal text, not both and not neither; the
                // caller can test either one.
                EXPECT_EQ(!plan.tasks.empty(), c.accepted) << position;
                EXPECT_EQ(plan.refusal.empty(), c.accepted) << position;
            }
        }
    }
}

TEST(ForcedPoint, TypedTextThatIsAPoint) {
    struct Case {
        const char* typed;
        std::optional<std::uint32_t> point;
    };
    // Zero is a valid point, hence the optional result. The range has to be checked before
    // narrowing to 32 bits: 4294967296 is 2^32 and would wrap to 0, an acceptable point.
    const Case cases[] = {
        {"70000", 70000u},  {" +15 ", 15u},       {"0", 0u},
        {"15999999", 15999999u}, {"16000000", std::nullopt}, {"-1", std::nullopt},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1.5", std::nullopt},
        {"1e3", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(forced_point(c.typed), c.point);
    }
}

}  // namespace
}  // namespace vm
