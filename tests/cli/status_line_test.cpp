// velmora-cli status: its lines in the three formats, and its options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/status_line.h"
#include "support/json_line.h"

namespace vm::cli {
namespace {

using namespace std::chrono;

// 2026-12-17 21:56:15.120 UTC.
const system_clock::time_point kWhen = system_clock::time_point(milliseconds(1797544575120LL));

TEST(CliStatusLine, UtcTimeStampsAcrossCalendarEdges) {
    struct Case {
        long long ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1797544575120LL, "2026-12-17T21:56:15.120Z"},
        {951782400000LL, "2000-02-29T00:00:00.000Z"},   // a leap day of a century year
        {1798761599999LL, "2026-12-31T23:59:59.999Z"},  // the last millisecond of a year
        {1798761600000LL, "2027-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utc_time_text(system_clock::time_point(milliseconds(c.ms))), c.text) << c.ms;
}

TEST(CliStatusLine, EachFormatWritesTheSameSample) {
    StatusSample s;
    s.when = kWhen;
    s.level = "1300";
    s.count = 20000;
    s.temperature = 21;
    s.stable = true;
    EXPECT_EQ(status_header(StatusFormat::Csv), "time,level,count,temperature,stable\n");
    EXPECT_EQ(status_header(StatusFormat::Text), "");
    EXPECT_EQ(status_header(StatusFormat::Json), "");
    EXPECT_EQ(status_line(StatusFormat::Csv, s), "2026-12-17T21:56:15.120Z,1300,20000,21,1\n");
    EXPECT_EQ(status_line(StatusFormat::Json, s),
              "{\"time\":\"2026-12-17T21:56:15.120Z\",\"level\":1300,\"count\":20000,\"temperature\":21,"
              "\"stable\":true}\n");
    // Text: local time (the zone of the machine), then the window's labels and indicator text.
    const std::string text = status_line(StatusFormat::Text, s);
    EXPECT_EQ(text.substr(19), "  N: 1300  CNT: 20000  T: 21  Стабилизирован\n");
    EXPECT_EQ(text.substr(0, 2), "20");
}

TEST(CliStatusLine, WhatAPollDidNotGiveIsBlankNotZero) {
    struct Case {
        const char* what;
        StatusSample sample;
        const char* text;  // after the time stamp
        const char* csv;   // after the time stamp
        const char* json;  // after the time stamp
    };
    StatusSample analogue;  // an analogue sensor: a percentage, no temperature
    analogue.level = "50%";
    analogue.count = 2000;
    StatusSample uncalibrated;  // an analogue sensor with a point at 0: no level
    uncalibrated.count = 2000;
    StatusSample no_count;  // a block count of 0xFFFFFF: no count
    no_count.level = "7";
    no_count.temperature = 0;
    const Case cases[] = {
        {"analogue", analogue, "  N: 50%  CNT: 2000  T: -  Cтабилизация\n", ",50,2000,,0\n",
         ",\"level\":50,\"count\":2000,\"temperature\":null,\"stable\":false}\n"},
        {"uncalibrated", uncalibrated, "  N: -  CNT: 2000  T: -  Cтабилизация\n", ",,2000,,0\n",
         ",\"level\":null,\"count\":2000,\"temperature\":null,\"stable\":false}\n"},
        {"no count", no_count, "  N: 7  CNT: -  T: 0  Cтабилизация\n", ",7,,0,0\n",
         ",\"level\":7,\"count\":null,\"temperature\":0,\"stable\":false}\n"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.sample.when = kWhen;
        EXPECT_EQ(status_line(StatusFormat::Text, c.sample).substr(19), c.text);
        EXPECT_EQ(status_line(StatusFormat::Csv, c.sample), std::string("2026-12-17T21:56:15.120Z") + c.csv);
        const std::string json = status_line(StatusFormat::Json, c.sample);
        EXPECT_EQ(json, std::string("{\"time\":\"2026-12-17T21:56:15.120Z\"") + c.json);
        EXPECT_TRUE(test::parse_json_line(json)) << json;
    }
}

// A digital sensor tells T and N, then its count, then its bar: one sample.
TEST(CliStatusLine, APollsPartsMakeOneSample) {
    StatusSample s;
    Reading first;
    first.temperature = 19;
    first.level = "812";
    Reading second;
    second.count = 33000;
    Reading bar;
    bar.bar = 25;
    for (const Reading& r : {first, second, bar}) take_reading(s, r);
    EXPECT_EQ(s.temperature, 19);
    EXPECT_EQ(s.level, "812");
    EXPECT_EQ(s.count, 33000u);
}

// The options of status as the command line reads them: the reader's
// refusal, or what parse_status_options makes of them.
StatusParse status_options_of(const std::vector<std::string>& options) {
    std::vector<std::string> args{"status"};
    args.insert(args.end(), options.begin(), options.end());
    const CommandLine line = read_command_line(args);
    if (!line.invocation) return {std::nullopt, line.error};
    return parse_status_options(*line.invocation);
}

TEST(CliStatusLine, OptionsAndTheirDefaults) {
    struct Case {
        std::vector<std::string> args;
        std::uint64_t count;
        long long interval_ms;
        StatusFormat format;
    };
    const Case cases[] = {
        {{}, 0, 0, StatusFormat::Text},  // a line for every poll
        {{"--count", "3", "--format", "csv"}, 3, 0, StatusFormat::Csv},
        {{"--count=0", "--format=json", "--interval=1.5"}, 0, 1500, StatusFormat::Json},
        {{"--interval", "60"}, 0, 60000, StatusFormat::Text},
        {{"--interval", "2.25"}, 0, 2250, StatusFormat::Text},
        {{"--interval", "86400", "--format", "text"}, 0, 86400000, StatusFormat::Text},
        {{"--count", "5", "--count", "7"}, 7, 0, StatusFormat::Text},  // the last one counts
    };
    for (const Case& c : cases) {
        const StatusParse p = status_options_of(c.args);
        ASSERT_TRUE(p.options) << p.error;
        EXPECT_EQ(p.options->count, c.count);
        EXPECT_EQ(p.options->interval.count(), c.interval_ms);
        EXPECT_EQ(p.options->format, c.format);
    }
}

// Polls end about a second apart, sometimes a little less: by default each
// gets its line; an interval asked for holds lines back until it has passed
// since the last line's poll.
TEST(CliStatusLine, WhichPollsGetALine) {
    const steady_clock::time_point last = steady_clock::time_point(seconds(5000));
    struct Case {
        const char* what;
        long long interval_ms;
        std::uint64_t printed;
        long long after_ms;  // when the poll ended, after the last line's
        bool due;
    };
    const Case cases[] = {
        {"the first line, with an interval", 60000, 0, 0, true},
        {"every poll by default, a second apart", 0, 4, 1000, true},
        {"every poll by default, less than a second apart", 0, 4, 930, true},
        {"every poll by default, at the same moment", 0, 4, 0, true},
        {"an interval not yet passed", 2000, 1, 1999, false},
        {"an interval just passed", 2000, 1, 2000, true},
        {"an interval long passed", 2000, 1, 7000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusOptions o;
        o.interval = milliseconds(c.interval_ms);
        EXPECT_EQ(line_due(o, c.printed, last, last + milliseconds(c.after_ms)), c.due);
    }
}

TEST(CliStatusLine, BadOptionsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--count"}, "--count needs a value"},
        {{"--count", "-1"}, "--count '-1' is not a whole number from 0 up"},
        {{"--count", "3x"}, "--count '3x' is not a whole number from 0 up"},
        {{"--count", ""}, "--count '' is not a whole number from 0 up"},
        {{"--count", "99999999999999999999"}, "--count '99999999999999999999' is not a whole number"},
        {{"--interval", "0"}, "--interval '0' is not a number of seconds from 1 to 86400"},
        {{"--interval", "0.999"}, "--interval '0.999' is not"},
        {{"--interval", "86400.001"}, "--interval '86400.001' is not"},
        {{"--interval", "1.2345"}, "--interval '1.2345' is not"},
        {{"--interval", "1."}, "--interval '1.' is not"},
        {{"--interval", ".5"}, "--interval '.5' is not"},
        {{"--interval", "-1"}, "--interval '-1' is not"},
        {{"--interval", "1e3"}, "--interval '1e3' is not"},
        {{"--format", "xml"}, "--format 'xml' is not one of text, csv, json"},
        {{"--format=CSV"}, "--format 'CSV' is not one of text, csv, json"},
        {{"--value", "3"}, "status: unknown option '--value'"},
        {{"now"}, "status takes no argument 'now'"},
        {{"--count", "3", "now"}, "status takes no argument 'now'"},
    };
    for (const Case& c : cases) {
        const StatusParse p = status_options_of(c.args);
        EXPECT_FALSE(p.options) << c.message;
        EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
    }
}

}  // namespace
}  // namespace vm::cli
