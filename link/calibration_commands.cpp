#include "link/calibration_commands.h"

#include <string>

#include "protocol/addressed.h"

namespace vm {

namespace {

constexpr std::chrono::milliseconds kAfterCommand{4000};

bool is_forced(CalibrationOp op) { return op == CalibrationOp::Fullforced || op == CalibrationOp::Emptyforced; }

Task task_of(CalibrationOp op) {
    switch (op) {
        case CalibrationOp::FullCurrent: return Task::FullCurrent;
        case CalibrationOp::EmptyCurrent: return Task::EmptyCurrent;
        case CalibrationOp::Fullforced: return Task::Fullforced;
        case CalibrationOp::Emptyforced: return Task::Emptyforced;
    }
    return Task::FullCurrent;
}

// The forced point as its field holds it now; nullopt once the task has ended.
std::optional<std::uint32_t> typed_point(SensorCore& core, CalibrationOp op, WriteTask& task) {
    const PointField field = op == CalibrationOp::Fullforced ? PointField::Full : PointField::Empty;
    const std::optional<std::string> typed = core.inputs().point_text(field);
    if (!typed) {
        task.stop_unasked(point_field_name(field));
        return std::nullopt;
    }
    const std::string& text = *typed;
    const std::optional<std::uint32_t> value = forced_point(text);
    if (!value)
        task.lose(std::string(point_field_name(field)) + " holds \"" + text + "\", not a point from 0 to 15999999");
    return value;
}

// Sends the command, shows states 3 and then 6 four seconds later, then
// reads the reply and throws it away.
TaskEnd calibrate_addressed(SensorCore& core, CalibrationOp op, std::uint32_t value, WriteTask& task) {
    const AddressedCalibration c =
        addressed_calibration(op, core.st.current_address(), core.settings.write_access_code.bytes(), value);
    const std::string shown = is_forced(op) ? "point " + std::to_string(value) : "capture";
    if (!task.send(c.name, c.frame, shown)) return task.end();
    core.events().indicator(Indicator::SettingsApplied);
    if (!task.pause(kAfterCommand)) return task.end();
    core.events().indicator(Indicator::Stabilised);
    Bytes discarded;
    task.receive(c.name, c.replyLength, discarded);
    return task.end();
}

TaskEnd calibrate_block(SensorCore& core, SensorKind kind, CalibrationOp op, std::uint32_t value, WriteTask& task) {
    const DevicePassword& password = core.settings.device_password;
    const CalibrationWrite point = block_calibration(op, value);
    const auto written = task.sequence([&](BlockIo& io) {
        return kind == SensorKind::BlockDigital ? write_digital_calibration(io, password, point)
                                                : write_analog_calibration(io, password, point);
    });
    if (!written) return task.end();
    // A refused password or an incomplete block ends the command with nothing written.
    return task.settle(*written, true);
}

}  // namespace

AddressedCalibration addressed_calibration(CalibrationOp op, std::uint8_t address, const Bytes& code,
                                           std::uint32_t value) {
    switch (op) {
        case CalibrationOp::FullCurrent: return {"CaptureFull", CaptureFull(address, code), kCaptureFullReplyLength};
        case CalibrationOp::EmptyCurrent:
            return {"CaptureEmpty", CaptureEmpty(address, code), kCaptureEmptyReplyLength};
        case CalibrationOp::Fullforced:
            return {"ForceFull", ForceFull(address, code, value), kForceFullReplyLength};
        case CalibrationOp::Emptyforced:
            return {"ForceEmpty", ForceEmpty(address, code, value), kForceEmptyReplyLength};
    }
    return {"", {}, 0};
}

CalibrationWrite block_calibration(CalibrationOp op, std::uint32_t value) {
    switch (op) {
        case CalibrationOp::FullCurrent: return {CalibrationCommand::CaptureFull, 0};
        case CalibrationOp::EmptyCurrent: return {CalibrationCommand::CaptureEmpty, 0};
        case CalibrationOp::Fullforced: return {CalibrationCommand::ForceFull, value};
        case CalibrationOp::Emptyforced: return {CalibrationCommand::ForceEmpty, value};
    }
    return {};
}

TaskEnd run_calibration(SensorCore& core, CalibrationOp op, const TaskLink& link) {
    WriteTask task(core, link, task_name(task_of(op)));
    // "Please wait" while the sensor takes its present count as the full point.
    if (op == CalibrationOp::FullCurrent) core.events().indicator(Indicator::Wait);
    std::uint32_t value = 0;
    if (is_forced(op)) {
        const std::optional<std::uint32_t> typed = typed_point(core, op, task);
        if (!typed) return task.end();
        value = *typed;
    }
    const SensorKind kind = core.st.kind();
    // The point sent; a captured one is judged by the counts of the polls
    // around it: the one before (its count is the poll's last) and the refill.
    // A digital sensor's point goes into block 3, which its poll never reads:
    // there is nothing to read it back from.
    if (kind != SensorKind::BlockDigital) {
        WriteSent sent;
        sent.kind = WriteSent::Kind::Point;
        sent.point = block_calibration(op, value);
        {
            std::lock_guard<std::mutex> g(core.st.lock);
            sent.countsAround.push_back(static_cast<std::uint32_t>(core.st.cntstab));
        }
        remember_write(core, sent);
    }
    switch (kind) {
        case SensorKind::Addressed: return calibrate_addressed(core, op, value, task);
        case SensorKind::BlockDigital:
        case SensorKind::BlockAnalog: return calibrate_block(core, kind, op, value, task);
        case SensorKind::NoSensor: break;
    }
    return task.end();
}

void FullCurrent(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationOp::FullCurrent, {{}, scope});
}
void EmptyCurrent(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationOp::EmptyCurrent, {{}, scope});
}
void Fullforced(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationOp::Fullforced, {{}, scope});
}
void Emptyforced(SensorCore& core, const LinkScope& scope) {
    run_calibration(core, CalibrationOp::Emptyforced, {{}, scope});
}

}  // namespace vm
