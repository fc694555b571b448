#include "platform/ui_bridge.h"
#include "platform/diagnostics.h"

#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vm {

UiBridge::UiBridge() : ui_thread_(std::this_thread::get_id()) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("ui bridge: pipe failed");
    Tcl_CreateFileHandler(pipe_[0], TCL_READABLE, &UiBridge::on_wake, this);
}

UiBridge::~UiBridge() {
    close();
    Tcl_DeleteFileHandler(pipe_[0]);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

bool UiBridge::closed() const {
    std::lock_guard<std::mutex> g(m_);
    return closed_;
}

void UiBridge::post(std::function<void()> fn) { enqueue(std::move(fn)); }

void UiBridge::enqueue(std::function<void()> job) {
    std::lock_guard<std::mutex> g(m_);
    if (closed_) throw UiClosed();
    jobs_.push_back(std::move(job));
    if (!wake_pending_) {
        // One byte wakes the UI thread for every job queued until it runs.
        wake_pending_ = true;
        const char byte = 1;
        while (::write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

void UiBridge::on_wake(void* data, int) { static_cast<UiBridge*>(data)->run_pending(); }

void UiBridge::run_pending() {
    {
        std::lock_guard<std::mutex> g(m_);
        char buf[64];
        while (::read(pipe_[0], buf, sizeof buf) > 0) {
        }
        wake_pending_ = false;
    }
    // One job at a time: a job that runs a nested event loop (a message box)
    // lets later jobs run from that loop, still in their order.
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> g(m_);
            if (closed_ || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const UiClosed&) {
        } catch (const std::exception& e) {
            diagnostic_line(std::string("ui job failed: ") + e.what());
        }
    }
}

void UiBridge::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> g(m_);
        closed_ = true;
        dropped.swap(jobs_);
    }
    // Destroying the dropped jobs outside the lock releases waiting calls.
}

}  // namespace vm
