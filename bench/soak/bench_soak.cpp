// bench_soak: the program's core with its real window (on an X server of its
// own) linked to velmora-sensor-sim for a given number of minutes. Faults are
// switched on and off at random through the simulator's command input,
// "Установить" is pressed now and then with the form as the sensor filled
// it, and tank-table rows are added and removed. A lost link is searched
// again once the sensor answers.
//
// Each minute it prints the process's resident memory, open descriptors and
// threads, with the counts of relinks, faults, writes and rows so far. At the
// end, after one more write with no fault on, it compares what the sensor
// stores (its blocks, or for the addressed kind its settings and points) with
// what it stored after the first write: unchanged writes must leave it as it was.
//
// Usage: bench_soak addressed|digital|analogue [minutes (20)] [seed]
// Goal: resident memory growth under 1 MB an hour, no hang, no crash, no
// change in the sensor. Exit status 1 if a goal is missed, 2 if the run
// could not be made.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "ui/calibration/calibration_names.h"
#include "ui/calibration/tank_table.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kGrowthGoalKbPerHour = 1024;

long rss_kb() {
    std::ifstream f("/proc/self/status");
    std::string key;
    long value = 0;
    while (f >> key) {
        if (key == "VmRSS:") {
            f >> value;
            return value;
        }
        std::getline(f, key);
    }
    return 0;
}

std::size_t entries(const char* dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// velmora-sensor-sim as a child, taking commands on its standard input.
class Sensor {
public:
    bool start(const std::string& kind) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(VM_BINARY_DIR "/velmora-sensor-sim", "velmora-sensor-sim", "--kind", kind.c_str(), "--port",
                    "COM1", "--control", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        for (;;) {
            const std::string line = next_line(20s);
            if (line.empty()) return false;
            if (line.rfind("ready", 0) == 0) return true;
        }
    }
    ~Sensor() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
    }
    // Sends one command and returns its answer (without "control: ").
    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        for (;;) {
            const std::string answer = next_line(10s);
            if (answer.empty()) return "";
            if (answer.rfind("control: ", 0) == 0) return answer.substr(9);
        }
    }

