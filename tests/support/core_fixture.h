#pragma once
// The sensor core alone, with no window and no display: a RecordingWindow
// records what the core tells and answers what it asks, and the program's
// real serial port reaches simulated sensors on pseudo-terminals as COMn
// through a port map of the test's own, in which only their ports exist.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/sensor_core.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "support/recording_window.h"

namespace vm::test {

// Waits until cond holds or the (generous) limit passes; true when it held.
inline bool wait_until(const std::function<bool()>& cond, int limit_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home.emplace();
        // An existing ports directory is the whole map: only simulated ports exist.
        home->make_ports_dir();
        window = std::make_unique<testing::RecordingWindow>();
        core = std::make_unique<SensorCore>();
        core->poll_pause = std::chrono::milliseconds(30);
        core->show_on(*window, *window);
    }

    void TearDown() override {
        // The program's end: every pause ends, no scope goes on, the port
        // closes, and the core's threads end before the core goes.
        core->link.shut_down();
        core->link.close_at_once();
        EXPECT_TRUE(threads_ended());
        core.reset();
        stop_sims();
        home.reset();
    }

    // A simulated sensor started on `port` in place of any earlier one
    // there, with the faults injected; `sim` names it from then on.
    sim::Simulator& start_sim(sim::Options o, const std::string& port, const std::vector<std::string>& faults = {}) {
        o.port_name = port;
        for (auto it = sims_.begin(); it != sims_.end();) {
            if (it->port == port) {
                it->sim->stop();
                it = sims_.erase(it);
            } else {
                ++it;
            }
        }
        sims_.push_back({port, std::make_unique<sim::Simulator>(o)});
        sim = sims_.back().sim.get();
        EXPECT_EQ(sim->start(), "");
        for (const std::string& f : faults) {
            std::string error;
            EXPECT_TRUE(sim->inject(f, &error)) << error;
        }
        return *sim;
    }

    void stop_sims() {
        for (const Running& r : sims_) r.sim->stop();
        sims_.clear();
        sim = nullptr;
    }

    // The search's worker, a firmware thread and any other thread serving the link have ended.
    bool threads_ended() {
        return wait_until([&] { return core->link.threads_running() == 0; });
    }

    std::optional<TempConfigHome> home;
    std::unique_ptr<testing::RecordingWindow> window;  // outlives the core and its threads
    std::unique_ptr<SensorCore> core;
    sim::Simulator* sim = nullptr;  // the one started last

private:
    struct Running {
        std::string port;
        std::unique_ptr<sim::Simulator> sim;
    };
    std::vector<Running> sims_;
};

}  // namespace vm::test
