// The block sequences against a hostile sensor: every read of the port
// returns what the fuzzer says (any length up to the asked one, any bytes, or
// an error). Whatever it answers, a sequence must never write a block it did
// not mean to, never send a truncated block or one built from a foreign
// block, send nothing after a refused Unlock, and drop the waiting input
// before every request.

#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/block_sequences.h"
#include "protocol/crc.h"

namespace {

using namespace vm;
using vm::fuzz::Input;

const DevicePassword kPassword{{'f', 'u', 'z', 'z', '-', 'p', 'w', '1'}};

struct Event {
    enum Kind { Write, Read, Discard } kind;
    Bytes data;
};

// A port whose every read is scripted by the fuzzer's input.
class HostilePort final : public Port {
public:
    explicit HostilePort(Input& in) : in_(in) {}

    void set_name(const std::string& name) override { name_ = name; }
    std::string name() const override { return name_; }
    PortStatus set_baud(int baud) override {
        baud_ = baud;
        return {};
    }
    int baud() const override { return baud_; }
    void set_timeout(std::chrono::milliseconds t) override { timeout_ = t; }
    std::chrono::milliseconds timeout() const override { return timeout_; }
    PortStatus open() override { return {}; }
    void close() override {}
    bool is_open() const override { return true; }
    PortStatus write(const Bytes& data) override {
        events.push_back({Event::Write, data});
        return {};
    }
    // The first byte says how many bytes come (at most n); 0xFF is a port error.
    PortStatus read(std::size_t n, Bytes& out) override {
        const std::uint8_t length = in_.byte();
        if (length == 0xFF) return {PortErr::Io, "scripted read error"};
        out = in_.bytes(std::min<std::size_t>(length, n));
        events.push_back({Event::Read, out});
        return {};
    }
    PortStatus discard_input() override {
        events.push_back({Event::Discard, {}});
        return {};
    }
    PortStatus drain() override { return {}; }

