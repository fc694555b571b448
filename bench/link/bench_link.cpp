// bench_link: two figures of the live link.
//
// 1. Poll CPU. The real velmora-monitor program runs on an X server of its
//    own, linked (through its find button) to a simulated addressed sensor at
//    19200 bit/s on COM1, and left idle. The figure is the CPU time of the
//    whole program process (every thread) per status poll, over N polls of
//    about 1 s each. For comparison, the same program's CPU per second while
//    idle and not linked. Target: under 2 ms per poll.
// 2. Port scan. serial_ports() over COM1..COM256 in this process with an
//    empty port map, so that no port exists: mean and worst of M scans.
//    For comparison, the same with the default map (ttyS, ttyUSB, ttyACM).
//    Target: under 50 ms per scan with no port.
//
// Usage: bench_link [polls] [scans]   (defaults 20 and 200)
// Needs Xvfb. Exit status 1 if a target is missed, 2 if the run could not be made.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "link/discovery.h"
#include "sim/simulator.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kPollTargetMs = 2.0;
constexpr double kScanTargetMs = 50.0;

// CPU time so far of every thread of process pid, in ms: the sum of the
// threads' run times from schedstat (nanoseconds).
double process_cpu_ms(pid_t pid) {
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream f(t.path() / "schedstat");
        double run = 0;
        if (f >> run) ns += run;
    }
    return ns / 1e6;
}

std::string make_config_dir(bool withPortMap) {
    char dir[] = "/tmp/vm-bench-link-XXXXXX";
    if (mkdtemp(dir) == nullptr) return {};
    if (withPortMap) std::filesystem::create_directories(std::string(dir) + "/velmora-monitor/ports");
    return dir;
}

struct PollFigures {
    bool ok = false;
    std::string error;
    double idleCpuPerSecondMs = 0;
    double cpuPerPollMs = 0;
    double periodMs = 0;
    std::size_t polls = 0;
};

PollFigures measure_polls(std::size_t polls) {
    PollFigures out;
    const std::string config = make_config_dir(true);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    vm::test::PrivateDisplay x;
    if (x.name().empty()) {
        out.error = x.error();
        return out;
    }
    vm::sim::Options o;
    o.kind = vm::sim::Kind::Addressed;
    o.speed = 19200;
    o.port_name = "COM1";
    vm::sim::Simulator sensor(o);
    if (const std::string e = sensor.start(); !e.empty()) {
        out.error = "simulator: " + e;
        return out;
    }
    vm::test::ChildProcess program(VM_BINARY_DIR "/velmora-monitor",
                                   {{"DISPLAY", x.name()}, {"XDG_CONFIG_HOME", config}}, config + "/program.log");
    vm::test::XClient client(x.name());
    const unsigned long window = client.wait_for_titled(vm::test::kWindowTitle, 20s);
    unsigned long button = 0;
    for (int k = 0; k < 100 && window != 0 && button == 0; ++k) {
        const auto p = vm::test::kFindButtonPlace;
        button = client.find_placed(window, p.x, p.y, p.w, p.h);
        if (button == 0) std::this_thread::sleep_for(50ms);
    }
    if (button == 0) {
        out.error = "the program's window or find button did not appear";
        return out;
    }

    // Idle, not linked.
    std::this_thread::sleep_for(1s);
    const double idle0 = process_cpu_ms(program.pid());
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(3s);
    out.idleCpuPerSecondMs = (process_cpu_ms(program.pid()) - idle0) /
                             std::chrono::duration<double>(Clock::now() - idleStart).count();

    client.click(button);
    auto statusPolls = [&] { return sensor.received("ReadStatus").size(); };
    // The search's poll, then two polls of the worker to settle.
    if (!sensor.wait_until([&] { return statusPolls() >= 3; }, 20s)) {
        out.error = "the program did not link to the sensor";
        return out;
    }
    const std::size_t from = statusPolls();
    const double cpu0 = process_cpu_ms(program.pid());
    const auto t0 = Clock::now();
    const auto limit = std::chrono::milliseconds(static_cast<long>(polls) * 3000);
    if (!sensor.wait_until([&] { return statusPolls() >= from + polls; }, limit)) {
        out.error = "the polls stopped";
        return out;
    }
    const double cpu1 = process_cpu_ms(program.pid());
    const auto t1 = Clock::now();
    out.polls = statusPolls() - from;
    out.cpuPerPollMs = (cpu1 - cpu0) / static_cast<double>(out.polls);
    out.periodMs = std::chrono::duration<double, std::milli>(t1 - t0).count() / static_cast<double>(out.polls);
    out.ok = true;

    client.request_close(window);
    program.wait_exit(20s);
    sensor.stop();
    std::filesystem::remove_all(config);
    return out;
}

struct ScanFigures {
    double meanMs = 0;
    double worstMs = 0;
    std::size_t found = 0;
};

ScanFigures measure_scans(int scans, bool withPortMap) {
    const std::string config = make_config_dir(withPortMap);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ScanFigures out;
    double total = 0;
    for (int k = 0; k < scans; ++k) {
        const auto t0 = Clock::now();
        out.found = vm::serial_ports().size();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        total += ms;
        out.worstMs = std::max(out.worstMs, ms);
    }
    out.meanMs = total / scans;
    std::filesystem::remove_all(config);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t polls = argc > 1 ? std::max(5L, std::atol(argv[1])) : 20;
    const int scans = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    const ScanFigures empty = measure_scans(scans, true);
    std::printf("scan COM1..COM256, empty port map: mean %.3f ms, worst %.3f ms over %d scans (%zu found)\n",
                empty.meanMs, empty.worstMs, scans, empty.found);
    const ScanFigures fallback = measure_scans(std::min(scans, 20), false);
    std::printf("scan COM1..COM256, default map:    mean %.3f ms, worst %.3f ms over %d scans (%zu found)\n",
                fallback.meanMs, fallback.worstMs, std::min(scans, 20), fallback.found);

    const PollFigures p = measure_polls(polls);
    if (!p.ok) {
        std::printf("poll CPU: not measured: %s\n", p.error.c_str());
        return 2;
    }
    std::printf("program idle, not linked: %.3f ms CPU per second\n", p.idleCpuPerSecondMs);
    std::printf("program linked and idle, addressed sensor at 19200: %.3f ms CPU per poll over %zu polls "
                "(one poll every %.0f ms)\n",
                p.cpuPerPollMs, p.polls, p.periodMs);

    const bool met = p.cpuPerPollMs < kPollTargetMs && empty.meanMs < kScanTargetMs;
    std::printf("targets: poll CPU < %.1f ms: %s; scan < %.0f ms: %s\n", kPollTargetMs,
                p.cpuPerPollMs < kPollTargetMs ? "met" : "MISSED", kScanTargetMs,
                empty.meanMs < kScanTargetMs ? "met" : "MISSED");
    return met ? 0 : 1;
}
