#pragma once
// velmora-cli table: a tank calibration table (a saved text table or the
// window's journal) exported for tracking platforms, or written as a PDF
// report. No sensor is needed.
//
//   table export FILE|- [--format csv|json] [--points N] [--force] [-o OUT]
//   table report FILE|- -o OUT.pdf

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace vm::cli {

struct TableRequest {
    std::string action;               // "export" or "report"
    std::string file;                 // "-" for standard input
    std::string format = "csv";       // export: csv or json
    std::optional<int> points;        // export: --points N
    bool force = false;               // export: written even when rows break the rules
    std::optional<std::string> out;   // -o OUT; export without it writes to standard output
};

// The command with its values already read from the command line: exit 0,
// 1 for a table that breaks the export rules (the rows named, nothing
// written) or a file that cannot be written, 2 for bad input (the line
// named) or a value out of range. `in` is what "-" reads.
int run_table_request(const TableRequest& request, std::istream& in, Io& io);

// table ...: the command line read into a TableRequest.
int run_table(const Invocation& inv, Io& io);

}  // namespace vm::cli
