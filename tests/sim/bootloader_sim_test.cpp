// The STM8 ROM bootloader as a firmware restore meets it: sync, records
// acknowledged one by one, the memory they write, refusals, and the firmware
// that answers after Go.

#include <map>

#include "sim_support.h"

namespace vm::sim::test {
namespace {

constexpr std::uint8_t kAck = 0x79;
constexpr std::uint8_t kNack = 0x1F;
const Bytes kSync{0x7F};

// The check byte of address and data records. For 00 00 8A 00 it is 8A, and for no bytes at all it
// is 0.
std::uint8_t xor_of(const Bytes& b) {
    std::uint8_t x = 0;
    for (auto v : b) x = static_cast<std::uint8_t>(x ^ v);
    return x;
}

using Memory = std::map<std::uint32_t, std::uint8_t>;

// Each record is sent on its own and answered with one byte before the next. The two group vectors
// run in parallel, one entry per add_write, and let a test work out what memory should hold when a
// transfer stops part way.
struct Image {
    std::vector<Bytes> records;
    Memory memory;                    // what a complete transfer leaves
    std::vector<std::size_t> group_end;  // records up to the end of each write group
    std::vector<Memory> group_memory;    // what each write group writes
};

void add_write(Image& image, std::uint32_t address, const Bytes& data) {
    image.records.push_back({0x31, 0xCE});
    // Only the low 16 bits of the address are sent and the upper two bytes are fixed at zero, so
    // addresses must stay below 0x10000.
    Bytes a{0x00, 0x00, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    a.push_back(xor_of(a));
    image.records.push_back(a);
    // The count byte is the number of data bytes minus one: 1 byte gives 0x00 and 128 give 0x7F.
    // Data must not be empty, or the count would wrap to 0xFF. The check byte covers the count as
    // well as the data.
    Bytes d{static_cast<std::uint8_t>(data.size() - 1)};
    d.insert(d.end(), data.begin(), data.end());
    d.push_back(xor_of(d));
    image.records.push_back(d);
    Memory written;
    for (std::size_t i = 0; i < data.size(); ++i) written[address + static_cast<std::uint32_t>(i)] = data[i];
    // insert keeps the value already stored for an address, so the writes of one image must not
    // overlap.
    image.memory.insert(written.begin(), written.end());
    image.group_end.push_back(image.records.size());
    image.group_memory.push_back(written);
}

// The framing of the restore image, shortened: erase, two option bytes, two
// 128-byte blocks of program memory, Go.
Image small_image() {
    Image image;
    // Erase command with its complement, then the argument for a full erase. The four writes add
    // three records each, so their groups end at records 5, 8, 11 and 14, and Go is record 15.
    image.records = {{0x43, 0xBC}, {0xFF, 0x00}};
    add_write(image, 0x4803, {0x00});
    add_write(image, 0x4805, {0xAA});
    Bytes block(128);
    // Gives 1, 8, 15 and so on, modulo 256. Since 7 is odd, the 128 values do not repeat, so a
    // shifted or misplaced byte shows. The second block is the complement and differs from the
    // first at each position.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    add_write(image, 0x8A00, block);
    for (auto& b : block) b = static_cast<std::uint8_t>(~b);
    add_write(image, 0x8A80, block);
    image.records.push_back({0x21, 0xDE});
    return image;
}

Options bootloader() {
    Options o;
    o.kind = Kind::Bootloader;
    // Address 4 matters only after Go, when the started firmware answers under it.
    o.address = 4;
    return o;
}

TEST(Bootloader, WholeTransferIsAcknowledgedRecordedAndStartsTheFirmware) {
    auto sim = started(bootloader());
    Line line;
    ASSERT_EQ(line.ask(kSync, 1), Bytes{kAck});
    const Image image = small_image();
    for (std::size_t k = 0; k < image.records.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k + 1));
        ASSERT_EQ(line.ask(image.records[k], 1), Bytes{kAck});
    }
    EXPECT_EQ(sim->memory(), image.memory);
    EXPECT_EQ(sim->erase_count(), 1);
    EXPECT_TRUE(sim->go_received());
    EXPECT_EQ(sim->running_kind(), Kind::Addressed);
    const Bytes status = line.ask(req({0x31, 0x04, 0xF0}), 25);
    ASSERT_EQ(status.size(), 25u);
    EXPECT_EQ(Bytes(status.begin(), status.begin() + 3), (Bytes{0x3E, 0x04, 0xF0}));
}

TEST(Bootloader, RefusedRecordEndsWithNackAndKeepsOnlyEarlierWrites) {
    const Image image = small_image();
    const std::size_t last = image.records.size();
    // Record 1 is the erase command, 4 and 5 are the address and data of the first write, 9 is the
    // command of the third write, and the last is Go.
    for (std::size_t k : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{9}, last}) {
        SCOPED_TRACE("refused record " + std::to_string(k));
        auto sim = started(bootloader());
        // The fault counts records from 1 and leaves the sync out, while the vector counts from 0,
        // hence the k - 1 below.
        ASSERT_TRUE(sim->inject("refuse_record=" + std::to_string(k)));
        Line line;
        ASSERT_EQ(line.ask(kSync, 1), Bytes{kAck});
        for (std::size_t r = 1; r < k; ++r) ASSERT_EQ(line.ask(image.records[r - 1], 1), Bytes{kAck});
        EXPECT_EQ(line.ask(image.records[k - 1], 1), Bytes{kNack});

        Memory expected;
        // A group counts only if its data record came before the refused one. For k = 9 the groups
        // ending at 5 and 8 remain. For k = 5 none does, because the refused record is itself the
        // data.
        for (std::size_t g = 0; g < image.group_end.size(); ++g)
            if (image.group_end[g] < k) expected.insert(image.group_memory[g].begin(), image.group_memory[g].end());
        EXPECT_EQ(sim->memory(), expected);
        EXPECT_EQ(sim->go_received(), false);
        EXPECT_EQ(sim->running_kind(), Kind::Bootloader);
    }
}

