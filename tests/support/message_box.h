#pragma once
// Reads Tk's message box while it is open and presses its OK button, so a
// test can drive an action that shows a modal box and check what it said.

#include <tcl.h>

#include <string>

#include "ui/tk/tcl.h"

namespace vm::test {

class MessageBoxReader {
public:
    // Arms the reader; the next message box shown is read and closed.
    explicit MessageBoxReader(Tcl& tcl) : tcl_(tcl) { token_ = Tcl_CreateTimerHandler(10, &poll, this); }
    ~MessageBoxReader() { Tcl_DeleteTimerHandler(token_); }
    MessageBoxReader(const MessageBoxReader&) = delete;
    MessageBoxReader& operator=(const MessageBoxReader&) = delete;

    std::string title;
    std::string message;

private:
    static void poll(ClientData data) {
        auto* self = static_cast<MessageBoxReader*>(data);
        Tcl& t = self->tcl_;
        const std::string box = ".__tk__messagebox";
        if (t.exists(box) && t.run({"winfo", "ismapped", box}) == "1") {
            self->title = t.run({"wm", "title", box});
            self->message = t.cget(box + ".msg", "-text");
            t.run({box + ".ok", "invoke"});
        } else if (++self->tries_ < 1000) {
            self->token_ = Tcl_CreateTimerHandler(10, &poll, data);
        }
    }

    Tcl& tcl_;
    Tcl_TimerToken token_ = nullptr;
    int tries_ = 0;
};

}  // namespace vm::test
