#include "ui/tk/ui_bridge.h"

#include <string>

#include "platform/diagnostics.h"

namespace vm {

UiBridge::UiBridge() : ui_thread_(std::this_thread::get_id()), wake_(make_wake(*this)) {}

UiBridge::~UiBridge() {
    close();
    wake_.reset();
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
        // One wake-up for every job queued until it runs.
        wake_pending_ = true;
        ring(*wake_);
    }
}

void UiBridge::run_pending() {
    {
        std::lock_guard<std::mutex> g(m_);
        clear(*wake_);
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
