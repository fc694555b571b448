/*
 * Writes the settings form into the connected sensor. F2 picks the installer for the sensor kind;
 * the installer reads the form, turns it into checked codes and sends them through a WriteTask.
 * That task records how the run ended: once it is stopped, lost or refused, its send, receive and
 * pause calls do nothing and return false, so an installer returns task.end() as soon as a step
 * fails. The validators between the installers and WriteTask work on plain values and never touch
 * the port.
 */
#include "settings/install.h"

#include "app/left_panel.h"
#include "app/status.h"
#include "calibration/calibration_commands.h"
#include "calibration/numbers.h"
#include "platform/diagnostics.h"
#include "protocol/addressed.h"
#include "settings/settings_tab.h"

namespace vm {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kAfterSettings{4000};
constexpr milliseconds kAfterAddressWrite{2000};
constexpr milliseconds kAfterAddressState{1000};
constexpr milliseconds kAfterAnalogSave{2000};

// Far above every limit checked here, so a long run of digits stays out of range.
constexpr unsigned kSaturated = 1000000;

// The value of a text made of decimal digits only; nullopt for anything else.
std::optional<unsigned> digits_value(const std::string& text) {
    if (!is_decimal_digits(text)) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        // Capping after each digit keeps the next product near ten million, far from overflow.
        // Without it a long entry could wrap round: with 32 bits, 4294967297 would become 1 and
        // pass as a valid address.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kSaturated) value = kSaturated;
    }
    return value;
}

// An empty value is in no range. The test of `v` comes first because the comparisons dereference
// it.
bool within(const std::optional<unsigned>& v, unsigned low, unsigned high) { return v && *v >= low && *v <= high; }

