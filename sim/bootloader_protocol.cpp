/*
 * Plays the STM8 ROM bootloader as a state machine whose stage is kept in s_.boot. The stage
 * decides how cut measures the next frame and which handler gets it; ack moves to the next stage,
 * and nack falls back to waiting for a command. A session starts with the sync byte, after which a
 * memory write takes three acknowledged frames: command, address and data. Written bytes go into
 * s_.boot.memory, keyed by address.
 */
#include "sim/bootloader_protocol.h"

#include <cstdio>

namespace vm::sim {

namespace {

using Stage = BootState::Stage;

constexpr std::uint8_t kErase = 0x43;
constexpr std::uint8_t kWriteMemory = 0x31;
constexpr std::uint8_t kGo = 0x21;
constexpr std::size_t kMaxWrite = 128;            // bytes per Write Memory
constexpr std::uint32_t kMemoryEnd = 0x28000;     // past the largest STM8 program memory
constexpr std::uint32_t kFlashStart = 0x8000;
constexpr std::uint32_t kSectorSize = 1024;

// Covers from up to but not including to, so passing size - 1 leaves out the check byte.
std::uint8_t xor_of(const Bytes& b, std::size_t from, std::size_t to) {
    std::uint8_t x = 0;
    for (std::size_t i = from; i < to; ++i) x = static_cast<std::uint8_t>(x ^ b[i]);
    return x;
}

// Unknown codes get a name too, so that they can be refused in a reply and matched by a fault.
std::string command_name(std::uint8_t code) {
    switch (code) {
        case kErase: return "Erase";
        case kWriteMemory: return "WriteMemory";
        case kGo: return "Go";
        default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "Command 0x%02X", code);
    return text;
}

std::string hex_address(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", a);
    return text;
}

}  // namespace

Cut BootloaderProtocol::cut(const Bytes& pending, bool) const {
    const std::size_t have = pending.size();
    switch (s_.boot.stage) {
        case Stage::Sync:
            if (pending[0] != kSync) return Cut::drop("waiting for the sync byte 0x7F");
            return Cut::take(1, "Sync");
        case Stage::Command:
            // 0x7F is no command: a second sync byte is answered on its own.
            if (pending[0] == kSync) return Cut::take(1, "Sync");
            if (have < 2) return Cut::need_more();
            // Any two bytes are taken as a command; the complement and the code are judged in
            // command, which can answer NACK.
            return Cut::take(2, command_name(pending[0]));
        case Stage::EraseArgument: {
            // 0xFF 0x00 erases everything; otherwise N, N+1 sector codes and a check byte.
            const std::size_t need = pending[0] == 0xFF ? 2 : std::size_t{pending[0]} + 3;
            // Counts the length byte, N+1 codes and the check byte: N = 0 needs 3 bytes.
            if (have < need) return Cut::need_more();
            return Cut::take(need, "Erase argument");
        }
        case Stage::WriteAddress:
            if (have < 5) return Cut::need_more();
            return Cut::take(5, "WriteMemory address");
        case Stage::WriteData: {
            // N+1 data bytes plus the length and check bytes: 128 data bytes arrive as N = 127 in
            // a 130-byte frame.
            const std::size_t need = std::size_t{pending[0]} + 3;
            if (have < need) return Cut::need_more();
            return Cut::take(need, "WriteMemory data");
        }
    }
    return Cut::drop("no frame expected");
}

Handled BootloaderProtocol::handle(const std::string& name, const Bytes& frame) {
    if (name == "Sync") return sync();
    // Counts every frame except Sync, refused ones included. After a sync an erase is records 1
    // and 2, and the memory write after it is records 3, 4 and 5.
    const int record = ++s_.boot.records;
    const Fault* refuse = faults_.find("refuse_record", name);
    if (refuse && refuse->value == record) return nack(name, "record " + std::to_string(record) + " refused");
    switch (s_.boot.stage) {
        case Stage::Command: return command(frame);
        case Stage::EraseArgument: return erase(frame);
        case Stage::WriteAddress: return write_address(frame);
        case Stage::WriteData: return write_data(frame);
        default: break;
    }
    return nack(name, "no frame expected");
}

Handled BootloaderProtocol::sync() {
    // Answers without nack() so that the stage is left alone. The same holds for the refused sync
    // below, where the next 0x7F can still succeed.
    if (s_.boot.stage != Stage::Sync) return {"already synchronised", Reply{"Sync", {kNack}}};
    if (faults_.take("nack_sync", "Sync")) return {"sync refused", Reply{"Sync", {kNack}}};
    // set_heard_speed must have been called for this frame before handle.
    s_.boot.speed = heard_speed_;  // the bootloader measures the speed on the sync byte
    s_.boot.records = 0;
    return ack("Sync", Stage::Command);
}

Handled BootloaderProtocol::command(const Bytes& frame) {
    const std::string name = command_name(frame[0]);
    // The cast is needed because ~ works on int: ~0x43 is 0xFFFFFFBC there, and only its low byte
    // 0xBC can equal frame[1].
    if (frame[1] != static_cast<std::uint8_t>(~frame[0])) return nack(name, "complement does not match");
    switch (frame[0]) {
        case kErase: return ack(name, Stage::EraseArgument);
        case kWriteMemory: return ack(name, Stage::WriteAddress);
        case kGo: {
            // The program's image ends with the Go command and no address:
            // the firmware starts once it is acknowledged.
            s_.boot.go = true;
            Handled h = ack(name, Stage::Command);
            h.reply->start_firmware = true;
            return h;
        }
        default: break;
    }
    return nack(name, "command not supported");
}

Handled BootloaderProtocol::erase(const Bytes& frame) {
    const std::string name = "Erase argument";
    if (frame[0] == 0xFF) {
        if (frame[1] != 0x00) return nack(name, "bad check byte");
        s_.boot.memory.clear();
        ++s_.boot.erases;
        return ack(name, Stage::Command);
    }
    // Codes 0 and 1 are sent as 01 00 01 with check byte 00, the XOR of the three.
    if (xor_of(frame, 0, frame.size() - 1) != frame.back()) return nack(name, "bad check byte");
    // Skips the count at the front and the check byte at the end. Code 2 clears 0x8800 to 0x8BFF;
    // the pair of lower_bound calls also works where nothing was written.
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
        const std::uint32_t from = kFlashStart + frame[i] * kSectorSize;
        s_.boot.memory.erase(s_.boot.memory.lower_bound(from), s_.boot.memory.lower_bound(from + kSectorSize));
    }
    ++s_.boot.erases;
    return ack(name, Stage::Command);
}

