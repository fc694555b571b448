/*
 * Picks the Tcl variable behind a point field and reads its text through read_ui, for callers on
 * any thread.
 */
#include "ui/calibration/calibration_view.h"

#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"

namespace vm {

std::string point_field_text(App& app, PointField field) {
    const char* name = field == PointField::Full ? kValueF : kValueE;
    return app.read_ui([name](Tcl& tcl) { return tcl.get_var(name); });
}

}  // namespace vm