// Minimum and maximum checked together: each in its range, the minimum below the maximum.
std::optional<Limits> typed_pair(const std::string& minText, const std::string& maxText, unsigned minLow,
                                 unsigned minHigh, unsigned maxLow, unsigned maxHigh) {
    const auto lo = digits_value(minText);
    const auto hi = digits_value(maxText);
    // The two ranges overlap, so passing both does not prove the order. Readings of 3000 and 2000
    // are each in range, yet the pair is refused, as is a pair of equal values.
    if (!within(lo, minLow, minHigh) || !within(hi, maxLow, maxHigh) || *lo >= *hi) return std::nullopt;
    return Limits{static_cast<std::uint16_t>(*lo), static_cast<std::uint16_t>(*hi)};
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Settings go first and the address second, both sent to the address the sensor has at the start.
// A refused address therefore does not undo the settings already sent. Failures before the first
// write, such as a filter level without a code, end the task through lose, which also disconnects.
TaskEnd install_addressed(App& app, WriteTask& task) {
    const AddressedForm form = read_addressed_form(app);
    const std::uint8_t current = current_address(app);
    std::string why;
    const std::optional<AddressedPlan> plan = addressed_plan(form, current, why);
    if (!plan) return task.lose(why);
    if (plan->dropSelfGeneration) clear_self_generation(app);

    const Bytes code = app.settings.write_access_code.bytes();
    Bytes echo;
    const std::string shown = "flags " + hex_spaced({plan->flags}) + ", option " + hex_spaced({plan->option});
    // A false result means the task has already recorded its end, so that end is returned without
    // another message.
    if (!task.exchange("WriteSettings", WriteSettings(current, code, plan->flags, plan->option), shown,
                       kSettingsEchoLength, echo))
        return task.end();
    switch (check_settings_echo(echo, plan->flags, plan->option)) {
        case ReplyCheck::TooShort: return task.lose("WriteSettings: reply too short for its echo");
        // A differing echo is only logged and the run continues, while a short one disconnects.
        case ReplyCheck::Mismatch: task.diagnostic("WriteSettings: the echo differs (not relied on)"); break;
        case ReplyCheck::Ok: break;
    }
    infwin(app, Indicator::SettingsApplied);
    if (!task.pause(kAfterSettings)) return task.end();
    infwin(app, Indicator::Stabilised);

    // The address entry is read now, after the wait: what it holds at this moment is written.
    const std::string typed = read_address_entry(app);
    // The step is worked out again from the fresh text; the one held in the plan came from the
    // form as it was before the wait.
    const AddressStep step = address_step(typed, current);
    switch (step.action) {
        // With the address unchanged there is nothing to wait for, so the run ends with the
        // Stabilised state already shown.
        case AddressAction::Keep: return task.end();
        case AddressAction::Change: {
            if (!task.send("WriteAddress", WriteAddress(current, code, step.newAddress),
                           "new address " + std::to_string(step.newAddress)))
                return task.end();
            {
                // From here on the program has to address the sensor by its new number. The change
                // is made only after a successful send, and the inner scope releases the lock
                // before the long pause, which would otherwise block other users of the state.
                std::lock_guard<std::mutex> g(app.st.lock);
                app.st.message_Adr = Bytes{step.newAddress};
            }
            if (!task.pause(kAfterAddressWrite)) return task.end();
            infwin(app, Indicator::AddressChanging);
            break;
        }
        case AddressAction::Refuse: {
            task.diagnostic("address " + quoted(typed) + " is not 1..255, kept " + std::to_string(current));
            infwin(app, Indicator::InvalidParameter);
            // Puts the address still in use back into the entry, so the form does not keep showing
            // a value that was never sent.
            set_address_entry(app, std::to_string(current));
            break;
        }
    }
    if (!task.pause(kAfterAddressState)) return task.end();
    infwin(app, Indicator::Stabilised);
    return task.end();
}

// An invalid code stops the run before any exchange. After that the outcome decides: a refused
// write restores the form from block 2, a short block once block 2 is read leaves the link
// running, and the rest goes to settle.
TaskEnd install_digital(App& app, WriteTask& task) {
    const DigitalForm form = read_digital_form(app);
    std::string why;
    const std::optional<DigitalSettings> settings = digital_settings(form, why);
    if (!settings) return task.lose(why);
    // The panel shows the speed only once the sensor has let the write begin.
    const std::string speed = std::to_string(form.VarComSpeed);
    auto showSpeed = [&app, speed] {
        show_line_speed(app, speed);
    };

    const DevicePassword& password = app.settings.device_password;
    const auto written =
        task.sequence([&](BlockIo& io) { return write_digital_settings(io, password, *settings, showSpeed); });
    if (!written) return task.end();
    // Answered but not acknowledged: the sensor's values go back into the
    // form. A failed port or a cut wait ends the link with the edits kept.
    if (written->block2 && written->refused()) {
        task.diagnostic("WriteBlock 3 not acknowledged: the form shows block 2 again");
        // Uses the same path as a freshly received reply, so the user's edits are overwritten by
        // the values the sensor reported.
        fill_form_from_reply(app, written->block2->bytes());
    }
    // With block 2 in hand, an incomplete block can only be the promotion's
    // block 3: as in a search, nothing is copied and the link goes on.
    if (written->block2 && written->result.outcome == BlockOutcome::ShortBlock) {
        task.diagnostic(written->result.step + ": incomplete block, not copied; the link goes on");
        return task.end();
    }
    // A short block gets this far only when block 2 itself was not obtained; settle then
    // disconnects, because shortBlockIsRefusal is false.
    return task.settle(written->result, false);
}

TaskEnd install_analog(App& app, WriteTask& task) {
    const AnalogForm form = read_analog_form(app);
    std::string why;
    const std::optional<AnalogSettings> settings = analog_settings(form, why);
    if (!settings) return task.lose(why);

    const DevicePassword& password = app.settings.device_password;
    const auto written = task.sequence([&](BlockIo& io) { return write_analog_settings(io, password, *settings); });
    // The applied and stabilised states are shown only if the write finished as Done. In the other
    // cases settle has already logged the reason and set the end.
    if (!written || task.settle(*written, false) != TaskEnd::Done) return task.end();
    infwin(app, Indicator::SettingsApplied);
    if (!task.pause(kAfterAnalogSave)) return task.end();
    infwin(app, Indicator::Stabilised);
    return task.end();
}

}  // namespace

