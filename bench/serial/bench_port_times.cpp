// bench_port_times: the waits a user sees on a silent and on an answering
// line, through the program's own serial port and search, on the system it
// was built for: Linux, or Windows (under Wine, with a COM name mapped to
// the simulator's pseudo-terminal, as scripts/test-windows.sh runs it).
//
// Against a simulated addressed sensor at 19200 bit/s:
//   1. Silent read: read(69) with the 1 s time-out and nothing asked, as
//      ReadBlock 0 waits on a port where no block sensor answers: how long
//      it takes to give up. Target: within 5 % of the 1 s time-out.
//   2. Replies: ProbeAddress (1-byte reply) and ReadVersion (10 bytes), from
//      the request handed to the port to the read that returns the whole
//      reply. A reply ends the read as soon as it is whole, never at the
//      time-out; the figures are printed for comparison between systems.
//   3. Find -> linked: the search the find button runs on the sensor core
//      (the port scan, ReadBlock 0 left unanswered for 1 s, ProbeAddress, the
//      first status poll, ReadVersion) until the link is made. Its target is
//      relative: with --linux-ms M (the Linux median measured on the same
//      machine) the median must stay within 1.1 x M.
//
// Usage: bench_port_times [--port COMn] [--linux-ms M] [reads [exchanges [searches]]]
//   (defaults 5, 50 and 3). Without --port (Linux only) a simulated sensor of
//   the benchmark's own serves COM1 through a private port map; with --port a
//   simulated addressed sensor must already answer on COMn.
// Exit status 1 if a target is missed, 2 if the run could not be made.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/discovery.h"
#include "link/sensor_core.h"
#include "platform/serial_port.h"
#include "protocol/addressed.h"

#ifndef _WIN32
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "sim/simulator.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kTimeout{1000};
constexpr std::size_t kBlockReadLength = 69;
constexpr double kSilentTolerance = 0.05;
constexpr double kLinkedRatioTarget = 1.1;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread spread(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.min = v.front();
    s.max = v.back();
    return s;
}

// Whoever shows the core: tells when the link is made, answers the search
// with the one port at 19200 bit/s and the polls with the form's defaults.
class LinkWatch final : public vm::SensorEvents, public vm::SensorInputs {
public:
    explicit LinkWatch(std::string port) : port_(std::move(port)) {}

    bool made() const {
        std::lock_guard<std::mutex> g(m_);
        return linked_;
    }
    void reset() {
        std::lock_guard<std::mutex> g(m_);
        linked_ = false;
    }

    void linked() override {
        std::lock_guard<std::mutex> g(m_);
        linked_ = true;
    }
    void indicator(vm::Indicator) override {}
    void reading(const vm::Reading&) override {}
    void reported(const vm::StatusFields&) override {}
    void reported(const vm::ConfigBlock&) override {}
    void self_generation_cleared() override {}
    void address_entry_reset(const std::string&) override {}
    void line_speed(const std::string&) override {}
    void write_not_kept(const std::string&) override {}
    void searching() override {}
    void search_ended() override {}
    void sensor_found(vm::SensorKind, const std::string&) override {}
    void link_lost() override {}
    void no_port_found(const vm::PortScan&) override {}
    void port_list(const std::vector<std::string>&) override {}
    void restore_progress(double) override {}
    void restore_incomplete(const vm::RestoreBreak&) override {}

    std::optional<vm::SearchChoice> search_choice(int) override { return vm::SearchChoice{port_, 19200}; }
    std::optional<bool> frequency_output() override { return false; }
    std::optional<std::string> filter_level() override { return std::string(); }
    std::optional<vm::AddressedForm> addressed_form() override { return std::nullopt; }
    std::optional<vm::DigitalForm> digital_form() override { return std::nullopt; }
    std::optional<vm::AnalogForm> analog_form() override { return std::nullopt; }
    std::optional<std::string> address_entry() override { return std::nullopt; }
    std::optional<std::string> point_text(vm::PointField) override { return std::nullopt; }

private:
    const std::string port_;
    mutable std::mutex m_;
    bool linked_ = false;
};

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Figures {
    std::vector<double> silent, probe, version, linked;
    std::string error;
};

// 1 and 2 on a port of its own, closed again before the search.
void measure_port(const std::string& port_name, int reads, int exchanges, Figures& f) {
    vm::SerialPort port;
    port.set_name(port_name);
    port.set_baud(19200);
    port.set_timeout(kTimeout);
    if (const vm::PortStatus st = port.open(); !st) {
        f.error = "open " + port_name + ": " + st.detail;
        return;
    }
    port.discard_input();
    vm::Bytes got;
    for (int k = 0; k < reads; ++k) {
        const auto t0 = Clock::now();
        const vm::PortStatus st = port.read(kBlockReadLength, got);
        const double took = ms_since(t0);
        if (!st || !got.empty()) {
            f.error = "the silent read " + (st ? "got " + std::to_string(got.size()) + " bytes" : st.detail);
            return;
        }
        f.silent.push_back(took);
    }
    const struct {
        vm::Bytes request;
        std::size_t length;
        std::vector<double>* into;
    } asks[] = {
        {vm::ProbeAddress(), vm::kProbeReplyLength, &f.probe},
        {vm::ReadVersion(1), vm::kVersionReplyLength, &f.version},
    };
    for (const auto& ask : asks) {
        for (int k = 0; k < exchanges; ++k) {
            const auto t0 = Clock::now();
            const vm::PortStatus ws = port.write(ask.request);
            const vm::PortStatus rs = port.read(ask.length, got);
            const double took = ms_since(t0);
            if (!ws || !rs || got.size() != ask.length) {
                f.error = "an exchange failed: " + (!ws ? ws.detail : !rs ? rs.detail : std::to_string(got.size()) +
                                                                                   " of " + std::to_string(ask.length) +
                                                                                   " bytes came");
                return;
            }
            ask.into->push_back(took);
        }
    }
    port.close();
}

