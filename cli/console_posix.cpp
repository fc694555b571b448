#include "cli/console.h"

namespace vm::cli {

// A terminal here takes the bytes as they are.
void use_utf8_console() {}

}  // namespace vm::cli