// Zero and anything above 255 are refused, so the cast to one byte cannot lose anything: "255" is
// accepted, "256" is not.
std::optional<std::uint8_t> typed_address(const std::string& text) {
    const auto v = digits_value(text);
    if (!within(v, 1, 255)) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

// Unlike an address, an interval is corrected and never refused: "300" becomes 255, while "0" and
// text that is not a number become 1.
std::uint8_t auto_gen_interval(const std::string& text) {
    const auto v = digits_value(text);
    if (!v || *v < 1) return 1;
    if (*v > 255) return 255;
    return static_cast<std::uint8_t>(*v);
}

std::optional<Limits> typed_readings(const std::string& minText, const std::string& maxText) {
    return typed_pair(minText, maxText, 0, 4094, 1, 4095);
}

std::optional<Limits> typed_voltage_raw(const std::string& minText, const std::string& maxText) {
    const std::optional<Limits> volts = typed_pair(minText, maxText, 0, 15, 5, 20);
    if (!volts) return std::nullopt;
    const auto lo = raw_of_volts(volts->min);
    const auto hi = raw_of_volts(volts->max);
    if (!lo || !hi) return std::nullopt;
    return Limits{*lo, *hi};
}

std::optional<Limits> typed_frequency(const std::string& minText, const std::string& maxText) {
    return typed_pair(minText, maxText, 30, 1900, 100, 2000);
}

// `why` is written only when no plan is returned. An unusable address does not fail the plan; it
// becomes the Refuse action, so the other settings can still be written.
std::optional<AddressedPlan> addressed_plan(const AddressedForm& form, std::uint8_t currentAddress,
                                            std::string& why) {
    const std::optional<std::uint8_t> option = option_byte(form.varT == 1, form.varS);
    if (!option) {
        why = "filter level " + quoted(form.varS) + " has no code";
        return std::nullopt;
    }
    AddressedPlan plan;
    plan.option = *option;
    plan.flags = flags_byte(form.varD == 1, form.varG == 1, form.varFrequency == 1);
    // Marks a form that asks for self-generation and frequency output together; install_addressed
    // then calls clear_self_generation before it sends anything.
    plan.dropSelfGeneration = form.varG == 1 && form.varFrequency == 1;
    const AddressStep step = address_step(form.valueIP, currentAddress);
    plan.address = step.action;
    plan.newAddress = step.newAddress;
    return plan;
}

AddressStep address_step(const std::string& valueIP, std::uint8_t currentAddress) {
    // The comparison is between texts, so the entry has to be spelled exactly as the program
    // prints the address. With address 5, "5" is Keep, "6" is Change and "abc" is Refuse.
    if (valueIP == std::to_string(currentAddress)) return {AddressAction::Keep, 0};
    if (const auto n = typed_address(valueIP)) return {AddressAction::Change, *n};
    return {AddressAction::Refuse, 0};
}

std::optional<DigitalSettings> digital_settings(const DigitalForm& form, std::string& why) {
    const auto speed = speed_code_of_baud(form.VarComSpeed);
    const auto autoGen = auto_gen_code_of_text(form.varAutoGenType);
    const auto filter = filter_code_of_level(form.varS);
    // All three checks run before the return, and each overwrites `why`; with several errors the
    // message names the last one, the filter before the others.
    if (!speed) why = "speed " + std::to_string(form.VarComSpeed) + " has no code";
    if (!autoGen) why = "auto-generation type " + quoted(form.varAutoGenType) + " has no code";
    if (!filter) why = "filter level " + quoted(form.varS) + " has no code";
    if (!speed || !autoGen || !filter) return std::nullopt;
    DigitalSettings s;
    // An address outside 1..255 leaves this field empty instead of failing the whole write. The
    // readings below are treated the same way.
    s.address = typed_address(form.valueIP);
    s.speedCode = *speed;
    s.autoGenType = *autoGen;
    s.autoGenInterval = auto_gen_interval(form.varAutoGenint);
    s.filterCode = *filter;
    s.readings = typed_readings(form.varMinD, form.varMaxD);
    return s;
}

// The shared entries varMinD and varMaxD are read as volts for the analog output and as frequency
// otherwise. Only the matching field is filled, and it stays empty if the pair is invalid; the
// output and filter codes are mandatory.
std::optional<AnalogSettings> analog_settings(const AnalogForm& form, std::string& why) {
    const auto filter = filter_code_of_level(form.varS);
    const auto output = output_code_of(form.varTypeA, form.varRez == 1);
    if (!output) why = "output type " + quoted(form.varTypeA) + " has no code";
    if (!filter) why = "filter level " + quoted(form.varS) + " has no code";
    if (!output || !filter) return std::nullopt;
    AnalogSettings s;
    s.outputType = *output;
    s.filterCode = *filter;
    if (form.varTypeA == kAnalogOutput)
        s.voltageRaw = typed_voltage_raw(form.varMinD, form.varMaxD);
    else
        s.frequency = typed_frequency(form.varMinD, form.varMaxD);
    return s;
}

// `app` is held by reference and must outlive the task, while the link and the name are owned by
// it.
WriteTask::WriteTask(App& app, TaskLink link, std::string name)
    : app_(app), link_(std::move(link)), name_(std::move(name)) {}

void WriteTask::diagnostic(const std::string& line) const { diagnostic_line(name_ + ": " + line); }

Sleeper WriteTask::sleeper() const {
    // A pause supplied with the link takes precedence over the real one. Otherwise the returned
    // function holds a copy of the scope and a reference to the app, not to this task.
    if (link_.pause) return link_.pause;
    App& app = app_;
    const LinkScope scope = link_.scope;
    return [&app, scope](milliseconds d) { return app.link.pause(scope, d); };
}

void WriteTask::stop() {
    if (going()) diagnostic("the link has ended: nothing more is sent");
    end_ = TaskEnd::Stopped;
}

template <class T>
bool WriteTask::checked(const std::string& step, const LinkResult<T>& result) {
    // A link that ended elsewhere only stops this task, whereas a serial error goes through lose
    // and disconnects. Callers just test the bool, since the end is recorded here.
    if (result) return true;
    if (result.ended())
        stop();
    else
        lose(step + ": serial error: " + result.detail());
    return false;
}

// The log line is written inside the port's turn, so it appears only when the session was granted,
// just before the bytes go out.
bool WriteTask::send(const std::string& step, const Bytes& frame, const std::string& shown) {
    if (!going()) return false;
    return checked(step, app_.link.with_port(link_.scope, [&](LinkSession& line) {
        diagnostic(step + ": sent " + shown);
        return line.send(frame);
    }));
}

bool WriteTask::receive(const std::string& step, std::size_t n, Bytes& reply) {
    // Cleared before any check, so a failed read cannot leave an earlier reply in the caller's
    // buffer.
    reply.clear();
    if (!going()) return false;
    const LinkResult<Bytes> read = app_.link.receive(link_.scope, n);
    if (!checked(step, read)) return false;
    reply = *read;
    // Fewer than n bytes, even none, still counts as a successful read. Judging the length is left
    // to the caller, as check_settings_echo does with TooShort.
    diagnostic(step + ": expected up to " + std::to_string(n) + " bytes, received " + std::to_string(reply.size()) +
               (reply.empty() ? "" : ": " + hex_spaced(reply)));
    return true;
}

bool WriteTask::exchange(const std::string& step, const Bytes& frame, const std::string& shown, std::size_t n,
                         Bytes& reply) {
    // Both under one turn of the port.
    const LinkResult<bool> both = app_.link.with_port(
        link_.scope, [&](LinkSession&) { return send(step, frame, shown) && receive(step, n, reply); });
    // Two levels can fail: the outer turn of the port, handled by checked, or the send or receive
    // inside it, which has already recorded its end and is seen here as a false *both. The inner
    // calls take the port again, so with_port must allow nesting.
    return checked(step, both) && *both;
}

bool WriteTask::pause(milliseconds d) {
    if (!going()) return false;
    if (sleeper()(d)) return true;
    diagnostic("the link has ended during a wait: nothing more is sent");
    end_ = TaskEnd::Stopped;
    return false;
}

// Translates the outcome of a block sequence into the task's end. Refusals keep the link, port
// errors drop it, and an interrupted wait counts as stopped. shortBlockIsRefusal lets the caller
// choose whether an incomplete block is harmless or costs the connection.
TaskEnd WriteTask::settle(const BlockResult& result, bool shortBlockIsRefusal) {
    switch (result.outcome) {
        case BlockOutcome::Done: break;
        case BlockOutcome::PasswordRefused: return refuse("the device password was refused");
        case BlockOutcome::ShortBlock:
            if (shortBlockIsRefusal) return refuse(result.step + ": incomplete block, nothing written");
            return lose(result.step + ": incomplete block, the write cannot be built");
        case BlockOutcome::PortError: return lose(result.step + ": serial error: " + result.port.detail);
        case BlockOutcome::Interrupted:
            diagnostic(result.step + ": the link has ended during a wait: nothing more is sent");
            end_ = TaskEnd::Stopped;
            break;
    }
    return end_;
}

// The first end wins: a later call returns the recorded one without logging or disconnecting
// twice.
TaskEnd WriteTask::lose(const std::string& why) {
    if (!going()) return end_;
    diagnostic(why + ": disconnecting");
    end_ = TaskEnd::Lost;
    Nondata(app_);
    return end_;
}

// Differs from lose in leaving the connection alone: Nondata is not called.
TaskEnd WriteTask::refuse(const std::string& why) {
    if (!going()) return end_;
    diagnostic(why);
    end_ = TaskEnd::Refused;
    return end_;
}

// Returns 0 when no address is held. typed_address never yields 0, so it cannot be confused with
// an address the user may enter.
std::uint8_t current_address(const App& app) {
    const Bytes address = app.st.address();
    return address.empty() ? 0 : address[0];
}

// With no sensor nothing is sent and the task's end is returned as it stands.
TaskEnd F2(App& app, const TaskLink& link) {
    WriteTask task(app, link, "Install");
    switch (app.st.kind()) {
        case SensorKind::Addressed: return install_addressed(app, task);
        case SensorKind::BlockDigital: return install_digital(app, task);
        case SensorKind::BlockAnalog: return install_analog(app, task);
        case SensorKind::NoSensor: break;
    }
    return task.end();
}

void register_write_tasks(App& app) {
    // The empty first member supplies no pause of its own, so WriteTask waits through
    // app.link.pause under the given scope. The stored function refers to `app`, which must live
    // as long as the table is used.
    app.task_table[Task::Install] = [&app](const LinkScope& scope) { F2(app, TaskLink{{}, scope}); };
    register_calibration_tasks(app);
}

}  // namespace vm
