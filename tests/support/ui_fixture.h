#pragma once
// A real program window under the X display of the test run (Xvfb in CI):
// each test gets a fresh interpreter, the whole window, and helpers to pump
// the event loop and read widgets by path. Its data home is its own: the
// journals of the tank table it writes go to a fresh folder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/startup.h"
#include "support/config_home.h"
#include "ui/shell/status.h"

namespace vm::test {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app = create_app();
        build_program(*app);
        pump();
    }

    void TearDown() override {
        if (app == nullptr) return;
        close_window();
        // Workers hold a reference to the app: let them end before it goes.
        wait_for_workers();
        app.reset();
    }

    // Destroys the main window as the window manager would, then shuts down
    // the way the program does once its event loop has returned.
    void close_window() {
        if (main_window_exists()) app->tcl->try_run({"destroy", "."});
        shutdown(*app);
        while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
        }
    }

    // Processes every pending event, then keeps processing for `ms`.
    void pump(int ms = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
            }
            if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }

    // Pumps the event loop until cond holds or the (generous) limit passes.
    bool wait_until(const std::function<bool()>& cond, int limit_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
            }
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return cond();
    }

    // Waits (without pumping events) until no worker thread is left.
    bool wait_for_workers(int limit_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (app->link.threads_running() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return app->link.threads_running() == 0;
    }

    Tcl& tcl() { return *app->tcl; }
    std::string text(const std::string& path) { return tcl().cget(path, "-text"); }
    std::string option(const std::string& path, const char* opt) { return tcl().cget(path, opt); }
    std::string var(const std::string& name) { return tcl().get_var(name); }
    void invoke(const std::string& path) { tcl().run({path, "invoke"}); }
    // The value of one option of `place info` for a widget ("" when not placed).
    std::string place_opt(const std::string& path, const std::string& opt) {
        const std::string info = tcl().run({"place", "info", path});
        std::string value;
        return tcl().try_run({"dict", "get", info, opt}, &value) ? value : std::string();
    }

    TempDataHome data_home;
    std::unique_ptr<App> app;
};

}  // namespace vm::test
