#pragma once
// Reads Tk's message box while it is open and presses one of its buttons (OK
// unless told otherwise), so a test can drive an action that shows a modal
// box and check what it said.

#include <tcl.h>

#include <string>
#include <utility>

#include "ui/tk/tcl.h"

namespace vm::test {

class MessageBoxReader {
public:
    // Arms the reader; the next message box shown is read and closed with
    // the button named `press` ("ok", "yes", "no", ...).
    explicit MessageBoxReader(Tcl& tcl, std::string press = "ok") : tcl_(tcl), press_(std::move(press)) {
        token_ = Tcl_CreateTimerHandler(10, &poll, this);
    }
    ~MessageBoxReader() { Tcl_DeleteTimerHandler(token_); }
    MessageBoxReader(const MessageBoxReader&) = delete;
    MessageBoxReader& operator=(const MessageBoxReader&) = delete;

    std::string title;
    std::string message;
    int shown = 0;  // boxes read (at most one)

private:
    static void poll(ClientData data) {
        auto* self = static_cast<MessageBoxReader*>(data);
        Tcl& t = self->tcl_;
        if (!main_window_exists()) return;  // the window is gone: no box will come
        const std::string box = ".__tk__messagebox";
        if (t.exists(box) && t.run({"winfo", "ismapped", box}) == "1") {
            self->title = t.run({"wm", "title", box});
            self->message = t.cget(box + ".msg", "-text");
            ++self->shown;
            t.run({box + "." + self->press_, "invoke"});
        } else if (++self->tries_ < 1000) {
            self->token_ = Tcl_CreateTimerHandler(10, &poll, data);
        }
    }

    Tcl& tcl_;
    std::string press_;
    Tcl_TimerToken token_ = nullptr;
    int tries_ = 0;
};

// Stands in for Tk's message box from now on: every box is noted with its
// words (-icon, -type, -title, -message, -parent) and answered "ok" at once,
// so a test reads what an action showed, also from another thread's event,
// without a modal wait.
class MessageBoxLog {
public:
    explicit MessageBoxLog(Tcl& tcl) : tcl_(tcl) {
        tcl_.eval_fixed("proc ::tk_messageBox {args} { lappend ::test_boxes $args; return ok }");
    }

    // The boxes shown so far.
    int count() {
        if (tcl_.run({"info", "exists", "::test_boxes"}) != "1") return 0;
        return std::stoi(tcl_.run({"llength", tcl_.get_var("test_boxes")}));
    }
    // One word of box k (from 0): word(0, "-message").
    std::string word(int k, const std::string& option) {
        return tcl_.run({"dict", "get", tcl_.run({"lindex", tcl_.get_var("test_boxes"), k}), option});
    }

private:
    Tcl& tcl_;
};

}  // namespace vm::test
