#pragma once
// The link to the sensor: the one port every exchange goes through, the turn
// on it that one caller holds at a time, and the link's life (made, lost,
// ended, numbered by generation). The status poll, the write tasks, the
// search and the firmware restore all talk to the sensor through here; no
// other code touches the port or its turn.
//
// Every exchange names whom it serves (a LinkScope). Once that scope is over
// (its link lost or replaced, or the program ending) the exchange sends
// nothing and returns LinkError::Ended, and a pause of that scope ends early.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "link/block_sequences.h"
#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm {

// Why a call of the link gave no value. Whether a reply that came is whole
// and right is for its reader to judge: each reply has its own rule (a
// block names its number in byte 3, a status reply's checksum sits where the
// firmware version puts it), and the readers give their own outcomes.
enum class LinkError {
    PortFailure,  // the port refused an open, a write, a read or a setting
    Ended,        // the link or the program ended: nothing was sent
};

// A few words for a diagnostic line.
const char* describe(LinkError error);

// The value of a step that returns none.
struct Done {};

// A value, or why there is none. A port failure keeps the port's own status.
template <class T>
class LinkResult {
public:
    LinkResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
    LinkResult(LinkError error, PortStatus port = {}) : error_(error), port_(std::move(port)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return &*value_; }

    // Meaningful only when !ok().
    LinkError error() const { return error_; }
    bool ended() const { return !ok() && error_ == LinkError::Ended; }
    const PortStatus& port() const { return port_; }
    // What failed, for diagnostics: the port's own words for a port failure.
    std::string detail() const { return port_.detail.empty() ? describe(error_) : port_.detail; }

    // The same failure carrying another type of value.
    template <class U>
    LinkResult<U> failure() const {
        return LinkResult<U>(error_, port_);
    }

private:
    std::optional<T> value_;
    LinkError error_ = LinkError::Ended;
    PortStatus port_;
};

// Whom a piece of link work serves; it goes on only while that lasts.
class LinkScope {
public:
    // The worker of the link of `generation`: while that link is the current, live one.
    static LinkScope worker(std::uint64_t generation) { return LinkScope(Kind::Worker, generation); }
    // A search or a firmware restore, which run with no worker: until the program ends.
    static LinkScope until_shutdown() { return LinkScope(Kind::UntilShutdown, 0); }
    // A task run outside a worker: while some link is up and the program runs.
    static LinkScope while_connected() { return LinkScope(Kind::WhileConnected, 0); }

private:
    enum class Kind { Worker, UntilShutdown, WhileConnected };
    LinkScope(Kind kind, std::uint64_t generation) : kind_(kind), generation_(generation) {}

    Kind kind_;
    std::uint64_t generation_;
    friend class Link;
};

class LinkSession;

class Link {
public:
    explicit Link(std::unique_ptr<Port> port);
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The port's settings and state, to look at; talking goes through the calls below.
    const Port& port() const { return *port_; }
    // Puts another port in place of the present one (scripted ports in tests).
    void replace_port(std::unique_ptr<Port> port);

    // ---- the link's life ----

    // True while a link is up.
    bool connected() const { return connected_.load(); }
    std::uint64_t generation() const { return generation_.load(); }
    // The generation of the link that is up; nullopt when none is.
    std::optional<std::uint64_t> live_generation() const;
    // Makes a new link: a new generation, up; earlier scopes end. Returns the generation.
    std::uint64_t make();
    // The link is lost: the port is closed (after any exchange in progress) and the link is down.
    void lose();
    // The link is down; the port is left as it is.
    void take_down();
    // Takes the link down only while `generation` is still the current one.
    void take_down_if_current(std::uint64_t generation);
    // The program ends: every pause ends at once and no scope goes on.
    void shut_down();
    bool shutting_down() const { return stopping_.load(); }
    // Closes the port at once without waiting for its turn: closing is safe
    // from any thread and cuts a read in progress short.
    void close_at_once();

    // True while `scope` may go on.
    bool alive(const LinkScope& scope) const;
    // Waits up to d; false when cut short because `scope` ended.
    bool pause(const LinkScope& scope, std::chrono::milliseconds d);

