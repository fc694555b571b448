#pragma once
// An in-memory serial port for tests. It records every call in order, answers
// each request it recognises with scripted bytes, and fails on demand. Written
// replies queue up as on a real line: a read takes up to n bytes of what is
// waiting and leaves the rest; nothing waiting means the time-out ended.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/port.h"
#include "protocol/bytes.h"

namespace vm::testing {

class FakePort final : public Port {
public:
    enum class Op { Open, Close, Write, Read, Discard, Drain, Baud, Pause };

    struct Event {
        Op op;
        Bytes data;              // Write: the bytes sent; Read: the bytes returned
        std::size_t asked = 0;   // Read: how many bytes were asked for
        int baud = 0;            // Baud: the speed set
        std::chrono::milliseconds pause{0};
        PortErr error = PortErr::None;  // the error the call returned
    };

    static constexpr std::size_t kEvery = std::numeric_limits<std::size_t>::max();

    // Replies to `request`, one per write of it, in order; the last repeats.
    void reply(const Bytes& request, std::vector<Bytes> replies) {
        std::lock_guard<std::mutex> g(m_);
        scripts_[request] = Script{std::move(replies), 0};
    }
    // Answers requests without a script of their own; may return nothing.
    // It runs under the port's lock and must not call the port.
    void respond_with(std::function<Bytes(const Bytes& request)> responder) {
        std::lock_guard<std::mutex> g(m_);
        responder_ = std::move(responder);
    }
    // The write of `request` fails: its occurrence-th write (0 is the first),
    // or every one with kEvery. A failed write sends nothing.
    void fail_write(const Bytes& request, std::size_t occurrence = kEvery, PortErr err = PortErr::Io) {
        std::lock_guard<std::mutex> g(m_);
        write_faults_.push_back({request, occurrence, err});
    }
    // The first read after the occurrence-th write of `request` fails.
    void fail_read_after(const Bytes& request, std::size_t occurrence = kEvery, PortErr err = PortErr::Io) {
        std::lock_guard<std::mutex> g(m_);
        read_faults_.push_back({request, occurrence, err});
    }
    void fail_open(PortErr err) { std::lock_guard<std::mutex> g(m_); open_error_ = err; }
    void fail_set_baud(PortErr err) { std::lock_guard<std::mutex> g(m_); baud_error_ = err; }
    // From now on every write and read fails, as with an unplugged adapter.
    void unplug() { std::lock_guard<std::mutex> g(m_); unplugged_ = true; }

    // Lets the code under test log its pauses in the same record: a test
    // sleeper calls this instead of sleeping.
    void record_pause(std::chrono::milliseconds d) {
        std::lock_guard<std::mutex> g(m_);
        Event e{Op::Pause, {}};
        e.pause = d;
        events_.push_back(e);
    }

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    // The bytes of every write that went out, in order.
    std::vector<Bytes> writes() const {
        std::lock_guard<std::mutex> g(m_);
        std::vector<Bytes> out;
        for (const auto& e : events_)
            if (e.op == Op::Write && e.error == PortErr::None) out.push_back(e.data);
        return out;
    }
    // One line per write, read, speed change and pause, for whole-sequence
    // comparisons: "write 31 FF DC", "read 69", "baud 57600", "pause 100".
    std::vector<std::string> transcript() const {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            const std::string failed = e.error == PortErr::None ? "" : " failed";
            switch (e.op) {
                case Op::Write: out.push_back("write " + hex_spaced(e.data) + failed); break;
                case Op::Read: out.push_back("read " + std::to_string(e.asked) + failed); break;
                case Op::Baud: out.push_back("baud " + std::to_string(e.baud) + failed); break;
                case Op::Pause: out.push_back("pause " + std::to_string(e.pause.count())); break;
                default: break;
            }
        }
        return out;
    }

