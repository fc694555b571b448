#pragma once
// Everything a simulated sensor remembers, and the pieces each kind's frame
// handling shares: how a request is cut from the bytes heard, and what the
// sensor does with it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "protocol/bytes.h"
#include "sim/faults.h"
#include "sim/options.h"

namespace vm::sim {

constexpr std::size_t kBlockSize = 69;     // a block image: header, 64 content bytes, CRC-8
constexpr std::size_t kContentOffset = 4;  // the content starts after the 4 header bytes
constexpr std::size_t kContentSize = 64;
constexpr std::uint8_t kReplyStart = 0x3E;  // '>' starts every framed reply
constexpr std::uint8_t kRequestStart = 0x31;

// The STM8 ROM bootloader's progress through one exchange.
struct BootState {
    enum class Stage {
        Sync,           // waiting for 0x7F
        Command,        // waiting for a command byte and its complement
        EraseArgument,  // 0xFF 0x00, or a sector count, the sectors and a check byte
        WriteAddress,   // 4 address bytes, most significant first, and their XOR
        WriteData,      // N-1, N bytes, and the XOR of them all
    };
    Stage stage = Stage::Sync;
    int speed = 0;               // the speed it locked on at sync
    std::uint32_t address = 0;   // of the write in progress
    std::map<std::uint32_t, std::uint8_t> memory;  // every byte written since the last erase
    int erases = 0;
    int records = 0;             // records answered since sync (ACK or NACK)
    bool go = false;
};

struct SensorState {
    Options options;      // as constructed; secrets and the kind come from here
    Kind running;         // what answers now: a bootloader becomes Addressed after Go
    int speed;            // the speed at which it hears and answers now
    std::uint8_t address;
    std::uint8_t firmware;
    std::uint8_t flags;
    std::uint8_t option;
    std::uint32_t empty_count;  // addressed kind; block kinds keep them in their blocks
    std::uint32_t full_count;
    LiveValues live;
    std::array<Bytes, 4> blocks;  // block kinds: each block as its 69-byte reply image
    bool unlocked = false;        // one write may follow an accepted Unlock
    bool block3_pending = false;  // analogue: a checked block 3 waits for Finalize
    BootState boot;

    explicit SensorState(const Options& o);
};

// How the bytes at the front of the pending input read.
struct Cut {
    enum class What { NeedMore, Drop, Take };
    What what = What::NeedMore;
    std::size_t length = 0;  // bytes to take or drop
    std::string name;        // Take: the request's name; Drop: why
    static Cut need_more() { return {}; }
    static Cut drop(std::string why) { return {What::Drop, 1, std::move(why)}; }
    static Cut take(std::size_t n, std::string name) { return {What::Take, n, std::move(name)}; }
};

// What the sensor sends back, and what changes once it has left.
struct Reply {
    std::string request;  // the name of the request it answers
    Bytes bytes;
    bool framed = false;        // ends in the CRC-8 of the bytes before it
    long delay_ms = 0;
    int speed_after = 0;        // the sensor hears at this speed once the reply is out
    bool start_firmware = false;  // bootloader: the firmware runs once the reply is out
};

// What the sensor did with one request.
struct Handled {
    std::string note;  // not empty: heard but not carried out, and why
    std::optional<Reply> reply;
    static Handled ignored(std::string why) { return {std::move(why), std::nullopt}; }
    static Handled done() { return {}; }
    static Handled answer(Reply r) { return {{}, std::move(r)}; }
};

// One kind's frames over the shared state.
class Protocol {
public:
    Protocol(SensorState& state, FaultSet& faults) : s_(state), faults_(faults) {}
    virtual ~Protocol() = default;
    // `fresh`: the bytes start where the last frame ended or a new burst
    // began, not in the middle of bytes being dropped.
    virtual Cut cut(const Bytes& pending, bool fresh) const = 0;
    virtual Handled handle(const std::string& name, const Bytes& frame) = 0;
    // The request that one status poll opens with, counted by stop_after.
    virtual const char* poll_request() const = 0;

protected:
    SensorState& s_;
    FaultSet& faults_;
};

// A framed reply: body followed by its CRC-8.
Reply framed_reply(const std::string& request, Bytes body);

// "0x2F", for diagnostics.
std::string hex_byte(std::uint8_t b);

// Little-endian bytes of v into b at offset, `width` bytes.
void put_le(Bytes& b, std::size_t offset, std::uint32_t v, std::size_t width);

}  // namespace vm::sim
