// The sensor model without a line: whatever bytes it hears, it neither
// fails nor hoards them, and a sensor still answers a good request after.

#include <random>

#include "sim/sensor_model.h"
#include "sim_support.h"

namespace vm::sim::test {
namespace {

TEST(SensorModel, NoiseNeverStopsASensor) {
    struct Case {
        Kind kind;
        Bytes request;
        std::size_t reply_length;
        std::size_t longest_request;
    };
    const Case cases[] = {
        {Kind::Addressed, req({0x31, 0x01, 0xFC}), 10, 11},
        {Kind::Digital, req({0x31, 0xFF, 0x23, 0x00}), 69, 69},
        {Kind::Analogue, req({0x31, 0xFF, 0x23, 0x02}), 69, 69},
    };
    std::mt19937 random(20260115);
    for (const auto& c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        Options o;
        o.kind = c.kind;
        SensorModel model(o);
        const auto now = Clock::now();
        std::size_t fed = 0;
        std::size_t heard = 0;
        for (int round = 0; round < 2000; ++round) {
            Bytes chunk(1 + random() % 80);
            for (auto& b : chunk) b = static_cast<std::uint8_t>(random());
            // Some rounds start with a request's opening so that partial frames and bad checksums occur.
            if (round % 3 == 0) chunk[0] = 0x31;
            if (round % 7 == 0 && chunk.size() > 2) chunk[1] = 0xFF;
            fed += chunk.size();
            const auto reaction = model.hear(chunk, o.speed, now);
            for (const auto& f : reaction.heard) heard += f.bytes.size();
            // Only an incomplete frame waits, so never as much as a whole one.
            ASSERT_LT(model.waiting_bytes(), c.longest_request);
        }
        // Every byte is in the log: as a frame, as dropped bytes, or as the half frame the quiet drops.
        const auto rest = model.line_quiet(now);
        for (const auto& f : rest.heard) heard += f.bytes.size();
        EXPECT_EQ(heard, fed);
        EXPECT_FALSE(model.waits_for_rest());

        model.clear_faults();
        const auto reaction = model.hear(c.request, model.listen_speed(), now);
        ASSERT_EQ(reaction.replies.size(), 1u) << "the sensor still answers";
        EXPECT_EQ(reaction.replies[0].bytes.size(), c.reply_length);
    }
}

TEST(SensorModel, NoiseNeverStopsTheBootloader) {
    Options o;
    o.kind = Kind::Bootloader;
    SensorModel model(o);
    std::mt19937 random(7);
    const auto now = Clock::now();
    model.hear({0x7F}, 19200, now);
    for (int round = 0; round < 2000; ++round) {
        Bytes chunk(1 + random() % 40);
        for (auto& b : chunk) b = static_cast<std::uint8_t>(random());
        const auto reaction = model.hear(chunk, 19200, now);
        for (const auto& r : reaction.replies) ASSERT_EQ(r.bytes.size(), 1u);
        ASSERT_LT(model.waiting_bytes(), 258u);  // N = 255: count, 256 bytes, check byte
        if (model.state().running != Kind::Bootloader) break;  // a random Go started the firmware
    }
    // However it ended, memory writes stayed inside the STM8's address space.
    for (const auto& [address, value] : model.state().boot.memory) ASSERT_LT(address, 0x28000u);
}

TEST(SensorModel, CountsAndPointsAreReportedInTwentyFourBits) {
    Options o;
    o.kind = Kind::Addressed;
    SensorModel model(o);
    const auto now = Clock::now();
    // A forced point above 24 bits is kept whole but reported in its low 24 bits.
    model.hear(req(cat({0x31, 0x01, 0xEC}, cat(kCode, {0x12, 0x34, 0x56, 0x78}))), 19200, now);
    EXPECT_EQ(model.state().full_count, 0x12345678u);
    model.state().live.cnt = 0xFF000001;
    const auto reaction = model.hear(req({0x31, 0x01, 0xF0}), 19200, now);
    ASSERT_EQ(reaction.replies.size(), 1u);
    const Bytes& status = reaction.replies[0].bytes;
    EXPECT_EQ(le_value(status, 6, 3), 0x000001u);
    EXPECT_EQ(le_value(status, 14, 3), 0x345678u);
}

}  // namespace
}  // namespace vm::sim::test
