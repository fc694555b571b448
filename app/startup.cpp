#include "app/startup.h"

namespace vm {

int run_program() { return 0; }

}  // namespace vm
