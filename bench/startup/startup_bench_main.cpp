// Start-up benchmark: time from process start to its main window being mapped,
// and the process's peak memory at that moment, for velmora-monitor and for
// bare wish building a window of the same size with as many widgets. Runs
// each several times, alternating, and prints medians side by side.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ms;
    long peak_kib;
};

std::string run_and_read(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Peak resident set of a live process, from /proc (VmHWM).
long peak_kib_of(pid_t pid) {
    const std::string status = run_and_read("grep VmHWM /proc/" + std::to_string(pid) + "/status");
    long kib = 0;
    std::sscanf(status.c_str(), "VmHWM: %ld", &kib);
    return kib;
}

bool is_program_window(Display* d, Window w) {
    char* name = nullptr;
    bool match = XFetchName(d, w, &name) && name && std::string(name) == "Velmora Monitor 6.2";
    if (name) XFree(name);
    return match;
}

// Starts argv, waits for its top-level window to be mapped, samples memory.
Sample measure(Display* d, const std::vector<std::string>& args) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Waits for the map, but gives up when the process ends without a window
    // (a script error, a missing display) or takes far too long.
    Sample s{-1, 0};
    const int fd = ConnectionNumber(d);
    bool exited = false;
    while (s.ms < 0 && !exited && Clock::now() - start < std::chrono::seconds(30)) {
        while (s.ms < 0 && XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify && is_program_window(d, ev.xmap.window)) {
                s.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        if (s.ms >= 0) break;
        exited = waitpid(pid, nullptr, WNOHANG) == pid;
        pollfd pfd{fd, POLLIN, 0};
        if (!exited) poll(&pfd, 1, 20);
    }
    if (s.ms >= 0) s.peak_kib = peak_kib_of(pid);
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    return s;
}

// Exit status 2: the run could not be made (a window never appeared).
void require_window(const Sample& s, const char* what) {
    if (s.ms < 0) {
        std::fprintf(stderr, "%s did not map its window\n", what);
        std::exit(2);
    }
}

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display: set DISPLAY (for example start Xvfb)\n");
        return 2;
    }
    std::string count = run_and_read(VM_COUNT_WIDGETS);
    while (!count.empty() && count.back() == '\n') count.pop_back();
    std::printf("widget classes of the program's window: %s\n", count.c_str());

    std::vector<double> prog_ms, wish_ms;
    std::vector<long> prog_kib, wish_kib;
    // The first pair warms the file cache for both.
    require_window(measure(d, {VM_PROGRAM}), "velmora-monitor");
    require_window(measure(d, {"/usr/bin/wish", VM_WISH_SCRIPT, count}), "wish");
    for (int k = 0; k < runs; ++k) {
        Sample p = measure(d, {VM_PROGRAM});
        Sample w = measure(d, {"/usr/bin/wish", VM_WISH_SCRIPT, count});
        require_window(p, "velmora-monitor");
        require_window(w, "wish");
        prog_ms.push_back(p.ms);
        prog_kib.push_back(p.peak_kib);
        wish_ms.push_back(w.ms);
        wish_kib.push_back(w.peak_kib);
    }
    const double pm = median(prog_ms), wm = median(wish_ms);
    const double pk = static_cast<double>(median(prog_kib)), wk = static_cast<double>(median(wish_kib));
    std::printf("runs: %d each, alternating\n", runs);
    std::printf("%-18s %12s %14s\n", "", "time to map", "peak memory");
    std::printf("%-18s %9.1f ms %10.1f MiB\n", "velmora-monitor", pm, pk / 1024.0);
    std::printf("%-18s %9.1f ms %10.1f MiB\n", "wish (same window)", wm, wk / 1024.0);
    std::printf("ratio              %9.2fx %13.2fx   (targets: 1.10x, 1.15x)\n", pm / wm,
                pk / wk);
    XCloseDisplay(d);
    return 0;
}
