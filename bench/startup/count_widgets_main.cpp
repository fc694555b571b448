// Prints how many Tk widgets the program's main window holds once built.
#include <cstdio>

#include "app/startup.h"

int main() {
    auto app = vm::create_app();
    vm::build_program(*app);
    app->tcl->eval_fixed(R"tcl(
proc ::count_tree {w} {
    set n 1
    foreach c [winfo children $w] { incr n [::count_tree $c] }
    return $n
}
)tcl");
    std::printf("%s\n", app->tcl->run({"::count_tree", "."}).c_str());
    app->tcl->run({"destroy", "."});
    vm::shutdown(*app);
    return 0;
}
