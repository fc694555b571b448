/*
 * Serialises all exchanges on one port and ends the work of callers whose link is gone. An
 * exchange takes turn_ through with_port, and its scope is tested only then, so a caller that
 * waited for the port while its link ended sends nothing. Changes to the link's life are made
 * under life_ and then announced, which wakes the pauses to test their scopes again.
 */
#include "link/link.h"

#include "link/request.h"

namespace vm {

const char* describe(LinkError error) {
    switch (error) {
        case LinkError::PortFailure: return "port failure";
        case LinkError::Ended: return "the link has ended";
    }
    return "";
}

Link::Link(std::unique_ptr<Port> port) : port_(std::move(port)) {}

void Link::replace_port(std::unique_ptr<Port> port) {
    std::lock_guard<std::recursive_mutex> held(turn_);
    port_ = std::move(port);
}

std::optional<std::uint64_t> Link::live_generation() const {
    // Both fields are read under life_, so the number returned belongs to a link that was up at
    // that moment.
    std::lock_guard<std::mutex> g(life_);
    if (!connected_) return std::nullopt;
    return generation_.load();
}

void Link::changed() { wake_.notify_all(); }

std::uint64_t Link::make() {
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> g(life_);
        // Raising the number is what ends earlier workers: after 3 becomes 4, a scope of
        // generation 3 is over although connected_ is true.
        generation = ++generation_;
        connected_ = true;
    }
    changed();
    return generation;
}

void Link::lose() {
    {
        std::lock_guard<std::recursive_mutex> held(turn_);
        port_->close();
    }
    take_down();
}

void Link::take_down() {
    {
        std::lock_guard<std::mutex> g(life_);
        connected_ = false;
    }
    changed();
}

// A worker of generation 3 that calls this late, when 4 is up, changes nothing and wakes nobody.
void Link::take_down_if_current(std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> g(life_);
        if (generation_ != generation || !connected_) return;
        connected_ = false;
    }
    changed();
}

void Link::shut_down() {
    {
        std::lock_guard<std::mutex> g(life_);
        stopping_ = true;
    }
    changed();
}

void Link::close_at_once() { port_->close(); }

// Reads atomics without locking, and must stay so: pause calls it with life_ already held.
bool Link::alive(const LinkScope& scope) const {
    if (stopping_) return false;
    switch (scope.kind_) {
        case LinkScope::Kind::Worker: return connected_ && generation_ == scope.generation_;
        case LinkScope::Kind::UntilShutdown: return true;
        case LinkScope::Kind::WhileConnected: return connected_;
    }
    return false;
}

bool Link::pause(const LinkScope& scope, std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> g(life_);
    // The scope is tested before the first wait and after each wake-up, so a scope already over
    // gives false at once, and a stray wake-up does not shorten the pause.
    return !wake_.wait_for(g, d, [&] { return !alive(scope); });
}

// The old value is fetched and replaced in one step, so of two simultaneous callers just one gets
// true.
bool Link::begin_restore() { return !restoring_.exchange(true); }

LinkResult<Bytes> Link::exchange(const LinkScope& scope, const Bytes& frame, std::size_t n) {
    return with_port(scope, [&](LinkSession& s) { return s.exchange(frame, n); });
}

LinkResult<Done> Link::send(const LinkScope& scope, const Bytes& frame) {
    return with_port(scope, [&](LinkSession& s) { return s.send(frame); });
}

LinkResult<Bytes> Link::receive(const LinkScope& scope, std::size_t n) {
    return with_port(scope, [&](LinkSession& s) { return s.receive(n); });
}

void Link::close_port() {
    std::lock_guard<std::recursive_mutex> held(turn_);
    port_->close();
}

LinkResult<Done> LinkSession::done(const PortStatus& s) {
    if (!s) return LinkResult<Done>(LinkError::PortFailure, s);
    return Done{};
}

LinkResult<Done> LinkSession::send(const Bytes& frame) {
    return done(send_request(port_, frame));
}

LinkResult<Bytes> LinkSession::receive(std::size_t n) {
    Bytes reply;
    if (const PortStatus s = port_.read(n, reply); !s) return LinkResult<Bytes>(LinkError::PortFailure, s);
    return reply;
}

LinkResult<Bytes> LinkSession::exchange(const Bytes& frame, std::size_t n) {
    const LinkResult<Done> sent = send(frame);
    if (!sent) return sent.failure<Bytes>();
    return receive(n);
}

LinkResult<Bytes> LinkSession::exchange_keeping_input(const Bytes& frame, std::size_t n) {
    const LinkResult<Done> sent = send_keeping_input(frame);
    if (!sent) return sent.failure<Bytes>();
    return receive(n);
}

LinkResult<Done> LinkSession::reopen() {
    port_.close();
    return done(port_.open());
}

}  // namespace vm
