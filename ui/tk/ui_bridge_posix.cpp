// The UI thread is woken through a self-pipe watched by a Tcl file handler:
// Tcl services it only among file events, never from Tk's window-event loops.

#include <fcntl.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "ui/tk/ui_bridge.h"

namespace vm {

struct UiBridge::Wake {
    int pipe[2] = {-1, -1};
};

namespace {

void on_readable(void* data, int) { static_cast<UiBridge*>(data)->run_pending(); }

}  // namespace

UiBridge::Wake* UiBridge::make_wake(UiBridge& bridge) {
    auto w = std::make_unique<Wake>();
    if (pipe2(w->pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("ui bridge: pipe failed");
    Tcl_CreateFileHandler(w->pipe[0], TCL_READABLE, on_readable, &bridge);
    return w.release();
}

void UiBridge::WakeDeleter::operator()(Wake* w) const {
    Tcl_DeleteFileHandler(w->pipe[0]);
    ::close(w->pipe[0]);
    ::close(w->pipe[1]);
    delete w;
}

void UiBridge::ring(Wake& w) {
    const char byte = 1;
    while (::write(w.pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void UiBridge::clear(Wake& w) {
    char buf[64];
    while (::read(w.pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace vm
