/*
 * Turns rows of widget data into Tcl commands, each handed to the interpreter as a list of words.
 * Creation and place_at both end in place_widget, so the geometry options are put together in one
 * spot.
 */
#include "ui/tk/widgets.h"

namespace vm {

void create_widgets(Tcl& tcl, const std::vector<WidgetSpec>& table) {
    for (const WidgetSpec& widget : table) {
        std::vector<Word> words{widget.type, widget.path};
        for (const auto& [opt, value] : widget.options) {
            words.emplace_back(opt);
            words.push_back(value);
        }
        // Rows run in table order, so a parent's row must come before those of its children: Tk
        // refuses a path whose parent does not exist.
        tcl.run(words);
        if (widget.shown) place_widget(tcl, widget);
    }
}

void place_widget(Tcl& tcl, const WidgetSpec& widget) {
    std::vector<Word> words{"place", widget.path, "-x", widget.x, "-y", widget.y};
    if (widget.width > 0) words.insert(words.end(), {"-width", widget.width});
    if (widget.height > 0) words.insert(words.end(), {"-height", widget.height});
    if (widget.outside) words.insert(words.end(), {"-bordermode", "outside"});
    tcl.run(words);
}

void place_at(Tcl& tcl, const std::string& path, int x, int y, int width, int height) {
    WidgetSpec widget;
    widget.path = path;
    widget.x = x;
    widget.y = y;
    widget.width = width;
    widget.height = height;
    place_widget(tcl, widget);
}

void hide_widget(Tcl& tcl, const std::string& path) { tcl.run({"place", "forget", path}); }

// Tk answers with the name of the geometry manager, so a widget handled by pack or grid counts as
// not placed.
bool is_placed(Tcl& tcl, const std::string& path) { return tcl.run({"winfo", "manager", path}) == "place"; }

}  // namespace vm
