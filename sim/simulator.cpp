/*
 * Runs a sensor model behind a pseudo-terminal on a thread of its own. run() waits for bytes, a
 * due reply or the end of a quiet spell, feeds the model and queues the replies it returns until
 * they fall due. The model, the log and the generation counter are shared with callers under m_,
 * while the reply queue is used by the thread. start() claims the port name, opens the line and
 * creates the entry in that order, and stop() undoes as much of it as was done. Callers waiting
 * for a frame or a state are woken through changed_.
 */
#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "sim/block_layout.h"

namespace vm::sim {

namespace {

// Longer input is not lost: the rest stays in the line for the next turn of run(), and the model
// joins a request that was split here.
constexpr std::size_t kReadChunk = 4096;
// While the program's port is closed the master reports a hang-up at once on
// every poll; look again after this long instead of spinning.
constexpr int kClosedLineRecheckMs = 20;

// Lets the constructor refuse bad options in its initialiser list, before a model is built from
// them.
const Options& checked(const Options& o) {
    const std::string problem = check_options(o);
    if (!problem.empty()) throw std::invalid_argument("simulator options: " + problem);
    return o;
}

// The wait to give to poll(). It is rounded up, because 0.4 ms rounded down to 0 would make run()
// spin until the time came. The cap of one minute keeps it within an int; run() works out the rest
// when it wakes.
int ms_until(Clock::time_point t, Clock::time_point now) {
    if (t <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
    return static_cast<int>(std::min<long long>(ms, 60000));
}

// A negative time means no limit, as it does for poll(), so it gives way to a real one: -1 and 20
// give 20.
int earliest(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

Simulator::Simulator(const Options& options) : options_(checked(options)), model_(options_) {}

// Also runs after an explicit stop(); the thread is joined and the pipe's descriptors are -1 by
// then, so those steps are skipped.
Simulator::~Simulator() { stop(); }

// Returns an empty string on success, otherwise the reason. Each step runs only if those before it
// succeeded, and a failure leaves through stop(), which clears up what was already done. The model
// and the log are not reset here.
std::string Simulator::start() {
    if (thread_.joinable()) return "already running";
    const std::string dir = options_.ports_dir.empty() ? default_ports_dir() : options_.ports_dir;
    // The name is taken, and a killed simulator's entry removed, before the
    // pseudo-terminal opens: the new one may get the number that entry names.
    std::string error = options_.port_name.empty() ? std::string() : claim_.take(dir, options_.port_name);
    if (error.empty()) error = pty_.open();
    // The pipe lets stop() end a poll() that may have no time limit.
    if (error.empty() && pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) error = "pipe2 failed";
    if (error.empty() && !options_.port_name.empty()) {
        error = create_port_entry(dir, options_.port_name, pty_.slave_path(), entry_path_);
        // With an empty path stop() does not try to remove an entry that was never made.
        if (!error.empty()) entry_path_.clear();
    }
    if (error.empty()) claim_.record(pty_.slave_path());
    if (!error.empty()) {
        stop();
        return error;
    }
    slave_path_ = pty_.slave_path();
    // Cleared before the thread exists: an earlier stop() has left it set, and run() would return
    // at once.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return {};
}

void Simulator::stop() {
    // Set before the byte is written, so the thread finds it set when the byte wakes it.
    stopping_ = true;
    if (wake_[1] >= 0) {
        const char byte = 1;
        // The result does not matter: the pipe does not block, and a full one wakes the thread
        // just as well.
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    // The entry goes while the pseudo-terminal is still open, so its number cannot yet belong to
    // another one. The name is given up only after that, or the next to take it could lose its own
    // entry.
    remove_port_entry(entry_path_, pty_.slave_path());
    entry_path_.clear();
    claim_.release();
    {
        std::lock_guard<std::mutex> lock(m_);  // line_speed() may be asking the line
        pty_.close();
    }
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// Each turn finds the nearest deadline, sleeps until then or until input comes, and handles the
// input, the quiet spell and the due replies in that order. m_ is free during the sleep, so
// callers can look at the state meanwhile.
void Simulator::run() {
    for (;;) {
        const auto now = Clock::now();
        const bool closed = line_closed();
        int timeout = queue_.empty() ? -1 : ms_until(queue_.front().due, now);
        bool quiet_pending = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            quiet_pending = model_.waits_for_rest() && model_.drops_half_frames();
        }
        if (quiet_pending) timeout = earliest(timeout, ms_until(last_heard_ + options_.quiet_drop, now));
        if (closed) timeout = earliest(timeout, kClosedLineRecheckMs);

        // The wake pipe stands first, so a count of 1 leaves a closed line out of the wait.
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {pty_.fd(), POLLIN, 0}};
        ::poll(fds, closed ? 1 : 2, timeout);
        if (stopping_) return;
        if (!closed && (fds[1].revents & POLLIN)) {
            std::uint8_t buf[kReadChunk];
            const ssize_t n = ::read(pty_.fd(), buf, sizeof buf);
            if (n > 0) hear(Bytes(buf, buf + n));
        }
        // If bytes came in this turn, hear() has moved last_heard_ on, and the unfinished frame
        // gets a whole quiet spell again.
        if (quiet_pending && Clock::now() >= last_heard_ + options_.quiet_drop) {
            std::unique_lock<std::mutex> lock(m_);
            auto reaction = model_.line_quiet(Clock::now());
            lock.unlock();
            record(std::move(reaction.heard));
        }
        // Asked again, since the program may have opened or closed its port during the wait.
        send_due(line_closed());
    }
}

// A hang-up on the master means the program has no descriptor open on the slave.
bool Simulator::line_closed() const {
    // The limit of 0 makes this a look without waiting. Bytes a program left behind when it closed
    // the port count as an open line until they have been read.
    pollfd p{pty_.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

// Only queues the replies. Without a delay they are written by send_due() in the same turn of
// run().
void Simulator::hear(const Bytes& chunk) {
    const int speed = pty_.line_speed();
    const auto now = Clock::now();
    last_heard_ = now;
    std::unique_lock<std::mutex> lock(m_);
    auto reaction = model_.hear(chunk, speed, now);
    ++generation_;  // even half a frame is news to wait_until
    lock.unlock();
    changed_.notify_all();
    // Replies keep their order: a delayed one holds back those after it.
    Clock::time_point due = queue_.empty() ? now : queue_.back().due;
    for (auto& r : reaction.replies) {
        // Delays of 50 and 0 ms on an empty queue make both replies due 50 ms from now, and the
        // second leaves right after the first.
        due = std::max(due, now + std::chrono::milliseconds(r.delay_ms));
        queue_.push_back({due, std::move(r)});
    }
    // Logged before run() comes to send_due(), so a request stands ahead of its reply in the log.
    record(std::move(reaction.heard));
}

void Simulator::send_due(bool line_closed) {
    // No reply is due earlier than the one in front of it, so the loop can end at the first that
    // is not due yet.
    while (!queue_.empty() && queue_.front().due <= Clock::now()) {
        deliver(queue_.front().reply, line_closed);
        queue_.pop_front();
    }
}

// Writes under the lock, so whoever has read the reply finds it in the log
// and finds what it changed (a new speed, the started firmware) in place.
void Simulator::deliver(const Reply& reply, bool line_closed) {
    Frame f;
    f.dir = Dir::Out;
    f.name = reply.request;
    f.bytes = reply.bytes;
    std::unique_lock<std::mutex> lock(m_);
    // Taken before sent() may change it: this reply still goes out at the old speed.
    f.line_speed = model_.listen_speed();
    // Bytes written while the program's port is closed would wait in the
    // line and greet it at its next open; a real line loses them.
    if (line_closed) {
        f.dropped = true;
        f.note = "not delivered: the program's port is closed";
    } else {
        const std::size_t left = write_all(reply.bytes);
        if (left != 0) {
            f.dropped = true;
            f.note = "not delivered: the line would not take " + std::to_string(left) + " more bytes";
        }
    }
    f.at = Clock::now();
    // Done for an undelivered reply too, so the sensor changes its speed or starts its firmware
    // whether or not the program was listening.
    model_.sent(reply);
    log_.push_back(f);
    ++generation_;
    lock.unlock();
    changed_.notify_all();
    // Called with m_ released, so the observer may use methods that lock it.
    if (options_.observer) options_.observer(f);
}

// Bytes that did not fit: the program has stopped reading and the line is full.
std::size_t Simulator::write_all(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty_.fd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pollfd p{pty_.fd(), POLLOUT, 0};
        // A full line gets one second to make room, and again after each step forward, so a slow
        // reader still receives everything. A hang-up or another error ends the attempt.
        if (n < 0 && errno == EAGAIN && ::poll(&p, 1, 1000) > 0 && !(p.revents & POLLHUP)) continue;
        break;
    }
    return bytes.size() - done;
}

// Adds all frames under one lock, so no reader sees half of what a chunk brought. The observer is
// called after the lock is gone.
void Simulator::record(std::vector<Frame> frames) {
    if (frames.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        log_.insert(log_.end(), frames.begin(), frames.end());
        ++generation_;
    }
    changed_.notify_all();
    if (options_.observer)
        for (const auto& f : frames) options_.observer(f);
}

// Announces a change that leaves no frame in the log. It locks m_ itself, so callers must have
// released it first; one thread cannot lock a std::mutex twice.
void Simulator::touch() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ++generation_;
    }
    changed_.notify_all();
}

// The value is stored before touch() raises the generation, so a waiter woken by it already sees
// the new reading. The other setters and the fault methods keep the same order.
void Simulator::set_level(std::uint16_t level) {
    {
        std::lock_guard<std::mutex> lock(m_);
        model_.state().live.level = level;
    }
    touch();
}

void Simulator::set_cnt(std::uint32_t cnt) {
    {
        std::lock_guard<std::mutex> lock(m_);
        model_.state().live.cnt = cnt;
    }
    touch();
}

void Simulator::set_temperature(std::uint8_t degrees) {
    {
        std::lock_guard<std::mutex> lock(m_);
        model_.state().live.temperature = degrees;
    }
    touch();
}

Kind Simulator::running_kind() const {
    return read_state<Kind>([](const SensorModel& m) { return m.state().running; });
}

// The speed the sensor listens at, 0 while a bootloader waits for sync. line_speed() tells what is
// set on the terminal instead, and the two differ when the program talks at the wrong speed.
int Simulator::speed() const {
    return read_state<int>([](const SensorModel& m) { return m.listen_speed(); });
}

int Simulator::line_speed() const {
    std::lock_guard<std::mutex> lock(m_);
    return pty_.line_speed();
}

std::uint8_t Simulator::address() const {
    return read_state<std::uint8_t>([](const SensorModel& m) {
        const SensorState& s = m.state();
        // Block kinds keep their address inside block 2, so s.address does not speak for them.
        if (s.running == Kind::Digital || s.running == Kind::Analogue) return s.blocks[2][layout::kAddress];
        return s.address;
    });
}

std::uint8_t Simulator::firmware() const {
    return read_state<std::uint8_t>([](const SensorModel& m) { return m.state().firmware; });
}

std::uint8_t Simulator::flags() const {
    return read_state<std::uint8_t>([](const SensorModel& m) { return m.state().flags; });
}

std::uint8_t Simulator::option() const {
    return read_state<std::uint8_t>([](const SensorModel& m) { return m.state().option; });
}

Simulator::Calibration Simulator::calibration() const {
    return read_state<Calibration>([](const SensorModel& m) {
        const SensorState& s = m.state();
        // Block kinds hold both points in block 2, 3 bytes each, which is room for the largest
        // count of 16777215.
        if (s.running == Kind::Digital || s.running == Kind::Analogue)
            return Calibration{le_value(s.blocks[2], layout::kEmptyCount, 3),
                               le_value(s.blocks[2], layout::kFullCount, 3)};
        return Calibration{s.empty_count, s.full_count};
    });
}

Bytes Simulator::block(int n) const {
    // Checked before the cast, which would turn 256 into block 0.
    if (n < 0 || n > 3) return {};
    std::lock_guard<std::mutex> lock(m_);
    return model_.block(static_cast<std::uint8_t>(n));
}

std::size_t Simulator::waiting_bytes() const {
    return read_state<std::size_t>([](const SensorModel& m) { return m.waiting_bytes(); });
}

bool Simulator::unlocked() const {
    return read_state<bool>([](const SensorModel& m) { return m.state().unlocked; });
}

std::map<std::uint32_t, std::uint8_t> Simulator::memory() const {
    return read_state<std::map<std::uint32_t, std::uint8_t>>(
        [](const SensorModel& m) { return m.state().boot.memory; });
}

int Simulator::erase_count() const {
    return read_state<int>([](const SensorModel& m) { return m.state().boot.erases; });
}

bool Simulator::go_received() const {
    return read_state<bool>([](const SensorModel& m) { return m.state().boot.go; });
}

// A text that does not parse returns false and leaves the faults as they are.
bool Simulator::inject(const std::string& fault, std::string* error) {
    const auto parsed = parse_fault(fault, error);
    if (!parsed) return false;
    inject(*parsed);
    return true;
}

void Simulator::inject(const Fault& fault) {
    {
        std::lock_guard<std::mutex> lock(m_);
        model_.add_fault(fault);
    }
    touch();
}

void Simulator::clear_faults() {
    {
        std::lock_guard<std::mutex> lock(m_);
        model_.clear_faults();
    }
    touch();
}

bool Simulator::clear_fault(const std::string& name) {
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        removed = model_.remove_fault(name);
    }
    touch();
    return removed;
}

std::vector<Fault> Simulator::faults() const {
    return read_state<std::vector<Fault>>([](const SensorModel& m) { return m.faults(); });
}

std::vector<Frame> Simulator::log() const {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
}

// Taken before an action and passed on as `from`, this limits a later search to the frames logged
// since.
std::size_t Simulator::log_size() const {
    std::lock_guard<std::mutex> lock(m_);
    return log_.size();
}

// Leaves out noise, rubbish and incomplete frames. Requests the sensor understood but ignored are
// included, with the reason in their note. A `from` beyond the end gives an empty list.
std::vector<Frame> Simulator::received(const std::string& name, std::size_t from) const {
    std::vector<Frame> out;
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t i = from; i < log_.size(); ++i)
        if (log_[i].dir == Dir::In && !log_[i].dropped && log_[i].name == name) out.push_back(log_[i]);
    return out;
}

// Unlike received(), this includes frames marked as dropped: replies that were not delivered in
// full.
std::vector<Frame> Simulator::sent(const std::string& name, std::size_t from) const {
    std::vector<Frame> out;
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t i = from; i < log_.size(); ++i)
        if (log_[i].dir == Dir::Out && log_[i].name == name) out.push_back(log_[i]);
    return out;
}

