#pragma once
// A simulated sensor without any I/O: bytes heard from the line go in,
// logged frames and the replies to send come out. The simulator drives it
// from its thread; tests may also drive it directly.

#include <vector>

#include "sim/addressed_protocol.h"
#include "sim/block_protocol.h"
#include "sim/bootloader_protocol.h"
#include "sim/frame_log.h"
#include "sim/sensor_state.h"

namespace vm::sim {

class SensorModel {
public:
    explicit SensorModel(const Options& options);
    SensorModel(const SensorModel&) = delete;
    SensorModel& operator=(const SensorModel&) = delete;

    struct Reaction {
        std::vector<Frame> heard;    // what the log records, in order
        std::vector<Reply> replies;  // what to send, in order
    };

    // Bytes from the line, sent by the program at `line_speed` bit/s. Bytes
    // sent at another speed than the sensor's are noise to it, and they spoil
    // any frame it was in the middle of.
    Reaction hear(const Bytes& chunk, int line_speed, Clock::time_point now);

    // The line has been quiet with a frame half heard: a sensor drops it. The
    // bootloader has no such time-out and keeps waiting.
    Reaction line_quiet(Clock::time_point now);
    bool waits_for_rest() const { return !pending_.empty(); }
    std::size_t waiting_bytes() const { return pending_.size(); }
    bool drops_half_frames() const { return s_.running != Kind::Bootloader; }

    // The speed it hears at now; 0 while a bootloader waits for sync (it
    // measures the speed on the sync byte).
    int listen_speed() const;

    // A reply has left: a new speed or the started firmware takes effect.
    void sent(const Reply& reply);

    void add_fault(const Fault& fault);
    void clear_faults();
    bool remove_fault(const std::string& name);  // false when no fault of that name was on
    const std::vector<Fault>& faults() const { return faults_.all(); }

    SensorState& state() { return s_; }
    const SensorState& state() const { return s_; }

    // Block kinds: block n as a ReadBlock reply would carry it now (no faults).
    Bytes block(std::uint8_t n) const;

private:
    Protocol& protocol();
    Handled carry_out(const std::string& name, const Bytes& frame, int line_speed);
    Handled acknowledge_only(const std::string& name, const Bytes& frame);
    void apply_reply_faults(Reply& r);
    void flush_dropped(Reaction& out);

    SensorState s_;
    FaultSet faults_;
    AddressedProtocol addressed_;
    BlockProtocol block_;
    BootloaderProtocol boot_;
    Bytes pending_;
    int pending_speed_ = 0;
    bool resyncing_ = false;  // dropping bytes up to where a frame may start
    Frame dropped_;  // dropped bytes gathered until the next frame, logged as one entry
    int polls_ = 0;
    bool stopped_ = false;
};

}  // namespace vm::sim
