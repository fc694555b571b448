/*
 * Turns bytes heard on a line into log entries and replies. hear() gathers them in pending_, lets
 * the protocol of the running kind cut requests off the front and passes each through carry_out(),
 * where faults may silence or alter it; apply_reply_faults() then works on the answer. The
 * protocols share one state and one fault set by reference. A new speed or started firmware takes
 * effect only when the caller reports the reply as gone through sent().
 */
#include "sim/sensor_model.h"

#include "protocol/crc.h"

namespace vm::sim {

// The protocols keep references to s_ and faults_, which are declared before them and so exist
// first and go last.
SensorModel::SensorModel(const Options& options)
    : s_(options), addressed_(s_, faults_), block_(s_, faults_), boot_(s_, faults_) {}

Protocol& SensorModel::protocol() {
    switch (s_.running) {
        case Kind::Addressed: return addressed_;
        case Kind::Digital:
        case Kind::Analogue: return block_;
        case Kind::Bootloader: break;
    }
    return boot_;
}

int SensorModel::listen_speed() const {
    if (s_.running != Kind::Bootloader) return s_.speed;
    return s_.boot.stage == BootState::Stage::Sync ? 0 : s_.boot.speed;
}

SensorModel::Reaction SensorModel::hear(const Bytes& chunk, int line_speed, Clock::time_point now) {
    Reaction out;
    const int want = listen_speed();
    // A wanted speed of 0 accepts any speed. Otherwise the half-heard frame is lost too: 3 pending
    // bytes and a chunk of 5 make one dropped entry of 8.
    if (want != 0 && line_speed != want) {
        flush_dropped(out);
        Frame noise;
        noise.at = now;
        noise.bytes = pending_;
        noise.bytes.insert(noise.bytes.end(), chunk.begin(), chunk.end());
        noise.line_speed = line_speed;
        noise.dropped = true;
        noise.note = "sent at " + std::to_string(line_speed) + " bit/s, the sensor is at " + std::to_string(want);
        out.heard.push_back(noise);
        pending_.clear();
        resyncing_ = false;
        return out;
    }
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    pending_speed_ = line_speed;
    while (!pending_.empty()) {
        const Cut c = protocol().cut(pending_, !resyncing_);
        if (c.what == Cut::What::NeedMore) break;
        // After a drop the next cut is told that it starts in the middle of rubbish; a taken
        // request makes the one after it fresh again.
        resyncing_ = c.what == Cut::What::Drop;
        const Bytes bytes(pending_.begin(), pending_.begin() + static_cast<long>(c.length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(c.length));
        if (c.what == Cut::What::Drop) {
            // The first dropped byte sets the time, speed and reason; later ones only add to it.
            // Cut::drop() gives up one byte a turn, so ten stray bytes would otherwise make ten
            // entries.
            if (dropped_.bytes.empty()) dropped_ = Frame{now, Dir::In, "", {}, line_speed, true, c.name};
            dropped_.bytes.insert(dropped_.bytes.end(), bytes.begin(), bytes.end());
            continue;
        }
        // The dropped bytes came before this request, so they are logged before it.
        flush_dropped(out);
        Handled h = carry_out(c.name, bytes, line_speed);
        out.heard.push_back(Frame{now, Dir::In, c.name, bytes, line_speed, false, h.note});
        if (h.reply) {
            apply_reply_faults(*h.reply);
            out.replies.push_back(*h.reply);
        }
    }
    // Bytes that can start no frame are logged at once rather than when the next frame comes.
    if (pending_.empty()) {
        flush_dropped(out);
        resyncing_ = false;  // the next write starts afresh
    }
    return out;
}

SensorModel::Reaction SensorModel::line_quiet(Clock::time_point now) {
    Reaction out;
    flush_dropped(out);
    if (pending_.empty()) return out;
    out.heard.push_back(Frame{now, Dir::In, "", pending_, pending_speed_, true, "incomplete frame, the line went quiet"});
    pending_.clear();
    resyncing_ = false;
    return out;
}

void SensorModel::flush_dropped(Reaction& out) {
    if (dropped_.bytes.empty()) return;
    out.heard.push_back(dropped_);
    dropped_ = Frame{};
}

namespace {

// The requests that change what a sensor holds.
bool changes_values(const std::string& name) {
    static const char* const kWrites[] = {"WriteSettings", "WriteAddress", "CaptureFull", "CaptureEmpty",
                                          "ForceFull",     "ForceEmpty",   "Finalize"};
    for (const char* w : kWrites)
        if (name == w) return true;
    // Searching back from position 0 can match only at the start: "WriteBlock 2" counts,
    // "ReadBlock 2" does not.
    return name.rfind("WriteBlock", 0) == 0;
}

}  // namespace

// The order of the checks matters: a stopped sensor uses up no other fault, a silenced request
// changes no values, and keep_values is tried only for requests that write.
Handled SensorModel::carry_out(const std::string& name, const Bytes& frame, int line_speed) {
    if (stopped_) return Handled::ignored("fell silent after its last poll");
    if (name == protocol().poll_request()) {
        // With a value of 2 the first two polls pass, while polls_ is 0 and 1, and the third
        // silences the sensor for every request.
        if (const Fault* stop = faults_.find("stop_after", name); stop && polls_ >= stop->value) {
            stopped_ = true;
            return Handled::ignored("fell silent after its last poll");
        }
        // Counted before the silence fault is tried, so a silenced poll counts as well.
        ++polls_;
    }
    if (faults_.take("silence", name)) return Handled::ignored("silence");
    boot_.set_heard_speed(line_speed);
    if (changes_values(name) && faults_.take("keep_values", name)) return acknowledge_only(name, frame);
    return protocol().handle(name, frame);
}

// The keep_values fault: the write is answered exactly as if it were carried
// out, then every value it changed is put back. The Unlock it used stays used.
Handled SensorModel::acknowledge_only(const std::string& name, const Bytes& frame) {
    const SensorState before = s_;
    Handled h = protocol().handle(name, frame);
    s_.address = before.address;
    s_.flags = before.flags;
    s_.option = before.option;
    s_.empty_count = before.empty_count;
    s_.full_count = before.full_count;
    s_.blocks = before.blocks;
    s_.block3_pending = before.block3_pending;
    if (h.reply) h.reply->speed_after = 0;  // a speed it does not keep is not switched to
    if (h.note.empty()) h.note = "keep_values: acknowledged, values kept";
    return h;
}

void SensorModel::apply_reply_faults(Reply& r) {
    if (r.framed && !r.bytes.empty() && faults_.take("wrong_header", r.request)) {
        r.bytes[0] = 0x00;
        // The CRC is made to fit the changed header, so the reply is wrong in its header alone.
        r.bytes.back() = crc8_of(Bytes(r.bytes.begin(), r.bytes.end() - 1));
    }
    // Inverting every bit, 0x2F to 0xD0 for instance, can never give the right CRC by chance.
    if (r.framed && !r.bytes.empty() && faults_.take("wrong_checksum", r.request))
        r.bytes.back() = static_cast<std::uint8_t>(~r.bytes.back());
    if (auto cut = faults_.take("short_reply", r.request)) {
        const std::size_t n = std::min(r.bytes.size(), static_cast<std::size_t>(cut->value));
        r.bytes.resize(r.bytes.size() - n);
    }
    if (auto delay = faults_.take("delay", r.request)) r.delay_ms = delay->value;
}

void SensorModel::sent(const Reply& reply) {
    if (reply.speed_after != 0) s_.speed = reply.speed_after;
    // The firmware runs at the configured speed, not the one the bootloader locked on. Bytes still
    // pending were meant for the bootloader, and the addressed protocol would misread them.
    if (reply.start_firmware) {
        s_.running = Kind::Addressed;
        s_.speed = s_.options.speed;
        pending_.clear();
    }
}

void SensorModel::add_fault(const Fault& fault) {
    if (fault.name == "stop_after") {
        polls_ = 0;  // the count starts when the fault is switched on
        stopped_ = false;
    }
    faults_.add(fault);
}

void SensorModel::clear_faults() {
    faults_.clear();
    stopped_ = false;
}

bool SensorModel::remove_fault(const std::string& name) {
    if (name == "stop_after") stopped_ = false;  // it answers again
    return faults_.remove(name);
}

// Works on a copy of the state with an empty fault set, so asking changes no state and uses up no
// fault. A number above 3 gives no bytes.
Bytes SensorModel::block(std::uint8_t n) const {
    if (n > 3) return {};
    SensorState copy = s_;
    FaultSet none;
    BlockProtocol plain(copy, none);
    return plain.reply_image(n, "");
}

}  // namespace vm::sim
