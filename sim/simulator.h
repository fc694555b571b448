#pragma once
// The sensor simulator: a simulated sensor on a pseudo-terminal, answering
// from its own thread, with a log of every frame and waits for tests.
//
//   vm::sim::Options o;
//   o.kind = vm::sim::Kind::Digital;
//   o.port_name = "COM3";
//   vm::sim::Simulator sim(o);
//   ASSERT_EQ(sim.start(), "");
//   ... the program opens COM3 ...
//   EXPECT_TRUE(sim.wait_for_received("WriteBlock 3"));
//
// Every public function may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/faults.h"
#include "sim/frame_log.h"
#include "sim/options.h"
#include "sim/pty.h"
#include "sim/sensor_model.h"

namespace vm::sim {

class Simulator {
public:
    // Throws std::invalid_argument when check_options finds the options wrong.
    explicit Simulator(const Options& options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal, creates the port entry if one is named and
    // starts answering. Empty on success, otherwise what failed (nothing is
    // left behind then).
    std::string start();
    // Stops answering, removes the port entry and closes the line. Safe to repeat.
    void stop();

    const std::string& slave_path() const { return slave_path_; }
    const std::string& port_entry() const { return entry_path_; }  // empty when none was made

    // The readings, changed at any time.
    void set_level(std::uint16_t level);
    void set_cnt(std::uint32_t cnt);
    void set_temperature(std::uint8_t degrees);

    // What the sensor holds now.
    Kind running_kind() const;  // a bootloader reports Addressed once its firmware runs
    int speed() const;          // the speed it hears at; a bootloader before sync: 0 (any)
    int line_speed() const;     // the speed the program last set on the line
    std::uint8_t address() const;  // addressed: its address; block kinds: block 2 byte 4
    std::uint8_t firmware() const;
    std::uint8_t flags() const;
    std::uint8_t option() const;
    struct Calibration {
        std::uint32_t empty = 0;
        std::uint32_t full = 0;
        bool operator==(const Calibration& o) const { return empty == o.empty && full == o.full; }
    };
    // Addressed: its two points; block kinds: block 2 bytes 13..18 (the live configuration).
    Calibration calibration() const;
    // Block kinds: block n (0..3) as a ReadBlock reply would carry it now,
    // with the readings and no faults; empty for another n.
    Bytes block(int n) const;
    bool unlocked() const;
    // Bytes of a frame heard so far and waiting for the rest.
    std::size_t waiting_bytes() const;
    // Bootloader: every byte written since the last erase, by address.
    std::map<std::uint32_t, std::uint8_t> memory() const;
    int erase_count() const;
    bool go_received() const;

    // Faults, by their text form (faults.h); false with *error set for a bad one.
    bool inject(const std::string& fault, std::string* error = nullptr);
    void inject(const Fault& fault);
    void clear_faults();
    // Switches off the faults of that name; false when none was on.
    bool clear_fault(const std::string& name);
    std::vector<Fault> faults() const;  // the faults on now

    // The log: every byte heard or sent, in order, with monotonic times.
    std::vector<Frame> log() const;
    std::size_t log_size() const;
    // Frames heard (not dropped bytes) or sent under a request name, from log index `from`.
    std::vector<Frame> received(const std::string& name, std::size_t from = 0) const;
    std::vector<Frame> sent(const std::string& name, std::size_t from = 0) const;

    // Waits for tests, so they never sleep: each returns true as soon as the
    // thing has happened, false if it has not by the end of `patience`.
    static constexpr std::chrono::milliseconds kPatience{20000};
    bool wait_for_frame(const std::function<bool(const Frame&)>& match, std::size_t from = 0,
                        std::chrono::milliseconds patience = kPatience) const;
    bool wait_for_received(const std::string& name, std::size_t from = 0,
                           std::chrono::milliseconds patience = kPatience) const;
    bool wait_for_sent(const std::string& name, std::size_t from = 0,
                       std::chrono::milliseconds patience = kPatience) const;
    // `condition` is called without the simulator's lock held, so it may use
    // the getters above; it is tried again whenever the simulator changes.
    bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience) const;

private:
    struct Outgoing {
        Clock::time_point due;
        Reply reply;
    };
    void run();
    void hear(const Bytes& chunk);
    void record(std::vector<Frame> frames);
    void send_due(bool line_closed);
    void deliver(const Reply& reply, bool line_closed);
    std::size_t write_all(const Bytes& bytes);
    bool line_closed() const;
    template <typename T>
    T read_state(const std::function<T(const SensorModel&)>& get) const {
        std::lock_guard<std::mutex> lock(m_);
        return get(model_);
    }
    void touch();  // wakes waiters: something changed

    const Options options_;
    mutable std::mutex m_;
    mutable std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    SensorModel model_;
    std::vector<Frame> log_;
    std::deque<Outgoing> queue_;  // replies waiting for their time; the thread's own

    PortClaim claim_;  // held while the port entry is ours
    Pty pty_;
    std::string slave_path_;
    std::string entry_path_;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    Clock::time_point last_heard_{};
};

}  // namespace vm::sim
