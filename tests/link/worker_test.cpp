#include <mutex>
#include <stdexcept>
#include <vector>

#include "link/worker.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

// A worker over a task table that records each task with the queue it left
// behind, so the order of the cycle can be read off afterwards.
class Worker : public UiFixture {
protected:
    struct Run {
        std::string name;
        std::vector<std::string> queue_after_take;
    };

    void SetUp() override {
        UiFixture::SetUp();
        app->poll_pause = std::chrono::milliseconds(20);
        for (const Task task : {Task::Status, Task::Install, Task::EmptyCurrent, Task::FullCurrent,
                                Task::Emptyforced, Task::Fullforced})
            app->task_table[task] = [this, task](const LinkScope&) { record(task_name(task)); };
    }

    void record(const std::string& name) {
        std::vector<std::string> q;
        {
            std::lock_guard<std::mutex> g(app->st.lock);
            for (const auto& t : app->st.queue) q.push_back(task_name(t.task));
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
        std::lock_guard<std::mutex> g(app->st.lock);
        return !app->st.queue.empty();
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

    std::mutex m;
    std::vector<Run> runs;
    std::mutex gate_m;
    std::condition_variable gate;
    bool block_polls = false;
};

TEST_F(Worker, AddersQueueNothingWhileNoLinkIsUp) {
    addInstallTask(*app);
    addEmptyCurrentTask(*app);
    addFullCurrentTask(*app);
    addFullforcedTask(*app);
    addEmptyforcedTask(*app);
    EXPECT_TRUE(app->st.queue.empty());
}

TEST_F(Worker, EachAdderQueuesItsOwnNameInOrderWhileLinked) {
    app->link.make();
    addInstallTask(*app);
    addEmptyCurrentTask(*app);
    addFullCurrentTask(*app);
    addFullforcedTask(*app);
    addEmptyforcedTask(*app);
    addInstallTask(*app);
    std::vector<std::string> names;
    for (const auto& t : app->st.queue) names.push_back(task_name(t.task));
    EXPECT_EQ(names, (std::vector<std::string>{"Install", "EmptyCurrent", "FullCurrent", "Fullforced",
                                               "Emptyforced", "Install"}));
    app->link.take_down();
}

TEST_F(Worker, TasksQueuedTogetherRunBackToBackAndThePollFollowsAtOnce) {
    block_polls = true;
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return count_of("status") == 1; }));
    // The worker is inside its first poll; two writes are queued meanwhile.
    addInstallTask(*app);
    addInstallTask(*app);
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
    EXPECT_EQ(app->st.Set.load(), 0);
}

TEST_F(Worker, IdleLinkNeverQueuesTwoPolls) {
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return count_of("status") >= 10; }));
    for (const Run& r : snapshot()) {
        EXPECT_EQ(r.name, "status");
        EXPECT_TRUE(r.queue_after_take.empty());
    }
    std::lock_guard<std::mutex> g(app->st.lock);
    EXPECT_LE(app->st.queue.size(), 1u);
}

TEST_F(Worker, TasksOfALostLinkNeverReachTheNextLink) {
    app->poll_pause = std::chrono::seconds(30);
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return poll_queued(); }));
    addInstallTask(*app);  // queued while the worker pauses
    Nondata(*app);         // the link is lost before the write ran
    ASSERT_TRUE(wait_for_workers());
    app->poll_pause = std::chrono::milliseconds(20);
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return count_of("status") >= 4; }));
    EXPECT_EQ(count_of("Install"), 0u);
}

TEST_F(Worker, AWorkerOfAnEarlierGenerationStops) {
    app->poll_pause = std::chrono::seconds(30);
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return poll_queued(); }));
    app->poll_pause = std::chrono::milliseconds(20);
    start_worker(*app);  // a new link is made while the old worker pauses
    ASSERT_TRUE(wait_until([&] { return count_of("status") >= 3; }));
    // The old worker left within its pause; only the new one remains.
    ASSERT_TRUE(wait_until([&] { return app->link.threads_running() == 1; }));
    app->link.take_down();
    EXPECT_TRUE(wait_for_workers());
}

TEST_F(Worker, AnUnhandledTaskErrorEndsTheLink) {
    app->task_table[Task::Install] = [](const LinkScope&) { throw std::runtime_error("serial error"); };
    block_polls = true;
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return count_of("status") == 1; }));
    addInstallTask(*app);
    release_polls();
    ASSERT_TRUE(wait_for_workers());
    pump();
    EXPECT_FALSE(app->link.connected());
    EXPECT_EQ(text(".textConnect"), "нет подключения");
}

TEST_F(Worker, ShutdownEndsAPausingWorkerAtOnce) {
    app->poll_pause = std::chrono::seconds(60);
    start_worker(*app);
    ASSERT_TRUE(wait_until([&] { return poll_queued(); }));
    close_window();
    // Far shorter than the pause: the pause must be cut short by shutdown.
    EXPECT_TRUE(wait_for_workers(10000));
}

}  // namespace
}  // namespace vm::test
