#include "app/startup.h"

int main() { return vm::run_program(); }