private:
    std::string next_line(std::chrono::milliseconds patience) {
        const auto end = Clock::now() + patience;
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return "";
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

struct Counts {
    int relinks = 0, losses = 0, faults = 0, installs = 0, rows = 0;
};

class Soak {
public:
    Soak(vm::App& app, Sensor& sensor, const std::string& kind, unsigned seed)
        : app_(app), sensor_(sensor), kind_(kind), random_(seed) {}

    // Pumps the window for d, or until cond holds when one is given.
    bool pump(std::chrono::milliseconds d, const std::function<bool()>& cond = nullptr) {
        const auto end = Clock::now() + d;
        while (Clock::now() < end) {
            while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
            }
            if (cond && cond()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return cond ? cond() : true;
    }

    bool linked() const { return app_.link.connected(); }

    bool search() {
        app_.tcl->run({".btnFindCom", "invoke"});
        return pump(2s, [&] { return linked(); });
    }

    // Presses "Установить" and waits for the write and the reload after it.
    bool install() {
        if (!linked()) return false;
        ++counts.installs;
        app_.tcl->run({".nb.f1.btnInstall", "invoke"});
        if (!pump(15s, [&] { return app_.st.Set == 0 || !linked(); }) || !linked()) return false;
        return pump(40s, [&] { return app_.st.Set == 1 || !linked(); }) && linked();
    }

    void tank_rows() {
        app_.tcl->set_var(vm::kValuePortion, "10");
        app_.tcl->run({vm::kBtnPortion, "invoke"});
        app_.tcl->run({vm::kBtnPortion, "invoke"});
        app_.tcl->run({vm::kBtnPortionDel, "invoke"});
        app_.tcl->run({vm::kBtnPortionDel, "invoke"});
        counts.rows += 2;
    }

    // What the sensor stores now.
    std::string stored() {
        if (kind_ == "addressed") return sensor_.ask("state");
        std::string all;
        for (int b = 0; b < 4; ++b) all += sensor_.ask("block " + std::to_string(b)) + "\n";
        return all;
    }

    void random_action() {
        std::uniform_int_distribution<int> pick(0, 9);
        const int what = pick(random_);
        if (what < 4) {
            const std::vector<std::string> faults = fault_choices();
            std::uniform_int_distribution<std::size_t> f(0, faults.size() - 1);
            const std::string fault = faults[f(random_)];
            if (sensor_.ask("fault " + fault) == "ok") ++counts.faults;
        } else if (what < 6) {
            sensor_.ask("clear");
        } else if (what < 8) {
            install();
        } else {
            tank_rows();
        }
    }

    // After a lost link: the sensor answers again, then the find button.
    void relink() {
        ++counts.losses;
        sensor_.ask("clear");
        pump(2s);
        for (int k = 0; k < 5 && !linked(); ++k) {
            if (search()) ++counts.relinks;
            else pump(2s);
        }
    }

    Counts counts;

private:
    std::vector<std::string> fault_choices() const {
        const std::string poll = kind_ == "addressed" ? "ReadStatus" : kind_ == "digital" ? "ReadLevel" : "ReadBlock 2";
        std::vector<std::string> f = {"delay=1500@" + poll + "*1", "silence*2", "wrong_checksum*2",
                                      "short_reply=3*2", "wrong_header*2", "stop_after=2", "count_ffffff*3",
                                      "delay=1200*3"};
        if (kind_ != "addressed") f.push_back("delay=1500@ReadBlock*1");
        return f;
    }

    vm::App& app_;
    Sensor& sensor_;
    std::string kind_;
    std::mt19937 random_;
};

}  // namespace

int soak_run(const std::string& kind, long minutes, unsigned seed) {
    char dir[] = "/tmp/vm-soak-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 2;
    std::filesystem::create_directories(std::string(dir) + "/velmora-monitor/ports");
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    // The tank rows' journals go there too, never to the user's data folder.
    ::setenv("XDG_DATA_HOME", dir, 1);
    vm::test::PrivateDisplay x;
    if (x.name().empty()) {
        std::fprintf(stderr, "bench_soak: %s\n", x.error().c_str());
        return 2;
    }
    ::setenv("DISPLAY", x.name().c_str(), 1);
    Sensor sensor;
    if (!sensor.start(kind)) {
        std::fprintf(stderr, "bench_soak: the simulator did not start\n");
        return 2;
    }
    // The program's own diagnostics would drown the figures.
    std::fflush(stdout);
    const int figures = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    FILE* out = ::fdopen(figures, "w");

    auto app = vm::create_app();
    vm::build_program(*app);
    Soak soak(*app, sensor, kind, seed);
    soak.pump(500ms);
    if (!soak.search() || !soak.pump(20s, [&] { return app->st.Set == 1; }) || !soak.install()) {
        std::fprintf(out, "bench_soak: no link to the %s sensor, or the first write failed\n", kind.c_str());
        std::fflush(out);
        app.release();
        return 2;
    }
    const std::string before = soak.stored();
    std::fprintf(out, "soak: %s sensor, %ld minutes, seed %u\n", kind.c_str(), minutes, seed);
    std::fprintf(out, "min   rss_kB  fds thr  relinks losses faults writes rows\n");

    const long rss0 = rss_kb();
    const std::size_t fds0 = entries("/proc/self/fd");
    long rssAfterFirstMinute = 0;
    const auto start = Clock::now();
    auto nextAction = start + 5s;
    auto nextMinute = start + 60s;
    int minute = 0;
    std::uniform_int_distribution<int> gap(10, 40);
    std::mt19937 timing(seed + 7);
    std::fprintf(out, "%3d %8ld %4zu %3zu %8d %6d %6d %6d %4d\n", 0, rss0, fds0, entries("/proc/self/task"), 0, 0, 0,
                 0, 0);
    std::fflush(out);
    while (Clock::now() < start + std::chrono::minutes(minutes)) {
        soak.pump(100ms);
        if (!soak.linked()) soak.relink();
        if (Clock::now() >= nextAction) {
            soak.random_action();
            nextAction = Clock::now() + std::chrono::seconds(gap(timing));
        }
        if (Clock::now() >= nextMinute) {
            ++minute;
            nextMinute += 60s;
            const long rss = rss_kb();
            if (minute == 1) rssAfterFirstMinute = rss;
            const Counts& c = soak.counts;
            std::fprintf(out, "%3d %8ld %4zu %3zu %8d %6d %6d %6d %4d\n", minute, rss, entries("/proc/self/fd"),
                         entries("/proc/self/task"), c.relinks, c.losses, c.faults, c.installs, c.rows);
            std::fflush(out);
        }
    }

    // The end: no fault, linked, one more unchanged write, then what the sensor holds.
    sensor.ask("clear");
    if (!soak.linked()) soak.relink();
    const bool wrote = soak.install();
    const std::string after = soak.stored();
    const long rss1 = rss_kb();
    const double hours = std::chrono::duration<double>(Clock::now() - start).count() / 3600.0;
    const long base = rssAfterFirstMinute > 0 ? rssAfterFirstMinute : rss0;
    const double growth = minutes > 1 ? static_cast<double>(rss1 - base) / std::max(hours - 1.0 / 60, 1e-6) : 0;
    const bool same = wrote && after == before;
    std::fprintf(out, "rss: %ld kB at start, %ld kB after the first minute, %ld kB at the end: %.0f kB an hour\n",
                 rss0, base, rss1, growth);
    std::fprintf(out, "descriptors: %zu at start, %zu at the end; threads at the end: %zu\n", fds0,
                 entries("/proc/self/fd"), entries("/proc/self/task"));
    std::fprintf(out, "relinks %d after %d lost links; faults %d; writes %d; tank rows %d\n", soak.counts.relinks,
                 soak.counts.losses, soak.counts.faults, soak.counts.installs, soak.counts.rows);
    std::fprintf(out, "sensor after the last write: %s\n",
                 !wrote ? "NOT COMPARED (the last write did not finish)" : same ? "as after the first write"
                                                                                : "CHANGED");
    if (!same && wrote) std::fprintf(out, "before:\n%s\nafter:\n%s\n", before.c_str(), after.c_str());
    std::fflush(out);

    app->tcl->try_run({"destroy", "."});
    vm::shutdown(*app);
    // A worker may still be finishing: the App stays for it, as in the program.
    app.release();
    std::filesystem::remove_all(dir);
    const bool met = same && growth < kGrowthGoalKbPerHour;
    std::fprintf(out, "goals: %s\n", met ? "met" : "MISSED");
    std::fflush(out);
    return met ? 0 : 1;
}

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind != "addressed" && kind != "digital" && kind != "analogue") {
        std::fprintf(stderr, "usage: bench_soak addressed|digital|analogue [minutes] [seed]\n");
        return 2;
    }
    const long minutes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 20;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 1;
    const int rc = soak_run(kind, minutes, seed);
    // The simulator and the X server have ended with soak_run; a worker that
    // is still finishing must not keep the process alive.
    std::_Exit(rc);
}
