#pragma once
// The sensor core linked over a scripted port, with no worker: tasks then
// run on the test's thread against the replies the test scripted.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "link/sensor_core.h"
#include "support/fake_port.h"

namespace vm::test {

// Puts a fresh, open FakePort in the core's place and marks a link up for a
// sensor of `kind` at `address` (and, when given, of that firmware version).
inline testing::FakePort& link_on_fake_port(SensorCore& core, SensorKind kind, std::uint8_t address,
                                            std::optional<int> firmware = std::nullopt) {
    auto fake = std::make_unique<testing::FakePort>();
    testing::FakePort& port = *fake;
    core.link.replace_port(std::move(fake));
    port.open();
    {
        std::lock_guard<std::mutex> g(core.st.lock);
        core.st.sensorKind = kind;
        core.st.message_Adr = Bytes{address};
        if (firmware) core.st.firmware = firmware;
    }
    core.link.make();
    return port;
}

}  // namespace vm::test
