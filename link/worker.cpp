#include "link/worker.h"

#include <algorithm>
#include <thread>

#include "app/status.h"
#include "platform/diagnostics.h"

namespace vm {

namespace {

// Set on a worker thread to the link it serves.
thread_local std::optional<std::uint64_t> t_worker_link;

void add_task(App& app, const char* name) {
    std::lock_guard<std::mutex> g(app.st.lock);
    if (app.st.Connect != 1) return;
    app.st.queue.push_back({name, app.st.generation.load()});
}

// Removes and returns the head of the queue; entries of earlier links are
// dropped unrun, so a write never reaches the sensor of a later link.
std::optional<std::string> take_head(App& app, std::uint64_t generation) {
    std::lock_guard<std::mutex> g(app.st.lock);
    auto& q = app.st.queue;
    while (!q.empty() && q.front().generation != generation) q.pop_front();
    if (q.empty()) return std::nullopt;
    std::string name = std::move(q.front().name);
    q.pop_front();
    return name;
}

// Appends "status" when none is queued; true when it did.
bool ensure_status_queued(App& app, std::uint64_t generation) {
    std::lock_guard<std::mutex> g(app.st.lock);
    auto& q = app.st.queue;
    const bool queued = std::any_of(q.begin(), q.end(), [&](const AppState::QueuedTask& t) {
        return t.name == kTaskStatus && t.generation == generation;
    });
    if (queued) return false;
    q.push_back({kTaskStatus, generation});
    return true;
}

}  // namespace

void addInstallTask(App& app) { add_task(app, kTaskInstall); }
void addEmptyCurrentTask(App& app) { add_task(app, kTaskEmptyCurrent); }
void addFullCurrentTask(App& app) { add_task(app, kTaskFullCurrent); }
void addFullforcedTask(App& app) { add_task(app, kTaskFullforced); }
void addEmptyforcedTask(App& app) { add_task(app, kTaskEmptyforced); }

std::optional<std::uint64_t> current_worker_link() { return t_worker_link; }

bool link_alive(const App& app, std::uint64_t generation) {
    return app.st.Connect == 1 && app.st.generation == generation && !app.st.stopping;
}

bool link_pause(App& app, std::uint64_t generation, std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> g(app.st.lock);
    return !app.st.wake.wait_for(g, d, [&] { return !link_alive(app, generation); });
}

void task_processor(App& app, const std::string& name) {
    if (name != kTaskStatus) app.st.Set = 0;
    const auto entry = app.task_table.find(name);
    if (entry == app.task_table.end()) return;
    try {
        entry->second();
    } catch (const UiClosed&) {
        throw;
    } catch (const std::exception& e) {
        // An error the task did not handle itself ends the link.
        diagnostic_line("task " + name + " failed: " + e.what());
        Nondata(app);
    }
}

void cycle(App& app, std::uint64_t generation) {
    while (link_alive(app, generation)) {
        if (auto task = take_head(app, generation)) task_processor(app, *task);
        if (ensure_status_queued(app, generation)) link_pause(app, generation, app.poll_pause);
    }
}

void start_worker(App& app) {
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> g(app.st.lock);
        generation = ++app.st.generation;
        app.st.Connect = 1;
    }
    app.st.wake.notify_all();
    ++app.st.workers_running;
    std::thread([&app, generation] {
        t_worker_link = generation;
        try {
            cycle(app, generation);
        } catch (const UiClosed&) {
            // The window is gone: the thread ends without touching Tk.
        }
        --app.st.workers_running;
    }).detach();
}

}  // namespace vm
