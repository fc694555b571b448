/*
 * Builds one tk_messageBox command from a spec and runs it; the two entry points differ only in
 * how a failure comes back.
 */
#include "ui/tk/message_box.h"

#include <vector>

namespace vm {

namespace {

std::vector<Word> command_of(const MessageBoxSpec& box) {
    std::vector<Word> words{"tk_messageBox", "-type", box.type};
    if (!box.default_button.empty()) {
        words.emplace_back("-default");
        words.emplace_back(box.default_button);
    }
    words.insert(words.end(), {"-icon", box.icon, "-title", box.title, "-message", box.message, "-parent", box.parent});
    return words;
}

}  // namespace

std::string show_message_box(Tcl& tcl, const MessageBoxSpec& box) { return tcl.run(command_of(box)); }

std::optional<std::string> try_message_box(Tcl& tcl, const MessageBoxSpec& box) {
    std::string answer;
    // On failure answer holds Tcl's error message, which is dropped here.
    if (!tcl.try_run(command_of(box), &answer)) return std::nullopt;
    return answer;
}

}  // namespace vm
