/*
 * Carries a sensor's settings into the settings form in two steps. The form_update functions
 * decode a reply, or take fields already decoded, into a FormUpdate without touching Tcl;
 * show_in_settings_form then writes it to the form's variables. Most values are optional, and an
 * absent one leaves its control as it was, so a code that cannot be decoded never overwrites what
 * the form shows.
 */
#include "ui/settings/establish_parameter.h"

#include "ui/shell/left_panel.h"
#include "ui/shell/main_window.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "ui/settings/form_names.h"
#include "ui/settings/settings_form.h"

namespace vm {

namespace {

std::string decimal(std::uint64_t n) { return std::to_string(n); }

FormUpdate addressed_update(const StatusFields* f, const Bytes& address) {
    FormUpdate u;
    u.kind = SensorKind::Addressed;
    // Even the address is left out when the reply gave no fields, so the form keeps its old one.
    if (!f) return u;
    u.valueIP = decimal(bytes_to_int(address));
    u.valueF = decimal(f->fullCount);
    u.valueE = decimal(f->emptyCount);
    if (const auto c = controls_of_flags(f->flags)) {
        u.varD = c->wideRange;
        u.varG = c->selfGeneration;
        u.varFrequency = c->frequency;
    }
    // Set even when the flags were not recognised: the caption and range then follow what the form
    // already holds.
    u.unitsFollowForm = true;
    const OptionControls o = controls_of_option(f->option);
    // Three outcomes: an absent value leaves the control alone, true gives 1 and false gives 0.
    if (o.tempCompensation) u.varT = *o.tempCompensation ? 1 : 0;
    u.varS = o.filterLevel;
    return u;
}

FormUpdate digital_update(const ConfigBlock& b, const Bytes& address) {
    FormUpdate u;
    u.kind = SensorKind::BlockDigital;
    u.valueIP = decimal(bytes_to_int(address));
    u.varMaxD = decimal(b.maxReading());
    u.varMinD = decimal(b.minReading());
    u.varAutoGenType = auto_gen_text_of_code(b.autoGenType());
    u.varAutoGenint = decimal(b.autoGenInterval());
    u.varS = filter_level_of_code(b.filterCode());
    u.valueF = decimal(b.fullCount());
    u.valueE = decimal(b.emptyCount());
    u.speed = baud_of_speed_code(b.speedCode());
    return u;
}

// Takes no address, so valueIP stays unset for this kind.
FormUpdate analog_update(const ConfigBlock& b) {
    FormUpdate u;
    u.kind = SensorKind::BlockAnalog;
    u.varS = filter_level_of_code(b.filterCode());
    u.valueF = decimal(b.fullCount());
    u.valueE = decimal(b.emptyCount());
    u.varMaxI = decimal(b.maxFrequency());
    u.varMinI = decimal(b.minFrequency());
    u.varMaxA = volts_text(b.maxVoltageRaw());
    u.varMinA = volts_text(b.minVoltageRaw());
    const std::optional<OutputChoice> out = output_of_code(b.outputType());
    // With an unknown output code the frequency and voltage limits are still delivered, but the
    // type, the shared range and the hints stay unset.
    if (!out) return u;
    u.varTypeA = out->type;
    // varMaxD and varMinD are one pair of fields serving both output types, so they repeat the
    // frequency limits here and the voltage limits in the other branch.
    if (out->type == kFrequencyOutput) {
        u.varMaxD = u.varMaxI;
        u.varMinD = u.varMinI;
        u.showPullUp = true;
        if (out->pullUp) u.varRez = *out->pullUp ? 1 : 0;
        u.hints = kHintsFrequency;
    } else {
        u.varMaxD = u.varMaxA;
        u.varMinD = u.varMinA;
        u.hints = kHintsAnalog;
    }
    return u;
}

void set_text(Tcl& tcl, const char* var, const std::optional<std::string>& value) {
    if (value) tcl.set_var(var, *value);
}

void set_int(Tcl& tcl, const char* var, const std::optional<int>& value) {
    if (value) tcl.set_var(var, *value);
}

void apply_addressed(App& app, Tcl& tcl, const FormUpdate& u) {
    set_text(tcl, form::valueIP, u.valueIP);
    set_int(tcl, form::varD, u.varD);
    set_int(tcl, form::varG, u.varG);
    set_int(tcl, form::varFrequency, u.varFrequency);
    // Has to follow the writes above, because it reads the variables back. That way it works with
    // the form's own value when the update brought none.
    if (u.unitsFollowForm) {
        const bool hertz = tcl.get_int_var(form::varFrequency, 0) == 1;
        show_level_caption(tcl, hertz);
        // The present value is passed as the fallback, so the range is not reset when varD gives
        // no number.
        app.st.progressbar_Diapazon = tcl.get_int_var(form::varD, app.st.progressbar_Diapazon.load());
    }
    set_int(tcl, form::varT, u.varT);
    set_text(tcl, form::varS, u.varS);
}

void apply_digital(Tcl& tcl, const FormUpdate& u) {
    set_text(tcl, form::valueIP, u.valueIP);
    set_text(tcl, form::varMaxD, u.varMaxD);
    set_text(tcl, form::varMinD, u.varMinD);
    set_text(tcl, form::varAutoGenType, u.varAutoGenType);
    set_text(tcl, form::varAutoGenint, u.varAutoGenint);
    set_text(tcl, form::varS, u.varS);
    if (u.speed) {
        tcl.set_var(form::VarComSpeed, *u.speed);
        show_line_speed(tcl, std::to_string(*u.speed));
    }
}

void apply_analog(Tcl& tcl, const FormUpdate& u) {
    set_text(tcl, form::varS, u.varS);
    set_text(tcl, form::varMaxI, u.varMaxI);
    set_text(tcl, form::varMinI, u.varMinI);
    set_text(tcl, form::varMaxA, u.varMaxA);
    set_text(tcl, form::varMinA, u.varMinA);
    set_text(tcl, form::varTypeA, u.varTypeA);
    set_text(tcl, form::varMaxD, u.varMaxD);
    set_text(tcl, form::varMinD, u.varMinD);
    // A false showPullUp does not hide the control; this function only ever brings it up.
    if (u.showPullUp) show_pull_up(tcl);
    set_int(tcl, form::varRez, u.varRez);
    if (u.hints) set_range_hints(tcl, *u.hints);
}

}  // namespace

FormUpdate form_update(SensorKind kind, const Bytes& answerB, const Bytes& address) {
    switch (kind) {
        case SensorKind::Addressed: {
            const std::optional<StatusFields> fields = status_fields(answerB);
            // The pointer refers to the local fields, which live until the call returns; null
            // stands for a reply that did not decode.
            return addressed_update(fields ? &*fields : nullptr, address);
        }
        case SensorKind::BlockDigital:
        case SensorKind::BlockAnalog: {
            const std::optional<ConfigBlock> block = ConfigBlock::from_reply(answerB);
            // The kind is kept even without a block, so the caller still knows which sensor the
            // empty update is for.
            if (!block) {
                FormUpdate none;
                none.kind = kind;
                return none;
            }
            return kind == SensorKind::BlockDigital ? digital_update(*block, address) : analog_update(*block);
        }
        case SensorKind::NoSensor: break;
    }
    return FormUpdate{};
}

FormUpdate form_update(const StatusFields& fields, const Bytes& address) { return addressed_update(&fields, address); }

FormUpdate form_update(SensorKind kind, const ConfigBlock& block, const Bytes& address) {
    if (kind == SensorKind::BlockDigital) return digital_update(block, address);
    if (kind == SensorKind::BlockAnalog) return analog_update(block);
    // A block describes only the two block kinds; for any other the update carries the kind and no
    // values.
    FormUpdate none;
    none.kind = kind;
    return none;
}

// The kind decides which fields are looked at, and the others are ignored even if filled: a
// valueIP in an analog update would not be written.
void show_in_settings_form(App& app, Tcl& tcl, const FormUpdate& u) {
    switch (u.kind) {
        case SensorKind::Addressed: apply_addressed(app, tcl, u); break;
        case SensorKind::BlockDigital: apply_digital(tcl, u); break;
        case SensorKind::BlockAnalog: apply_analog(tcl, u); break;
        case SensorKind::NoSensor: break;
    }
}

}  // namespace vm
