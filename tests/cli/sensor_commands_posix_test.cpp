// velmora-cli's commands that talk to a sensor, against simulated sensors on
// pseudo-terminals: find, get and set, with the window's search, writes and
// read-back on the sensor core.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "platform/serial_port.h"
#include "protocol/block.h"
#include "protocol/bytes.h"
#include "sim/simulator.h"
#include "support/cli_run.h"
#include "support/cli_sensor.h"
#include "support/config_home.h"
#include "test_paths.h"

namespace vm::cli {
namespace {

// The names of the frames the sensor heard, dropped bytes left out.
std::vector<std::string> heard(const sim::Simulator& s) {
    std::vector<std::string> names;
    for (const sim::Frame& f : s.log())
        if (f.dir == sim::Dir::In && !f.dropped) names.push_back(f.name);
    return names;
}

// Whether the sensor heard a frame that writes or opens it to writes: the
// block writes and their Unlock, the addressed writes and points.
bool heard_a_write(const sim::Simulator& s) {
    for (const std::string& name : heard(s))
        for (const char* write : {"WriteBlock", "Unlock", "Finalize", "WriteSettings", "WriteAddress", "ForceFull",
                                  "ForceEmpty", "CaptureFull", "CaptureEmpty"})
            if (name.rfind(write, 0) == 0) return true;
    return false;
}

// Block 2 as the sensor holds it, the live count left out.
Bytes stored_block2(const sim::Simulator& s) {
    Bytes b = s.block(2);
    if (b.size() < kBlockSize) return b;
    // Content only: the header's first bytes and the checksum follow the content.
    return Bytes(b.begin() + 4, b.end() - 1);
}

// Everything a sensor stores, as text: the addressed kind's address, flags,
// option and points; a block sensor's four blocks.
std::string stored(const sim::Simulator& s) {
    const sim::Simulator::Calibration points = s.calibration();
    std::string text = std::to_string(s.address()) + " " + std::to_string(s.flags()) + " " +
                       std::to_string(s.option()) + " " + std::to_string(points.empty) + " " +
                       std::to_string(points.full);
    for (int n = 0; n < 4; ++n) text += "\nblock " + std::to_string(n) + ": " + hex_spaced(s.block(n));
    return text;
}

// A sensor of `kind`; a block sensor with a block 3 staged that differs from
// block 2 (filter minimum, block 2 medium), which the block promotion would copy.
std::unique_ptr<sim::Simulator> staged_sensor(sim::Kind kind) {
    sim::Options o = of_kind(kind);
    if (kind != sim::Kind::Addressed) {
        Bytes block3 = sim::Simulator(o).block(3);
        block3[8] = 10;
        o.blocks[3] = block3;
    }
    return sensor(o);
}

class CliSensor : public ::testing::Test {
protected:
    test::TempConfigHome home;
};

TEST_F(CliSensor, FindNamesEachKindWithItsPortSpeedAddressAndFirmware) {
    struct Case {
        sim::Kind kind;
        const char* com;
        std::string out;
    };
    sim::Options addressed = of_kind(sim::Kind::Addressed);
    addressed.address = 7;
    addressed.firmware = 201;
    const Case cases[] = {
        {sim::Kind::Addressed, "COM5", "COM5 addressed speed=19200 address=7 firmware=201\n"},
        {sim::Kind::Digital, "COM12", "COM12 digital speed=19200 address=1 firmware=-\n"},
        {sim::Kind::Analogue, "COM200", "COM200 analogue speed=19200 address=- firmware=-\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com);
        const auto s = sensor(c.kind == sim::Kind::Addressed ? addressed : of_kind(c.kind), c.com);
        // Without --port: the search tries every port there is, as the window's does.
        const Outcome o = run({"find"});
        EXPECT_EQ(o.code, kDone) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }
}

// --all: a search of its own on every port, so every sensor is listed, a line
// (or a JSON object) each; a port without a sensor is no error then.
TEST_F(CliSensor, FindAllListsEverySensorOnEveryPort) {
    sim::Options addressed = of_kind(sim::Kind::Addressed);
    addressed.address = 7;
    addressed.firmware = 201;
    const auto a = sensor(addressed, "COM5");
    const auto d = sensor(of_kind(sim::Kind::Digital), "COM12");
    const auto n = sensor(of_kind(sim::Kind::Analogue), "COM200");
    home.map_port("COM3", "/dev/no-such-device");
    const Outcome text = run({"find", "--all"});
    EXPECT_EQ(text.code, kDone) << text.err;
    EXPECT_EQ(text.out, "COM5 addressed speed=19200 address=7 firmware=201\n"
                        "COM12 digital speed=19200 address=1 firmware=-\n"
                        "COM200 analogue speed=19200 address=- firmware=-\n");
    EXPECT_EQ(text.err, "");
    const Outcome json = run({"find", "--format", "json", "--all"});
    EXPECT_EQ(json.code, kDone) << json.err;
    EXPECT_EQ(json.out, "{\"port\":\"COM5\",\"kind\":\"addressed\",\"speed\":19200,\"address\":7,\"firmware\":201}\n"
                        "{\"port\":\"COM12\",\"kind\":\"digital\",\"speed\":19200,\"address\":1,\"firmware\":null}\n"
                        "{\"port\":\"COM200\",\"kind\":\"analogue\",\"speed\":19200,\"address\":null,"
                        "\"firmware\":null}\n");
}

// --kind sends only that kind's probe: an addressed sensor hears no ReadBlock
// 0 (which it would leave unanswered for the whole time-out), and a sensor
// of another kind is not taken.
TEST_F(CliSensor, KindSearchesForThatKindOnly) {
    struct Case {
        sim::Kind kind;
        const char* asked;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {sim::Kind::Addressed, "addressed", kDone, ""},
        {sim::Kind::Digital, "digital", kDone, ""},
        {sim::Kind::Analogue, "digital", kNoSensor,
         "velmora-cli: the sensor on COM5 is analogue, not digital as --kind asks\n"},
        {sim::Kind::Digital, "addressed", kNoSensor,
         "velmora-cli: no addressed sensor answered on COM5 at 19200 bit/s; check the sensor's power and wiring, "
         "or try another --speed or --kind\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sim::kind_name(c.kind)) + " asked as " + c.asked);
        const auto s = sensor(of_kind(c.kind));
        const Outcome o = run({"--port", "COM5", "--kind", c.asked, "get"});
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out.empty(), c.code != kDone) << o.out;
        const std::vector<std::string> names = heard(*s);
        const bool readBlock0 = std::find(names.begin(), names.end(), "ReadBlock 0") != names.end();
        EXPECT_EQ(readBlock0, std::string(c.asked) != "addressed");
        if (c.code == kDone) {
            EXPECT_NE(o.out.find(std::string("kind = ") + c.asked + "\n"), std::string::npos) << o.out;
        }
    }
}

TEST_F(CliSensor, FindWithoutASensorEndsInOneAndSaysWhy) {
    home.make_ports_dir();
    const Outcome none = run({"find"});
    EXPECT_EQ(none.code, kNoSensor);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "velmora-cli: no serial port exists; plug in the adapter, or see the port map (--help)\n");

    // A port that exists but whose sensor stays silent at the speed asked for.
    sim::Options slow = of_kind(sim::Kind::Digital);
    slow.speed = 9600;
    const auto s = sensor(slow);
    const Outcome silent = run({"--port", "COM5", "find"});
    EXPECT_EQ(silent.code, kNoSensor);
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "velmora-cli: no sensor answered on COM5 at 19200 bit/s; check the sensor's power and "
                          "wiring, or try another --speed\n");
    // At its own speed it is found.
    const Outcome found = run({"--port", "COM5", "--speed", "9600", "find"});
    EXPECT_EQ(found.code, kDone) << found.err;
    EXPECT_EQ(found.out, "COM5 digital speed=9600 address=1 firmware=-\n");
}

TEST_F(CliSensor, APortHeldByAnotherProgramIsNamedWithTheRemedyAndEndsInOne) {
    const auto s = sensor(of_kind(sim::Kind::Digital));
    SerialPort other;  // opened exclusively, as the window holds its port
    other.set_name("COM5");
    ASSERT_TRUE(other.open().ok());
    const Outcome o = run({"--port", "COM5", "find"});
    EXPECT_EQ(o.code, kNoSensor);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("velmora-cli: COM5 is held by ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("; close "), std::string::npos) << o.err;
    EXPECT_EQ(s->log_size(), 0u);
}

TEST_F(CliSensor, GetPrintsTheKeysOfTheSensorsKindOnly) {
    sim::Options o = of_kind(sim::Kind::Addressed);
    o.address = 9;
    o.flags = 0x84;   // range 4095, frequency output
    o.option = 0x05;  // thermal compensation on, filter minimum
    o.empty_count = 1200;
    o.full_count = 31000;
    const auto s = sensor(o);
    const Outcome conf = run({"--port", "COM5", "get"});
    EXPECT_EQ(conf.code, kDone) << conf.err;
    EXPECT_EQ(conf.out,
              "# addressed sensor on COM5 at 19200 bit/s, firmware 200\n"
              "kind = addressed\naddress = 9\nrange = 4095\nthermal_compensation = on\nfrequency_output = on\n"
              "self_generation = off\nfilter = minimum\nempty = 1200\nfull = 31000\n");
    const Outcome json = run({"--port", "COM5", "get", "--format", "json"});
    EXPECT_EQ(json.code, kDone) << json.err;
    EXPECT_EQ(json.out,
              "{\"kind\":\"addressed\",\"port\":\"COM5\",\"speed\":19200,\"address\":9,\"firmware\":200,"
              "\"settings\":{\"address\":9,\"range\":4095,\"thermal_compensation\":\"on\","
              "\"frequency_output\":\"on\",\"self_generation\":\"off\",\"filter\":\"minimum\","
              "\"empty\":1200,\"full\":31000}}\n");

    const auto d = sensor(of_kind(sim::Kind::Analogue), "COM6");
    const Outcome analogue = run({"--port", "COM6", "get", "--format=json"});
    EXPECT_EQ(analogue.code, kDone) << analogue.err;
    EXPECT_NE(analogue.out.find("\"address\":null,\"firmware\":null"), std::string::npos) << analogue.out;
    EXPECT_EQ(analogue.out.find("\"autogeneration\""), std::string::npos) << analogue.out;
    EXPECT_NE(analogue.out.find("\"output\":"), std::string::npos) << analogue.out;
}


// ---- set ----

struct RoundTrip {
    sim::Kind kind;
    std::vector<std::string> changes;  // what makes the first sensor unlike a new one
    std::vector<std::string> expected;  // lines its profile then holds
};

// get from one sensor, set on a second of the same kind: the second then
// stores what the first does.
TEST_F(CliSensor, WhatGetPrintsSetWritesToAnotherSensorOfTheKind) {
    const RoundTrip cases[] = {
        {sim::Kind::Addressed,
         {"address=12", "range=1023", "thermal_compensation=on", "frequency_output=on", "filter=minimum",
          "empty=1500", "full=25000"},
         {"address = 12", "range = 1023", "thermal_compensation = on", "frequency_output = on",
          "self_generation = off", "filter = minimum", "empty = 1500", "full = 25000"}},
        {sim::Kind::Digital,
         {"address=7", "filter=off", "min_reading=50", "max_reading=2500", "autogeneration=text",
          "autogeneration_interval=9", "empty=1500", "full=25000"},
         {"address = 7", "filter = off", "min_reading = 50", "max_reading = 2500", "autogeneration = text",
          "autogeneration_interval = 9", "empty = 1500", "full = 25000"}},
        {sim::Kind::Analogue,
         {"filter=minimum", "output=analogue", "min_reading=2", "max_reading=18", "pull_up=off", "empty=2000",
          "full=28000"},
         {"filter = minimum", "output = analogue", "min_reading = 2.0", "max_reading = 18.0", "empty = 2000",
          "full = 28000"}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(sim::kind_name(c.kind));
        const auto first = sensor(of_kind(c.kind), "COM5");
        const auto second = sensor(of_kind(c.kind), "COM6");
        std::vector<std::string> args = {"--port", "COM5", "set"};
        args.insert(args.end(), c.changes.begin(), c.changes.end());
        const Outcome changed = run(args);
        ASSERT_EQ(changed.code, kDone) << changed.err;

        const Outcome got = run({"--port", "COM5", "get"});
        ASSERT_EQ(got.code, kDone) << got.err;
        for (const std::string& line : c.expected) EXPECT_NE(got.out.find(line + "\n"), std::string::npos) << line;
        const std::string file = home.write_file("profile.conf", got.out);
        const Outcome set = run({"--port", "COM6", "set", file});
        EXPECT_EQ(set.code, kDone) << set.err;
        // One line: every key of the profile but its kind.
        std::size_t keys = 0;
        for (std::size_t at = got.out.find(" = "); at != std::string::npos; at = got.out.find(" = ", at + 1)) ++keys;
        EXPECT_EQ(set.out, "COM6: " + std::to_string(keys - 1) + " keys written, read back\n");

        if (c.kind == sim::Kind::Addressed) {
            EXPECT_EQ(second->address(), first->address());
            EXPECT_EQ(second->flags(), first->flags());
            EXPECT_EQ(second->option(), first->option());
        } else {
            EXPECT_EQ(stored_block2(*second), stored_block2(*first));
        }
        EXPECT_TRUE(second->calibration() == first->calibration());
        // And what get prints of the second is what it printed of the first, port aside.
        const Outcome again = run({"--port", "COM6", "get"});
        std::string expected = got.out;
        expected.replace(expected.find("COM5"), 4, "COM6");
        EXPECT_EQ(again.out, expected);
    }
}

// The programs in a pipe: the JSON of one sensor, through standard input, onto another.
TEST_F(CliSensor, AJsonProfileOnStandardInputIsTakenAsGetWroteIt) {
    const auto first = sensor(of_kind(sim::Kind::Digital), "COM5");
    const auto second = sensor(of_kind(sim::Kind::Digital), "COM6");
    ASSERT_EQ(run({"--port", "COM5", "set", "filter=minimum", "autogeneration=binary", "address=9"}).code, kDone);
    const std::string program = std::string(VM_BINARY_DIR) + "/velmora-cli";
    const std::string pipe = "'" + program + "' --port COM5 get --format json | '" + program +
                             "' --port COM6 set - >/dev/null 2>&1";
    const int status = std::system(pipe.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDone);
    EXPECT_EQ(stored_block2(*second), stored_block2(*first));
    EXPECT_EQ(second->address(), 9);
}

// The port follows the speed written, so the read-back hears the sensor at its new speed.
TEST_F(CliSensor, ADigitalSensorToldANewLineSpeedIsReadBackAtIt) {
    const auto s = sensor(of_kind(sim::Kind::Digital));
    const Outcome o = run({"--port", "COM5", "set", "line_speed=38400"});
    EXPECT_EQ(o.code, kDone) << o.err;
    EXPECT_EQ(s->speed(), 38400);
    EXPECT_EQ(run({"--port", "COM5", "get"}).code, kNoSensor);
    const Outcome got = run({"--port", "COM5", "--speed", "38400", "get"});
    EXPECT_NE(got.out.find("\nline_speed = 38400\n"), std::string::npos) << got.out;
}

TEST_F(CliSensor, InvalidProfilesAreRefusedBeforeAByteIsSent) {
    const std::string badLine = home.write_file("bad-line.conf", "kind = digital\nfilter medium\n");
    const std::string otherKind = home.write_file("other.conf", "kind = analogue\naddress = 3\n");
    const std::string array = home.write_file("array.json", "[1,2]\n");
    const std::string quoted = home.write_file("quoted.json", "{\"settings\": {\n  \"address\": \"7\"}}\n");
    struct Case {
        std::vector<std::string> operands;
        std::string message;
    };
    const Case cases[] = {
        {{"colour=red"}, "the command line: unknown key 'colour'; keys: kind, address,"},
        {{"filter=strong"}, "the command line: key 'filter': 'strong' is not allowed; allowed: maximum, medium, minimum, off"},
        {{"address=0"}, "key 'address': '0' is not allowed; allowed: a whole number from 1 to 255"},
        {{"address=256"}, "key 'address': '256' is not allowed; allowed: a whole number from 1 to 255"},
        {{"address=-1"}, "key 'address': '-1' is not allowed"},
        {{"empty=5000", "full=4000"}, "key 'empty': 5000 is not below full 4000"},
        {{"kind=digital", "min_reading=3000", "max_reading=2000"}, "min_reading"},
        {{"kind=addressed", "frequency_output=on", "self_generation=on"},
         "frequency_output and self_generation cannot both be on"},
        {{"range=4095", "line_speed=9600"}, "key 'line_speed': no one sensor kind has every key given"},
        {{"line_speed=1200"}, "key 'line_speed': '1200' is not allowed"},
        {{badLine}, badLine + " line 2"},
        {{otherKind}, otherKind + " line 2: key 'address': an analogue sensor has no such key"},
        {{home.root() + "/no-such.conf"}, "set: no file '" + home.root() + "/no-such.conf' can be read; set takes a "
                                          "profile FILE, - for standard input, or KEY=VALUE pairs"},
        // A key without its value, a folder, JSON that is no profile, a number written as a text.
        {{"filter"}, "set: 'filter' is a key without a value; give it as filter=VALUE"},
        {{home.root()}, "set: '" + home.root() + "' is a folder; give a profile file"},
        {{array}, array + ": a profile in JSON is one object with \"settings\" in it"},
        {{quoted}, quoted + " line 2: key 'address' is a number, not a text in double quotes"},
        {{"filter=off", home.root() + "/x.conf"}, "not a mix"},
        {{"--force", "filter=off"}, "unknown option '--force'"},
        {{}, "set needs a profile"},
    };
    const auto s = sensor(of_kind(sim::Kind::Digital));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--port", "COM5", "set"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, kUsage);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(s->log_size(), 0u) << "a frame reached the sensor";
    }
}

TEST_F(CliSensor, WhatOnlyTheSensorTellsIsCheckedBeforeTheFirstWrite) {
    const auto s = sensor(of_kind(sim::Kind::Addressed));
    struct Case {
        std::vector<std::string> operands;
        int code;
        std::string message;
    };
    const Case cases[] = {
        // A profile's kind is the only kind the search asks for.
        {{"kind=digital", "filter=off"}, kNoSensor, "no digital sensor answered on COM5 at 19200 bit/s"},
        {{"line_speed=9600"}, kUsage, "key 'line_speed': an addressed sensor has no such key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--port", "COM5", "set"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, c.code);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    EXPECT_GT(s->log_size(), 0u);  // the search read the sensor
    EXPECT_FALSE(heard_a_write(*s));
}

// A command that only reads leaves every kind as it was: no frame that
// writes, not even the search's block promotion of a digital sensor.
TEST_F(CliSensor, ReadCommandsSendNoWriteToAnyKind) {
    const std::vector<std::vector<std::string>> commands = {
        {"ports"}, {"find"}, {"get"}, {"status", "--count", "2"}, {"set", "--dry-run", "filter=maximum"}};
    for (const sim::Kind kind : {sim::Kind::Addressed, sim::Kind::Digital, sim::Kind::Analogue}) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(std::string(sim::kind_name(kind)) + " " + command[0]);
            const auto s = staged_sensor(kind);
            const std::string before = stored(*s);
            std::vector<std::string> args = {"--port", "COM5"};
            args.insert(args.end(), command.begin(), command.end());
            const Outcome o = run(args);
            EXPECT_EQ(o.code, kDone) << o.err;
            EXPECT_FALSE(heard_a_write(*s));
            EXPECT_EQ(stored(*s), before);
        }
    }
}

// The dry run of a digital sensor names the promotion a write's search
// sends and builds its block on the block that promotion copies: the frame
// it prints is the one set then sends.
TEST_F(CliSensor, ADigitalDryRunPrintsTheBlockThatSetThenWrites) {
    const auto s = staged_sensor(sim::Kind::Digital);
    const Outcome dry = run({"--port", "COM5", "set", "--dry-run", "line_speed=19200"});
    EXPECT_EQ(dry.code, kDone) << dry.err;
    EXPECT_EQ(dry.out.rfind("ReadBlock 3: 31 FF 23 03 63\nWriteBlock 2: block 3 as read just before, copied", 0), 0u)
        << dry.out;
    const Outcome set = run({"--port", "COM5", "set", "line_speed=19200"});
    EXPECT_EQ(set.code, kDone) << set.err;
    const std::vector<sim::Frame> written = s->received("WriteBlock 3");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(dry.out.find("WriteBlock 3: " + hex_spaced(written[0].bytes) + "\n"), std::string::npos) << dry.out;
    EXPECT_EQ(s->block(2)[8], 10);  // the staged filter, promoted by the write's search
}

TEST_F(CliSensor, DryRunPrintsTheFramesAndSendsNoWrite) {
    const auto s = sensor(of_kind(sim::Kind::Addressed));
    const Outcome o = run({"--port", "COM5", "set", "--dry-run", "filter=minimum", "address=4", "empty=10", "full=20"});
    EXPECT_EQ(o.code, kDone) << o.err;
    // Default flags 0x80 and option 0x8A; filter minimum makes the option 0x85.
    const std::vector<std::string> names = {"WriteSettings: 31 01 ", "WriteAddress: 31 01 ", "ForceFull: 31 04 ",
                                            "ForceEmpty: 31 04 "};
    std::size_t at = 0;
    for (const std::string& name : names) {
        const std::size_t found = o.out.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " in\n" << o.out;
        at = found + 1;
    }
    EXPECT_NE(o.out.find(" ** ** ** "), std::string::npos) << "the write-access code is shown: " << o.out;
    EXPECT_EQ(o.out.find("4B 7E 21"), std::string::npos) << o.out;
    EXPECT_FALSE(heard_a_write(*s));
    EXPECT_EQ(s->option(), 0x8A);
}

TEST_F(CliSensor, DryRunOfABlockSensorHidesThePasswordAndLeavesTheBlocksAsTheyWere) {
    const auto s = sensor(of_kind(sim::Kind::Analogue));
    const Bytes before = s->block(2);
    const Outcome o = run({"--port", "COM5", "set", "--dry-run", "filter=off", "empty=10", "full=20"});
    EXPECT_EQ(o.code, kDone) << o.err;
    EXPECT_EQ(o.out.rfind("ReadBlock 2: 31 FF 23 02 ", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("Unlock: ** ** ** ** ** ** ** **\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("56 4C 4D 52"), std::string::npos) << o.out;  // "VLMR", the password's start
    EXPECT_NE(o.out.find("Finalize: "), std::string::npos) << o.out;
    EXPECT_FALSE(heard_a_write(*s));
    EXPECT_EQ(s->block(2), before);
}

TEST_F(CliSensor, AFieldTheSensorDidNotKeepIsNamedWithBothValuesAndEndsInThree) {
    const sim::Kind kinds[] = {sim::Kind::Addressed, sim::Kind::Digital, sim::Kind::Analogue};
    for (sim::Kind kind : kinds) {
        SCOPED_TRACE(sim::kind_name(kind));
        const auto s = sensor(of_kind(kind));
        ASSERT_TRUE(s->inject("keep_values"));
        const Outcome o = run({"--port", "COM5", "set", "filter=off"});
        EXPECT_EQ(o.code, kNotHeld) << o.err;
        EXPECT_EQ(o.err, "velmora-cli: filter: wrote off, sensor holds medium\n");
        EXPECT_EQ(o.out, "");
        // --no-verify writes and does not look.
        const Outcome blind = run({"--port", "COM5", "set", "--no-verify", "filter=off"});
        EXPECT_EQ(blind.code, kDone) << blind.err;
    }
}

TEST_F(CliSensor, ARefusedPasswordOrWriteAccessCodeEndsInFourWithNothingWritten) {
    Settings wrong;
    wrong.device_password = DevicePassword{{'w', 'r', 'o', 'n', 'g', '-', 'p', 'w'}};
    wrong.write_access_code = WriteAccessCode{{0x01, 0x02, 0x03}};
    // The analogue settings write does not look at its Unlock's answer (the
    // window's neither): its points, which do, stand for the kind here.
    struct Case {
        sim::Kind kind;
        std::vector<std::string> pairs;
    };
    const Case cases[] = {{sim::Kind::Addressed, {"filter=off"}},
                          {sim::Kind::Digital, {"filter=off"}},
                          {sim::Kind::Analogue, {"empty=100", "full=200"}}};
    for (const Case& c : cases) {
        const sim::Kind kind = c.kind;
        SCOPED_TRACE(sim::kind_name(kind));
        const auto s = sensor(of_kind(kind));
        const Bytes before = s->block(2);
        const std::uint8_t option = s->option();
        std::vector<std::string> args = {"--port", "COM5", "set"};
        args.insert(args.end(), c.pairs.begin(), c.pairs.end());
        const Outcome o = run(args, wrong);
        EXPECT_EQ(o.code, kRefused) << o.err;
        EXPECT_NE(o.err.find(kind == sim::Kind::Addressed ? "write-access code" : "device password"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(s->block(2), before);
        EXPECT_EQ(s->option(), option);
        EXPECT_FALSE(s->unlocked());
    }
}

// A sensor that falls silent in the middle of a write: the failure is named
// by what happened (silence, never a refusal nobody sent), and each key is
// told as the sensor holds it when it can be read again, otherwise as sent
// or not. The silence is switched on once the settings' last write frame has
// been heard, where a pause follows it: an addressed sensor falls silent for
// good, a block sensor to its next Unlock, the one before the points.
TEST_F(CliSensor, ASensorSilentInTheMiddleOfASetIsToldKeyByKey) {
    struct Case {
        sim::Kind kind;
        const char* armedBy;  // the frame after which "silence" is switched on; null: `fault` from the start
        const char* fault;
        std::vector<std::string> pairs;
        std::string failure;
        std::vector<std::string> keys;  // lines of the report
    };
    const std::vector<std::string> points = {"filter=off", "empty=10", "full=20"};
    const std::vector<std::string> readAgain = {
        "velmora-cli: the write did not finish; the sensor read again holds:\n", "  filter: holds off, as written\n",
        "  full: holds 30000, unchanged (wrote 20)\n", "  empty: holds 1000, unchanged (wrote 10)\n"};
    const Case cases[] = {
        {sim::Kind::Addressed, "WriteSettings", "silence", points,
         "velmora-cli: COM5: the sensor did not answer ReadStatus after the write\n",
         {"velmora-cli: the write did not finish; the sensor could not be read again:\n",
          "  filter: could not be read back (wrote off)\n", "  full: holds 30000, unchanged: not sent\n",
          "  empty: holds 1000, unchanged: not sent\n"}},
        {sim::Kind::Digital, "WriteBlock 3", "silence@Unlock*1", points,
         "velmora-cli: COM5: the sensor did not answer Unlock\n", readAgain},
        {sim::Kind::Analogue, "Finalize", "silence@Unlock*1", points,
         "velmora-cli: COM5: the sensor did not answer Unlock\n", readAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::kind_name(c.kind));
        const auto s = sensor(of_kind(c.kind));
        if (!c.armedBy) {
            ASSERT_TRUE(s->inject(c.fault));
        }
        std::thread arm([&] {
            if (c.armedBy && s->wait_for_received(c.armedBy)) s->inject(c.fault);
        });
        std::vector<std::string> args = {"--port", "COM5", "set"};
        args.insert(args.end(), c.pairs.begin(), c.pairs.end());
        const Outcome o = run(args);
        arm.join();
        EXPECT_EQ(o.code, kNoSensor) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.find("refused"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.rfind(c.failure, 0), 0u) << o.err;
        for (const std::string& line : c.keys) EXPECT_NE(o.err.find(line), std::string::npos) << line << o.err;
    }
}

// diff reads and compares, writing nothing; --exclude leaves keys out of
// get, set and diff alike.
TEST_F(CliSensor, DiffNamesTheKeysThatDifferAndExcludeLeavesKeysOut) {
    const auto s = staged_sensor(sim::Kind::Digital);
    const std::string before = stored(*s);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {{"diff", "filter=medium", "max_reading=4095"}, kDone, ""},
        {{"diff", "filter=off", "address=1", "min_reading=100"}, kNotHeld,
         "filter: profile off, sensor holds medium\nmin_reading: profile 100, sensor holds 0\n"},
        {{"diff", "--exclude", "filter,min_reading", "filter=off", "address=1", "min_reading=100"}, kDone, ""},
        {{"diff", "--exclude=address", "address=9"}, kUsage, ""},
        {{"diff", "--exclude", "colour", "filter=off"}, kUsage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"--port", "COM5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run(args);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
    EXPECT_FALSE(heard_a_write(*s));
    EXPECT_EQ(stored(*s), before);

    const Outcome got = run({"--port", "COM5", "get", "--exclude", "address,empty,full"});
    EXPECT_EQ(got.code, kDone) << got.err;
    EXPECT_EQ(got.out.find("address"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("empty"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("filter = medium\n"), std::string::npos) << got.out;

    // A fleet profile of another sensor: its address and points are left as they are.
    const std::string fleet = home.write_file("fleet.conf", "kind = digital\naddress = 9\nfilter = off\nempty = 5\nfull = 6\n");
    const Outcome set = run({"--port", "COM5", "set", "--exclude", "address,empty,full", fleet});
    EXPECT_EQ(set.code, kDone) << set.err;
    EXPECT_EQ(set.out, "COM5: 1 key written, read back\n");
    EXPECT_EQ(s->address(), 1);
    EXPECT_EQ(run({"--port", "COM5", "diff", "filter=off"}).code, kDone);
    EXPECT_EQ(s->calibration(), (sim::Simulator::Calibration{1000, 30000}));

    // One key of a pair alone keeps the sensor's other value.
    const Outcome pair = run({"--port", "COM5", "set", "max_reading=3000"});
    EXPECT_EQ(pair.code, kDone) << pair.err;
    const Outcome after = run({"--port", "COM5", "get"});
    EXPECT_NE(after.out.find("max_reading = 3000\nmin_reading = 0\n"), std::string::npos) << after.out;
}

// The program itself, interrupted in the middle of a write: the exchange in
// progress is finished, nothing more reaches the sensor, and the port is free.
TEST_F(CliSensor, AnInterruptDuringAWriteFinishesTheExchangeAndSendsNothingMore) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const auto s = sensor(of_kind(sim::Kind::Addressed));
        const std::string program = std::string(VM_BINARY_DIR) + "/velmora-cli";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program.c_str(), program.c_str(), "--port", "COM5", "set", "filter=off", "empty=10", "full=20",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The settings go out, then the write waits 4 s before its next step.
        ASSERT_TRUE(s->wait_for_received("WriteSettings"));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), signal == SIGINT ? kInterrupted : kTerminated);
        EXPECT_EQ(s->option(), 0x80);  // the settings written: filter off, compensation off
        std::vector<std::string> names = heard(*s);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "WriteSettings");
        EXPECT_TRUE(s->sent("ForceFull").empty());
        EXPECT_TRUE(s->received("ForceFull").empty());
        // The port was released.
        const Outcome found = run({"--port", "COM5", "find"});
        EXPECT_EQ(found.code, kDone) << found.err;
    }
}

}  // namespace
}  // namespace vm::cli
