#include <cstdio>
#include <cstdlib>

#include "app/startup.h"

int main() {
    const int rc = vm::run_program();
    std::fflush(stdout);
    std::fflush(stderr);
    // A worker that is still finishing must not keep the process alive.
    std::_Exit(rc);
}
