#pragma once
// The real window with simulated sensors on pseudo-terminals, reachable as
// COMn through a port map of the test's own.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/window/sensor_window.h"
#include "link/discovery.h"
#include "sim/simulator.h"
#include "support/config_home.h"
#include "support/ui_fixture.h"

namespace vm::test {

class LinkFixture : public UiFixture {
protected:
    void SetUp() override {
        home.emplace();
        home->make_ports_dir();
        UiFixture::SetUp();
        app->poll_pause = std::chrono::milliseconds(30);
    }

    void TearDown() override {
        UiFixture::TearDown();
        sims.clear();
        home.reset();
    }

    static sim::Options sensor(sim::Kind kind) {
        sim::Options o;
        o.kind = kind;
        return o;
    }

    sim::Simulator& start_sim(sim::Options o, const std::string& port = "COM1") {
        o.port_name = port;
        sims.push_back(std::make_unique<sim::Simulator>(o));
        EXPECT_EQ(sims.back()->start(), "");
        return *sims.back();
    }

    // Presses the find button: the search runs to its end on this thread.
    void search() { invoke(".btnFindCom"); }

    // Waits until the sensor has heard `n` more requests named `request`,
    // then applies what the program handed to the window meanwhile.
    bool heard(const sim::Simulator& s, const std::string& request, std::size_t n) {
        const std::size_t from = s.received(request).size();
        const bool ok = wait_until([&] { return s.received(request).size() >= from + n; });
        pump();
        return ok;
    }

    bool lost() {
        return wait_until([&] { return text(".textConnect") == "нет подключения" && !app->link.connected(); });
    }

    std::optional<TempConfigHome> home;
    std::vector<std::unique_ptr<sim::Simulator>> sims;
};

// The request a poll of each kind starts with.
inline const char* poll_request(sim::Kind kind) {
    switch (kind) {
        case sim::Kind::Addressed: return "ReadStatus";
        case sim::Kind::Digital: return "ReadLevel";
        default: return "ReadBlock 2";
    }
}

}  // namespace vm::test
