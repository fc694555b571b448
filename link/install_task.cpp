/*
 * Writes the user's settings form to the connected sensor, by one of three routes chosen by the
 * sensor's kind. Each route asks core.inputs() for its form, turns that into a plan or settings,
 * and records them with remember_write before it starts writing, so that a later poll can compare.
 * The WriteTask does the talking and holds how the task ends, so a route whose step fails returns
 * task.end().
 */
#include "link/install_task.h"

#include "protocol/addressed.h"

namespace vm {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kAfterSettings{4000};
constexpr milliseconds kAfterAddressWrite{2000};
constexpr milliseconds kAfterAddressState{1000};
constexpr milliseconds kAfterAnalogSave{2000};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The settings frame goes first and the address frame second, both sent to the address held at the
// start. With current 5 and a change to 7, WriteSettings(5, ...) is followed by WriteAddress(5,
// ..., 7), because the sensor goes by 5 until the second frame has reached it.
TaskEnd install_addressed(SensorCore& core, WriteTask& task) {
    const std::optional<AddressedForm> form = core.inputs().addressed_form();
    if (!form) return task.stop_unasked("the settings form");
    const std::uint8_t current = core.st.current_address();
    std::string why;
    const std::optional<AddressedPlan> plan = addressed_plan(*form, current, why);
    if (!plan) return task.lose(why);
    if (plan->dropSelfGeneration) core.events().self_generation_cleared();
    WriteSent sent;
    sent.kind = WriteSent::Kind::Addressed;
    sent.addressed = *plan;
    remember_write(core, sent);

    const Bytes code = core.settings.write_access_code.bytes();
    Bytes echo;
    const std::string shown = "flags " + hex_spaced({plan->flags}) + ", option " + hex_spaced({plan->option});
    if (!task.exchange("WriteSettings", WriteSettings(current, code, plan->flags, plan->option), shown,
                       kSettingsEchoLength, echo))
        return task.end();
    // Only an echo that is too short ends the install. One that differs is noted in the
    // diagnostics, and the task goes on to the address step.
    switch (check_settings_echo(echo, plan->flags, plan->option)) {
        case ReplyCheck::TooShort: return task.lose("WriteSettings: reply too short for its echo");
        case ReplyCheck::Mismatch: task.diagnostic("WriteSettings: the echo differs (not relied on)"); break;
        case ReplyCheck::Ok: break;
    }
    core.events().indicator(Indicator::SettingsApplied);
    if (!task.pause(kAfterSettings)) return task.end();
    core.events().indicator(Indicator::Stabilised);

    // The address entry is read now, after the wait: what it holds at this moment is written.
    const std::optional<std::string> entry = core.inputs().address_entry();
    if (!entry) return task.stop_unasked("the address entry");
    const std::string& typed = *entry;
    const AddressStep step = address_step(typed, current);
    switch (step.action) {
        // Ends without the closing pause, as Stabilised was already told after the settings.
        case AddressAction::Keep: return task.end();
        case AddressAction::Change: {
            sent.addressed.address = AddressAction::Change;
            sent.addressed.newAddress = step.newAddress;
            // `sent` still holds the flags and option of the first frame, so replacing the record
            // does not lose them.
            remember_write(core, sent);
            if (!task.send("WriteAddress", WriteAddress(current, code, step.newAddress),
                           "new address " + std::to_string(step.newAddress)))
                return task.end();
            {
                // Reached only once the send succeeded, so a failed one leaves the old address in
                // place. The block frees st.lock before the two-second pause; remember_write takes
                // the same non-recursive mutex and must not be called inside it.
                std::lock_guard<std::mutex> g(core.st.lock);
                core.st.message_Adr = Bytes{step.newAddress};
            }
            if (!task.pause(kAfterAddressWrite)) return task.end();
            core.events().indicator(Indicator::AddressChanging);
            break;
        }
        case AddressAction::Refuse: {
            // No address frame goes out, but the settings already written stand. With current 5
            // and a refused entry of 300, the diagnostic names 300, InvalidParameter is told and
            // the entry is set back to 5.
            task.diagnostic("address " + quoted(typed) + " is not 1..255, kept " + std::to_string(current));
            core.events().indicator(Indicator::InvalidParameter);
            core.events().address_entry_reset(std::to_string(current));
            break;
        }
    }
    if (!task.pause(kAfterAddressState)) return task.end();
    core.events().indicator(Indicator::Stabilised);
    return task.end();
}

// The block work runs as one task.sequence, and an empty result leaves nothing to sort. Otherwise
// the order matters: block 2 is recorded first, a refusal puts it back into the form, and an
// incomplete promotion block returns before settle can judge the result.
TaskEnd install_digital(SensorCore& core, WriteTask& task) {
    const std::optional<DigitalForm> form = core.inputs().digital_form();
    if (!form) return task.stop_unasked("the settings form");
    std::string why;
    const std::optional<DigitalSettings> settings = digital_settings(*form, why);
    if (!settings) return task.lose(why);
    // The panel shows the speed only once the sensor has let the write begin.
    const std::string speed = std::to_string(form->VarComSpeed);
    auto showSpeed = [&core, speed] { core.events().line_speed(speed); };

    const DevicePassword& password = core.settings.device_password;
    WriteSent sent;
    sent.kind = WriteSent::Kind::Digital;
    sent.digital = *settings;
    remember_write(core, sent);
    const auto written =
        task.sequence([&](BlockIo& io) { return write_digital_settings(io, password, *settings, showSpeed); });
    if (!written) return task.end();
    // The fields the settings left alone were written as this block 2 held them.
    if (written->block2) {
        sent.beforeKnown = true;
        sent.before = *written->block2;
        remember_write(core, sent);
    }
    // Answered but not acknowledged: the sensor's values go back into the
    // form. A failed port or a cut wait ends the link with the edits kept.
    if (written->block2 && written->refused()) {
        task.diagnostic("WriteBlock 3 not acknowledged: the form shows block 2 again");
        core.events().reported(*written->block2);
    }
    // The promotion's block 3 came incomplete: as in a search, nothing is
    // copied and the link goes on.
    if (promotion_not_copied(written->result)) {
        task.diagnostic(written->result.step + ": incomplete block, not copied; the link goes on");
        return task.end();
    }
    return task.settle(written->result, false);
}

TaskEnd install_analog_values(SensorCore& core, WriteTask& task, const AnalogSettings& settings) {
    const DevicePassword& password = core.settings.device_password;
    WriteSent sent;
    sent.kind = WriteSent::Kind::Analog;
    sent.analog = settings;
    remember_write(core, sent);
    const auto written = task.sequence([&](BlockIo& io) { return write_analog_settings(io, password, settings); });
    // `written` is tested before it is dereferenced, and only a settle of Done leads on to
    // SettingsApplied, the pause and Stabilised.
    if (!written || task.settle(*written, false) != TaskEnd::Done) return task.end();
    core.events().indicator(Indicator::SettingsApplied);
    if (!task.pause(kAfterAnalogSave)) return task.end();
    core.events().indicator(Indicator::Stabilised);
    return task.end();
}

TaskEnd install_analog(SensorCore& core, WriteTask& task) {
    const std::optional<AnalogForm> form = core.inputs().analog_form();
    if (!form) return task.stop_unasked("the settings form");
    std::string why;
    const std::optional<AnalogSettings> settings = analog_settings(*form, why);
    if (!settings) return task.lose(why);
    return install_analog_values(core, task, *settings);
}

}  // namespace

TaskEnd install_analog_settings(SensorCore& core, const TaskLink& link, const AnalogSettings& settings) {
    WriteTask task(core, link, "Install");
    // Checked before anything is recorded or sent, so a sensor of another kind leaves the pending
    // record untouched.
    if (core.st.kind() != SensorKind::BlockAnalog) return task.end();
    return install_analog_values(core, task, settings);
}

TaskEnd write_settings_form(SensorCore& core, const TaskLink& link) {
    WriteTask task(core, link, "Install");
    switch (core.st.kind()) {
        case SensorKind::Addressed: return install_addressed(core, task);
        case SensorKind::BlockDigital: return install_digital(core, task);
        case SensorKind::BlockAnalog: return install_analog(core, task);
        case SensorKind::NoSensor: break;
    }
    return task.end();
}

}  // namespace vm
