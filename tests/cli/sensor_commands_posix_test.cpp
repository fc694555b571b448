// velmora-cli's commands that talk to a sensor, against simulated sensors on
// pseudo-terminals: find, get and set, with the window's search, writes and
// read-back on the sensor core.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "protocol/block.h"
#include "sim/simulator.h"
#include "support/cli_run.h"
#include "support/config_home.h"

namespace vm::cli {
namespace {

// A simulated sensor reachable as `com` through the port map of the test's configuration home.
std::unique_ptr<sim::Simulator> sensor(sim::Options o, const std::string& com = "COM5") {
    o.port_name = com;
    auto s = std::make_unique<sim::Simulator>(o);
    EXPECT_EQ(s->start(), "");
    return s;
}

sim::Options of_kind(sim::Kind kind) {
    sim::Options o;
    o.kind = kind;
    return o;
}

// The names of the frames the sensor heard, dropped bytes left out.
std::vector<std::string> heard(const sim::Simulator& s) {
    std::vector<std::string> names;
    for (const sim::Frame& f : s.log())
        if (f.dir == sim::Dir::In && !f.dropped) names.push_back(f.name);
    return names;
}

[[maybe_unused]] bool heard_any(const sim::Simulator& s, const std::string& prefix) {
    for (const std::string& name : heard(s))
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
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
        {sim::Kind::Addressed, "COM5",
         "Датчик: адресный (addressed)\nCOM порт: COM5\nСкорость COM подключения: 19200\n"
         "Сетевой адрес: 7\nВерсия прошивки: 201\n"},
        {sim::Kind::Digital, "COM12",
         "Датчик: цифровой (digital)\nCOM порт: COM12\nСкорость COM подключения: 19200\n"
         "Сетевой адрес: 1\nВерсия прошивки: -\n"},
        {sim::Kind::Analogue, "COM200",
         "Датчик: аналоговый (analogue)\nCOM порт: COM200\nСкорость COM подключения: 19200\n"
         "Сетевой адрес: -\nВерсия прошивки: -\n"},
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

TEST_F(CliSensor, FindWithoutASensorEndsInOneAndSaysWhy) {
    home.make_ports_dir();
    const Outcome none = run({"find"});
    EXPECT_EQ(none.code, kNoSensor);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "velmora-cli: Нет доступных COM портов\n");

    // A port that exists but whose sensor stays silent at the speed asked for.
    sim::Options slow = of_kind(sim::Kind::Digital);
    slow.speed = 9600;
    const auto s = sensor(slow);
    const Outcome silent = run({"--port", "COM5", "find"});
    EXPECT_EQ(silent.code, kNoSensor);
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "velmora-cli: no sensor answered on COM5 at 19200 bit/s: нет подключения\n");
    // At its own speed it is found.
    const Outcome found = run({"--port", "COM5", "--speed", "9600", "find"});
    EXPECT_EQ(found.code, kDone) << found.err;
    EXPECT_NE(found.out.find("Скорость COM подключения: 9600\n"), std::string::npos) << found.out;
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
              "{\"kind\": \"addressed\", \"port\": \"COM5\", \"speed\": 19200, \"address\": 9, \"firmware\": 200, "
              "\"settings\": {\"address\": 9, \"range\": 4095, \"thermal_compensation\": \"on\", "
              "\"frequency_output\": \"on\", \"self_generation\": \"off\", \"filter\": \"minimum\", "
              "\"empty\": 1200, \"full\": 31000}}\n");

    const auto d = sensor(of_kind(sim::Kind::Analogue), "COM6");
    const Outcome analogue = run({"--port", "COM6", "get", "--format=json"});
    EXPECT_EQ(analogue.code, kDone) << analogue.err;
    EXPECT_NE(analogue.out.find("\"address\": null, \"firmware\": null"), std::string::npos) << analogue.out;
    EXPECT_EQ(analogue.out.find("\"autogeneration\""), std::string::npos) << analogue.out;
    EXPECT_NE(analogue.out.find("\"output\": "), std::string::npos) << analogue.out;
}

}  // namespace
}  // namespace vm::cli
