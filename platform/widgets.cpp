/*
 * Creates Tk widgets from a table of specs and shows, moves or hides them with Tk's place geometry
 * manager. Every Tk command is passed to Tcl::run as separate words, and both table rows and later
 * moves go through place_widget.
 */
#include "platform/widgets.h"

namespace vm {

void create_widgets(Tcl& tcl, const std::vector<WidgetSpec>& table) {
    // Rows run in table order, and Tk needs a parent to exist before its child, so parents must
    // come first.
    for (const WidgetSpec& spec : table) {
        std::vector<Word> words{spec.type, spec.path};
        for (const auto& [opt, value] : spec.options) {
            words.emplace_back(opt);
            words.push_back(value);
        }
        tcl.run(words);
        if (spec.shown) place_widget(tcl, spec);
    }
}

void place_widget(Tcl& tcl, const WidgetSpec& spec) {
    std::vector<Word> words{"place", spec.path, "-x", spec.x, "-y", spec.y};
    // Without a size option, a newly placed widget takes the size it asks for, and one already
    // placed keeps the size set earlier.
    if (spec.width > 0) words.insert(words.end(), {"-width", spec.width});
    if (spec.height > 0) words.insert(words.end(), {"-height", spec.height});
    if (spec.outside) words.insert(words.end(), {"-bordermode", "outside"});
    tcl.run(words);
}

void place_at(Tcl& tcl, const std::string& path, int x, int y, int width, int height) {
    WidgetSpec spec;
    spec.path = path;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    place_widget(tcl, spec);
}

// The widget only leaves the screen; it still exists and can be placed again.
void hide_widget(Tcl& tcl, const std::string& path) { tcl.run({"place", "forget", path}); }

bool is_placed(Tcl& tcl, const std::string& path) { return tcl.run({"winfo", "manager", path}) == "place"; }

}  // namespace vm
