#pragma once
// Simulated sensors for velmora-cli's tests: each started and reachable as a
// COM name through the port map of the test's configuration home.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/simulator.h"

namespace vm::cli {

// A simulated sensor with options `o`, answering as `com`.
inline std::unique_ptr<sim::Simulator> sensor(sim::Options o, const std::string& com = "COM5") {
    o.port_name = com;
    auto s = std::make_unique<sim::Simulator>(o);
    EXPECT_EQ(s->start(), "");
    return s;
}

inline sim::Options of_kind(sim::Kind kind) {
    sim::Options o;
    o.kind = kind;
    return o;
}

}  // namespace vm::cli
