// velmora-cli status and calibrate against simulated sensors on
// pseudo-terminals: the lines of each format, a sensor that vanishes and
// returns under --count 0, an interrupt, and each calibration command with
// its read-back.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "protocol/block.h"
#include "sim/simulator.h"
#include "support/cli_process.h"
#include "support/cli_run.h"
#include "support/cli_sensor.h"
#include "support/config_home.h"
#include "support/json_line.h"

namespace vm::cli {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "the last line is not whole: " << text;
    return lines;
}

// The names of the frames the sensor heard from log index `from`.
std::vector<std::string> heard(const sim::Simulator& s, std::size_t from = 0) {
    std::vector<std::string> names;
    const std::vector<sim::Frame> log = s.log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].dir == sim::Dir::In && !log[i].dropped) names.push_back(log[i].name);
    return names;
}

bool heard_any(const sim::Simulator& s, const std::vector<std::string>& prefixes) {
    for (const std::string& name : heard(s))
        for (const std::string& p : prefixes)
            if (name.rfind(p, 0) == 0) return true;
    return false;
}

// Whether `text` is a UTC time stamp to the millisecond, 2026-12-17T23:00:16.230Z.
bool is_utc_stamp(const std::string& text) {
    const std::string shape = "0000-00-00T00:00:00.000Z";  // 0: a digit
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// A CSV row's values after its time stamp; nothing when the row does not
// start with a time stamp and a comma.
std::optional<std::string> csv_values(const std::string& row) {
    const std::size_t comma = row.find(',');
    if (comma == std::string::npos || !is_utc_stamp(row.substr(0, comma))) return std::nullopt;
    return row.substr(comma + 1);
}

class CliStatus : public ::testing::Test {
protected:
    test::TempConfigHome home;
};

TEST_F(CliStatus, CsvHasAHeaderAndOneRowPerPollForEachKind) {
    struct Case {
        sim::Kind kind;
        const char* values;  // after the time stamp
    };
    const Case cases[] = {
        {sim::Kind::Addressed, "1000,20000,21,0"},
        {sim::Kind::Digital, "1000,20000,21,0"},
        // (20000 - 1000) / ((30000 - 1000) / 100) = 65.5...: 66 per cent; no temperature.
        {sim::Kind::Analogue, "66,20000,,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::kind_name(c.kind));
        const auto s = sensor(of_kind(c.kind));
        const Outcome o = run({"--port", "COM5", "status", "--count", "3", "--format", "csv"});
        EXPECT_EQ(o.code, kDone) << o.err;
        EXPECT_EQ(o.err, "");
        const std::vector<std::string> lines = lines_of(o.out);
        ASSERT_EQ(lines.size(), 4u) << o.out;
        EXPECT_EQ(lines[0], "time,level,count,temperature,stable");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto values = csv_values(lines[i]);
            ASSERT_TRUE(values) << lines[i];
            EXPECT_EQ(*values, c.values);
        }
    }
}

TEST_F(CliStatus, JsonLinesParseAndFollowTheSensor) {
    sim::Options o = of_kind(sim::Kind::Digital);
    o.live.level = 812;
    o.live.cnt = 33000;
    o.live.temperature = 4;
    const auto s = sensor(o);
    const Outcome r = run({"--port", "COM5", "status", "--count=2", "--format=json"});
    EXPECT_EQ(r.code, kDone) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (const std::string& line : lines) {
        const auto object = test::parse_json_line(line + "\n");
        ASSERT_TRUE(object) << line;
        EXPECT_EQ(object->size(), 5u);
        EXPECT_TRUE(is_utc_stamp(object->at("time"))) << object->at("time");
        EXPECT_EQ(object->at("level"), "812");
        EXPECT_EQ(object->at("count"), "33000");
        EXPECT_EQ(object->at("temperature"), "4");
        EXPECT_EQ(object->at("stable"), "false");
    }
}

// A longer interval thins the lines, not the polls: the sensor is still
// asked every second, so stabilisation counts as the window counts it.
TEST_F(CliStatus, TheIntervalThinsTheLinesNotThePolls) {
    const auto s = sensor(of_kind(sim::Kind::Addressed));
    const Outcome r = run({"--port", "COM5", "status", "--count", "2", "--interval", "2", "--format", "json"});
    EXPECT_EQ(r.code, kDone) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    std::vector<long long> seconds;
    for (const std::string& line : lines) {
        const auto object = test::parse_json_line(line + "\n");
        ASSERT_TRUE(object) << line;
        const std::string& t = object->at("time");  // 2026-12-17T21:56:15.120Z
        seconds.push_back(std::stoll(t.substr(11, 2)) * 3600000 + std::stoll(t.substr(14, 2)) * 60000 +
                          std::stoll(t.substr(17, 2)) * 1000 + std::stoll(t.substr(20, 3)));
    }
    const long long apart = (seconds[1] - seconds[0] + 86400000) % 86400000;
    EXPECT_GE(apart, 2000) << r.out;
    // The poll of each line, and at least one between them that printed nothing.
    std::size_t polls = 0;
    for (const std::string& name : heard(*s)) polls += name == "ReadStatus";
    EXPECT_GE(polls, 3u);
}

// With the filter off, the window shows "Стабилизирован" at the seventh steady
// poll in a row; the first poll (a step from 0) is not steady.
TEST_F(CliStatus, TheReadingIsStableOnceTheFilterLevelsPollsHeldStill) {
    sim::Options o = of_kind(sim::Kind::Addressed);
    o.option = 0x80;  // filter off
    const auto s = sensor(o);
    const Outcome r = run({"--port", "COM5", "status", "--count", "9"});
    EXPECT_EQ(r.code, kDone) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].substr(19), std::string("  N: 1000  CNT: 20000  T: 21  ") +
                                           (i >= 7 ? "Стабилизирован" : "Cтабилизация"));
    }
}

