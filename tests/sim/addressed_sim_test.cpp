// The addressed sensor as the program meets it: every read answered byte for
// byte, every write carried out, and everything else ignored.

#include "sim_support.h"

namespace vm::sim::test {
namespace {

// Address 7 with readings whose bytes are all distinct on the wire.
Options seven(std::uint8_t firmware = 200) {
    // Calibration points in raw counts as well as readings: empty is 17183 = 0x431F and full is
    // 22551 = 0x5817, so on the wire they read 1F 43 and 17 58, low byte first. Only the firmware
    // varies between callers, because it decides the length of the status reply.
    Options o;
    o.address = 7;
    o.firmware = firmware;
    o.live.temperature = 23;
    o.live.level = 6500;        // 0x64 0x19
    o.live.cnt = 0x012345;      // 0x45 0x23 0x01
    o.empty_count = 17183;      // 0x1F 0x43 0x00
    o.full_count = 22551;       // 0x17 0x58 0x00
    o.flags = 0x84;
    o.option = 0x0A;
    return o;
}

// The status reply for seven() without its checksum, 23 bytes. Temperature is at offset 3, level
// at 4, cnt at 6, the empty point at 10, the full point at 14, flags at 20 and option at 22.
// Multi-byte values go low byte first. The tests below index replies by these offsets, so a change
// in seven() has to be repeated here.
const Bytes kStatusBody{0x3E, 0x07, 0xF0, 0x17, 0x64, 0x19, 0x45, 0x23, 0x01, 0x00, 0x1F, 0x43,
                        0x00, 0x00, 0x17, 0x58, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x0A};
const Bytes kReadStatus7 = req({0x31, 0x07, 0xF0});
const Bytes kReadVersion7 = req({0x31, 0x07, 0xFC});
const Bytes kVersionReply = req({0x3E, 0x07, 0xFC, 0x00, 0x00, 0x00, 0x00, 200, 0x00});

TEST(AddressedSensor, AnswersProbeAndVersionByteForByte) {
    // The probe is sent as three raw bytes, not through req, and its answer is the bare address
    // byte with neither header nor checksum.
    auto sim = started(seven());
    Line line;
    EXPECT_EQ(line.ask({0x31, 0xFF, 0xDC}, 1), Bytes{0x07});
    EXPECT_EQ(line.ask(kReadVersion7, 10), kVersionReply);
}

TEST(AddressedSensor, StatusReplyLengthAndChecksumFollowTheFirmware) {
    struct Case {
        std::uint8_t firmware;
        Bytes expected;
    };
    // The long form is the 23-byte body, one extra byte at offset 23, then a checksum over all 24,
    // which makes 25. The extra byte is the complement of the CRC-8 that ends the short form at
    // that offset, so the first 24 bytes of a long reply cannot pass for a short one.
    const Bytes long_reply = [] {
        Bytes b = kStatusBody;
        b.push_back(static_cast<std::uint8_t>(~crc8_of(kStatusBody)));  // never the short checksum
        return req(b);
    }();
    // 194 and 195 sit on either side of the switch: up to 194 the reply has 24 bytes, from 195 on
    // it has 25.
    const Case cases[] = {
        {150, req(kStatusBody)}, {194, req(kStatusBody)}, {195, long_reply}, {200, long_reply}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.firmware});
        auto sim = started(seven(c.firmware));
        Line line;
        EXPECT_EQ(line.ask(kReadStatus7, c.expected.size()), c.expected);
        // Nothing follows the reply: the next bytes are the next reply's.
        EXPECT_EQ(line.ask(req({0x31, 0x07, 0xFC}), 10), req({0x3E, 0x07, 0xFC, 0, 0, 0, 0, c.firmware, 0}));
    }
}

