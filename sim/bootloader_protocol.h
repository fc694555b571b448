#pragma once
// The STM8 ROM bootloader over UART: sync byte 0x7F, then commands sent as
// code and complement, each stage answered ACK 0x79 or NACK 0x1F. Erase,
// Write Memory and Go are carried out; the bytes written are recorded.

#include "sim/sensor_state.h"

namespace vm::sim {

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;
constexpr std::uint8_t kSync = 0x7F;

class BootloaderProtocol final : public Protocol {
public:
    using Protocol::Protocol;
    Cut cut(const Bytes& pending, bool fresh) const override;
    Handled handle(const std::string& name, const Bytes& frame) override;
    const char* poll_request() const override { return ""; }

    // The program's speed at the frame being handled: the bootloader locks on
    // to the speed of the sync byte.
    void set_heard_speed(int baud) { heard_speed_ = baud; }

private:
    Handled sync();
    Handled command(const Bytes& frame);
    Handled erase(const Bytes& frame);
    Handled write_address(const Bytes& frame);
    Handled write_data(const Bytes& frame);
    Handled ack(const std::string& name, BootState::Stage next);
    Handled nack(const std::string& name, const std::string& why);
    int heard_speed_ = 0;
};

}  // namespace vm::sim
