#pragma once
// The worker thread of a sensor link and its task queue. Buttons only append
// task names; the worker runs them one at a time through the task table and
// keeps a status poll queued, pausing 1 s whenever it queues one.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"

namespace vm {

// Task names.
inline constexpr const char* kTaskStatus = "status";
inline constexpr const char* kTaskInstall = "Install";
inline constexpr const char* kTaskEmptyCurrent = "EmptyCurrent";
inline constexpr const char* kTaskFullCurrent = "FullCurrent";
inline constexpr const char* kTaskEmptyforced = "Emptyforced";
inline constexpr const char* kTaskFullforced = "Fullforced";

// Each appends its task at the tail of the queue while a link is up, tied to
// that link; otherwise nothing happens.
void addInstallTask(App& app);
void addEmptyCurrentTask(App& app);
void addFullCurrentTask(App& app);
void addFullforcedTask(App& app);
void addEmptyforcedTask(App& app);

// Runs one task: every task but "status" first clears Set so that the next
// poll reloads the form. A name without an entry in the table runs nothing.
void task_processor(App& app, const std::string& name);

// The body of the worker of link `generation`: runs until the link ends.
void cycle(App& app, std::uint64_t generation);

// Starts the worker of a new link: a new generation, Connect 1, and a
// detached thread running cycle(). Earlier workers stop at their next check.
void start_worker(App& app);

// Pauses up to `d`; returns early when the link generation changes, the link
// ends or the program shuts down. True when the pause ran its full length.
bool link_pause(App& app, std::uint64_t generation, std::chrono::milliseconds d);

// True while link `generation` is the current, live link.
bool link_alive(const App& app, std::uint64_t generation);

// The link of the worker that runs on the calling thread; nullopt on any
// other thread (the UI thread, the firmware thread).
std::optional<std::uint64_t> current_worker_link();

}  // namespace vm