TEST(AddressedSensor, StatusCarriesReadingsChangedWhileRunning) {
    auto sim = started(seven());
    Line line;
    line.ask(kReadStatus7, 25);
    sim->set_temperature(0xFE);
    sim->set_level(0x0102);
    sim->set_cnt(0xABCDEF);
    const Bytes reply = line.ask(kReadStatus7, 25);
    // Stops the test on a short reply, since the slice below reaches offset 9 and the checksum is
    // expected at 24.
    ASSERT_EQ(reply.size(), 25u);
    EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 9), (Bytes{0xFE, 0x02, 0x01, 0xEF, 0xCD, 0xAB}));
    EXPECT_TRUE(crc8_matches_at(reply, 24));
}

TEST(AddressedSensor, SettingsWriteIsAppliedAndEchoed) {
    auto sim = started(seven());
    Line line;
    // The request carries the write-access code before the two values. The reply repeats the
    // values but not the code: five bytes and a checksum.
    const Bytes reply = line.ask(req(cat({0x31, 0x07, 0xF2}, cat(kCode, {0x10, 0x8F}))), 6);
    EXPECT_EQ(reply, req({0x3E, 0x07, 0xF2, 0x10, 0x8F}));
    EXPECT_EQ(sim->flags(), 0x10);
    EXPECT_EQ(sim->option(), 0x8F);
    const Bytes status = line.ask(kReadStatus7, 25);
    ASSERT_EQ(status.size(), 25u);
    // The echo alone would not show that the values were stored, so they are read back over the
    // line at the offsets of flags and option.
    EXPECT_EQ(status[20], 0x10);
    EXPECT_EQ(status[22], 0x8F);
}

