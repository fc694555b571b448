// Diagnostic lines: on standard error, one time-stamped line per event, and
// whole lines even when several threads write at once.

#include "platform/diagnostics.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

const std::regex kStamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Diagnostics, EachEventIsOneStampedLineOnStandardError) {
    testing::internal::CaptureStderr();
    diagnostic_line("search: COM3: open failed");
    diagnostic_line("state text \"Нет доступных\nCOM портов\"\r");
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kStamped)) << lines[0];
    EXPECT_EQ(m[1], "search: COM3: open failed");
    ASSERT_TRUE(std::regex_match(lines[1], m, kStamped)) << lines[1];
    EXPECT_EQ(m[1], "state text \"Нет доступных\\nCOM портов\"\\r");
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
    for (std::thread& th : threads) th.join();
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex body(R"(thread (\d) line (\d+) ([a-d])+)");
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        std::smatch stamped, parts;
        ASSERT_TRUE(std::regex_match(line, stamped, kStamped)) << line;
        const std::string text = stamped[1];
        ASSERT_TRUE(std::regex_match(text, parts, body)) << line;
        EXPECT_EQ(text.substr(text.size() - 200), std::string(200, static_cast<char>('a' + std::stoi(parts[1]))));
        seen.insert(std::string(parts[1]) + "/" + std::string(parts[2]));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace vm
