// The worker of a link on the sensor core alone: its queue, its pauses and
// how it ends, over a task table that records what ran.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/worker.h"
#include "support/fake_port.h"
#include "support/recording_window.h"

namespace vm::test {
namespace {

// A worker over a task table that records each task with the queue it left
// behind, so the order of the cycle can be read off afterwards.
class Worker : public ::testing::Test {
protected:
    struct Run {
        std::string name;
        std::vector<std::string> queue_after_take;
    };

    void SetUp() override {
        core.link.replace_port(std::make_unique<testing::FakePort>());
        core.show_on(window, window);
        core.poll_pause = std::chrono::milliseconds(20);
        for (const Task task : {Task::Status, Task::Install, Task::calibrate(CalibrationCommand::CaptureEmpty), Task::calibrate(CalibrationCommand::CaptureFull),
                                Task::calibrate(CalibrationCommand::ForceEmpty), Task::calibrate(CalibrationCommand::ForceFull)})
            core.task_table[task] = [this, task](const LinkScope&) { record(task_name(task)); };
    }

    // The program ends as it does once its window is gone: every pause ends
    // and no worker goes on; the core outlives none of them.
    void TearDown() override {
        release_polls();
        core.link.shut_down();
        EXPECT_TRUE(wait_for_workers());
    }

    bool wait_until(const std::function<bool()>& cond, int limit_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool wait_for_workers(int limit_ms = 10000) {
        return wait_until([&] { return core.link.threads_running() == 0; }, limit_ms);
    }

    void record(const std::string& name) {
        std::vector<std::string> q;
        {
            std::lock_guard<std::mutex> g(core.st.lock);
            for (const auto& t : core.st.queue) q.push_back(task_name(t.task));
        }
        {
            std::lock_guard<std::mutex> g(m);
            runs.push_back({name, q});
        }
        if (name == task_name(Task::Status) && block_polls) {
            // Hold the worker in this poll until the test has queued its tasks.
            std::unique_lock<std::mutex> hold(gate_m);
            gate.wait(hold, [&] { return !block_polls; });
        }
    }

    std::vector<Run> snapshot() {
        std::lock_guard<std::mutex> g(m);
        return runs;
    }

    // True once the worker has queued its poll and is pausing.
    bool poll_queued() {
        std::lock_guard<std::mutex> g(core.st.lock);
        return !core.st.queue.empty();
    }

    size_t count_of(const std::string& name) {
        size_t n = 0;
        for (const Run& r : snapshot()) n += r.name == name;
        return n;
    }

    void release_polls() {
        {
            std::lock_guard<std::mutex> g(gate_m);
            block_polls = false;
        }
        gate.notify_all();
    }

    SensorCore core;
    testing::RecordingWindow window;
    std::mutex m;
    std::vector<Run> runs;
    std::mutex gate_m;
    std::condition_variable gate;
    std::atomic<bool> block_polls{false};
};

TEST_F(Worker, AddersQueueNothingWhileNoLinkIsUp) {
    addInstallTask(core);
    addEmptyCurrentTask(core);
    addFullCurrentTask(core);
    addFullforcedTask(core);
    addEmptyforcedTask(core);
    EXPECT_TRUE(core.st.queue.empty());
}

TEST_F(Worker, EachAdderQueuesItsOwnNameInOrderWhileLinked) {
    core.link.make();
    addInstallTask(core);
    addEmptyCurrentTask(core);
    addFullCurrentTask(core);
    addFullforcedTask(core);
    addEmptyforcedTask(core);
    addInstallTask(core);
    std::vector<std::string> names;
    for (const auto& t : core.st.queue) names.push_back(task_name(t.task));
    EXPECT_EQ(names, (std::vector<std::string>{"Install", "EmptyCurrent", "FullCurrent", "Fullforced",
                                               "Emptyforced", "Install"}));
    core.link.take_down();
}

TEST_F(Worker, TasksQueuedTogetherRunBackToBackAndThePollFollowsAtOnce) {
    block_polls = true;
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return count_of("status") == 1; }));
    // The worker is inside its first poll; two writes are queued meanwhile.
    addInstallTask(core);
    addInstallTask(core);
    release_polls();
    ASSERT_TRUE(wait_until([&] { return count_of("status") >= 3; }));
    const auto r = snapshot();
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[1].name, "Install");
    EXPECT_EQ(r[2].name, "Install");
    EXPECT_EQ(r[3].name, "status");
    // After the poll, "status" went behind the writes: the writes ran with a
    // poll still queued, so no pause came between them and the next poll.
    EXPECT_EQ(r[1].queue_after_take, (std::vector<std::string>{"Install", "status"}));
    EXPECT_EQ(r[2].queue_after_take, (std::vector<std::string>{"status"}));
    EXPECT_EQ(r[3].queue_after_take, (std::vector<std::string>{}));
    // Every task but a poll cleared Set.
    EXPECT_EQ(core.st.Set.load(), 0);
}

TEST_F(Worker, IdleLinkNeverQueuesTwoPolls) {
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return count_of("status") >= 10; }));
    for (const Run& r : snapshot()) {
        EXPECT_EQ(r.name, "status");
        EXPECT_TRUE(r.queue_after_take.empty());
    }
    std::lock_guard<std::mutex> g(core.st.lock);
    EXPECT_LE(core.st.queue.size(), 1u);
}

TEST_F(Worker, TasksOfALostLinkNeverReachTheNextLink) {
    core.poll_pause = std::chrono::seconds(30);
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return poll_queued(); }));
    addInstallTask(core);  // queued while the worker pauses
    lose_link(core);       // the link is lost before the write ran
    ASSERT_TRUE(wait_for_workers());
    core.poll_pause = std::chrono::milliseconds(20);
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return count_of("status") >= 4; }));
    EXPECT_EQ(count_of("Install"), 0u);
}

// The pause is not changed while a worker runs: the workers read it without
// a lock, as the program sets it once before any worker starts.
TEST_F(Worker, AWorkerOfAnEarlierGenerationStops) {
    core.poll_pause = std::chrono::seconds(30);
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return poll_queued(); }));
    start_worker(core);  // a new link is made while the old worker pauses
    // The old worker left within its 30 s pause; only the new one remains.
    ASSERT_TRUE(wait_until([&] { return core.link.threads_running() == 1; }));
    core.link.take_down();
    EXPECT_TRUE(wait_for_workers());
}

TEST_F(Worker, AnUnhandledTaskErrorEndsTheLink) {
    core.task_table[Task::Install] = [](const LinkScope&) { throw std::runtime_error("serial error"); };
    block_polls = true;
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return count_of("status") == 1; }));
    addInstallTask(core);
    release_polls();
    ASSERT_TRUE(wait_for_workers());
    EXPECT_FALSE(core.link.connected());
    EXPECT_EQ(window.told("link lost"), 1u);
}

TEST_F(Worker, ShutdownEndsAPausingWorkerAtOnce) {
    core.poll_pause = std::chrono::seconds(60);
    start_worker(core);
    ASSERT_TRUE(wait_until([&] { return poll_queued(); }));
    core.link.shut_down();
    // Far shorter than the pause: the pause must be cut short by shutdown.
    EXPECT_TRUE(wait_for_workers(10000));
}

}  // namespace
}  // namespace vm::test