TEST_F(CliStatus, WithoutASensorItEndsInOneAndPrintsNothing) {
    home.make_ports_dir();
    const Outcome o = run({"--port", "COM5", "status", "--count", "1", "--format", "csv"});
    EXPECT_EQ(o.code, kNoSensor);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("velmora-cli: "), std::string::npos);
}

TEST_F(CliStatus, BadOptionsSendNothing) {
    const auto s = sensor(of_kind(sim::Kind::Digital));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status", "--count", "-3"}, {"status", "--interval", "0.5"},
          {"status", "--format", "xml"}, {"status", "extra"}}) {
        std::vector<std::string> all{"--port", "COM5"};
        all.insert(all.end(), args.begin(), args.end());
        const Outcome o = run(all);
        EXPECT_EQ(o.code, kUsage) << args[1];
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(s->log_size(), 0u);
}

// A sensor that vanishes under --count 0 is reported and searched for, and
// the lines go on once it answers again; an interrupt then ends the command
// with every line whole.
TEST_F(CliStatus, CountZeroOutlivesTheSensorAndAnInterruptEndsItCleanly) {
    auto s = sensor(of_kind(sim::Kind::Digital));
    test::CliProcess cli({"--port", "COM5", "status", "--count", "0", "--format", "csv"});
    ASSERT_TRUE(cli.wait_for_lines(3)) << cli.out() << cli.err();

    s->stop();
    ASSERT_TRUE(cli.wait_for_err("stopped answering")) << cli.err();
    const std::size_t before = cli.lines().size();
    sim::Options back = of_kind(sim::Kind::Digital);
    back.live.cnt = 25000;
    s = sensor(back);
    ASSERT_TRUE(cli.wait_for_err("answers again on COM5")) << cli.err();
    ASSERT_TRUE(cli.wait_for_lines(before + 2)) << cli.out() << cli.err();

    cli.signal(SIGINT);
    EXPECT_EQ(cli.wait_for_exit(), kInterrupted) << cli.err();
    const std::vector<std::string> lines = lines_of(cli.out());
    ASSERT_GE(lines.size(), before + 2);
    EXPECT_EQ(lines[0], "time,level,count,temperature,stable");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto values = csv_values(lines[i]);
        ASSERT_TRUE(values) << lines[i];
        EXPECT_EQ(values->substr(0, 11), i < before ? "1000,20000," : "1000,25000,") << lines[i];
    }
    // Said once each: the loss, and the return.
    const std::string& err = cli.err();
    EXPECT_EQ(err.find("stopped answering"), err.rfind("stopped answering")) << err;
    EXPECT_EQ(err.find("answers again"), err.rfind("answers again")) << err;
    // The port is free again.
    const Outcome after = run({"--port", "COM5", "ports"});
    EXPECT_EQ(after.code, kDone) << after.out;
}

