// calibrate empty|full [--value COUNT] [--no-verify]: sets one calibration
// point with the calibration tab's commands on the sensor core: from the
// present count (the "Установить" buttons), or to a typed count (the forced
// commands of edit mode). A point that would not stand below (empty) or
// above (full) the other one the sensor holds, or a present count of no
// value, is refused before anything is sent. Then reads the point back, as the window's
// read-back compares it: a forced point must be the value sent; a captured
// one must lie between the counts of the polls just before and after.

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/session.h"
#include "link/calibration_commands.h"
#include "protocol/block.h"
#include "sensor/calibration_points.h"
#include "sensor/readback.h"

namespace vm::cli {

namespace {

using namespace std::chrono_literals;

// What the command line asked for.
struct CalibrateRequest {
    bool full = false;
    std::optional<std::uint32_t> value;  // forced; none: captured
    bool verify = true;
};

struct CalibrateParse {
    std::optional<CalibrateRequest> request;
    std::string error;
};

CalibrateParse parse(const Invocation& inv) {
    const std::vector<std::string>& args = inv.args;
    if (args.empty()) return {std::nullopt, "calibrate: which point? empty, full"};
    if (args.size() > 1) return {std::nullopt, "calibrate takes no argument '" + args[1] + "'"};
    CalibrateRequest r;
    if (args[0] == "full") r.full = true;
    else if (args[0] != "empty") return {std::nullopt, "calibrate: '" + args[0] + "' is not one of empty, full"};
    r.verify = !inv.flag("--no-verify");
    if (const std::string* text = inv.option("--value")) {
        r.value = forced_point(*text);
        // Digits only: the point is a count, written as the sensor's number.
        if (!r.value || text->find_first_not_of("0123456789") != std::string::npos)
            return {std::nullopt, "calibrate: --value '" + *text + "' is not a whole number from 0 to " +
                                      std::to_string(kCalibrationLimit - 1)};
    }
    return {r, ""};
}

CalibrationCommand op_of(const CalibrateRequest& r) {
    if (r.full) return r.value ? CalibrationCommand::ForceFull : CalibrationCommand::CaptureFull;
    return r.value ? CalibrationCommand::ForceEmpty : CalibrationCommand::CaptureEmpty;
}

std::optional<HeldPoints> points_of(const Attached& a) {
    if (a.status) return held_points(*a.status);
    if (a.block2) return held_points(*a.block2);
    return std::nullopt;
}

// What reading the point back found.
struct ReadBack {
    std::optional<std::string> differs;  // the window's message, empty when held; none: not read back
    std::string why;                     // why it was not read back
    std::optional<HeldPoints> held;      // the points the sensor holds now
};

std::string link_gone() { return Session::interrupted() ? "interrupted" : "the link to the sensor was lost"; }

// The refill after the command compares, as the window's does, from the
// status reply or block 2 it reads (a digital sensor's point is in block 2
// once its write's block promotion has run).
ReadBack read_back_refill(Session& session) {
    ReadBack r;
    r.differs = session.read_back();
    if (!r.differs) r.why = link_gone();
    r.held = points_of(session.attached());
    return r;
}

// Why the point may not be written, or nothing. The calibration tab writes
// only an empty point below the full one; a captured point is the sensor's
// present count (the last poll's), which must be a count at all.
std::optional<std::string> refusal(const CalibrateRequest& r, std::uint32_t presentCount,
                                   const std::optional<HeldPoints>& held) {
    const std::string command = std::string("calibrate ") + (r.full ? "full" : "empty");
    if (!r.value && presentCount == kNoCount)
        return command + ": the sensor's present count is " + std::to_string(kNoCount) + " (0xFFFFFF), no value";
    if (!held) return std::nullopt;
    const std::uint32_t point = r.value.value_or(presentCount);
    if (r.full ? held->empty < point : point < held->full) return std::nullopt;
    return command + ": " + (r.value ? "--value " : "the present count ") + std::to_string(point) + " is not " +
           (r.full ? "above" : "below") + " the " + (r.full ? "empty" : "full") + " point the sensor holds, " +
           std::to_string(r.full ? held->empty : held->full);
}

}  // namespace

int run_calibrate(const Invocation& inv, Io& io) {
    const CalibrateParse parsed = parse(inv);
    if (!parsed.request) return usage_error(io, parsed.error);
    const CalibrateRequest& r = *parsed.request;
    const CalibrationCommand op = op_of(r);

    // The search sends only reads, so that a refusal sends nothing; a digital
    // sensor's block promotion, which the window's search sends, follows the checks.
    Session session(inv, io, Access::ReadOnly);
    if (!session.search()) return kNoSensor;
    // The search has read the sensor once: its points, and the count before a capture.
    const SensorKind kind = session.attached().kind;
    std::optional<HeldPoints> held = points_of(session.attached());
    // The points a digital sensor holds once its block 3 is promoted.
    const std::optional<ConfigBlock> promoted =
        kind == SensorKind::BlockDigital ? session.block_after_promotion() : std::nullopt;
    if (promoted) held = held_points(*promoted);
    // A capture takes the sensor's count: it is judged as the latest poll read it.
    std::uint32_t countBefore = 0;
    if (!r.value) {
        const std::optional<std::uint32_t> count = session.present_count();
        if (!count) {
            io.err << "velmora-cli: " << link_gone() << " before the sensor's count was read; nothing sent\n";
            return kNoSensor;
        }
        countBefore = *count;
    }
    if (const std::optional<std::string> why = refusal(r, countBefore, held)) {
        io.err << "velmora-cli: " << *why << "; nothing sent\n";
        return kUsage;
    }
    if (kind == SensorKind::BlockDigital) {
        const TaskEnd end = session.promote_block(Task::calibrate(op));
        if (end == TaskEnd::Stopped) {
            io.err << "velmora-cli: interrupted: the exchange in progress was finished and nothing more sent; "
                   << (r.full ? "full" : "empty") << " point not written\n";
            return kNoSensor;
        }
        if (end != TaskEnd::Done) return kNoSensor;
    }
    if (r.value) session.set_point_text(r.full ? PointField::Full : PointField::Empty, std::to_string(*r.value));
    const char* key = r.full ? "full" : "empty";
    const std::uint32_t before = held ? (r.full ? held->full : held->empty) : 0;
    const std::string wrote = r.value ? std::to_string(*r.value) : "the present count";
    // A write that did not finish: how it ended, then the point as the
    // sensor holds it when it can be read again.
    const auto unfinished = [&](int code, const std::string& what) {
        io.err << "velmora-cli: " << session.attached().port << ": " << what << "\n";
        const std::optional<Attached> again = Session::interrupted() ? std::nullopt : session.read_again();
        const std::optional<HeldPoints> now = again ? points_of(*again) : std::nullopt;
        io.err << "velmora-cli: the write did not finish; ";
        if (!now) {
            io.err << "the sensor could not be read again:\n  " << key << ": could not be read back (wrote " << wrote
                   << ")\n";
            return code;
        }
        const std::uint32_t holds = r.full ? now->full : now->empty;
        io.err << "the sensor read again holds:\n  " << key << ": holds " << holds;
        if (r.value && holds == *r.value) io.err << ", as written\n";
        else if (holds == before) io.err << ", unchanged (wrote " << wrote << ")\n";
        else io.err << " (wrote " << wrote << ")\n";
        return code;
    };
    progress(io, session.attached().port + ": writing the " + key + " point...");
    const TaskEnd end =
        session.run_task(Task::calibrate(op), [&](const TaskLink& link) { return run_calibration(session.core(), op, link); });
    progress(io, "");
    if (end == TaskEnd::Stopped && Session::interrupted())
        return unfinished(kNoSensor, "interrupted: the exchange in progress was finished, nothing more was sent");
    if (end != TaskEnd::Done) {
        const TaskFailure f = task_failure(session.task_exchanges(), io.settings);
        return unfinished(f.cause == TaskFailure::Cause::Refused ? kRefused : kNoSensor, f.text);
    }
    if (!r.verify) {
        tell(io, session.attached().port + ": " + key + " point written, not read back");
        return kDone;
    }
    const ReadBack back = read_back_refill(session);
    if (!back.differs) {
        io.err << "velmora-cli: written, but not read back: " << back.why << "\n";
        return kNoSensor;
    }
    if (!back.differs->empty()) {
        // The point by the key a profile gives it.
        const std::uint32_t holds = back.held ? (r.full ? back.held->full : back.held->empty) : 0;
        io.err << "velmora-cli: " << key << ": wrote " << wrote << ", sensor holds " << holds << "\n";
        return kNotHeld;
    }
    // One line: the point as the sensor holds it, by its profile key.
    if (back.held)
        tell(io, session.attached().port + ": " + key + " point " +
                     std::to_string(r.full ? back.held->full : back.held->empty) + " written, read back");
    return kDone;
}

}  // namespace vm::cli
