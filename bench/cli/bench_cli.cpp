// bench_cli: how long velmora-cli takes beyond its conversation with a sensor.
//
// The real velmora-cli program runs N times against a simulated sensor on
// COM1 (a pseudo-terminal): `get`, then `set` with one field changed (the
// filter level, alternating, so every write changes something). For each run
// the simulator's log tells where the conversation lay in time:
//
//   start-up  from the program's start to the first byte the sensor heard;
//   talk      from there to the last reply the sensor sent: the exchanges,
//             the program's fixed pauses and time-outs between them;
//   end       from the last reply to the program's exit;
//   wire      the time the same bytes take on a real line at 19200 bit/s
//             (10 bits a byte), which a pseudo-terminal does not take.
//
//   waits     the read time-outs the conversation had to wait out: a
//             request the sensor left unanswered (an addressed sensor's
//             silence to the search's ReadBlock 0) costs the port's 1 s.
//
// "Beyond the exchanges" is start-up + end, the time a user waits that is
// neither the sensor's conversation nor the pauses it needs. Target: under
// 30 ms (median of the runs, per command and sensor kind).
//
// `get` is also run with --kind, which leaves out the other kinds' probes.
// For every get, "over" is wall - waits: what the user waits beyond the
// time-outs the search cannot avoid, with no credit taken for the wire time
// a pseudo-terminal does not spend. Target: within 50 ms.
//
// Usage: bench_cli [runs]   (default 20)
// Exit status 1 if a target is missed, 2 if the run could not be made.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/simulator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBeyondTargetMs = 30.0;
constexpr double kGetOverTargetMs = 50.0;
constexpr double kReadTimeoutMs = 1000.0;
const std::string kCli = std::string(VM_BINARY_DIR) + "/velmora-cli";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double wall = 0, startup = 0, talk = 0, end = 0, wire = 0, waits = 0;
};

// One run of velmora-cli with `args`, its output thrown away; false when
// it could not start or did not exit with 0.
bool run_cli(vm::sim::Simulator& sim, std::vector<std::string> args, Run& run) {
    args.insert(args.begin(), {kCli, "--port", "COM1"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    const std::size_t from = sim.log_size();
    const auto started = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kCli.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto ended = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "velmora-cli %s ended with status %d\n", args[3].c_str(), status);
        return false;
    }
    const std::vector<vm::sim::Frame> log = sim.log();
    Clock::time_point first{}, last{};
    double wire = 0;
    int unanswered = 0;
    bool awaiting = false;  // a request was heard and no reply has followed yet
    for (std::size_t i = from; i < log.size(); ++i) {
        const auto& f = log[i];
        wire += static_cast<double>(f.bytes.size()) * 10.0 * 1000.0 / 19200.0;
        if (first == Clock::time_point{} && f.dir == vm::sim::Dir::In) first = f.at;
        if (f.dir == vm::sim::Dir::Out) last = f.at;
        if (f.dir == vm::sim::Dir::In) {
            unanswered += awaiting;
            awaiting = true;
        } else {
            awaiting = false;
        }
    }
    if (first == Clock::time_point{} || last < first) return false;
    run = {ms(ended - started), ms(first - started), ms(last - first), ms(ended - last), wire,
           unanswered * kReadTimeoutMs};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    if (runs < 1 || access(kCli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "usage: bench_cli [runs >= 1]; needs %s\n", kCli.c_str());
        return 2;
    }
    char dir[] = "/tmp/vm-bench-cli-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    setenv("XDG_CONFIG_HOME", dir, 1);

    std::printf("velmora-cli against a simulated sensor, %d runs each; medians in ms\n", runs);
    std::printf("%-10s %-10s %8s %9s %8s %8s %8s %8s %8s %8s\n", "kind", "cmd", "wall", "start-up", "talk", "end",
                "wire", "beyond", "waits", "over");
    bool missed = false;
    bool failed = false;
    for (const auto kind : {vm::sim::Kind::Addressed, vm::sim::Kind::Digital, vm::sim::Kind::Analogue}) {
        vm::sim::Options o;
        o.kind = kind;
        o.port_name = "COM1";
        vm::sim::Simulator sim(o);
        if (!sim.start().empty()) {
            failed = true;
            break;
        }
        const std::string kindArg = std::string("--kind=") + vm::sim::kind_name(kind);
        for (const std::string command : {"get", "get --kind", "set"}) {
            std::vector<Run> all;
            for (int i = 0; i < runs; ++i) {
                std::vector<std::string> args{command.substr(0, 3)};
                if (command == "get --kind") args.insert(args.begin(), kindArg);
                if (command == "set") args.push_back(i % 2 ? "filter=medium" : "filter=minimum");
                Run r;
                if (!run_cli(sim, args, r)) {
                    failed = true;
                    break;
                }
                all.push_back(r);
            }
            if (failed) break;
            auto pick = [&](double Run::*field) {
                std::vector<double> v;
                for (const Run& r : all) v.push_back(r.*field);
                return median(v);
            };
            std::vector<double> beyond, over;
            for (const Run& r : all) {
                beyond.push_back(r.startup + r.end);
                over.push_back(r.wall - r.waits);
            }
            const double b = median(beyond);
            const bool isGet = command != "set";
            const double overMedian = median(over);
            const bool overTarget = b > kBeyondTargetMs || (isGet && overMedian > kGetOverTargetMs);
            char overText[32] = "-";
            if (isGet) std::snprintf(overText, sizeof overText, "%.1f", overMedian);
            std::printf("%-10s %-10s %8.1f %9.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8s%s\n", vm::sim::kind_name(kind),
                        command.c_str(), pick(&Run::wall), pick(&Run::startup), pick(&Run::talk), pick(&Run::end),
                        pick(&Run::wire), b, pick(&Run::waits), overText, overTarget ? "  (over the target)" : "");
            missed = missed || overTarget;
        }
        sim.stop();
        if (failed) break;
    }
    std::filesystem::remove_all(dir);
    if (failed) return 2;
    std::printf("targets: beyond the exchanges under %.0f ms; get over its waits within %.0f ms: %s\n",
                kBeyondTargetMs, kGetOverTargetMs, missed ? "missed" : "met");
    return missed ? 1 : 0;
}
