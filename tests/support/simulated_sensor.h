#pragma once
// The real window with the program's port on one simulated sensor. The
// sensor answers as COM5 through a port map in a configuration home of the
// test's own, and the program's write-access code and device password come
// from a settings file there; the sensor is given the same secrets.
//
// Two ways to reach the sensor: attach() opens the port and marks a link up
// without a worker, so a task runs on the test thread with instant_link()
// (pauses noted, not waited); search() presses the find button and makes the
// real link with its worker.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/block.h"
#include "link/install_task.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "support/sensor_blocks.h"
#include "support/simulated_line.h"
#include "support/ui_fixture.h"

namespace vm::test {

class SimulatedSensor : public UiFixture {
protected:
    static constexpr const char* kCom = "COM5";
    static constexpr const char* kLost = "нет подключения";
    static constexpr const char* kParametersSet = "Параметры\nустановлены";
    static constexpr const char* kStable = "Стабилизирован";
    static constexpr const char* kWait = "Ожидайте";

    // Secrets of this test run, unlike the built-in defaults.
    const Bytes kCode{0x5A, 0x17, 0xC3};
    const Bytes kPassword{'t', 'e', 's', 't', '-', 'p', 'w', '9'};

    void SetUp() override {
        home_.emplace();
        home_->make_ports_dir();
        home_->write_file("velmora-monitor/settings.conf", "write_access_code = " + plain_hex(kCode) + "\n" +
                                                               "device_password = " + plain_hex(kPassword) + "\n");
        UiFixture::SetUp();
        app->poll_pause = std::chrono::milliseconds(30);
    }

    void TearDown() override {
        UiFixture::TearDown();
        sim.reset();
        home_.reset();
    }

    sim::Options sensor(sim::Kind kind) const { return sensor_on(kind, kCom, kCode, kPassword); }

    // A fresh sensor in place of any earlier one.
    sim::Simulator& start(const sim::Options& o) {
        if (sim) sim->stop();
        sim = std::make_unique<sim::Simulator>(o);
        const std::string failed = sim->start();
        EXPECT_EQ(failed, "");
        return *sim;
    }

    // The program's port opened on the sensor and a link marked up, with no
    // worker: tasks then run on this thread.
    void attach(SensorKind kind, std::uint8_t address, int speed = 19200) {
        ASSERT_TRUE(open_link(app->core, kCom, kind, address, speed));
        pauses.clear();
        tcl().configure(".textConnect", {{"-text", "mark"}});
    }

    // Pauses that do not wait; each is noted with the status text shown
    // when it began: "4000 Параметры\nустановлены".
    TaskLink instant_link() {
        return {[this](std::chrono::milliseconds d) {
                    pauses.push_back(std::to_string(d.count()) + " " + text(".textConnect"));
                    return true;
                },
                LinkScope::while_connected()};
    }

    // The pauses of one second or more, the task's own waits.
    std::vector<std::string> long_pauses() const { return test::long_pauses(pauses); }

    // Presses the find button; true when the link and its worker are up.
    bool search() {
        invoke(".btnFindCom");
        return app->link.connected();
    }

    std::vector<std::string> heard_names(std::size_t from = 0) const { return test::heard_names(*sim, from); }
    Bytes last_heard(const std::string& name) const { return test::last_heard(*sim, name); }

    // Pumps the window until the sensor has heard `n` frames named `name`
    // since log index `from`.
    bool heard(const std::string& name, std::size_t n = 1, std::size_t from = 0, int limit_ms = 20000) {
        return wait_until([&] { return sim->received(name, from).size() >= n; }, limit_ms);
    }

    std::unique_ptr<sim::Simulator> sim;
    std::vector<std::string> pauses;

private:
    static std::string plain_hex(const Bytes& b) {
        std::string out;
        char pair[3];
        for (std::uint8_t v : b) {
            std::snprintf(pair, sizeof pair, "%02X", v);
            out += pair;
        }
        return out;
    }

    std::optional<TempConfigHome> home_;
};

}  // namespace vm::test
