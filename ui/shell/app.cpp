/*
 * Runs interpreter work at once on the UI thread, or posts it there from any other.
 */
#include "ui/shell/app.h"

namespace vm {

void App::on_ui(std::function<void(Tcl&)> fn) {
    if (ui->on_ui_thread()) {
        if (ui->closed()) throw UiClosed();
        fn(*tcl);
        return;
    }
    Tcl* t = tcl.get();
    ui->post([t, fn = std::move(fn)] { fn(*t); });
}

}  // namespace vm
