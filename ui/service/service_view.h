#pragma once
// The Service tab as the rest of the program sees it: the port list's choices,
// the port chosen in it and the colour of the firmware-restore button. The
// tab's widgets and variables stay inside ui/service/.

#include <optional>
#include <string>
#include <vector>

#include "ui/shell/app.h"

namespace vm {

// Makes `ports` the list's choices and selects the first of them; nothing
// when the list has not been built (a partial window in tests). Any thread.
void set_port_choices(App& app, const std::vector<std::string>& ports);

// Colours the firmware-restore button as usable (an addressed sensor) or
// greyed (a block sensor); nothing when the tab has not been built. UI thread.
void show_restore_available(Tcl& tcl, bool available);

// The port selected in the list; nullopt when the list has not been built.
// Any thread.
std::optional<std::string> chosen_port(App& app);

}  // namespace vm
