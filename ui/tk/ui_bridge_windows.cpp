// The UI thread is woken by a Tcl event queued to it from any thread, then an
// alert to its notifier. The event runs the jobs only when Tcl services file
// events, so, as with the self-pipe on Linux, jobs never run from Tk's
// window-event loops; until then the event stays queued.

#include <tcl.h>

#include "ui/tk/ui_bridge.h"

namespace vm {

struct UiBridge::Wake {
    UiBridge* bridge;
    Tcl_ThreadId thread;
};

namespace {

// Tcl frees the event with Tcl_Free once its handler has taken it.
struct WakeEvent {
    Tcl_Event header;  // first, as Tcl requires
    UiBridge::Wake* wake;
};

int on_event(Tcl_Event* event, int flags) {
    if ((flags & TCL_FILE_EVENTS) == 0) return 0;
    reinterpret_cast<WakeEvent*>(event)->wake->bridge->run_pending();
    return 1;
}

int is_wake_of(Tcl_Event* event, ClientData wake) {
    return event->proc == on_event && reinterpret_cast<WakeEvent*>(event)->wake == wake ? 1 : 0;
}

}  // namespace

UiBridge::Wake* UiBridge::make_wake(UiBridge& bridge) {
    return new Wake{&bridge, Tcl_GetCurrentThread()};
}

void UiBridge::WakeDeleter::operator()(Wake* w) const {
    // The bridge is closed, so nothing queues a new event; drop the ones waiting.
    Tcl_DeleteEvents(is_wake_of, w);
    delete w;
}

void UiBridge::ring(Wake& w) {
    auto* event = static_cast<WakeEvent*>(static_cast<void*>(Tcl_Alloc(sizeof(WakeEvent))));
    event->header.proc = on_event;
    event->header.nextPtr = nullptr;
    event->wake = &w;
    Tcl_ThreadQueueEvent(w.thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(w.thread);
}

void UiBridge::clear(Wake&) {
    // The event that rang has been taken off the queue by Tcl.
}

}  // namespace vm
