// bench_restore_transfer: how long the restore's record transfer takes, from
// the first record written to the last acknowledgement read, against the
// simulated ROM bootloader on a pseudo-terminal found through its COMn entry.
//
// Each run starts a fresh simulated bootloader (a finished one runs its
// firmware), synchronises with it as the firmware thread does, then times
// transfer_records() with all the records of the image. The simulator answers
// at once: there is no line pacing and no flash delay, so the figure is the
// program's own cost per record plus the pseudo-terminal's round trips.
//
// Usage: bench_restore_transfer [runs] [image.hex]   (default 20 runs)
// The image is the given Intel HEX file, read by the program's one image
// reader (a file it refuses ends the benchmark with its reason); without one,
// the image built into the program, or else an erased one (every byte FF),
// which frames into records of the same sizes.
// Target: median under 0.3 s for the 141 records. Exit status 1 if missed or
// if a run does not write the whole image; 2 for a file that cannot be used.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "resources/built_in_firmware.h"
#include "resources/firmware_image.h"
#include "link/firmware_restore.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kCom = "COM1";
constexpr double kTargetSeconds = 0.3;
constexpr int kSyncAttempts = 40;

// Sends the sync byte until the bootloader acknowledges it.
bool synchronise(vm::SerialPort& port) {
    port.set_timeout(vm::kSyncTimeout);
    for (int k = 0; k < kSyncAttempts; ++k) {
        vm::Bytes answer;
        if (!port.write({vm::kBootSync}) || !port.read(1, answer)) return false;
        if (answer.size() == 1 && answer[0] == vm::kBootAck) return true;
    }
    return false;
}

// One restore's transfer in seconds, or a negative number when it failed.
double one_run(const std::vector<vm::Bytes>& records) {
    vm::sim::Options o;
    o.kind = vm::sim::Kind::Bootloader;
    o.port_name = kCom;
    vm::sim::Simulator sim(o);
    if (const std::string error = sim.start(); !error.empty()) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return -1;
    }
    auto owned = std::make_unique<vm::SerialPort>();
    vm::SerialPort& port = *owned;
    port.set_name(kCom);
    port.set_baud(19200);
    if (const vm::PortStatus s = port.open(); !s) {
        std::fprintf(stderr, "open %s: %s\n", kCom, s.detail.c_str());
        return -1;
    }
    if (!synchronise(port)) {
        std::fprintf(stderr, "no answer to the sync byte\n");
        return -1;
    }
    port.set_timeout(vm::kRecordTimeout);
    port.discard_input();
    port.drain();

    vm::Link link(std::move(owned));
    const auto start = Clock::now();
    const vm::TransferResult r =
        vm::transfer_records(link, vm::LinkScope::until_shutdown(), records, {});
    const auto end = Clock::now();

    link.close_port();
    const bool whole = r.end == vm::TransferResult::End::Acknowledged && r.sent == records.size() &&
                       sim.go_received() && sim.erase_count() == 1;
    sim.stop();
    if (!whole) {
        std::fprintf(stderr, "the transfer ended after %zu records\n", r.sent);
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

// The image to send, or nullopt (with the reason printed) for a file that cannot be used.
std::optional<vm::FirmwareImage> bench_image(const char* file) {
    if (file == nullptr) {
        if (const vm::FirmwareImage* built_in = vm::built_in_firmware()) return *built_in;
        vm::FirmwareImage erased;
        erased.option_bytes.fill(0xFF);
        erased.program.assign(vm::kProgramSize, 0xFF);
        return erased;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "%s: error: cannot read the firmware image\n", file);
        return std::nullopt;
    }
    vm::FirmwareImageRead read = vm::read_firmware_hex(text.str());
    if (!read.image)
        std::fprintf(stderr, "%s:%zu: error: %s\n", file, read.error.line, read.error.message.c_str());
    return std::move(read.image);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::optional<vm::FirmwareImage> image = bench_image(argc > 2 ? argv[2] : nullptr);
    if (!image) return 2;
    const std::vector<vm::Bytes> records = vm::frame_firmware_records(*image);
    char pattern[] = "/tmp/vm-bench-restore-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 2;
    ::setenv("XDG_CONFIG_HOME", pattern, 1);

    std::vector<double> seconds;
    for (int k = 0; k < runs; ++k) {
        const double s = one_run(records);
        if (s < 0) {
            std::filesystem::remove_all(pattern);
            return 1;
        }
        seconds.push_back(s);
    }
    std::filesystem::remove_all(pattern);

    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("restore transfer of %zu records, %d runs: min %.1f ms, median %.1f ms, max %.1f ms "
                "(target: median under %.0f ms)\n",
                records.size(), runs, seconds.front() * 1e3, median * 1e3, seconds.back() * 1e3,
                kTargetSeconds * 1e3);
    return median < kTargetSeconds ? 0 : 1;
}
