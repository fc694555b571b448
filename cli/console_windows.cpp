#include "cli/console.h"

#include <windows.h>

namespace vm::cli {

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace vm::cli
