#pragma once
// What the tests with one simulated sensor behind the program's port share,
// with the window or without it: the sensor's options with this run's
// secrets, the port opened on it with a link marked up, and what it heard.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/sensor_core.h"
#include "sim/simulator.h"

namespace vm::test {

// A sensor of `kind` answering as `port`, knowing the given write-access code
// and device password.
inline sim::Options sensor_on(sim::Kind kind, const char* port, const Bytes& code, const Bytes& password) {
    sim::Options o;
    o.kind = kind;
    o.write_code = code;
    o.password = password;
    o.port_name = port;
    return o;
}

// The core's port opened on `port` at `speed` and a link marked up for a
// sensor of `kind` at `address`, with no worker: tasks then run on the
// caller's thread. False (with the port's failure reported) when the port
// did not open.
inline bool open_link(SensorCore& core, const char* port, SensorKind kind, std::uint8_t address, int speed) {
    const LinkResult<Done> opened =
        core.link.with_port(LinkScope::until_shutdown(), [&](LinkSession& session) -> LinkResult<Done> {
            session.close();
            session.set_name(port);
            if (const LinkResult<Done> set = session.set_speed(speed); !set) return set;
            session.set_timeout(std::chrono::milliseconds(1000));
            return session.open();
        });
    EXPECT_TRUE(opened.ok()) << opened.detail();
    if (!opened.ok()) return false;
    {
        std::lock_guard<std::mutex> g(core.st.lock);
        core.st.sensorKind = kind;
        core.st.message_Adr = Bytes{address};
        core.st.firmware = 200;
    }
    core.link.make();
    return true;
}

// Of the pauses noted as "4000 <what was shown>", those of one second or
// more: a task's own waits.
inline std::vector<std::string> long_pauses(const std::vector<std::string>& pauses) {
    std::vector<std::string> out;
    for (const std::string& p : pauses)
        if (std::stoi(p) >= 1000) out.push_back(p);
    return out;
}

// The names of the frames the sensor heard from log index `from`, dropped
// bytes left out.
inline std::vector<std::string> heard_names(const sim::Simulator& s, std::size_t from = 0) {
    std::vector<std::string> names;
    const std::vector<sim::Frame> log = s.log();
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].dir == sim::Dir::In && !log[i].dropped) names.push_back(log[i].name);
    return names;
}

// The last frame of that name the sensor heard; empty when none.
inline Bytes last_heard(const sim::Simulator& s, const std::string& name) {
    const std::vector<sim::Frame> frames = s.received(name);
    return frames.empty() ? Bytes{} : frames.back().bytes;
}

}  // namespace vm::test
