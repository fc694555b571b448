#pragma once
// Hands work to the UI thread. post() queues a job and returns; call() runs a
// job on the UI thread and waits for its result. Jobs are kept in a C++ queue
// and the UI thread gets one wake-up for every batch, serviced with Tcl's file
// events only, so jobs never run in the middle of Tk's own window-event loops.
// How the wake-up travels is the system's own (ui_bridge_<system>.cpp): a
// self-pipe with a Tcl file handler on Linux, a Tcl event queued to the UI
// thread on Windows. Once the window is gone the bridge is closed: post and
// call throw UiClosed at once, and calls still waiting are released with it.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vm {

struct UiClosed : std::exception {
    const char* what() const noexcept override { return "the window is closed"; }
};

class UiBridge {
public:
    // Must be created on the UI thread, after the interpreter exists.
    UiBridge();
    ~UiBridge();
    UiBridge(const UiBridge&) = delete;
    UiBridge& operator=(const UiBridge&) = delete;

    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
    bool closed() const;

    // Runs fn on the UI thread later, after every job posted before it.
    void post(std::function<void()> fn);

    // Runs fn on the UI thread and returns its result (or rethrows what it
    // threw). On the UI thread it runs fn directly.
    template <class F>
    auto call(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (on_ui_thread()) {
            if (closed()) throw UiClosed();
            return fn();
        }
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        std::future<R> result = task->get_future();
        // A job dropped at close destroys the task unrun, which releases the
        // waiter with broken_promise; that is reported as UiClosed.
        enqueue([task = std::move(task)] { (*task)(); });
        try {
            return result.get();
        } catch (const std::future_error&) {
            throw UiClosed();
        }
    }

    // Marks the bridge closed and drops every queued job. UI thread only.
    void close();

    // Runs every job queued so far (the wake-up does this; tests that drive
    // the loop themselves may too). UI thread only.
    void run_pending();

    struct Wake;  // the system's wake-up, in ui_bridge_<system>.cpp

private:
    struct WakeDeleter {
        void operator()(Wake* w) const;
    };
    // Defined by the system's file: sets up the wake-up, which calls
    // run_pending() on the UI thread once rung.
    static Wake* make_wake(UiBridge& bridge);
    // Wakes the UI thread; called under m_, once for every batch of jobs.
    static void ring(Wake& w);
    // Takes back the wake-up before the batch runs; UI thread, under m_.
    static void clear(Wake& w);

    void enqueue(std::function<void()> job);

    std::thread::id ui_thread_;
    mutable std::mutex m_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    bool wake_pending_ = false;
    std::unique_ptr<Wake, WakeDeleter> wake_;
};

}  // namespace vm