    std::vector<Event> events;

private:
    Input& in_;
    std::string name_ = "COM1";
    int baud_ = 19200;
    std::chrono::milliseconds timeout_{1000};
};

bool is_write_block(const Bytes& f) { return f.size() >= 4 && f[0] == 0x31 && f[1] == 0xFF && f[2] == 0x22; }
bool is_read_block(const Bytes& f, std::uint8_t n) { return f == ReadBlock(n); }
bool same_range(const Bytes& a, const Bytes& b, std::size_t from, std::size_t to) {
    if (a.size() <= to || b.size() <= to) return false;
    for (std::size_t i = from; i <= to; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

enum class Sequence { Identify, Promote, DigitalSettings, DigitalCalibration, AnalogSettings, AnalogCalibration,
                      AnalogSaveDirect, Count };

std::string name_of(Sequence s) {
    const char* names[] = {"identify", "promote", "digital settings", "digital calibration", "analogue settings",
                           "analogue calibration", "AnalogSave"};
    return names[static_cast<int>(s)];
}

// Blocks each sequence may write.
bool may_write(Sequence s, std::uint8_t block) {
    switch (s) {
        case Sequence::Identify: return false;
        case Sequence::Promote: return block == 2;
        case Sequence::DigitalSettings:
        case Sequence::DigitalCalibration: return block == 3 || block == 2;
        case Sequence::AnalogSettings:
        case Sequence::AnalogCalibration:
        case Sequence::AnalogSaveDirect: return block == 3 || block == 1;
        case Sequence::Count: break;
    }
    return false;
}

// The sequences whose first Unlock must be answered "OK" before anything else is sent.
bool unlock_checked(Sequence s) {
    return s == Sequence::DigitalSettings || s == Sequence::DigitalCalibration || s == Sequence::AnalogCalibration;
}

CalibrationWrite calibration_of(Input& in) {
    CalibrationWrite c;
    c.command = static_cast<CalibrationCommand>(in.byte() % 4);
    const Bytes v = in.bytes(3);
    for (std::size_t i = 0; i < v.size(); ++i) c.value |= static_cast<std::uint32_t>(v[i]) << (8 * i);
    return c;
}

DigitalSettings digital_of(Input& in) {
    DigitalSettings s;
    if (in.byte() & 1) s.address = in.byte();
    s.speedCode = in.byte();
    s.autoGenType = in.byte();
    s.autoGenInterval = in.byte();
    s.filterCode = in.byte();
    if (in.byte() & 1) s.readings = Limits{static_cast<std::uint16_t>(in.byte() * 16), 4095};
    return s;
}

AnalogSettings analog_of(Input& in) {
    AnalogSettings s;
    s.outputType = in.byte();
    s.filterCode = in.byte();
    if (in.byte() & 1) s.voltageRaw = Limits{0, 4095};
    if (in.byte() & 1) s.frequency = Limits{30, 2000};
    return s;
}

// Bytes of block 3 that each write copies from block 2 unchanged.
std::pair<std::size_t, std::size_t> kept_from_block2(Sequence s) {
    switch (s) {
        case Sequence::DigitalCalibration: return {4, 12};
        case Sequence::AnalogCalibration: return {7, 12};
        default: return {13, 18};  // both settings writes keep the calibration points
    }
}

// The checks on what went out, whatever came back.
void check(Sequence seq, const std::vector<Event>& events, const std::optional<Bytes>& givenBlock1) {
    const std::string name = name_of(seq);
    const Bytes password = kPassword.bytes();
    Bytes lastRequest;
    std::optional<Bytes> block1, block2, block3;  // whole replies that named their block
    std::size_t writes = 0;
    bool refused = false;
    if (givenBlock1 && is_block_reply(*givenBlock1, 1)) block1 = *givenBlock1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.kind == Event::Read) {
            if (is_read_block(lastRequest, 1) && is_block_reply(e.data, 1)) block1 = e.data;
            if (is_read_block(lastRequest, 2) && is_block_reply(e.data, 2)) block2 = e.data;
            if (is_read_block(lastRequest, 3) && is_block_reply(e.data, 3)) block3 = e.data;
            // The first Unlock of a checked sequence.
            if (unlock_checked(seq) && writes == 1 && lastRequest == password && !unlock_accepted(e.data))
                refused = true;
            continue;
        }
        if (e.kind != Event::Write) continue;
        ++writes;
        VM_FUZZ_CHECK(!refused, name + ": something was sent after a refused Unlock");
        VM_FUZZ_CHECK(i > 0 && events[i - 1].kind == Event::Discard,
                      name + ": a request went out without dropping the waiting input");
        const Bytes& f = e.data;
        lastRequest = f;
        if (!is_write_block(f)) continue;
        VM_FUZZ_CHECK(f.size() == kBlockSize, name + ": a truncated block was sent: " + hex_spaced(f));
        const std::uint8_t n = f[3];
        VM_FUZZ_CHECK(may_write(seq, n), name + ": wrote block " + std::to_string(n));
        if (n == 2) {
            // Block promotion: block 3 exactly as the sensor gave it.
            VM_FUZZ_CHECK(block3 && same_range(f, *block3, 4, 68), name + ": block 2 not copied from a whole block 3");
        } else {
            VM_FUZZ_CHECK(crc8_matches_at(f, kBlockCrcOffset), name + ": block written without its CRC-8");
        }
        if (n == 1)
            VM_FUZZ_CHECK(block1 && same_range(f, *block1, 4, 67), name + ": block 1 not written back from block 1");
        if (n == 3 && seq != Sequence::AnalogSaveDirect)
            VM_FUZZ_CHECK(block2 && same_range(f, *block2, kept_from_block2(seq).first, kept_from_block2(seq).second),
                          name + ": block 3 not built from a whole block 2");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const auto seq = static_cast<Sequence>(in.byte() % static_cast<int>(Sequence::Count));
    HostilePort port(in);
    BlockIo io{port, [](std::chrono::milliseconds) { return true; }, [](const std::string&) {}};
    std::optional<Bytes> givenBlock1;
    switch (seq) {
        case Sequence::Identify: identify_block_sensor(io); break;
        case Sequence::Promote: promote_block(io); break;
        case Sequence::DigitalSettings: {
            const DigitalSettings s = digital_of(in);
            write_digital_settings(io, kPassword, s);
            break;
        }
        case Sequence::DigitalCalibration: {
            const CalibrationWrite c = calibration_of(in);
            write_digital_calibration(io, kPassword, c);
            break;
        }
        case Sequence::AnalogSettings: {
            const AnalogSettings s = analog_of(in);
            write_analog_settings(io, kPassword, s);
            break;
        }
        case Sequence::AnalogCalibration: {
            const CalibrationWrite c = calibration_of(in);
            write_analog_calibration(io, kPassword, c);
            break;
        }
        case Sequence::AnalogSaveDirect: {
            const std::size_t length = in.byte() % (kBlockSize + 1);
            givenBlock1 = in.bytes(length);
            ConfigBlock block3;
            AnalogSave(io, kPassword, block3, *givenBlock1);
            break;
        }
        case Sequence::Count: break;
    }
    check(seq, port.events, givenBlock1);
    return 0;
}
