// status: the sensor polled as the window polls it, one line per poll: text
// in the window's terms, CSV with a header, or one JSON object a line. With
// --count 0 it runs until interrupted and outlives the sensor: a lost link
// is told on standard error, the search runs again every few seconds, and
// the lines go on once the sensor answers (their time stamps show the gap).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "cli/commands.h"
#include "cli/session.h"
#include "cli/status_line.h"

namespace vm::cli {

namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

// How often a lost sensor is looked for again.
constexpr std::chrono::seconds kSearchAgain{3};
// How long the command's thread waits for a poll before it looks at the link and the interrupt.
constexpr std::chrono::milliseconds kLook{20};

// The polls' samples, handed from the worker that polls to the command's thread.
class PollFeed {
public:
    // On the worker: a part of the poll in progress.
    void reading(const Reading& r) {
        std::lock_guard<std::mutex> g(lock_);
        take_reading(current_, r);
    }
    // On the worker: the poll ended; a poll that kept the link and told a value is a sample.
    void ended(PollEnd end, bool stable) {
        {
            std::lock_guard<std::mutex> g(lock_);
            StatusSample s = current_;
            current_ = StatusSample{};
            if (end != PollEnd::Kept || (!s.level && !s.count && !s.temperature)) return;
            s.when = system_clock::now();
            s.ended = std::chrono::steady_clock::now();
            s.stable = stable;
            done_.push_back(s);
        }
        wake_.notify_all();
    }
    // Drops what a poll has told so far: the search's own poll, which no
    // worker ends, tells values that belong to no line.
    void forget_partial() {
        std::lock_guard<std::mutex> g(lock_);
        current_ = StatusSample{};
    }
    // The next sample, waiting up to `patience` for one.
    std::optional<StatusSample> next(std::chrono::milliseconds patience) {
        std::unique_lock<std::mutex> g(lock_);
        wake_.wait_for(g, patience, [&] { return !done_.empty(); });
        if (done_.empty()) return std::nullopt;
        StatusSample s = done_.front();
        done_.pop_front();
        return s;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    StatusSample current_;
    std::deque<StatusSample> done_;
};

// Waits d; false when an interrupt came meanwhile.
bool wait_unless_interrupted(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        if (Session::interrupted()) return false;
        std::this_thread::sleep_for(kLook);
    }
    return !Session::interrupted();
}

// What the command prints and when.
class Printer {
public:
    Printer(const StatusOptions& o, Io& io) : o_(o), io_(io) {}

    void header() { io_.out << status_header(o_.format) << std::flush; }
    // Prints s when its interval is due; true once the count asked for is reached.
    bool offer(const StatusSample& s) {
        if (!line_due(o_, printed_, last_, s.ended)) return false;
        io_.out << status_line(o_.format, s) << std::flush;
        last_ = s.ended;
        ++printed_;
        return o_.count != 0 && printed_ >= o_.count;
    }

private:
    const StatusOptions& o_;
    Io& io_;
    std::chrono::steady_clock::time_point last_{};  // when the last line's poll ended; unused before the first
    std::uint64_t printed_ = 0;
};

}  // namespace

int run_status(const Invocation& inv, Io& io) {
    const StatusParse parsed = parse_status_options(inv);
    if (!parsed.options) return usage_error(io, parsed.error);
    const StatusOptions& o = *parsed.options;

    // The session's messages about a search that found nothing are shown for
    // the first search only; the searches for a lost sensor keep quiet.
    std::ostringstream searchMessages;
    Io sessionIo{io.out, searchMessages, io.settings};
    // Made before the session, so it outlasts the worker that feeds it.
    PollFeed feed;
    Session session(inv, sessionIo, Access::ReadOnly);
    session.paced();  // a line a second, as the window polls
    session.on_reading([&feed](const Reading& r) { feed.reading(r); });
    session.on_poll([&feed, &session](PollEnd end) { feed.ended(end, session.steady()); });
    if (!session.search()) {
        io.err << searchMessages.str();
        return Session::interrupted() ? kDone : kNoSensor;
    }
    feed.forget_partial();
    Printer printer(o, io);
    printer.header();
    for (;;) {
        if (session.stop_on_interrupt()) return kDone;
        if (const std::optional<StatusSample> s = feed.next(kLook)) {
            if (printer.offer(*s)) return kDone;
            continue;
        }
        if (std::as_const(session).linked()) continue;
        // The polls that ended before the loss come first.
        while (const std::optional<StatusSample> s = feed.next(0ms))
            if (printer.offer(*s)) return kDone;
        const std::string port = session.attached().port;
        if (o.count != 0) {
            io.err << "velmora-cli: the sensor on " << port << " stopped answering\n";
            return kNoSensor;
        }
        const auto lost = system_clock::now();
        io.err << "velmora-cli: " << utc_time_text(lost) << " the sensor on " << port
               << " stopped answering; searching again every " << kSearchAgain.count() << " s\n"
               << std::flush;
        do {
            if (!wait_unless_interrupted(kSearchAgain)) return kDone;
            searchMessages.str("");
        } while (!session.search());
        feed.forget_partial();
        const auto back = system_clock::now();
        notes(io) << "velmora-cli: " << utc_time_text(back) << " the sensor answers again on " << session.attached().port
               << " after "
               << std::chrono::duration_cast<std::chrono::seconds>(back - lost).count() << " s\n"
               << std::flush;
    }
}

}  // namespace vm::cli