TEST_F(CliStatus, SigtermEndsTheTextOutputAfterAWholeLine) {
    const auto s = sensor(of_kind(sim::Kind::Addressed));
    test::CliProcess cli({"--port", "COM5", "status"});
    ASSERT_TRUE(cli.wait_for_lines(1)) << cli.err();
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait_for_exit(), kTerminated) << cli.err();
    EXPECT_EQ(cli.err(), "");
    ASSERT_FALSE(cli.out().empty());
    EXPECT_EQ(cli.out().back(), '\n');
    for (const std::string& line : cli.lines()) EXPECT_EQ(line.substr(19, 8), "  N: 100") << line;
}

// ---- calibrate ----

class CliCalibrate : public ::testing::Test {
protected:
    test::TempConfigHome home;
};

// The points the sensor keeps: an addressed sensor's, a block sensor's in
// the block its calibration writes (block 3).
sim::Simulator::Calibration points_held(const sim::Simulator& s) {
    if (s.running_kind() == sim::Kind::Addressed) return s.calibration();
    const std::optional<ConfigBlock> b = ConfigBlock::from_reply(s.block(3));
    if (!b) return {};
    return {b->emptyCount(), b->fullCount()};
}

TEST_F(CliCalibrate, EachCommandSetsItsPointForEachKind) {
    struct Case {
        sim::Kind kind;
        std::vector<std::string> args;
        std::uint32_t empty, full;  // held afterwards; the sensor counts 20000 and starts with 1000 and 30000
    };
    const Case cases[] = {
        {sim::Kind::Addressed, {"calibrate", "full", "--value", "70000"}, 1000, 70000},
        {sim::Kind::Addressed, {"calibrate", "empty"}, 20000, 30000},
        {sim::Kind::Digital, {"calibrate", "empty", "--value=1500"}, 1500, 30000},
        {sim::Kind::Digital, {"calibrate", "full"}, 1000, 20000},
        {sim::Kind::Analogue, {"calibrate", "full", "--value", "15999999"}, 1000, 15999999},
        {sim::Kind::Analogue, {"calibrate", "empty"}, 20000, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::kind_name(c.kind)) + " " + c.args[1] + " " + std::to_string(c.args.size()));
        const auto s = sensor(of_kind(c.kind));
        std::vector<std::string> args{"--port", "COM5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, kDone) << o.err;
        EXPECT_EQ(o.err, "");
        // One line: the point as read back, by its profile key.
        EXPECT_EQ(o.out, c.args[1] == "full" ? "COM5: full point " + std::to_string(c.full) + " written, read back\n"
                                             : "COM5: empty point " + std::to_string(c.empty) + " written, read back\n");
        const sim::Simulator::Calibration held = points_held(*s);
        EXPECT_EQ(held.empty, c.empty);
        EXPECT_EQ(held.full, c.full);
    }
}

