#pragma once
// The sensor core alone, with no window and no display: a RecordingWindow
// records what it tells and answers what it asks, and the program's real
// serial port talks to one simulated sensor on a pseudo-terminal. The sensor
// answers as COM5 through the port map of a configuration home of the test's
// own, and shares this run's write-access code and device password.
//
// Two ways to reach the sensor: attach() opens the port and marks a link up
// without a worker, so a task runs on the test thread with instant_link()
// (pauses noted, not waited); connect() runs the core's search and makes
// the real link with its worker.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/sensor_core.h"
#include "link/write_task.h"
#include "sim/simulator.h"
#include "support/core_fixture.h"
#include "support/sensor_blocks.h"
#include "support/simulated_line.h"

namespace vm::test {

class SimulatedCore : public CoreFixture {
protected:
    static constexpr const char* kCom = "COM5";

    // Secrets of this test run, unlike the built-in defaults.
    const Bytes kCode{0x5A, 0x17, 0xC3};
    const Bytes kPassword{'t', 'e', 's', 't', '-', 'p', 'w', '9'};

    void SetUp() override {
        CoreFixture::SetUp();
        core->settings.write_access_code = WriteAccessCode{{kCode[0], kCode[1], kCode[2]}};
        std::array<std::uint8_t, 8> password{};
        std::copy(kPassword.begin(), kPassword.end(), password.begin());
        core->settings.device_password = DevicePassword{password};
    }

    sim::Options sensor(sim::Kind kind) const { return sensor_on(kind, kCom, kCode, kPassword); }

    // A fresh sensor in place of any earlier one.
    sim::Simulator& start(const sim::Options& o) { return start_sim(o, kCom); }

    // The program's port opened on the sensor and a link marked up, with no
    // worker: tasks then run on this thread. The recording starts afresh.
    void attach(SensorKind kind, std::uint8_t address, int speed = 19200) {
        ASSERT_TRUE(open_link(*core, kCom, kind, address, speed));
        pauses.clear();
        fresh_window();
    }

    // A new recording window with the forms of `old` carried over.
    void fresh_window() {
        auto next = std::make_unique<testing::RecordingWindow>();
        next->addressed = window->addressed;
        next->digital = window->digital;
        next->analog = window->analog;
        next->entry = window->entry;
        next->full_point = window->full_point;
        next->empty_point = window->empty_point;
        next->filter = window->filter;
        next->frequency = window->frequency;
        core->show_on(*next, *next);
        window = std::move(next);
    }

    // Runs the core's search for a sensor on COM5 at 19200 bit/s; true once
    // the link is made (its worker polls from then on).
    bool connect() {
        window->choice = SearchChoice{kCom, 19200};
        search_for_sensor(*core);
        return core->link.connected();
    }

    // Pauses that do not wait; each is noted with the indicator state told
    // last when it began: "4000 indicator 3", "2000 none".
    TaskLink instant_link() {
        return {[this](std::chrono::milliseconds d) {
                    pauses.push_back(std::to_string(d.count()) + " " + indicator_now());
                    return true;
                },
                LinkScope::while_connected()};
    }

    std::string indicator_now() const {
        const std::optional<Indicator> shown = window->shown().indicator;
        return shown ? "indicator " + std::to_string(static_cast<int>(*shown)) : "none";
    }

    // The pauses of one second or more, the task's own waits.
    std::vector<std::string> long_pauses() const { return test::long_pauses(pauses); }

    // The events told since attach() of one kind: those starting with `prefix`.
    std::vector<std::string> told(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : window->events())
            if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
        return out;
    }

    bool linked() const { return core->link.connected() && core->link.port().is_open(); }
    // The disconnect routine ran: the link is down, the port closed, and link_lost was told.
    bool lost() const {
        return !core->link.connected() && !core->link.port().is_open() && window->told("link lost") == 1;
    }

    std::vector<std::string> heard_names(std::size_t from = 0) const { return test::heard_names(*sim, from); }
    Bytes last_heard(const std::string& name) const { return test::last_heard(*sim, name); }

    // Every request the sensor heard was carried out.
    bool all_acted_on() const {
        for (const sim::Frame& f : sim->log())
            if (f.dir == sim::Dir::In && !f.acted_on()) return false;
        return true;
    }

    std::vector<std::string> pauses;
};

}  // namespace vm::test
