#pragma once
// Fixed layouts as data: one row per widget, created by one routine; logic
// then only places or hides widgets by path.

#include <string>
#include <utility>
#include <vector>

#include "ui/tk/tcl.h"

namespace vm {

struct WidgetSpec {
    std::string path;  // ".nb.f1.maxD"
    std::string type;  // Tk command that creates it: "label", "ttk::combobox", ...
    std::vector<std::pair<std::string, Word>> options;
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0: the widget's natural size
    bool shown = true;          // placed when created
    bool outside = false;       // position measured to the outside of the border
};

// Creates every widget of the table and places those marked shown.
void create_widgets(Tcl& tcl, const std::vector<WidgetSpec>& table);

// Places a widget at its row's position and size.
void place_widget(Tcl& tcl, const WidgetSpec& widget);
void place_at(Tcl& tcl, const std::string& path, int x, int y, int width = 0, int height = 0);
void hide_widget(Tcl& tcl, const std::string& path);
// True when the widget is currently placed.
bool is_placed(Tcl& tcl, const std::string& path);

}  // namespace vm
