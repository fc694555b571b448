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

    sim::Options sensor(sim::Kind kind) const {
        sim::Options o;
        o.kind = kind;
        o.write_code = kCode;
        o.password = kPassword;
        o.port_name = kCom;
        return o;
    }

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
        const LinkResult<Done> opened =
            app->link.with_port(LinkScope::until_shutdown(), [&](LinkSession& port) -> LinkResult<Done> {
                port.close();
                port.set_name(kCom);
                if (const LinkResult<Done> set = port.set_speed(speed); !set) return set;
                port.set_timeout(std::chrono::milliseconds(1000));
                return port.open();
            });
        ASSERT_TRUE(opened.ok()) << opened.detail();
        {
            std::lock_guard<std::mutex> g(app->st.lock);
            app->st.sensorKind = kind;
            app->st.message_Adr = Bytes{address};
            app->st.firmware = 200;
        }
        app->link.make();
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
    std::vector<std::string> long_pauses() const {
        std::vector<std::string> out;
        for (const std::string& p : pauses)
            if (std::stoi(p) >= 1000) out.push_back(p);
        return out;
    }

    // Presses the find button; true when the link and its worker are up.
    bool search() {
        invoke(".btnFindCom");
        return app->link.connected();
    }

    // The names of the frames the sensor heard from log index `from`, dropped bytes left out.
    std::vector<std::string> heard_names(std::size_t from = 0) const {
        std::vector<std::string> names;
        const std::vector<sim::Frame> log = sim->log();
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].dir == sim::Dir::In && !log[i].dropped) names.push_back(log[i].name);
        return names;
    }

    // The last frame of that name the sensor heard; empty when none.
    Bytes last_heard(const std::string& name) const {
        const std::vector<sim::Frame> frames = sim->received(name);
        return frames.empty() ? Bytes{} : frames.back().bytes;
    }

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
