/*
 * Checks the bridge that lets worker threads use Tk, which belongs to the UI thread, here the
 * thread running the test. A post queues a job and returns at once; a call waits for the job and
 * brings back its result or exception. Queued jobs run only while the test processes events, so
 * the order of waiting and joining matters in each test. The last test covers typed text, which
 * must pass through Tcl as plain data.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "ui/settings/form_names.h"
#include "support/ui_fixture.h"
#include "ui/shell/main_window.h"

namespace vm::test {
namespace {

using Bridge = UiFixture;

TEST_F(Bridge, PostedJobsRunOnTheUiThreadInOrder) {
    // Needs no lock: the jobs fill it on this thread, the same one that reads it.
    std::vector<int> seen;
    std::atomic<bool> wrong_thread{false};
    const auto ui_id = std::this_thread::get_id();
    std::thread worker([&] {
        for (int k = 0; k < 2000; ++k)
            app->ui->post([&, k] {
                // The job captures k by value, because the worker's loop has moved on by the time
                // the job runs.
                if (std::this_thread::get_id() != ui_id) wrong_thread = true;
                seen.push_back(k);
            });
    });
    worker.join();
    ASSERT_TRUE(wait_until([&] { return seen.size() == 2000; }));
    EXPECT_FALSE(wrong_thread);
    for (int k = 0; k < 2000; ++k) ASSERT_EQ(seen[k], k);
}

TEST_F(Bridge, CallOnTheUiThreadRunsDirectly) {
    // No event is processed here, so a queued job could not have run.
    EXPECT_EQ(app->ui->call([] { return 42; }), 42);
    EXPECT_EQ(app->read_ui([](Tcl& t) { return t.get_var(form::VarComSpeed); }), "19200");
}

TEST_F(Bridge, CallFromAWorkerReturnsTheUiResultAndKeepsOrderWithPosts) {
    std::vector<std::string> order;
    std::string got;
    std::thread worker([&] {
        app->ui->post([&] { order.push_back("post"); });
        got = app->ui->call([&] {
            order.push_back("call");
            return std::string("from ui");
        });
    });
    // Events must be processed before the join: the worker sits in call until this thread runs its
    // job, so joining first would deadlock. The join then makes it safe to read got, which the
    // worker writes.
    ASSERT_TRUE(wait_until([&] { return order.size() == 2; }));
    worker.join();
    EXPECT_EQ(got, "from ui");
    EXPECT_EQ(order, (std::vector<std::string>{"post", "call"}));
}

TEST_F(Bridge, ExceptionOfACallReachesTheCaller) {
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            // The lambda needs its explicit return type, since a body that only throws would
            // otherwise return void.
            app->ui->call([]() -> int { throw std::runtime_error("bad"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    ASSERT_TRUE(wait_until([&] { return caught.load(); }));
    worker.join();
}

TEST_F(Bridge, WorkerCallingInALoopIsReleasedWhenTheWindowCloses) {
    std::atomic<int> calls{0};
    std::atomic<bool> released{false};
    std::thread worker([&] {
        try {
            for (;;) {
                app->read_ui([](Tcl& t) { return t.get_var(form::VarComSpeed); });
                ++calls;
            }
        } catch (const UiClosed&) {
            released = true;
        }
    });
    // More than 20 finished calls show that the worker is well into its loop when the window
    // closes.
    ASSERT_TRUE(wait_until([&] { return calls.load() > 20; }));
    close_window();  // no further events are processed from here on
    worker.join();   // would hang if a waiting call were not released
    EXPECT_TRUE(released);
    // Once the window is closed, new requests from the UI thread itself are refused too, and
    // infwin passes the same exception on.
    EXPECT_THROW(app->ui->post([] {}), UiClosed);
    EXPECT_THROW(app->ui->call([] { return 1; }), UiClosed);
    EXPECT_THROW(infwin(*app, Indicator::Connected), UiClosed);
}

TEST_F(Bridge, UserTextIsNeverEvaluated) {
    tcl().set_var("x", "untouched");
    tcl().run({"entry", ".probeEntry", "-textvariable", "probeText"});
    // Each text has a meaning to Tcl if it is pasted into a script: command or variable
    // substitution, an unbalanced brace, a second command, bind's percent fields, a lone
    // backslash.
    const char* const texts[] = {"[exit]", "$x", "{", "; destroy .", "}\"[set x changed]", "%W %%", "\\"};
    for (const char* typed_in : texts) {
        SCOPED_TRACE(typed_in);
        tcl().run({".probeEntry", "delete", 0, "end"});
        tcl().run({".probeEntry", "insert", 0, typed_in});  // as if typed
        pump();
        const std::string typed = tcl().get_var("probeText");
        EXPECT_EQ(typed, typed_in);
        // The typed text travels through the program's own code as one word.
        changeEntrySpeedCom(*app, typed);
        EXPECT_EQ(text(".textComSpeed"), typed);
        EXPECT_EQ(var(form::VarComSpeed), typed);
    }
    // Evaluating the fifth text would have changed x, and the fourth would have destroyed the main
    // window.
    EXPECT_EQ(tcl().get_var("x"), "untouched");
    EXPECT_TRUE(tcl().exists("."));
}

}  // namespace
}  // namespace vm::test
