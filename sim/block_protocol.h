#pragma once
// The block sensors, digital and analogue: four 69-byte blocks read and
// written whole, the level reading, the password Unlock and the Finalize
// that makes an analogue sensor's block 3 live.

#include "sim/sensor_state.h"

namespace vm::sim {

class BlockProtocol final : public Protocol {
public:
    using Protocol::Protocol;
    Cut cut(const Bytes& pending, bool fresh) const override;
    Handled handle(const std::string& name, const Bytes& frame) override;
    const char* poll_request() const override;

    // Block n as a ReadBlock reply would carry it now, faults aside for block
    // 2's readings when `request` names no fault.
    Bytes reply_image(std::uint8_t n, const std::string& request);

private:
    bool analogue() const { return s_.options.kind == Kind::Analogue; }
    Cut cut_request(const Bytes& pending) const;
    bool is_promotion(const Bytes& frame) const;
    Handled unlock(const Bytes& frame);
    Handled read_block(const std::string& name, std::uint8_t n);
    Handled read_level();
    Handled write_block(const std::string& name, const Bytes& frame);
    Handled finalize();
    Reply write_ack(const std::string& name, std::uint8_t n, std::uint8_t command);
    int speed_in(const Bytes& image) const;
};

}  // namespace vm::sim
