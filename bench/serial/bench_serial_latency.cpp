// bench_serial_latency: how soon a read returns a sensor's reply, and how much
// CPU an exchange costs, over a pseudo-terminal with the real COMn lookup.
//
// A peer thread on the master side plays a sensor: for each 8-byte request it
// writes a 25-byte reply, either in one burst (its last byte written on its
// own) or paced one byte at a time at the byte time of 19200 bit/s. Latency is
// the time from just before the peer writes the reply's last byte to the
// return of the program's read(25). CPU is the reading thread's CPU time per
// exchange, and the whole process's (both threads) per exchange.
//
// Usage: bench_serial_latency [exchanges]   (default 2000, at least 1000)
// Targets: median latency under 1 ms; with the paced reply, the reading thread's
// CPU under 10 % of the exchange (it sleeps while it waits). Exit status 1 if missed.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port_posix.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr std::size_t kRequestSize = 8;
constexpr std::size_t kReplySize = 25;
constexpr int kWarmUp = 50;
// One byte of 8N1 at 19200 bit/s: 10 bits.
constexpr nanoseconds kByteTime19200{10 * 1'000'000'000LL / 19200};

std::int64_t now_ns() {
    return std::chrono::duration_cast<nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::int64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t process_cpu_ns() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto us = [](const timeval& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_usec;
    };
    return (us(ru.ru_utime) + us(ru.ru_stime)) * 1000;
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool read_exactly(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 5000) <= 0) {
            return false;
        }
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

enum class Pace { Burst, Byte19200 };

// The sensor: answers `count` requests; stamps the moment before its last byte.
void sensor(int master, int count, Pace pace, std::atomic<std::int64_t>& last_byte_at,
            std::atomic<bool>& failed) {
    std::uint8_t request[kRequestSize];
    std::uint8_t reply[kReplySize];
    for (std::size_t i = 0; i < kReplySize; ++i) {
        reply[i] = static_cast<std::uint8_t>(0x3E + i);
    }
    for (int k = 0; k < count; ++k) {
        if (!read_exactly(master, request, sizeof request)) {
            failed = true;
            return;
        }
        bool ok = true;
        if (pace == Pace::Burst) {
            ok = write_all(master, reply, kReplySize - 1);
        } else {
            for (std::size_t i = 0; ok && i + 1 < kReplySize; ++i) {
                ok = write_all(master, reply + i, 1);
                std::this_thread::sleep_for(kByteTime19200);
            }
        }
        last_byte_at.store(now_ns(), std::memory_order_release);
        if (!ok || !write_all(master, reply + kReplySize - 1, 1)) {
            failed = true;
            return;
        }
    }
}

struct Figures {
    std::vector<double> latency_us;
    std::vector<double> exchange_us;
    std::vector<double> thread_cpu_us;
    double process_cpu_per_exchange_us = 0;
    int failures = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        return 0;
    }
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

Figures run(vm::SerialPort& port, int master, int exchanges, Pace pace) {
    Figures f;
    std::atomic<std::int64_t> last_byte_at{0};
    std::atomic<bool> failed{false};
    const int total = exchanges + kWarmUp;
    std::thread peer(sensor, master, total, pace, std::ref(last_byte_at), std::ref(failed));

    const vm::Bytes request(kRequestSize, 0x31);
    vm::Bytes reply;
    std::int64_t process_cpu_start = 0;
    for (int k = 0; k < total; ++k) {
        if (k == kWarmUp) {
            process_cpu_start = process_cpu_ns();
        }
        const std::int64_t cpu0 = thread_cpu_ns();
        const std::int64_t t0 = now_ns();
        const vm::PortStatus ws = port.write(request);
        const vm::PortStatus rs = port.read(kReplySize, reply);
        const std::int64_t t1 = now_ns();
        const std::int64_t cpu1 = thread_cpu_ns();
        if (!ws.ok() || !rs.ok() || reply.size() != kReplySize || reply[0] != 0x3E ||
            reply[kReplySize - 1] != static_cast<std::uint8_t>(0x3E + kReplySize - 1)) {
            ++f.failures;
            if (failed) {
                break;
            }
            continue;
        }
        if (k < kWarmUp) {
            continue;
        }
        const std::int64_t last = last_byte_at.load(std::memory_order_acquire);
        f.latency_us.push_back(static_cast<double>(t1 - last) / 1000.0);
        f.exchange_us.push_back(static_cast<double>(t1 - t0) / 1000.0);
        f.thread_cpu_us.push_back(static_cast<double>(cpu1 - cpu0) / 1000.0);
    }
    f.process_cpu_per_exchange_us =
        static_cast<double>(process_cpu_ns() - process_cpu_start) / 1000.0 / exchanges;
    peer.join();
    return f;
}

// cpu_target: only a reply that takes real time can show waiting that burns CPU;
// a burst exchange is nothing but system calls.
bool report(const char* title, const Figures& f, bool cpu_target) {
    const double lat = median(f.latency_us);
    const double exch = median(f.exchange_us);
    const double cpu = median(f.thread_cpu_us);
    std::printf("%s: %zu exchanges, %d failed\n", title, f.latency_us.size(), f.failures);
    std::printf("  latency, last byte written -> read returned: median %.1f us, p90 %.1f us, "
                "p99 %.1f us, max %.1f us\n",
                lat, percentile(f.latency_us, 0.90), percentile(f.latency_us, 0.99),
                percentile(f.latency_us, 1.0));
    std::printf("  exchange (write request .. reply read): median %.1f us\n", exch);
    std::printf("  CPU of the reading thread per exchange: median %.1f us (%.1f%% of it)\n", cpu,
                exch > 0 ? 100.0 * cpu / exch : 0.0);
    std::printf("  CPU of the whole process per exchange: mean %.1f us\n",
                f.process_cpu_per_exchange_us);
    const bool latency_ok = lat < 1000.0;
    const bool cpu_ok = !cpu_target || cpu < 0.1 * exch;
    std::printf("  target median latency < 1 ms: %s\n", latency_ok ? "met" : "MISSED");
    if (cpu_target) {
        std::printf("  target reading-thread CPU < 10%% of the exchange: %s\n",
                    cpu_ok ? "met" : "MISSED");
    }
    return latency_ok && cpu_ok && f.failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int exchanges = 2000;
    if (argc > 1) {
        exchanges = std::max(1000, std::atoi(argv[1]));
    }

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slave, sizeof slave) != 0) {
        std::fprintf(stderr, "bench_serial_latency: cannot create a pseudo-terminal\n");
        return 2;
    }
    std::string home = (std::filesystem::temp_directory_path() / "vm-bench-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) {
        std::fprintf(stderr, "bench_serial_latency: cannot create a temporary directory\n");
        return 2;
    }
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    std::filesystem::create_directories(vm::ports_directory());
    std::filesystem::create_symlink(slave, vm::ports_directory() + "/COM1");

    vm::SerialPort port;
    port.set_name("COM1");
    port.set_baud(19200);
    port.set_timeout(std::chrono::milliseconds(1000));
    const vm::PortStatus st = port.open();
    if (!st.ok()) {
        std::fprintf(stderr, "bench_serial_latency: open COM1: %s\n", st.detail.c_str());
        return 2;
    }

    const bool burst_ok =
        report("reply in one burst", run(port, master, exchanges, Pace::Burst), false);
    const int paced = std::max(1000, exchanges / 2);
    const bool paced_ok =
        report("reply paced at 19200 bit/s", run(port, master, paced, Pace::Byte19200), true);

    port.close();
    ::close(master);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return burst_ok && paced_ok ? 0 : 1;
}
