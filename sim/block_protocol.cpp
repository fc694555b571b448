/*
 * Plays the digital and analogue block sensors on the shared state s_. Requests are separated from
 * raw password bytes in cut, and handle dispatches on the name that cut gave. A write normally
 * needs an Unlock first and uses it up. On the analogue kind a checked write to block 3 waits
 * until Finalize copies it to block 2, the block whose readings are reported live.
 */
#include "sim/block_protocol.h"

#include <algorithm>

#include "protocol/crc.h"
#include "sim/block_layout.h"

namespace vm::sim {

namespace {

constexpr std::uint8_t kReadBlock = 0x23;
constexpr std::uint8_t kWriteBlock = 0x22;
constexpr std::uint8_t kReadLevel = 0x06;
constexpr std::uint8_t kFinalize = 0xFF;
constexpr std::size_t kPasswordLength = 8;
const Bytes kAccepted{'O', 'K'};
const Bytes kRefused{'E', 'R'};

bool starts_with(const Bytes& data, const Bytes& prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

const char* BlockProtocol::poll_request() const { return analogue() ? "ReadBlock 2" : "ReadLevel"; }

Cut BlockProtocol::cut(const Bytes& pending, bool fresh) const {
    const Bytes& password = s_.options.password;
    // The password is tested before the start byte because it may itself begin like a request.
    if (starts_with(pending, password)) return Cut::take(kPasswordLength, "Unlock");
    // True while the bytes so far are a proper beginning of the password. The comparison walks the
    // password by the length of pending, so the password must be kPasswordLength bytes long.
    const bool password_so_far = pending.size() < kPasswordLength &&
                                 std::equal(pending.begin(), pending.end(), password.begin());
    if (pending[0] == kRequestStart) {
        Cut c = cut_request(pending);
        // A password that opens like a request keeps its bytes until it is complete.
        if (c.what != Cut::What::Take && password_so_far) return Cut::need_more();
        return c;
    }
    if (password_so_far) return Cut::need_more();
    // The rest of a dropped request is no password attempt: it would swallow the next request.
    if (!fresh) return Cut::drop("not the start of a request");
    // Anything else is a password attempt: eight bytes sent as they are.
    if (pending.size() < kPasswordLength) return Cut::need_more();
    // Wrong passwords are taken as well, so that unlock can answer them with ER.
    return Cut::take(kPasswordLength, "Unlock");
}

Cut BlockProtocol::cut_request(const Bytes& pending) const {
    if (pending.size() < 3) return Cut::need_more();
    if (pending[1] != 0xFF) return Cut::drop("not a block request");
    // Stays 0 for a command this kind does not have, such as ReadLevel on an analogue sensor or
    // Finalize on a digital one; both are then dropped as unknown.
    std::size_t length = 0;
    std::string name;
    switch (pending[2]) {
        case kReadBlock: length = 5; name = "ReadBlock"; break;
        case kWriteBlock: length = kBlockSize; name = "WriteBlock"; break;
        case kReadLevel: if (!analogue()) { length = 4; name = "ReadLevel"; } break;
        case kFinalize: if (analogue()) { length = 4; name = "Finalize"; } break;
        default: break;
    }
    if (length == 0) return Cut::drop("unknown command " + hex_byte(pending[2]));
    if (pending.size() < length) return Cut::need_more();
    // Done after the length test, which guarantees that byte 3 is there. The number becomes part
    // of the name, as in "ReadBlock 2", and faults are looked up by that name.
    if (length == 5 || length == kBlockSize) name += " " + std::to_string(pending[3]);
    if (!crc8_matches_at(pending, length - 1)) return Cut::drop("bad checksum");
    return Cut::take(length, name);
}

// Block promotion sends block 3's reply back as WriteBlock 2, checksum and
// all. Its checksum holds: the reply header 3E FF 23 03 and the request header
// 31 FF 22 02 give the CRC-8 the same value. The sensor takes such an exact
// copy of its block 3 without an Unlock.
bool BlockProtocol::is_promotion(const Bytes& frame) const {
    if (frame.size() != kBlockSize || frame[2] != kWriteBlock || frame[3] != 2) return false;
    const Bytes& block3 = s_.blocks[3];
    // Runs to the end of the frame, so the CRC-8 must match along with the content. The four
    // header bytes are left out because request and reply headers differ.
    return std::equal(frame.begin() + kContentOffset, frame.end(), block3.begin() + kContentOffset);
}

Handled BlockProtocol::handle(const std::string& name, const Bytes& frame) {
    if (name == "Unlock") return unlock(frame);
    if (name == "ReadLevel") return read_level();
    if (name == "Finalize") return finalize();
    // Compares the beginning only, since the name ends with the block number. Whatever is left
    // after this line is a WriteBlock.
    if (name.rfind("ReadBlock", 0) == 0) return read_block(name, frame[3]);
    return write_block(name, frame);
}

Handled BlockProtocol::unlock(const Bytes& frame) {
    Reply r;
    r.request = "Unlock";
    const bool refused = faults_.take("refuse_password", "Unlock").has_value();
    if (!refused && frame == s_.options.password) {
        s_.unlocked = true;
        r.bytes = kAccepted;
        return Handled::answer(r);
    }
    // A failed attempt also cancels an earlier successful Unlock.
    s_.unlocked = false;
    r.bytes = kRefused;
    return {"password refused", r};
}

Bytes BlockProtocol::reply_image(std::uint8_t n, const std::string& request) {
    // Works on a copy: the live count and the faults show in the reply and never reach the stored
    // block. block_image then computes the CRC-8 over the altered bytes.
    Bytes image = s_.blocks[n];
    if (n == 2) {
        const std::size_t at = analogue() ? layout::kAnalogueCnt : layout::kDigitalCnt;
        const bool no_count = faults_.take("count_ffffff", request).has_value();
        // The count lies at bytes 55 to 57 of a digital block and 63 to 65 of an analogue one;
        // 0x012345 is stored as 45 23 01.
        put_le(image, at, no_count ? 0xFFFFFF : s_.live.cnt & 0xFFFFFF, 3);
        if (faults_.take("uncalibrated", request)) {
            put_le(image, layout::kEmptyCount, 0, 3);
            put_le(image, layout::kFullCount, 0, 3);
        }
    }
    return block_image(n, image);
}

Handled BlockProtocol::read_block(const std::string& name, std::uint8_t n) {
    // Must precede reply_image, which uses n as an index without a test.
    if (n > 3) return Handled::ignored("no block " + std::to_string(n));
    Reply r;
    r.request = name;
    r.bytes = reply_image(n, name);
    r.framed = true;
    return Handled::answer(r);
}

Handled BlockProtocol::read_level() {
    Bytes body(8, 0x00);
    body[0] = kReplyStart;
    // The address comes from block 2, so rewriting that block changes the next reply.
    body[1] = s_.blocks[2][layout::kAddress];
    body[2] = kReadLevel;
    body[3] = s_.live.temperature;
    put_le(body, 4, s_.live.level, 2);
    return Handled::answer(framed_reply("ReadLevel", body));
}

Handled BlockProtocol::write_block(const std::string& name, const Bytes& frame) {
    const std::uint8_t n = frame[3];
    if (n == 0 || n > 3) return Handled::ignored("block " + std::to_string(n) + " cannot be written");
    const bool promotion = is_promotion(frame);
    if (!promotion && !s_.unlocked) return Handled::ignored("locked: no Unlock before the write");
    // A bad CRC-16 returns before the lock is set again, so the write can be repeated without a
    // new Unlock.
    if (analogue() && n == 3 && block_crc16(frame) != le_value(frame, layout::kCrc16, 2))
        return Handled::ignored("bad CRC-16");
    if (!promotion) s_.unlocked = false;  // one write per Unlock
    s_.blocks[n] = block_image(n, frame);
    if (analogue() && n == 3) s_.block3_pending = true;
    Reply ack = write_ack(name, n, kWriteBlock);
    // Only the digital configuration blocks, 2 and 3, carry a speed code.
    if (!analogue() && n >= 2) ack.speed_after = speed_in(frame);
    return Handled::answer(ack);
}

// Acknowledged even when no block 3 is waiting; block 2 is then unchanged, but the sensor is
// locked all the same.
Handled BlockProtocol::finalize() {
    // The checked block 3 becomes the live configuration.
    if (s_.block3_pending) s_.blocks[2] = block_image(2, s_.blocks[3]);
    s_.block3_pending = false;
    s_.unlocked = false;
    return Handled::answer(write_ack("Finalize", 0, kFinalize));
}

Reply BlockProtocol::write_ack(const std::string& name, std::uint8_t n, std::uint8_t command) {
    return framed_reply(name, {kReplyStart, 0xFF, command, n});
}

// A digital block's speed code, when it names a speed other than the present one.
int BlockProtocol::speed_in(const Bytes& image) const {
    // 0 means no change: the code names no speed, or names the one in use.
    const int baud = speed_of_code(image[layout::kSpeedCode]);
    return baud != 0 && baud != s_.speed ? baud : 0;
}

}  // namespace vm::sim
