/*
 * Forwards the window's search requests: searching stays on the calling thread, the port choice
 * goes through on_ui.
 */
#include "ui/shell/search.h"

#include "ui/shell/left_panel.h"

namespace vm {

void find_sensor(App& app) {
    if (app.link.restoring() && app.ui->on_ui_thread()) return;
    search_for_sensor(app.core);
}

void changeCom(App& app, const std::string& selection) {
    app.on_ui([selection](Tcl& tcl) { choose_search_port(tcl, selection); });
}

}  // namespace vm
