#pragma once
// Tk's modal message box, shown the one way the program shows it: every
// text is one word of the command, so a title or message that holds user
// text (a file name, a sensor's reply) is shown as it is, never evaluated.

#include <optional>
#include <string>

#include "ui/tk/tcl.h"

namespace vm {

struct MessageBoxSpec {
    std::string icon;     // "error", "info", "question", "warning"
    std::string type;     // "ok", "yesno", ...
    std::string title;
    std::string message;
    std::string parent = ".";
    std::string default_button = {};  // "no", ...; empty: Tk's own choice
};

// Shows the box and waits for it; the button pressed ("ok", "yes", "no").
// Throws TclError when the box cannot be shown (its parent gone).
std::string show_message_box(Tcl& tcl, const MessageBoxSpec& box);

// As show_message_box, but a box that cannot be shown yields nullopt.
std::optional<std::string> try_message_box(Tcl& tcl, const MessageBoxSpec& box);

}  // namespace vm
