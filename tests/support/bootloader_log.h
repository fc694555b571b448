#pragma once
// What a restore sent to the simulated ROM bootloader, and what it should
// have sent: the sample image's records, its memory by address, and the
// bytes the simulator heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "protocol/bytes.h"
#include "resources/firmware_image.h"
#include "sim/simulator.h"
#include "support/firmware_fixture.h"

namespace vm::test {

inline const std::vector<Bytes>& firmware_records() {
    static const std::vector<Bytes> records = frame_firmware_records(sample_image());
    return records;
}

// The first `count` records one after another.
inline Bytes concat(const std::vector<Bytes>& records, std::size_t count) {
    Bytes all;
    for (std::size_t k = 0; k < count; ++k) all.insert(all.end(), records[k].begin(), records[k].end());
    return all;
}

inline bool starts_with(const Bytes& b, std::size_t at, const Bytes& prefix) {
    return b.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
}

// Where `what` first occurs in b from `from` on; b.size() when it does not.
inline std::size_t find_bytes(const Bytes& b, std::size_t from, const Bytes& what) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())), b.end(),
                                what.begin(), what.end());
    return static_cast<std::size_t>(it - b.begin());
}

// The option bytes and program memory the sample image carries, by address.
inline std::map<std::uint32_t, std::uint8_t> image_memory() {
    const FirmwareImage image = image_from_records(firmware_records());
    std::map<std::uint32_t, std::uint8_t> memory;
    for (std::size_t k = 0; k < kOptionByteAddresses.size(); ++k) memory[kOptionByteAddresses[k]] = image.option_bytes[k];
    for (std::size_t k = 0; k < image.program.size(); ++k)
        memory[kProgramStart + static_cast<std::uint32_t>(k)] = image.program[k];
    return memory;
}

// Every byte the simulator heard, in order.
inline Bytes heard_bytes(const sim::Simulator& sim) {
    Bytes all;
    for (const sim::Frame& f : sim.log())
        if (f.dir == sim::Dir::In) all.insert(all.end(), f.bytes.begin(), f.bytes.end());
    return all;
}

// The bytes heard after the sync bytes that opened the restore.
inline Bytes heard_after_sync(const sim::Simulator& sim) {
    const Bytes all = heard_bytes(sim);
    std::size_t k = 0;
    while (k < all.size() && all[k] == 0x7F) ++k;
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
}

// The progress after each of the first `count` records: k * 100 / 141.
inline void expect_progress_steps(const std::vector<double>& values, std::size_t count) {
    const std::size_t total = firmware_records().size();
    ASSERT_GE(values.size(), count);
    for (std::size_t k = 1; k <= count; ++k)
        EXPECT_DOUBLE_EQ(values[k - 1], static_cast<double>(k) * 100.0 / static_cast<double>(total)) << "record " << k;
}

}  // namespace vm::test
