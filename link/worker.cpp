#include "link/worker.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "app/status.h"
#include "platform/diagnostics.h"

namespace vm {

namespace {

// Removes and returns the head of the queue; entries of earlier links are
// dropped unrun, so a write never reaches the sensor of a later link.
std::optional<Task> take_head(App& app, std::uint64_t generation) {
    std::lock_guard<std::mutex> g(app.st.lock);
    auto& q = app.st.queue;
    while (!q.empty() && q.front().generation != generation) q.pop_front();
    if (q.empty()) return std::nullopt;
    const Task task = q.front().task;
    q.pop_front();
    return task;
}

// Appends the poll when none is queued; true when it did.
bool ensure_status_queued(App& app, std::uint64_t generation) {
    std::lock_guard<std::mutex> g(app.st.lock);
    auto& q = app.st.queue;
    const bool queued = std::any_of(q.begin(), q.end(), [&](const AppState::QueuedTask& t) {
        return t.task == Task::Status && t.generation == generation;
    });
    if (queued) return false;
    q.push_back({Task::Status, generation});
    return true;
}

}  // namespace

void add_task(App& app, Task task) {
    std::lock_guard<std::mutex> g(app.st.lock);
    const std::optional<std::uint64_t> generation = app.link.live_generation();
    if (!generation) return;
    app.st.queue.push_back({task, *generation});
}

void addInstallTask(App& app) { add_task(app, Task::Install); }
void addEmptyCurrentTask(App& app) { add_task(app, Task::EmptyCurrent); }
void addFullCurrentTask(App& app) { add_task(app, Task::FullCurrent); }
void addFullforcedTask(App& app) { add_task(app, Task::Fullforced); }
void addEmptyforcedTask(App& app) { add_task(app, Task::Emptyforced); }

void task_processor(App& app, Task task, const LinkScope& scope) {
    if (task != Task::Status) app.st.Set = 0;
    const auto entry = app.task_table.find(task);
    if (entry == app.task_table.end()) return;
    try {
        entry->second(scope);
    } catch (const UiClosed&) {
        throw;
    } catch (const std::exception& e) {
        // An error the task did not handle itself (the window's, never the
        // link's: those come back as values) ends the link.
        diagnostic_line(std::string("task ") + task_name(task) + " failed: " + e.what());
        Nondata(app);
    }
}

void run_worker(App& app, std::uint64_t generation) {
    const LinkScope scope = LinkScope::worker(generation);
    while (app.link.alive(scope)) {
        if (const std::optional<Task> task = take_head(app, generation)) task_processor(app, *task, scope);
        if (ensure_status_queued(app, generation)) app.link.pause(scope, app.poll_pause);
    }
}

void start_worker(App& app) {
    const std::uint64_t generation = app.link.make();
    app.link.thread_started();
    std::thread([&app, generation] {
        try {
            run_worker(app, generation);
        } catch (const UiClosed&) {
            // The window is gone: the thread ends without touching Tk.
        }
        app.link.thread_ended();
    }).detach();
}

}  // namespace vm
