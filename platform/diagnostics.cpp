/*
 * Writes one time-stamped line to standard error for each event while output is switched on. The
 * caller's text is escaped and joined to the stamp first; a process-wide lock then covers only the
 * output, so one diagnostic line is never split by another thread's.
 */
#include "platform/diagnostics.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/text_file.h"

namespace vm {

namespace {

std::atomic<bool> shown{true};

std::string time_stamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = local_time(seconds);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // n is 19 for a four-digit year, so this overwrites the terminating null and adds, for
    // example, ".007"; the zero padding keeps 7 ms apart from 700 ms.
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(millis));
    return text;
}

}  // namespace

std::string diagnostic_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

void show_diagnostics(bool on) { shown = on; }

void diagnostic_line(const std::string& text) {
    if (!shown) return;
    static std::mutex one_at_a_time;
    const std::string line = time_stamp() + " " + diagnostic_text(text) + "\n";
    std::lock_guard<std::mutex> g(one_at_a_time);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vm
