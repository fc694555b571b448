#pragma once
// velmora-cli run in-process: its exit code and what it wrote to standard
// output and standard error.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace vm::cli {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline Outcome run(const std::vector<std::string>& args, const Settings& settings = Settings{}) {
    std::ostringstream out, err;
    Io io{out, err, settings};
    const int code = run_cli(args, io);
    return {code, out.str(), err.str()};
}

}  // namespace vm::cli