TEST(AddressedSensor, CalibrationCommandsSetThePointsAndAnswerTheirLengths) {
    struct Case {
        const char* name;
        Bytes request;
        std::size_t reply_length;
        Simulator::Calibration after;
    };
    // A capture copies the live count, 0x012345, into one point and leaves the other as seven()
    // set it. A forced point takes its value from the request: 00 00 58 17 is 22551, which makes
    // empty equal to full, and the sensor accepts that. The reply lengths differ by command.
    const Case cases[] = {
        {"CaptureFull", req(cat({0x31, 0x07, 0xF5}, kCode)), 10, {17183, 0x012345}},
        {"CaptureEmpty", req(cat({0x31, 0x07, 0xFA}, kCode)), 9, {0x012345, 22551}},
        // 70000 travels big-endian: 0x00 0x01 0x11 0x70.
        {"ForceFull", req(cat({0x31, 0x07, 0xEC}, cat(kCode, {0x00, 0x01, 0x11, 0x70}))), 15, {17183, 70000}},
        {"ForceEmpty", req(cat({0x31, 0x07, 0xED}, cat(kCode, {0x00, 0x00, 0x58, 0x17}))), 9, {22551, 22551}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = started(seven());
        Line line;
        const Bytes reply = line.ask(c.request, c.reply_length);
        EXPECT_EQ(reply.size(), c.reply_length);
        EXPECT_TRUE(crc8_matches_at(reply, c.reply_length - 1));
        EXPECT_EQ(sim->calibration(), c.after);
        // The status reply comes whole and in place, so the calibration reply had no more bytes.
        const Bytes status = line.ask(kReadStatus7, 25);
        ASSERT_EQ(status.size(), 25u);
        EXPECT_TRUE(crc8_matches_at(status, 24));
        // In the status reply the points travel low byte first, the reverse of the byte order in
        // the force requests.
        EXPECT_EQ(le_value(status, 10, 3), c.after.empty);
        EXPECT_EQ(le_value(status, 14, 3), c.after.full);
    }
}

TEST(AddressedSensor, AddressChangeTakesEffectWithoutReply) {
    auto sim = started(seven());
    Line line;
    line.send(req(cat({0x31, 0x07, 0xFB}, cat(kCode, {0x09}))));
    // Nothing answers the address write, so the first bytes back answer the version request.
    EXPECT_EQ(line.ask(req({0x31, 0x09, 0xFC}), 10), req({0x3E, 0x09, 0xFC, 0x00, 0x00, 0x00, 0x00, 200, 0x00}));
    EXPECT_EQ(sim->address(), 9);
    // The mark limits the search to entries logged from here on, so an earlier frame cannot
    // satisfy the wait.
    const std::size_t mark = sim->log_size();
    line.send(kReadStatus7);
    ASSERT_TRUE(sim->wait_for_received("ReadStatus", mark));
    EXPECT_EQ(sim->received("ReadStatus", mark)[0].note, "for address 7");
}

// Each of these is heard and left alone: the version request sent after it
// gets the only reply, and the sensor's settings stay as they were.
TEST(AddressedSensor, IgnoresWhatIsNotForItOrNotAllowed) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool dropped;  // not even a frame to the sensor
        const char* note;
    };
    const Bytes wrong_code{0x4B, 0x7E, 0x22};
    // A well-formed request that is refused or meant for another address is logged with dropped
    // false and a note. Bytes that do not form a request this sensor knows are logged with dropped
    // true.
    const Case cases[] = {
        {"status for another address", req({0x31, 0x08, 0xF0}), false, "for address 8"},
        {"settings with a wrong code", req(cat({0x31, 0x07, 0xF2}, cat(wrong_code, {0x00, 0x00}))), false,
         "wrong write-access code"},
        {"forced point with a wrong code", req(cat({0x31, 0x07, 0xEC}, cat(wrong_code, {0, 0, 0, 1}))), false,
         "wrong write-access code"},
        {"address write with a wrong code", req(cat({0x31, 0x07, 0xFB}, cat(wrong_code, {0x09}))), false,
         "wrong write-access code"},
        {"address 0", req(cat({0x31, 0x07, 0xFB}, cat(kCode, {0x00}))), false, "address 0 is not an address"},
        {"bad checksum", {0x31, 0x07, 0xF0, 0xE9}, true, "bad checksum"},
        {"unknown command", req({0x31, 0x07, 0xAA}), true, "unknown command 0xAA"},
        {"stray bytes", {0x00, 0x55, 0x7F}, true, "not the start of a request"},
        {"a block request", req({0x31, 0xFF, 0x23, 0x00}), true, "unknown command 0x23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = started(seven());
        Line line;
        line.send(c.bytes);
        EXPECT_EQ(line.ask(kReadVersion7, 10), kVersionReply);
        const auto log = sim->log();
        // Each case starts its own simulator, so entry 0 belongs to the bytes under test and not
        // to the version request after them.
        ASSERT_GE(log.size(), 1u);
        EXPECT_EQ(log[0].dropped, c.dropped);
        EXPECT_EQ(log[0].note, c.note);
        EXPECT_EQ(sim->flags(), 0x84);
        EXPECT_EQ(sim->option(), 0x0A);
        EXPECT_EQ(sim->address(), 7);
        EXPECT_EQ(sim->calibration(), (Simulator::Calibration{17183, 22551}));
    }
}

TEST(AddressedSensor, SecretsComeFromTheOptions) {
    Options o = seven();
    o.write_code = {0x01, 0x02, 0x03};
    auto sim = started(o);
    Line line;
    // This write carries the default code, which the sensor no longer accepts. It gets no answer,
    // so the six bytes read next belong to the second write, and its values 0x90 and 0x85 tell the
    // two apart.
    line.send(req(cat({0x31, 0x07, 0xF2}, cat(kCode, {0x00, 0x00}))));
    EXPECT_EQ(line.ask(req({0x31, 0x07, 0xF2, 0x01, 0x02, 0x03, 0x90, 0x85}), 6),
              req({0x3E, 0x07, 0xF2, 0x90, 0x85}));
    EXPECT_EQ(sim->flags(), 0x90);
}

}  // namespace
}  // namespace vm::sim::test