// Tests each frame from `from` on once, including those already logged. match runs with m_ held,
// so it must not call methods that lock it.
bool Simulator::wait_for_frame(const std::function<bool(const Frame&)>& match, std::size_t from,
                               std::chrono::milliseconds patience) const {
    const auto deadline = Clock::now() + patience;
    std::unique_lock<std::mutex> lock(m_);
    std::size_t next = from;
    for (;;) {
        for (; next < log_.size(); ++next)
            if (match(log_[next])) return true;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A frame may have been logged just as the time ran out, so the new ones get a last
            // look.
            for (; next < log_.size(); ++next)
                if (match(log_[next])) return true;
            return false;
        }
    }
}

bool Simulator::wait_for_received(const std::string& name, std::size_t from,
                                  std::chrono::milliseconds patience) const {
    return wait_for_frame([&](const Frame& f) { return f.dir == Dir::In && !f.dropped && f.name == name; }, from,
                          patience);
}

bool Simulator::wait_for_sent(const std::string& name, std::size_t from, std::chrono::milliseconds patience) const {
    return wait_for_frame([&](const Frame& f) { return f.dir == Dir::Out && f.name == name; }, from, patience);
}

// Runs condition with m_ released, so it may use the methods that read the state.
bool Simulator::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds patience) const {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        // Noted before the condition is tested: a change between the test and the wait then makes
        // the two numbers differ, and the wait ends at once instead of missing it.
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_);
            seen = generation_;
        }
        if (condition()) return true;
        std::unique_lock<std::mutex> lock(m_);
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            // Released for the last test, because condition may take m_ itself.
            lock.unlock();
            return condition();
        }
    }
}

}  // namespace vm::sim
