/*
 * Exports a tank calibration table as CSV or JSON, or writes it as a report. run_table turns the
 * command line into a request, and run_table_request checks its values, reads the table and passes
 * it to the export or the report writer. Errors and notes go to io.err, so standard output carries
 * nothing but the exported table. Each step returns an exit code or an empty result after its
 * message is printed, and the callers pass that on without adding another.
 */
#include "cli/table_command.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "cli/commands.h"
#include "cli/console.h"
#include "platform/text_file.h"
#include "tank/tank_export.h"
#include "tank/tank_journal.h"
#include "tank/tank_report.h"

namespace vm::cli {

namespace {

constexpr const char* kSynopsis =
    "table export FILE|- [--format csv|json] [--points N] [--force] [-o OUT]\n"
    "       table report FILE|- -o OUT.pdf";

// The table in FILE (or on standard input); none with the reason printed.
std::optional<TankRecord> read_table(const std::string& file, std::istream& in, Io& io) {
    std::string error;
    std::optional<TankRecord> record;
    if (file == "-") {
        // No text here means the size limit was passed; that message is printed at once, so the
        // shared one below is skipped.
        const std::optional<std::string> text = read_whole(in, kMaxTankFileBytes);
        if (!text) {
            io.err << "velmora-cli: table: standard input holds more than "
                   << kMaxTankFileBytes / (1024 * 1024) << " MiB\n";
            return std::nullopt;
        }
        record = read_tank_text(*text, error);
        // Names the source, as there is no file name to show.
        if (!record) error = "standard input: " + error;
    } else {
        record = read_tank_file(std::filesystem::u8path(file), error);
    }
    if (!record) io.err << "velmora-cli: table: " << error << "\n";
    return record;
}

bool write_out(const std::optional<std::string>& out, const std::string& bytes, Io& io) {
    if (!out || *out == "-") {
        io.out << bytes;
        // Flushes before the stream is tested; otherwise a failed write could still sit in the
        // buffer and count as success.
        io.out.flush();
        return static_cast<bool>(io.out);
    }
    int err = 0;
    if (write_file_replacing(*out, bytes, &err)) return true;
    io.err << "velmora-cli: table: " << *out << ": " << std::error_code(err, std::generic_category()).message()
           << "; nothing written\n";
    return false;
}

std::string litres_text(double litres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", litres);
    return text;
}

int run_export(const TableRequest& r, const TankRecord& record, Io& io) {
    ExportPlan plan = export_plan(tank_rows_of(record));
    // The problem rows are listed even with --force, which only lets the export go on with the
    // plan's points.
    if (!plan.problems.empty()) {
        for (const ExportProblem& p : plan.problems) io.err << "velmora-cli: table: " << problem_line(p) << "\n";
        if (!r.force) {
            io.err << "velmora-cli: table: the readings must rise from row to row; nothing written "
                      "(--force writes the table without those rows)\n";
            return kTableNotWritten;
        }
    }
    if (r.points) {
        // Tested on the plan's points, not on the rows read, and before the reduction starts.
        if (plan.points.size() > kMaxReductionPoints) {
            io.err << "velmora-cli: table: --points takes tables of up to " << kMaxReductionPoints
                   << " points; this one has " << plan.points.size() << "\n";
            return kUsage;
        }
        // Taken before the reduced points replace the plan's, since the note below needs both
        // counts.
        const std::size_t had = plan.points.size();
        const Reduction reduction = reduce_points(plan.points, *r.points);
        plan.points = reduction.points;
        // The note goes to io.err so that it cannot mix with a table on standard output.
        io.err << "velmora-cli: table: " << plan.points.size() << " points of " << had
               << "; largest difference from the whole table " << litres_text(reduction.max_error_litres)
               << " litres\n";
    }
    const std::string text = r.format == "json" ? json_text(plan, record) : csv_text(plan);
    return write_out(r.out, text, io) ? kDone : kTableNotWritten;
}

}  // namespace

// Checks the whole request before reading, so a bad value is reported without waiting for standard
// input. A table that cannot be read returns kUsage, a failed write kTableNotWritten.
int run_table_request(const TableRequest& r, std::istream& in, Io& io) {
    if (r.action != "export" && r.action != "report")
        return usage_error(io, "table: '" + r.action + "' is not export or report");
    if (r.format != "csv" && r.format != "json")
        return usage_error(io, "table export --format: '" + r.format + "' is not csv or json");
    if (r.points && *r.points < 2) return usage_error(io, "table export --points: N is at least 2");
    if (r.action == "report" && (!r.out || *r.out == "-"))
        return usage_error(io, "table report needs -o OUT.pdf: the report is not written to standard output");
    const std::optional<TankRecord> record = read_table(r.file, in, io);
    if (!record) return kUsage;
    if (r.action == "export") return run_export(r, *record, io);
    // Only "report" gets this far, and the check above guarantees that r.out holds a value.
    std::string error;
    if (!write_tank_report(*record, std::filesystem::u8path(*r.out), error)) {
        io.err << "velmora-cli: table: " << error << "; nothing written\n";
        return kTableNotWritten;
    }
    return kDone;
}

int run_table(const Invocation& inv, Io& io) {
    const std::vector<std::string>& args = inv.args;
    if (args.empty()) return usage_error(io, std::string("table needs an action:\n  ") + kSynopsis);
    TableRequest r;
    r.action = args[0];
    // Checked before the number of arguments, so a misspelt action is named even when FILE is
    // absent too.
    if (r.action != "export" && r.action != "report")
        return usage_error(io, "table: '" + r.action + "' is not export or report");
    if (args.size() < 2) return usage_error(io, "table " + r.action + " needs a FILE (a saved table or a journal), or -");
    if (args.size() > 2) return usage_error(io, "table " + r.action + " takes one FILE, not also '" + args[2] + "'");
    r.file = args[1];
    if (const std::string* out = inv.option("--output")) r.out = *out;
    if (r.action == "report") {
        // Export options are refused for a report; otherwise they would have no effect and the
        // user would not be told.
        for (const char* name : {"--format", "--points"})
            if (inv.option(name)) return usage_error(io, std::string("table report takes no ") + name);
        if (inv.flag("--force")) return usage_error(io, "table report takes no --force");
    }
    if (const std::string* format = inv.option("--format")) r.format = *format;
    if (const std::string* n = inv.option("--points")) {
        // Six digits at most keep std::stoi in range: the largest value is 999999. "0" and "1"
        // pass here and are refused by run_table_request, which needs at least 2.
        const bool digits = !n->empty() && n->size() <= 6 && n->find_first_not_of("0123456789") == std::string::npos;
        if (!digits) return usage_error(io, "table export --points: '" + *n + "' is not a whole number");
        r.points = std::stoi(*n);
    }
    r.force = inv.flag("--force");
    // Must come before the request runs, as that is where standard input is read and the table
    // written.
    use_binary_standard_streams();
    return run_table_request(r, std::cin, io);
}

}  // namespace vm::cli