TEST(Bootloader, SyncIsRefusedWhileTheFaultLastsAndOnceSynchronised) {
    auto sim = started(bootloader());
    // The suffix *2 makes the fault last for two syncs, so the third is acknowledged. A further
    // sync is then refused, but the bootloader stays synchronised and takes the erase command.
    ASSERT_TRUE(sim->inject("nack_sync*2"));
    Line line;
    EXPECT_EQ(line.ask(kSync, 1), Bytes{kNack});
    EXPECT_EQ(line.ask(kSync, 1), Bytes{kNack});
    EXPECT_EQ(line.ask(kSync, 1), Bytes{kAck});
    EXPECT_EQ(line.ask(kSync, 1), Bytes{kNack}) << "already synchronised";
    EXPECT_EQ(line.ask({0x43, 0xBC}, 1), Bytes{kAck});
}

TEST(Bootloader, BadStagesAreRefused) {
    struct Case {
        const char* what;
        std::vector<Bytes> records;  // all but the last acknowledged; the last refused
    };
    // Each case breaks one rule and keeps the others. The second command has a correct complement,
    // and the address 0x00080000 has the correct check byte 08. In the sector erase, 01 ^ 02 ^ 03
    // is 00 but 01 is sent.
    const Case cases[] = {
        {"command with a wrong complement", {{0x43, 0xBD}}},
        {"command it does not carry out", {{0x00, 0xFF}}},
        {"erase argument with a bad check byte", {{0x43, 0xBC}, {0xFF, 0x01}}},
        {"sector erase with a bad check byte", {{0x43, 0xBC}, {0x01, 0x02, 0x03, 0x01}}},
        {"address with a bad check byte", {{0x31, 0xCE}, {0x00, 0x00, 0x8A, 0x00, 0x8B}}},
        {"address past the memory", {{0x31, 0xCE}, {0x00, 0x08, 0x00, 0x00, 0x08}}},
        {"data with a bad check byte", {{0x31, 0xCE}, {0x00, 0x00, 0x8A, 0x00, 0x8A}, {0x01, 0x10, 0x20, 0x00}}},
        {"more than 128 bytes", {{0x31, 0xCE}, {0x00, 0x00, 0x8A, 0x00, 0x8A}, [] {
             // Count 0xFF announces 256 bytes, and with 256 zeros the check byte FF is correct, so
             // only the length can cause the refusal.
             Bytes d{0xFF};
             d.resize(257, 0x00);
             d.push_back(0xFF);
             return d;
         }()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sim = started(bootloader());
        Line line;
        ASSERT_EQ(line.ask(kSync, 1), Bytes{kAck});
        for (std::size_t i = 0; i + 1 < c.records.size(); ++i) ASSERT_EQ(line.ask(c.records[i], 1), Bytes{kAck});
        EXPECT_EQ(line.ask(c.records.back(), 1), Bytes{kNack});
        EXPECT_TRUE(sim->memory().empty());
        // A refusal abandons the command; the next one is heard afresh.
        EXPECT_EQ(line.ask({0x43, 0xBC}, 1), Bytes{kAck});
    }
}

TEST(Bootloader, SectorEraseClearsOnlyItsSectors) {
    auto sim = started(bootloader());
    Line line;
    ASSERT_EQ(line.ask(kSync, 1), Bytes{kAck});
    Image image;
    add_write(image, 0x8000, {0x11});  // sector 0
    add_write(image, 0x8400, {0x22});  // sector 1
    for (const auto& r : image.records) ASSERT_EQ(line.ask(r, 1), Bytes{kAck});
    // Erase again, this time with a sector list: count minus one, the sector numbers, then their
    // XOR. Sector 1 starts at 0x8400, so the byte at 0x8000 must remain.
    ASSERT_EQ(line.ask({0x43, 0xBC}, 1), Bytes{kAck});
    EXPECT_EQ(line.ask({0x00, 0x01, 0x01}, 1), Bytes{kAck});  // one sector, number 1, check byte
    EXPECT_EQ(sim->memory(), (Memory{{0x8000, 0x11}}));
}

TEST(Bootloader, HearsNothingButSyncBeforeAndLocksOnTheSyncSpeed) {
    auto sim = started(bootloader());
    Line line(57600);
    // A status request before sync is no sync byte: the only answer is the sync's.
    line.send(req({0x31, 0x04, 0xF0}));
    EXPECT_EQ(line.ask(kSync, 1), Bytes{kAck});
    // The bootloader has taken its speed from the sync byte, which came at 57600 and not at the
    // line's default speed.
    EXPECT_EQ(sim->speed(), 57600);

    line.set_baud(19200);
    const std::size_t mark = sim->log_size();
    line.send({0x43, 0xBC});
    // The line speed may change back only once the simulator has logged the garbled command as
    // dropped. The same command is then accepted at 57600, so the garbled one left no
    // half-finished command behind.
    ASSERT_TRUE(sim->wait_for_frame([](const Frame& f) { return f.dropped; }, mark));
    line.set_baud(57600);
    EXPECT_EQ(line.ask({0x43, 0xBC}, 1), Bytes{kAck});
}

}  // namespace
}  // namespace vm::sim::test