// 3: the search on the sensor core, then the disconnect routine before the next.
void measure_search(const std::string& port_name, int searches, Figures& f) {
    LinkWatch watch(port_name);
    vm::SensorCore core;
    core.show_on(watch, watch);
    for (int k = 0; k < searches && f.error.empty(); ++k) {
        watch.reset();
        const auto t0 = Clock::now();
        vm::search_for_sensor(core);
        const double took = ms_since(t0);
        if (!watch.made()) {
            f.error = "search " + std::to_string(k + 1) + " made no link";
            break;
        }
        f.linked.push_back(took);
        vm::lose_link(core);
        if (!wait_for([&] { return core.link.threads_running() == 0; }, 10s)) f.error = "the worker did not end";
    }
    core.link.shut_down();
    core.link.close_at_once();
    wait_for([&] { return core.link.threads_running() == 0; }, 10s);
}

void print(const char* what, const std::vector<double>& v) {
    const Spread s = spread(v);
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms over %lu\n", what, s.median, s.min, s.max,
                static_cast<unsigned long>(v.size()));
}

int usage() {
    std::fprintf(stderr, "Usage: bench_port_times [--port COMn] [--linux-ms M] [reads [exchanges [searches]]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    double linux_ms = 0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else if (a == "--linux-ms" && i + 1 < argc) {
            linux_ms = std::atof(argv[++i]);
            if (linux_ms <= 0) return usage();
        } else if (!a.empty() && a[0] != '-' && counts.size() < 3) {
            counts.push_back(std::max(1, std::atoi(a.c_str())));
        } else {
            return usage();
        }
    }
    const int reads = counts.size() > 0 ? counts[0] : 5;
    const int exchanges = counts.size() > 1 ? counts[1] : 50;
    const int searches = counts.size() > 2 ? counts[2] : 3;

#ifndef _WIN32
    std::unique_ptr<vm::sim::Simulator> sensor;
    std::string config;
    if (port.empty()) {
        char dir[] = "/tmp/vm-bench-port-times-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            std::fprintf(stderr, "bench_port_times: cannot create a temporary directory\n");
            return 2;
        }
        config = dir;
        std::filesystem::create_directories(config + "/velmora-monitor/ports");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        port = "COM1";
        vm::sim::Options o;
        o.kind = vm::sim::Kind::Addressed;
        o.speed = 19200;
        o.port_name = port;
        sensor = std::make_unique<vm::sim::Simulator>(o);
        if (const std::string e = sensor->start(); !e.empty()) {
            std::fprintf(stderr, "bench_port_times: simulator: %s\n", e.c_str());
            return 2;
        }
    }
#else
    if (port.empty()) return usage();
#endif

    Figures f;
    measure_port(port, reads, exchanges, f);
    if (f.error.empty()) measure_search(port, searches, f);

#ifndef _WIN32
    if (sensor) {
        sensor->stop();
        std::error_code ec;
        std::filesystem::remove_all(config, ec);
    }
#endif
    if (!f.error.empty()) {
        std::fprintf(stderr, "bench_port_times: %s\n", f.error.c_str());
        return 2;
    }

#ifdef _WIN32
    const char* system = "Windows";
#else
    const char* system = "Linux";
#endif
    std::printf("%s, simulated addressed sensor on %s at 19200 bit/s, time-out %ld ms\n", system, port.c_str(),
                static_cast<long>(kTimeout.count()));
    print("silent read(69)", f.silent);
    print("reply ProbeAddress (1 byte), request to reply read", f.probe);
    print("reply ReadVersion (10 bytes), request to reply read", f.version);
    print("find -> linked", f.linked);

    const Spread silent = spread(f.silent);
    const double timeout_ms = static_cast<double>(kTimeout.count());
    const bool silent_ok = silent.max <= timeout_ms * (1 + kSilentTolerance) &&
                           silent.min >= timeout_ms * (1 - kSilentTolerance);
    std::printf("target silent read within %.0f %% of %.0f ms: %s\n", kSilentTolerance * 100, timeout_ms,
                silent_ok ? "met" : "MISSED");
    bool linked_ok = true;
    if (linux_ms > 0) {
        const double ratio = spread(f.linked).median / linux_ms;
        linked_ok = ratio <= kLinkedRatioTarget;
        std::printf("target find -> linked within %.1fx of Linux (%.1f ms): %.2fx, %s\n", kLinkedRatioTarget, linux_ms,
                    ratio, linked_ok ? "met" : "MISSED");
    }
    return silent_ok && linked_ok ? 0 : 1;
}
