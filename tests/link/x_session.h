#pragma once
// Running the real program as a child process on an X server of the test's
// own, and driving its window from outside the way a user and a window
// manager would: find it by title, click a widget found by its place, ask
// the window to close. Xlib stays inside x_session.cpp: its macros clash
// with the program's names.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm::test {

// An Xvfb of its own, so that no other window on a shared display can be
// taken for the program's. Ended with the object.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N"; empty when Xvfb could not be started (error() says why).
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

// A program started with some environment variables replaced and its output
// sent to a file. A child still running when the object goes is killed.
class ChildProcess {
public:
    ChildProcess(const std::string& path, const std::vector<std::pair<std::string, std::string>>& env,
                 const std::string& output_file);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code once the child has ended within `limit`; nullopt if it
    // is still running then (or was ended by a signal).
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A connection to an X display.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const;
    // A top-level window whose title is `title`, once it has appeared
    // within `limit`; 0 otherwise.
    unsigned long wait_for_titled(const std::string& title, std::chrono::milliseconds limit);
    // The window below `top` placed at (x, y) of its parent with size w x h; 0 when none.
    unsigned long find_placed(unsigned long top, int x, int y, int w, int h);
    // The pointer enters, presses and releases button 1 on window w.
    void click(unsigned long w);
    // The same at (x, y) of window w.
    void click_at(unsigned long w, int x, int y);
    // Presses and releases the key of each character (digits and letters)
    // on window w, which should have the focus.
    void type(unsigned long w, const std::string& text);
    // Presses and releases one key named by its keysym ("Return", "Escape")
    // on window w.
    void press_key(unsigned long w, const std::string& keysym);
    // The window manager's close request (WM_DELETE_WINDOW) to a top-level window.
    void request_close(unsigned long top);
    // The class part of the window's WM_CLASS; empty when it has none.
    std::string window_class(unsigned long top);
    // Width and height of each picture in the window's icon (_NET_WM_ICON).
    std::vector<std::pair<long, long>> icon_sizes(unsigned long top);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where the program's window puts its find button (measured to the outside).
struct Placement {
    int x, y, w, h;
};
inline constexpr Placement kFindButtonPlace{255, 25, 275, 42};
inline constexpr const char* kWindowTitle = "Velmora Monitor 6.2";

}  // namespace vm::test
