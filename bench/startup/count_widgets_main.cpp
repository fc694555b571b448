// Prints the widgets of the program's main window once built, as a list of
// Tk class names and counts, so wish can build the same mix.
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
set counts {}
::count_tree .
)tcl");
    std::printf("%s\n", app->tcl->get_var("counts").c_str());
    app->tcl->run({"destroy", "."});
    vm::shutdown(*app);
    return 0;
}
