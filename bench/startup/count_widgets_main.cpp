// Prints the widgets of the program's main window once built, as a list of
// Tk class names and counts, so wish can build the same mix inside its own
// main window.
#include <cstdio>

#include "app/startup.h"

int main() {
    auto app = vm::create_app();
    vm::build_program(*app);
    app->tcl->eval_fixed(R"tcl(
proc ::count_tree {w} {
    global counts
    dict incr counts [winfo class $w]
    foreach c [winfo children $w] { ::count_tree $c }
}
# The main window itself is the toplevel wish already has; only what is
# built inside it is counted.
set counts {}
foreach c [winfo children .] { ::count_tree $c }
)tcl");
    std::printf("%s\n", app->tcl->get_var("counts").c_str());
    app->tcl->run({"destroy", "."});
    vm::shutdown(*app);
    return 0;
}
