#include "link/calibration_commands.h"

#include <string>

#include "protocol/addressed.h"

namespace vm {

namespace {

constexpr std::chrono::milliseconds kAfterCommand{4000};

// The forced point as its field holds it now; nullopt once the task has ended.
std::optional<std::uint32_t> typed_point(SensorCore& core, PointField field, WriteTask& task) {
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
TaskEnd calibrate_addressed(SensorCore& core, CalibrationCommand command, std::uint32_t value, WriteTask& task) {
    const AddressedCalibration c =
        addressed_calibration(command, core.st.current_address(), core.settings.write_access_code.bytes(), value);
    const std::string shown = is_forced(command) ? "point " + std::to_string(value) : "capture";
    if (!task.send(c.name, c.frame, shown)) return task.end();
    core.events().indicator(Indicator::SettingsApplied);
    if (!task.pause(kAfterCommand)) return task.end();
    core.events().indicator(Indicator::Stabilised);
    Bytes discarded;
    task.receive(c.name, c.replyLength, discarded);
    return task.end();
}

TaskEnd calibrate_block(SensorCore& core, SensorKind kind, CalibrationCommand command, std::uint32_t value,
                        WriteTask& task) {
    const DevicePassword& password = core.settings.device_password;
    const CalibrationWrite point = block_calibration(command, value);
    const auto written = task.sequence([&](BlockIo& io) {
        return kind == SensorKind::BlockDigital ? write_digital_calibration(io, password, point)
                                                : write_analog_calibration(io, password, point);
    });
    if (!written) return task.end();
    // The point went out and only the promotion's block 3 came incomplete:
    // as after a settings write, nothing is copied and the link goes on (the
    // read-back names the point block 2 does not hold).
    if (promotion_not_copied(*written)) {
        task.diagnostic(written->step + ": incomplete block, not copied; the link goes on");
        return task.end();
    }
    // A refused password or an incomplete block 2 ends the command with nothing written.
    return task.settle(*written, true);
}

}  // namespace

AddressedCalibration addressed_calibration(CalibrationCommand c, std::uint8_t address, const Bytes& code,
                                           std::uint32_t value) {
    const char* name = calibration_command_name(c);
    switch (c) {
        case CalibrationCommand::CaptureFull: return {name, CaptureFull(address, code), kCaptureFullReplyLength};
        case CalibrationCommand::CaptureEmpty: return {name, CaptureEmpty(address, code), kCaptureEmptyReplyLength};
        case CalibrationCommand::ForceFull: return {name, ForceFull(address, code, value), kForceFullReplyLength};
        case CalibrationCommand::ForceEmpty: return {name, ForceEmpty(address, code, value), kForceEmptyReplyLength};
    }
    return {"", {}, 0};
}

CalibrationWrite block_calibration(CalibrationCommand c, std::uint32_t value) {
    return {c, is_forced(c) ? value : 0};
}

TaskEnd run_calibration(SensorCore& core, CalibrationCommand command, const TaskLink& link) {
    WriteTask task(core, link, calibration_task_name(command));
    // "Please wait" while the sensor takes its present count as the full point.
    if (command == CalibrationCommand::CaptureFull) core.events().indicator(Indicator::Wait);
    std::uint32_t value = 0;
    if (const std::optional<PointField> field = typed_point_field(command)) {
        const std::optional<std::uint32_t> typed = typed_point(core, *field, task);
        if (!typed) return task.end();
        value = *typed;
    }
    const SensorKind kind = core.st.kind();
    // The point sent; a captured one is judged by the counts of the polls
    // around it: the one before (its count is the poll's last) and the refill.
    // A digital sensor's point reaches block 2, which its poll reads, through
    // the block promotion that ends the write.
    WriteSent sent;
    sent.kind = WriteSent::Kind::Point;
    sent.point = block_calibration(command, value);
    {
        std::lock_guard<std::mutex> g(core.st.lock);
        sent.countsAround.push_back(static_cast<std::uint32_t>(core.st.cntstab));
    }
    remember_write(core, sent);
    switch (kind) {
        case SensorKind::Addressed: return calibrate_addressed(core, command, value, task);
        case SensorKind::BlockDigital:
        case SensorKind::BlockAnalog: return calibrate_block(core, kind, command, value, task);
        case SensorKind::NoSensor: break;
    }
    return task.end();
}

}  // namespace vm
