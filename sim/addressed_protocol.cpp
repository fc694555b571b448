/*
 * Plays the sensor's side of the addressed protocol on the shared state s_. Incoming bytes go
 * through cut, which finds one complete request at the front and names it, then through handle,
 * which changes the state and builds the reply. Length and CRC-8 are checked in cut alone, so
 * handle indexes frames without testing them again. The probe needs no address, status and version
 * need the right address, and writes and calibration need the write-access code as well.
 */
#include "sim/addressed_protocol.h"


#include "protocol/crc.h"

namespace vm::sim {

namespace {

constexpr std::uint8_t kProbeCrc = 0xDC;  // CRC-8 of 0x31 0xFF: the probe's third byte
// Firmware 194 sends a 24-byte status reply, firmware 195 a 25-byte one.
constexpr int kFirstLongStatusFirmware = 195;

struct Command {
    std::uint8_t code;
    const char* name;
    std::size_t length;       // with the CRC
    std::size_t reply_length;  // calibration commands: what the sensor sends back
};

constexpr Command kCommands[] = {
    {0xF0, "ReadStatus", 4, 0},   {0xFC, "ReadVersion", 4, 0},  {0xF2, "WriteSettings", 9, 0},
    {0xFB, "WriteAddress", 8, 0}, {0xF5, "CaptureFull", 7, 10}, {0xFA, "CaptureEmpty", 7, 9},
    {0xEC, "ForceFull", 11, 15},  {0xED, "ForceEmpty", 11, 9},
};

const Command* command_named(const std::string& name) {
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

const Command* command_of(std::uint8_t code) {
    for (const auto& c : kCommands)
        if (code == c.code) return &c;
    return nullptr;
}

// Forced points arrive high byte first, unlike the counts in the replies: 00 01 02 03 gives
// 0x010203, which goes back as 03 02 01.
std::uint32_t big_endian32(const Bytes& b, std::size_t offset) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | b.at(offset + i);
    return v;
}

}  // namespace

// Reads pending[0] at once, so the caller must pass at least one byte. The probe is matched before
// the table because its third byte is a checksum, not a command code. Bytes beyond the request's
// length are left for the next cut.
Cut AddressedProtocol::cut(const Bytes& pending, bool) const {
    if (pending[0] != kRequestStart) return Cut::drop("not the start of a request");
    if (pending.size() < 3) return Cut::need_more();
    if (pending[1] == 0xFF && pending[2] == kProbeCrc) return Cut::take(3, "ProbeAddress");
    const Command* c = command_of(pending[2]);
    if (!c) return Cut::drop("unknown command " + hex_byte(pending[2]));
    if (pending.size() < c->length) return Cut::need_more();
    if (!crc8_matches_at(pending, c->length - 1)) return Cut::drop("bad checksum");
    return Cut::take(c->length, c->name);
}

Handled AddressedProtocol::handle(const std::string& name, const Bytes& frame) {
    if (name == "ProbeAddress") return probe();
    // Must follow the probe, whose second byte is 0xFF and not the sensor's address.
    if (frame[1] != s_.address) return Handled::ignored("for address " + std::to_string(frame[1]));
    if (name == "ReadStatus") {
        Reply r;
        r.request = name;
        r.bytes = status_reply();
        r.framed = true;
        return Handled::answer(r);
    }
    if (name == "ReadVersion") return read_version();
    // Status and version have to be answered before this test: their frames are 4 bytes long, and
    // the code is read from bytes 3 to 5.
    if (!code_matches(frame)) return Handled::ignored("wrong write-access code");
    if (name == "WriteSettings") return write_settings(frame);
    if (name == "WriteAddress") return write_address(frame);
    return calibrate(name, frame);
}

Handled AddressedProtocol::probe() {
    // The one reply without start byte or checksum: the address alone.
    Reply r;
    r.request = "ProbeAddress";
    r.bytes = {s_.address};
    return Handled::answer(r);
}

Bytes AddressedProtocol::status_reply() {
    // The fault zeroes both points in this reply only; the stored calibration stays as it is.
    const bool uncalibrated = faults_.take("uncalibrated", "ReadStatus").has_value();
    Bytes b(23, 0x00);
    b[0] = kReplyStart;
    b[1] = s_.address;
    b[2] = 0xF0;
    b[3] = s_.live.temperature;
    put_le(b, 4, s_.live.level, 2);
    put_le(b, 6, reported_cnt("ReadStatus"), 3);
    put_le(b, 10, uncalibrated ? 0 : s_.empty_count, 3);
    put_le(b, 14, uncalibrated ? 0 : s_.full_count, 3);
    b[20] = s_.flags;
    b[22] = s_.option;
    const std::uint8_t short_crc = crc8_of(b);
    if (s_.firmware < kFirstLongStatusFirmware) {
        b.push_back(short_crc);
        return b;
    }
    // Byte 23 never equals the short reply's checksum, so a reader that
    // checks the wrong place fails here.
    b.push_back(static_cast<std::uint8_t>(~short_crc));
    b.push_back(crc8_of(b));
    return b;
}

Handled AddressedProtocol::read_version() {
    Bytes body(9, 0x00);
    body[0] = kReplyStart;
    body[1] = s_.address;
    body[2] = 0xFC;
    body[7] = s_.firmware;
    return Handled::answer(framed_reply("ReadVersion", body));
}

bool AddressedProtocol::code_matches(const Bytes& frame) const {
    return Bytes(frame.begin() + 3, frame.begin() + 6) == s_.options.write_code;
}

Handled AddressedProtocol::write_settings(const Bytes& frame) {
    s_.flags = frame[6];
    s_.option = frame[7];
    return Handled::answer(framed_reply("WriteSettings", {kReplyStart, s_.address, 0xF2, s_.flags, s_.option}));
}

// Changes the address at once and ends without building a reply; the next request must already use
// the new address.
Handled AddressedProtocol::write_address(const Bytes& frame) {
    if (frame[6] == 0) return Handled::ignored("address 0 is not an address");
    s_.address = frame[6];
    return Handled::done();
}

// Reached with the four calibration names only, all of them in the table, so the lookup result is
// used without a null test.
Handled AddressedProtocol::calibrate(const std::string& name, const Bytes& frame) {
    const Command* c = command_named(name);
    std::uint32_t point = 0;
    // A capture goes through reported_cnt, so the count_ffffff fault is stored as the new point
    // and not merely reported.
    if (name == "CaptureFull") point = s_.full_count = reported_cnt(name);
    if (name == "CaptureEmpty") point = s_.empty_count = reported_cnt(name);
    if (name == "ForceFull") point = s_.full_count = big_endian32(frame, 6);
    if (name == "ForceEmpty") point = s_.empty_count = big_endian32(frame, 6);
    // One byte shorter than the table's reply length: 9 bytes for CaptureFull.
    Bytes body(c->reply_length - 1, 0x00);
    body[0] = kReplyStart;
    body[1] = s_.address;
    body[2] = c->code;
    put_le(body, 3, point, 3);
    return Handled::answer(framed_reply(name, body));
}

std::uint32_t AddressedProtocol::reported_cnt(const std::string& request) {
    if (faults_.take("count_ffffff", request)) return 0xFFFFFF;
    return s_.live.cnt & 0xFFFFFF;
}

}  // namespace vm::sim
