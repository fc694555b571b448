/*
 * Turns a state number into a text and a colour pair for the status label, and recolours the find
 * button. Changes go through App::on_ui; indicator_shows instead reads the label directly and
 * compares its text.
 */
#include "ui/shell/status.h"

#include <iterator>

#include "link/sensor_core.h"
#include "sensor/indicator_texts.h"

namespace vm {

namespace {

struct StatusColours {
    const char* foreground;
    const char* background;
};

// The colours of the states in the order of Indicator; the texts are sensor/indicator_texts.h's.
const StatusColours kColours[] = {
    {"black", "white"},    {"WHITE", "GREEN"},   {"WHITE", "#3c58ea"}, {"WHITE", "#3c58ea"}, {"WHITE", "#ff6f18"},
    {"WHITE", "GREEN"},    {"WHITE", "#ff6f18"}, {"WHITE", "#3c58ea"}, {"WHITE", "#ff3c00"}, {"WHITE", "#3c58ea"},
    {"WHITE", "#3c58ea"},  {"WHITE", "#3c58ea"}, {"WHITE", "#ff3c00"}, {"WHITE", "#3c58ea"},
};

}  // namespace

bool indicator_shows(Tcl& tcl, Indicator state) {
    // The existence test comes first because cget on a missing widget throws TclError.
    return tcl.exists(".textConnect") && tcl.cget(".textConnect", "-text") == indicator_text(state);
}

void infwin(App& app, Indicator state) {
    const int type = static_cast<int>(state);
    // States count from 1 and the table from 0: state 1 takes kColours[0], black on white, and 14
    // the last row; 0 and 15 return here.
    if (type < 1 || type > static_cast<int>(std::size(kColours))) return;
    const StatusColours c = kColours[type - 1];
    const char* text = indicator_text(state);
    try {
        // The colours and the text pointer are copied in, so the job refers to no local of this
        // call.
        app.on_ui([c, text](Tcl& tcl) {
            tcl.configure(".textConnect",
                          {{"-text", text}, {"-foreground", c.foreground}, {"-background", c.background}});
        });
    } catch (const UiClosed&) {
        // The window is gone: let go of the port and end the asking thread.
        app.link.close_at_once();
        throw;
    }
}

void set_find_button_idle(App& app) {
    app.on_ui([](Tcl& tcl) {
        tcl.configure(".btnFindCom", {{"-background", kIdleFindButton}, {"-activebackground", kActiveBackground}});
    });
}

void set_find_button_greyed(App& app) {
    app.on_ui([](Tcl& tcl) {
        tcl.configure(".btnFindCom", {{"-background", kGreyed}, {"-activebackground", kGreyed}});
    });
}

}  // namespace vm
