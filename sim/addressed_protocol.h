#pragma once
// The addressed sensor: probe, status, version, settings, address and
// calibration commands, each request naming the sensor by its address.

#include "sim/sensor_state.h"

namespace vm::sim {

class AddressedProtocol final : public Protocol {
public:
    using Protocol::Protocol;
    Cut cut(const Bytes& pending, bool fresh) const override;
    Handled handle(const std::string& name, const Bytes& frame) override;
    const char* poll_request() const override { return "ReadStatus"; }

private:
    Bytes status_reply();
    bool code_matches(const Bytes& frame) const;
    Handled probe();
    Handled read_version();
    Handled write_settings(const Bytes& frame);
    Handled write_address(const Bytes& frame);
    Handled calibrate(const std::string& name, const Bytes& frame);
    std::uint32_t reported_cnt(const std::string& request);
};

}  // namespace vm::sim