    // A firmware restore holds the port meanwhile; false when one already runs.
    bool begin_restore();
    void end_restore() { restoring_ = false; }
    bool restoring() const { return restoring_.load(); }

    // Threads that serve the link (workers, the firmware thread) and have not yet ended.
    void thread_started() { ++threads_; }
    void thread_ended() { --threads_; }
    int threads_running() const { return threads_.load(); }

    // ---- exchanges: each holds the port for its whole length ----

    // Drops the input waiting on the port, writes frame, and reads up to n
    // bytes: all n, or what came before the time-out (possibly nothing).
    LinkResult<Bytes> exchange(const LinkScope& scope, const Bytes& frame, std::size_t n);
    // Drops the waiting input and writes frame; the reply is read later by receive().
    LinkResult<Done> send(const LinkScope& scope, const Bytes& frame);
    // Reads up to n bytes.
    LinkResult<Bytes> receive(const LinkScope& scope, std::size_t n);
    // Closes the port between exchanges.
    void close_port();

    // Runs fn(LinkSession&) with the port held throughout; Ended, with fn
    // not run, when the scope is already over. fn's LinkResult is returned
    // as it is; any other value comes wrapped in one.
    template <class F>
    auto with_port(const LinkScope& scope, F&& fn);

private:
    friend class LinkSession;

    std::unique_ptr<Port> port_;
    // Held for a whole exchange or sequence (and for opening, closing or
    // setting the port), so exchanges of different threads never interleave.
    // Recursive: a session's steps take it again. Never held while waiting
    // on the UI thread.
    mutable std::recursive_mutex turn_;

    // Guards the changes of the life fields below together with the wake-up.
    mutable std::mutex life_;
    std::condition_variable wake_;
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> restoring_{false};
    std::atomic<int> threads_{0};

    void changed();  // wakes every pause after a change of the life fields
};

// The port held by one caller for a run of steps (see Link::with_port).
class LinkSession {
public:
    // As Link::exchange, send and receive.
    LinkResult<Bytes> exchange(const Bytes& frame, std::size_t n);
    LinkResult<Done> send(const Bytes& frame);
    LinkResult<Bytes> receive(std::size_t n);
    // Writes frame, keeping the waiting input: the bootloader's
    // conversation, where nothing is ever dropped.
    LinkResult<Done> send_keeping_input(const Bytes& frame) { return done(port_.write(frame)); }
    // The same followed by a read of up to n bytes.
    LinkResult<Bytes> exchange_keeping_input(const Bytes& frame, std::size_t n);

    void set_name(const std::string& name) { port_.set_name(name); }
    LinkResult<Done> set_speed(int baud) { return done(port_.set_baud(baud)); }
    void set_timeout(std::chrono::milliseconds t) { port_.set_timeout(t); }
    LinkResult<Done> open() { return done(port_.open()); }
    void close() { port_.close(); }
    // Closes the port and opens it again.
    LinkResult<Done> reopen();
    // Drops the waiting input.
    LinkResult<Done> drop_input() { return done(port_.discard_input()); }
    // Waits until written bytes have left.
    LinkResult<Done> drain() { return done(port_.drain()); }
    const Port& port() const { return port_; }

    // A block sequence on this port: its waits are `sleep`, its lines go to the diagnostics.
    BlockIo block_io(Sleeper sleep) { return BlockIo{port_, std::move(sleep)}; }

private:
    friend class Link;
    explicit LinkSession(Port& port) : port_(port) {}
    static LinkResult<Done> done(const PortStatus& s);
    Port& port_;
};

namespace detail {
template <class T>
struct AsLinkResult {
    using type = LinkResult<T>;
};
template <class T>
struct AsLinkResult<LinkResult<T>> {
    using type = LinkResult<T>;
};
}  // namespace detail

template <class F>
auto Link::with_port(const LinkScope& scope, F&& fn) {
    using Value = std::invoke_result_t<F, LinkSession&>;
    using Result = typename detail::AsLinkResult<Value>::type;
    std::lock_guard<std::recursive_mutex> held(turn_);
    if (!alive(scope)) return Result(LinkError::Ended);
    LinkSession session(*port_);
    return Result(fn(session));
}

}  // namespace vm