    // Port
    void set_name(const std::string& name) override { std::lock_guard<std::mutex> g(m_); name_ = name; }
    std::string name() const override { std::lock_guard<std::mutex> g(m_); return name_; }
    PortStatus set_baud(int baud) override {
        std::lock_guard<std::mutex> g(m_);
        Event e{Op::Baud, {}};
        e.baud = baud;
        e.error = baud_error_;
        events_.push_back(e);
        if (baud_error_ != PortErr::None) return {baud_error_, "scripted speed failure"};
        baud_ = baud;
        return {};
    }
    int baud() const override { std::lock_guard<std::mutex> g(m_); return baud_; }
    void set_timeout(std::chrono::milliseconds t) override { std::lock_guard<std::mutex> g(m_); timeout_ = t; }
    std::chrono::milliseconds timeout() const override { std::lock_guard<std::mutex> g(m_); return timeout_; }

    PortStatus open() override {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back({Op::Open, {}, 0, 0, {}, open_error_});
        if (open_error_ != PortErr::None) return {open_error_, "scripted open failure"};
        open_ = true;
        return {};
    }
    void close() override {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back({Op::Close, {}});
        open_ = false;
        pending_.clear();
    }
    bool is_open() const override { std::lock_guard<std::mutex> g(m_); return open_; }

    PortStatus write(const Bytes& data) override {
        std::lock_guard<std::mutex> g(m_);
        const std::size_t occurrence = written_[data]++;
        PortErr err = usable_error();
        if (err == PortErr::None) err = matching_fault(write_faults_, data, occurrence);
        events_.push_back({Op::Write, data, 0, 0, {}, err});
        if (err != PortErr::None) return {err, "scripted write failure"};
        next_read_error_ = matching_fault(read_faults_, data, occurrence);
        const Bytes answer = answer_to(data);
        pending_.insert(pending_.end(), answer.begin(), answer.end());
        return {};
    }
    PortStatus read(std::size_t n, Bytes& out) override {
        std::lock_guard<std::mutex> g(m_);
        out.clear();
        PortErr err = usable_error();
        if (err == PortErr::None) err = next_read_error_;
        next_read_error_ = PortErr::None;
        if (err == PortErr::None) {
            const std::size_t take = std::min(n, pending_.size());
            out.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
        }
        events_.push_back({Op::Read, out, n, 0, {}, err});
        if (err != PortErr::None) return {err, "scripted read failure"};
        return {};
    }
    PortStatus discard_input() override {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back({Op::Discard, {}});
        pending_.clear();
        return {};
    }
    PortStatus drain() override {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back({Op::Drain, {}});
        return {};
    }

private:
    struct Script {
        std::vector<Bytes> replies;
        std::size_t used = 0;
    };
    struct Fault {
        Bytes request;
        std::size_t occurrence;
        PortErr err;
    };

    PortErr usable_error() const {
        if (!open_) return PortErr::NotOpen;
        return unplugged_ ? PortErr::Io : PortErr::None;
    }
    static PortErr matching_fault(const std::vector<Fault>& faults, const Bytes& data, std::size_t occurrence) {
        for (const auto& f : faults)
            if (f.request == data && (f.occurrence == kEvery || f.occurrence == occurrence)) return f.err;
        return PortErr::None;
    }
    Bytes answer_to(const Bytes& request) {
        auto it = scripts_.find(request);
        if (it != scripts_.end() && !it->second.replies.empty()) {
            Script& s = it->second;
            const Bytes& r = s.replies[std::min(s.used, s.replies.size() - 1)];
            ++s.used;
            return r;
        }
        return responder_ ? responder_(request) : Bytes{};
    }

    mutable std::mutex m_;
    std::string name_;
    int baud_ = 19200;
    std::chrono::milliseconds timeout_{1000};
    bool open_ = false;
    bool unplugged_ = false;
    PortErr open_error_ = PortErr::None;
    PortErr baud_error_ = PortErr::None;
    PortErr next_read_error_ = PortErr::None;
    std::map<Bytes, Script> scripts_;
    std::map<Bytes, std::size_t> written_;
    std::vector<Fault> write_faults_;
    std::vector<Fault> read_faults_;
    std::function<Bytes(const Bytes&)> responder_;
    Bytes pending_;
    std::vector<Event> events_;
};

}  // namespace vm::testing
