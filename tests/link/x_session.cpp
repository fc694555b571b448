/*
 * Runs an Xvfb and the program under test as child processes and drives the program's window over
 * a separate Xlib connection. PrivateDisplay reads the display number from a pipe and makes it a
 * name, which the caller gives to ChildProcess as DISPLAY and to XClient. The display has to be up
 * first, because XClient opens it once, in its constructor, without retrying. XClient walks the
 * window tree to find a window id and then sends synthetic events to that id. The program may
 * destroy a window at any moment, so X errors are caught by a handler and lookups treat a failed
 * call as no match.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

// Xlib last: its macros (None, Status, Bool) must not reach other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace vm::test {

namespace {

using Clock = std::chrono::steady_clock;

// Reads one line from fd within `limit`; empty on time-out or end of input.
std::string read_line(int fd, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::string line;
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Recomputed for each byte, so the limit covers the whole line. It is clamped at 0 because
        // poll() takes a negative time-out as waiting forever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

// Kills and reaps the child, so no zombie stays behind. Setting the pid to -1 makes a second call
// do nothing.
void end_process(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
    int fds[2];
    // Close-on-exec keeps both of these descriptors out of Xvfb; only the copy made in the child
    // crosses exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // The write end must survive exec: Xvfb writes the display number to it.
        const int out = ::dup(fds[1]);
        // dup() does not carry the close-on-exec flag over to the copy, whose number is what Xvfb
        // gets as -displayfd.
        const std::string fd = std::to_string(out);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        error_ = "fork failed";
        ::close(fds[0]);
        return;
    }
    // The parent's write end is already closed, so an Xvfb that dies, or an exec that fails, shows
    // up as end of input at once instead of after 20 seconds.
    const std::string number = read_line(fds[0], std::chrono::seconds(20));
    ::close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start (is it installed?)";
        end_process(pid_);
        return;
    }
    // A line "7" from Xvfb gives the display name ":7".
    name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    // After a failed start the pid is not positive and there is nothing to end. SIGTERM, unlike
    // SIGKILL, lets Xvfb remove its lock file and socket.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::pair<std::string, std::string>>& env,
                           const std::string& output_file) {
    // Everything exec needs is made before fork: the child only calls
    // async-signal-safe functions.
    std::vector<std::string> vars;
    // Inherited variables that `env` also names are left out, so the child finds one entry for
    // such a key and not the old value ahead of the new.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : env) replaced = replaced || k == key;
        if (!replaced) vars.push_back(entry);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    // These pointers lead into the strings of `vars`, which must not be changed or grown from here
    // until execve.
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};

    const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    // If fork fails, pid_ is -1: running() is then false and wait_exit() gives nullopt without
    // waiting.
    if (pid_ == 0) {
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    if (out >= 0) ::close(out);
}

ChildProcess::~ChildProcess() {
    if (running()) end_process(pid_);
}

// Reaps the child as a side effect and keeps its status. Once status_ is set waitpid is not called
// again, since the system may give a reaped pid to another process.
bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A child killed by SIGKILL has a status but did not exit, so it gives nullopt; a program that
    // could not be executed gives 127.
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

struct XClient::Impl {
    Display* display = nullptr;

    // Depth-first search below `from` for a window that `match` accepts.
    Window find(Window from, const std::function<bool(Window)>& match) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window that has gone makes the query fail; that counts as no match, and the search
        // goes on with its siblings.
        if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
        Window found = 0;
        // A child is tested before its own descendants, and the first match ends the search.
        // `from` itself is never tested.
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = match(children[i]) ? children[i] : find(children[i], match);
        if (children != nullptr) XFree(children);
        return found;
    }

    void send(Window w, XEvent& ev, long mask) {
        // Without propagation the event is not passed on to ancestors of `w`. Xlib buffers
        // requests, so the flush is what sends it now; no reply is awaited.
        XSendEvent(display, w, False, mask, &ev);
        XFlush(display);
    }
};

namespace {
// The program makes and destroys windows while a test walks them: a window
// gone between finding it and asking about it makes that call fail (each
// caller checks), instead of Xlib's default of ending the test process.
int ignore_vanished_window(Display*, XErrorEvent* e) {
    // Xlib ignores the returned value. Other errors are printed, but they do not end the test
    // either.
    if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
    char text[256];
    XGetErrorText(e->display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s\n", text);
    return 0;
}
}  // namespace

XClient::XClient(const std::string& display) : impl_(std::make_unique<Impl>()) {
    // The handler is one for the whole process, not for this connection.
    XSetErrorHandler(ignore_vanished_window);
    impl_->display = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
    if (impl_->display != nullptr) XCloseDisplay(impl_->display);
}

bool XClient::connected() const { return impl_->display != nullptr; }

unsigned long XClient::wait_for_titled(const std::string& title, std::chrono::milliseconds limit) {
    if (!connected()) return 0;
    Display* d = impl_->display;
    const auto end = Clock::now() + limit;
    // The search runs before the clock is checked, so a limit of 0 still looks once and tells
    // whether the window is there now.
    do {
        const Window found = impl_->find(DefaultRootWindow(d), [&](Window w) {
            char* name = nullptr;
            const bool same = XFetchName(d, w, &name) && name != nullptr && title == name;
            if (name != nullptr) XFree(name);
            return same;
        });
        if (found != 0) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return 0;
}

std::string XClient::window_class(unsigned long top) {
    if (!connected()) return {};
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(impl_->display, top, &hint)) return {};
    // Copied before the freeing below, as both strings belong to Xlib's allocation.
    std::string cls = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return cls;
}

std::vector<std::pair<long, long>> XClient::icon_sizes(unsigned long top) {
    std::vector<std::pair<long, long>> sizes;
    if (!connected()) return sizes;
    Display* d = impl_->display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4 MiB of icon data is read.
    if (XGetWindowProperty(d, top, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success)
        return sizes;
    // 32-bit items come back as longs: width, height, then width * height pixels.
    const long* items = reinterpret_cast<const long*>(data);
    for (unsigned long at = 0; data != nullptr && format == 32 && at + 2 <= count;) {
        const long w = items[at];
        const long h = items[at + 1];
        // Such a size gives no usable step to the next picture; the walk stops and keeps the sizes
        // found so far.
        if (w <= 0 || h <= 0) break;
        sizes.emplace_back(w, h);
        // A 16 by 16 picture takes 2 + 256 = 258 items, so the next one begins at index 258.
        at += 2 + static_cast<unsigned long>(w * h);
    }
    if (data != nullptr) XFree(data);
    return sizes;
}

unsigned long XClient::find_placed(unsigned long top, int x, int y, int w, int h) {
    if (!connected()) return 0;
    return impl_->find(top, [&](Window win) {
        XWindowAttributes a;
        // IsViewable needs every ancestor mapped too, so a widget inside a hidden container is not
        // found even when its place and size fit.
        return XGetWindowAttributes(impl_->display, win, &a) && a.x == x && a.y == y && a.width == w &&
               a.height == h && a.map_state == IsViewable;
    });
}

void XClient::click(unsigned long w) { click_at(w, 10, 10); }

void XClient::type(unsigned long w, const std::string& text) {
    // For digits and letters the character is also its keysym name; other characters, such as a
    // space, have names of their own.
    for (char c : text) press_key(w, std::string(1, c));
}

void XClient::press_key(unsigned long w, const std::string& keysym) {
    Display* d = impl_->display;
    const KeySym sym = XStringToKeysym(keysym.c_str());
    for (int type : {KeyPress, KeyRelease}) {
        XEvent ev;
        std::memset(&ev, 0, sizeof ev);
        ev.xkey.type = type;
        ev.xkey.display = d;
        ev.xkey.window = w;
        ev.xkey.root = DefaultRootWindow(d);
        // Key events carry keycodes, so the keysym is looked up in this display's keyboard map.
        // The state stays 0: no modifier is held.
        ev.xkey.keycode = XKeysymToKeycode(d, sym);
        ev.xkey.same_screen = True;
        ev.xkey.time = CurrentTime;
        impl_->send(w, ev, type == KeyPress ? KeyPressMask : KeyReleaseMask);
    }
}

void XClient::click_at(unsigned long w, int x, int y) {
    Display* d = impl_->display;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    // The real pointer does not move, so the server sends no enter event of its own; this one
    // comes before the press, as it would for a user.
    ev.xcrossing.type = EnterNotify;
    ev.xcrossing.display = d;
    ev.xcrossing.window = w;
    ev.xcrossing.root = DefaultRootWindow(d);
    ev.xcrossing.x = x;
    ev.xcrossing.y = y;
    ev.xcrossing.mode = NotifyNormal;
    ev.xcrossing.detail = NotifyAncestor;
    ev.xcrossing.same_screen = True;
    ev.xcrossing.time = CurrentTime;
    impl_->send(w, ev, EnterWindowMask);

    for (int type : {ButtonPress, ButtonRelease}) {
        std::memset(&ev, 0, sizeof ev);
        ev.xbutton.type = type;
        ev.xbutton.display = d;
        ev.xbutton.window = w;
        ev.xbutton.root = DefaultRootWindow(d);
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = Button1;
        // X reports the buttons as they were just before the event: none for the press, button 1
        // for the release.
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.same_screen = True;
        ev.xbutton.time = CurrentTime;
        impl_->send(w, ev, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    }
}

void XClient::request_close(unsigned long top) {
    Display* d = impl_->display;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = top;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty mask the server delivers the event to the client that created the window. The
    // request only asks; closing is left to the program's own handler.
    impl_->send(top, ev, NoEventMask);
}

}  // namespace vm::test
