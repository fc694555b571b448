// Diagnostic lines: on standard error, one time-stamped line per event, and
// whole lines even when several threads write at once.

#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

// The text of a line that starts with a time stamp "YYYY-MM-DD hh:mm:ss.mmm ",
// or false when the stamp is missing or malformed.
bool stamped_text(const std::string& line, std::string& text) {
    // A 'd' stands for any digit and every other character for itself. The closing blank belongs
    // to the stamp, so the shape is 24 characters long and a line holding only a stamp gives an
    // empty text.
    static const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    // Keeps line[i] in range for the whole loop.
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // std::isdigit is undefined for negative values, which the bytes of non-ASCII text become
        // where char is signed.
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    text = line.substr(shape.size());
    return true;
}

// Splits at '\n' only: a '\r' stays in its line, and a last line without a line break still
// counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Diagnostics, EachEventIsOneStampedLineOnStandardError) {
    testing::internal::CaptureStderr();
    diagnostic_line("search: COM3: open failed");
    // The raw line break inside this event must come out as a backslash and an 'n'. Written as it
    // is, it would split the event and make three lines of the two.
    diagnostic_line("state text \"Нет доступных\nCOM портов\"\r");
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    std::string text;
    ASSERT_TRUE(stamped_text(lines[0], text)) << lines[0];
    EXPECT_EQ(text, "search: COM3: open failed");
    ASSERT_TRUE(stamped_text(lines[1], text)) << lines[1];
    EXPECT_EQ(text, "state text \"Нет доступных\\nCOM портов\"\\r");
}

TEST(Diagnostics, SwitchedOffTheyWriteNothingUntilSwitchedOnAgain) {
    testing::internal::CaptureStderr();
    show_diagnostics(false);
    diagnostic_line("search: not shown");
    // The switch outlasts a single call, so this also leaves the lines on for the tests that
    // follow.
    show_diagnostics(true);
    diagnostic_line("search: shown");
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u);
    std::string text;
    ASSERT_TRUE(stamped_text(lines[0], text)) << lines[0];
    EXPECT_EQ(text, "search: shown");
}

TEST(Diagnostics, LinesOfManyThreadsNeverMix) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n)
                diagnostic_line("thread " + std::to_string(t) + " line " + std::to_string(n) + " " +
                                std::string(200, static_cast<char>('a' + t)));
        });
    // All writers must have ended before the captured text is taken, or late lines would be
    // missing from it.
    for (std::thread& th : threads) th.join();
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        std::string text;
        ASSERT_TRUE(stamped_text(line, text)) << line;
        int thread = -1, number = -1, tail = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d %n", &thread, &number, &tail), 2) << line;
        // Checked before the number picks the expected letter below.
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        EXPECT_EQ(text.substr(static_cast<std::size_t>(tail)), std::string(200, static_cast<char>('a' + thread))) << line;
        // A line written twice in place of another would keep the count at 1200 but leave this set
        // short.
        seen.insert(std::to_string(thread) + "/" + std::to_string(number));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace vm
