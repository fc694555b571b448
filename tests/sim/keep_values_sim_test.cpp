// The keep_values fault: a sensor that answers a write exactly as if it had
// carried it out, yet keeps what it held, so only reading it back shows that
// the write did not take. One case per kind of write.

#include <functional>

#include "sim_support.h"

namespace vm::sim::test {
namespace {

const Bytes kFinalize{0x31, 0xFF, 0xFF, 0xC1};

Bytes read_block(std::uint8_t n) { return req({0x31, 0xFF, 0x23, n}); }

Bytes write_block(std::uint8_t n, const Bytes& image) {
    Bytes frame{0x31, 0xFF, 0x22, n};
    frame.insert(frame.end(), image.begin() + 4, image.begin() + 68);
    return req(frame);
}

// What the sensor holds: for the addressed kind flags, option and points;
// for the block kinds blocks 2 and 3.
Bytes held(const Simulator& sim, Kind kind) {
    if (kind != Kind::Addressed) return cat(sim.block(2), sim.block(3));
    Bytes out{sim.flags(), sim.option(), 0, 0, 0, 0, 0, 0};
    put_le(out, 2, sim.calibration().empty, 3);
    put_le(out, 5, sim.calibration().full, 3);
    return out;
}

// A write as the program makes it; returns every acknowledgement it drew.
using Write = std::function<Bytes(Line&)>;

Bytes addressed_settings(Line& line) { return line.ask(req(cat({0x31, 0x01, 0xF2}, cat(kCode, {0x10, 0x8F}))), 6); }

// Block 3 with a new filter level, then the block promotion that makes it live.
Bytes digital_settings(Line& line) {
    line.ask(kPassword, 2);
    Bytes block = line.ask(read_block(2), 69);
    block[8] = 30;
    Bytes acks = line.ask(write_block(3, block), 5);
    const Bytes block3 = line.ask(read_block(3), 69);
    Bytes promotion{0x31, 0xFF, 0x22, 0x02};
    promotion.insert(promotion.end(), block3.begin() + 4, block3.end());
    return cat(acks, line.ask(promotion, 5));
}

// Block 3 with a new filter level and its CRC-16, then Finalize.
Bytes analogue_settings(Line& line) {
    line.ask(kPassword, 2);
    Bytes block = line.ask(read_block(2), 69);
    block[8] = 30;
    const std::uint16_t crc = crc16_of(Bytes(block.begin() + 4, block.begin() + 66));
    block[66] = static_cast<std::uint8_t>(crc);
    block[67] = static_cast<std::uint8_t>(crc >> 8);
    const Bytes ack = line.ask(write_block(3, block), 5);
    return cat(ack, line.ask(kFinalize, 5));
}

TEST(Faults, KeepValuesAnswersAWriteAsUsualButKeepsWhatTheSensorHeld) {
    struct Case {
        const char* what;
        Kind kind;
        Write write;
        std::size_t ack_length;
    };
    const Case cases[] = {
        {"addressed WriteSettings", Kind::Addressed, addressed_settings, 6},
        {"digital block write and promotion", Kind::Digital, digital_settings, 10},
        {"analogue block write and Finalize", Kind::Analogue, analogue_settings, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.kind = c.kind;
        Bytes sound_acks, sound_held;
        {
            auto sound = started(o);
            const Bytes before = held(*sound, c.kind);
            Line line;
            sound_acks = c.write(line);
            sound_held = held(*sound, c.kind);
            ASSERT_NE(sound_held, before) << "the write changes what a sound sensor holds";
        }
        auto faulty = started(o);
        ASSERT_TRUE(faulty->inject("keep_values"));
        const Bytes before = held(*faulty, c.kind);
        Line line;
        const Bytes acks = c.write(line);
        EXPECT_EQ(acks.size(), c.ack_length);
        EXPECT_EQ(acks, sound_acks) << "acknowledged exactly as a sound sensor does";
        EXPECT_EQ(held(*faulty, c.kind), before) << "yet nothing it held has changed";
    }
}

// Scoped to one request, the fault leaves the other writes of a sequence alone.
TEST(Faults, KeepValuesScopedToOneRequestKeepsOnlyWhatThatOneWrote) {
    Options o;
    auto sim = started(o);
    ASSERT_TRUE(sim->inject("keep_values@ForceFull"));
    Line line;
    const Bytes full = line.ask(req(cat({0x31, 0x01, 0xEC}, cat(kCode, {0x00, 0x01, 0x11, 0x70}))), 15);
    const Bytes empty = line.ask(req(cat({0x31, 0x01, 0xED}, cat(kCode, {0x00, 0x00, 0x58, 0x17}))), 9);
    ASSERT_EQ(full.size(), 15u);
    EXPECT_EQ(le_value(full, 3, 3), 70000u) << "the acknowledgement names the point written";
    EXPECT_EQ(empty.size(), 9u);
    EXPECT_EQ(sim->calibration(), (Simulator::Calibration{22551, 30000}));
    EXPECT_EQ(sim->received("ForceFull")[0].note, "keep_values: acknowledged, values kept");
}

}  // namespace
}  // namespace vm::sim::test