Handled BootloaderProtocol::write_address(const Bytes& frame) {
    const std::string name = "WriteMemory address";
    if (xor_of(frame, 0, 4) != frame[4]) return nack(name, "bad check byte");
    std::uint32_t a = 0;
    // High byte first: 00 00 80 00 is address 0x8000, with check byte 0x80.
    for (std::size_t i = 0; i < 4; ++i) a = (a << 8) | frame[i];
    if (a >= kMemoryEnd) return nack(name, "no memory at " + hex_address(a));
    s_.boot.address = a;
    return ack(name, Stage::WriteData);
}

Handled BootloaderProtocol::write_data(const Bytes& frame) {
    const std::string name = "WriteMemory data";
    const std::size_t count = std::size_t{frame[0]} + 1;
    if (xor_of(frame, 0, frame.size() - 1) != frame.back()) return nack(name, "bad check byte");
    if (count > kMaxWrite) return nack(name, "more than 128 bytes");
    // Sixteen bytes at 0x27FF0 end exactly at the limit and are accepted; seventeen are refused.
    // All tests come before the first store, so a refused frame writes nothing.
    if (s_.boot.address + count > kMemoryEnd) return nack(name, "runs past the end of memory");
    for (std::size_t i = 0; i < count; ++i)
        s_.boot.memory[s_.boot.address + static_cast<std::uint32_t>(i)] = frame[1 + i];
    return ack(name, Stage::Command);
}

Handled BootloaderProtocol::ack(const std::string& name, BootState::Stage next) {
    s_.boot.stage = next;
    return Handled::answer(Reply{name, {kAck}});
}

// After a refusal the program must start again from the command code, not from the address or
// data; no new sync is needed.
Handled BootloaderProtocol::nack(const std::string& name, const std::string& why) {
    s_.boot.stage = Stage::Command;  // a refused command is abandoned
    return {why, Reply{name, {kNack}}};
}

}  // namespace vm::sim