TEST_F(CliCalibrate, APointTheSensorDidNotKeepEndsInThreeAndIsNamed) {
    struct Case {
        sim::Kind kind;
        const char* fault;
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {sim::Kind::Addressed, "keep_values", {"calibrate", "full"}, "full: wrote the present count, sensor holds 30000\n"},
        {sim::Kind::Addressed, "silence@ForceEmpty", {"calibrate", "empty", "--value", "500"},
         "empty: wrote 500, sensor holds 1000\n"},
        {sim::Kind::Digital, "keep_values", {"calibrate", "empty", "--value", "500"},
         "empty: wrote 500, sensor holds 1000\n"},
        {sim::Kind::Digital, "keep_values", {"calibrate", "full"}, "full: wrote the present count, sensor holds 30000\n"},
        {sim::Kind::Analogue, "keep_values", {"calibrate", "full", "--value", "40000"},
         "full: wrote 40000, sensor holds 30000\n"},
        {sim::Kind::Analogue, "keep_values", {"calibrate", "empty"}, "empty: wrote the present count, sensor holds 1000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::kind_name(c.kind)) + " " + c.fault + " " + c.args[1]);
        const auto s = sensor(of_kind(c.kind));
        ASSERT_TRUE(s->inject(c.fault));
        std::vector<std::string> args{"--port", "COM5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, kNotHeld) << o.err;
        EXPECT_EQ(o.err, std::string("velmora-cli: ") + c.named);
        EXPECT_EQ(o.out, "");
        // --no-verify takes the sensor's word for it.
        args.push_back("--no-verify");
        const Outcome unverified = run(args);
        EXPECT_EQ(unverified.code, kDone) << unverified.err;
        EXPECT_EQ(unverified.out, "COM5: " + c.args[1] + " point written, not read back\n");
    }
}

TEST_F(CliCalibrate, ARefusedPasswordEndsInFourWithNothingWritten) {
    for (sim::Kind kind : {sim::Kind::Digital, sim::Kind::Analogue}) {
        SCOPED_TRACE(sim::kind_name(kind));
        const auto s = sensor(of_kind(kind));
        ASSERT_TRUE(s->inject("refuse_password"));
        const Outcome o = run({"--port", "COM5", "calibrate", "full", "--value", "40000"});
        EXPECT_EQ(o.code, kRefused) << o.err;
        EXPECT_NE(o.err.find("refused"), std::string::npos) << o.err;
        EXPECT_FALSE(heard_any(*s, {"WriteBlock 3"}));
    }
}

// Ctrl+C while an addressed sensor takes its point: the command was sent, the
// wait after it ends, and nothing more goes to the sensor.
TEST_F(CliCalibrate, AnInterruptAfterTheCommandSendsNothingMore) {
    const auto s = sensor(of_kind(sim::Kind::Addressed));
    test::CliProcess cli({"--port", "COM5", "calibrate", "full", "--value", "25000"});
    ASSERT_TRUE(s->wait_for_received("ForceFull")) << cli.err();
    const std::size_t sent = s->log_size();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.wait_for_exit(), kInterrupted) << cli.err();
    EXPECT_NE(cli.err().find("interrupted"), std::string::npos) << cli.err();
    EXPECT_EQ(cli.out(), "");
    EXPECT_EQ(heard(*s, sent), std::vector<std::string>{});
    EXPECT_EQ(s->calibration().full, 25000u);
}

TEST_F(CliCalibrate, InvalidRequestsSendNoWrite) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
        bool searches;  // the check needs the sensor's other point
    };
    const Case cases[] = {
        {{"calibrate"}, "calibrate: which point? empty, full", false},
        {{"calibrate", "middle"}, "'middle' is not one of empty, full", false},
        {{"calibrate", "full", "--value"}, "--value needs a value", false},
        {{"calibrate", "full", "--value", "16000000"}, "--value '16000000' is not a whole number from 0 to 15999999",
         false},
        {{"calibrate", "full", "--value", "-5"}, "--value '-5' is not a whole number", false},
        {{"calibrate", "full", "--value", " 5"}, "--value ' 5' is not a whole number", false},
        {{"calibrate", "full", "--value", "5k"}, "--value '5k' is not a whole number", false},
        {{"calibrate", "empty", "--level", "5"}, "unknown option '--level'", false},
        {{"calibrate", "empty", "now"}, "calibrate takes no argument 'now'", false},
        // The sensor holds 1000 and 30000: the empty point stays below the full one.
        {{"calibrate", "empty", "--value", "30000"}, "--value 30000 is not below the full point the sensor holds, 30000",
         true},
        {{"calibrate", "full", "--value", "1000"}, "--value 1000 is not above the empty point the sensor holds, 1000",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto s = sensor(of_kind(sim::Kind::Addressed));
        std::vector<std::string> args{"--port", "COM5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, kUsage);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        if (c.searches) EXPECT_FALSE(heard_any(*s, {"Force", "Capture", "WriteSettings"}));
        else EXPECT_EQ(s->log_size(), 0u);
    }
}

// A captured point is taken from the count the last poll read: one that is
// no value, or that would put the empty point at or above the full one, is
// refused before anything is written, naming both values.
TEST_F(CliCalibrate, ACapturedCountOfNoValueOrOnTheWrongSideIsRefusedUnsent) {
    struct Case {
        const char* point;
        std::uint32_t cnt;  // the sensor holds 1000 and 30000
        std::string message;
    };
    const Case cases[] = {
        {"empty", 50000, "calibrate empty: the present count 50000 is not below the full point the sensor holds, 30000"},
        {"empty", 30000, "calibrate empty: the present count 30000 is not below the full point the sensor holds, 30000"},
        {"full", 500, "calibrate full: the present count 500 is not above the empty point the sensor holds, 1000"},
        {"full", 0xFFFFFF, "calibrate full: the sensor's present count is 16777215 (0xFFFFFF), no value"},
        {"empty", 0xFFFFFF, "calibrate empty: the sensor's present count is 16777215 (0xFFFFFF), no value"},
    };
    for (const sim::Kind kind : {sim::Kind::Addressed, sim::Kind::Digital, sim::Kind::Analogue}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sim::kind_name(kind)) + " " + c.point + " " + std::to_string(c.cnt));
            sim::Options o = of_kind(kind);
            o.live.cnt = c.cnt;
            const auto s = sensor(o);
            const Outcome out = run({"--port", "COM5", "calibrate", c.point});
            EXPECT_EQ(out.code, kUsage) << out.err;
            EXPECT_EQ(out.out, "");
            EXPECT_EQ(out.err, "velmora-cli: " + c.message + "; nothing sent\n");
            EXPECT_FALSE(heard_any(*s, {"Force", "Capture", "WriteSettings", "Unlock", "WriteBlock"}));
        }
    }
}

// A digital sensor's search leaves the block promotion out; it follows the
// checks, which judge the points it will bring: block 3's.
TEST_F(CliCalibrate, ADigitalPointIsCheckedAndWrittenOnTheBlockThePromotionBrings) {
    sim::Options o = of_kind(sim::Kind::Digital);
    Bytes block3 = sim::Simulator(o).block(3);
    block3[8] = 10;                                        // filter minimum; block 2 has medium
    block3[16] = 0x50, block3[17] = 0xC3, block3[18] = 0;  // full 50000; block 2 has 30000
    o.blocks[3] = block3;
    const auto s = sensor(o);
    const Outcome out = run({"--port", "COM5", "calibrate", "empty", "--value", "40000"});
    EXPECT_EQ(out.code, kDone) << out.err;
    EXPECT_EQ(out.out, "COM5: empty point 40000 written, read back\n");
    const std::vector<std::string> names = heard(*s, 0);
    const auto promotion = std::find(names.begin(), names.end(), "WriteBlock 2");
    ASSERT_NE(promotion, names.end());
    EXPECT_NE(std::find(promotion, names.end(), "WriteBlock 3"), names.end());
    EXPECT_EQ(s->block(2)[8], 10);
}

}  // namespace
}  // namespace vm::cli
