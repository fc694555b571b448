#pragma once
// Whoever shows the sensor core, for tests without a display: every event
// the core pushes is recorded as one line, in order, and the inputs it pulls
// answer from scripted values (nullopt: nobody left to ask).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/sensor_core.h"
#include "sensor/events.h"

namespace vm::testing {

class RecordingWindow final : public SensorEvents, public SensorInputs {
public:
    // What search_choice answers.
    std::optional<SearchChoice> choice = SearchChoice{"", 19200};

    void indicator(Indicator state) override { record("indicator " + std::to_string(static_cast<int>(state))); }
    void searching() override { record("searching"); }
    void search_ended() override { record("search ended"); }
    void sensor_found(SensorKind kind, const std::string& port) override {
        record("found " + std::to_string(static_cast<int>(kind)) + " on " + port);
    }
    void linked() override { record("linked"); }
    void link_lost() override { record("link lost"); }
    void no_port_found(const PortScan& scan) override {
        record("no port; denied " + names(scan.denied) + "; busy " + names(scan.busy));
    }
    void port_list(const std::vector<std::string>& ports) override { record("ports " + names(ports)); }

    std::optional<SearchChoice> search_choice(int fallback_speed) override {
        std::lock_guard<std::mutex> g(m_);
        asked_.push_back("search choice, fallback " + std::to_string(fallback_speed));
        return choice;
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    std::vector<std::string> asked() const {
        std::lock_guard<std::mutex> g(m_);
        return asked_;
    }

private:
    static std::string names(const std::vector<std::string>& list) {
        std::string out;
        for (const std::string& n : list) out += (out.empty() ? "" : ",") + n;
        return out.empty() ? "-" : out;
    }
    void record(std::string line) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(std::move(line));
    }

    mutable std::mutex m_;
    std::vector<std::string> events_;
    std::vector<std::string> asked_;
};

}  // namespace vm::testing
