/*
 * Carries what a sensor reports into the settings form in two stages. The first builds a
 * FormUpdate from parsed fields without touching the form; the second writes the fields that are
 * set into Tcl variables, inside a function given to on_ui. The three fill_form functions differ
 * in what they start from: raw reply bytes, parsed status fields or a parsed block. They take the
 * sensor kind and address from the shared state under its lock, and the kind decides which builder
 * and which apply function run.
 */
#include "settings/establish_parameter.h"

#include "app/left_panel.h"
#include "app/main_window.h"
#include "calibration/calibration_tab.h"
#include "calibration/tank_table.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "settings/form_names.h"
#include "settings/settings_form.h"

namespace vm {

namespace {

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// The address shown is the one the program currently uses, passed in by the caller, not the
// address field of the reply. A null `f` stands for a reply that could not be split; the update
// then carries the kind and nothing else.
FormUpdate addressed_update(const StatusFields* f, const Bytes& address) {
    FormUpdate u;
    u.kind = SensorKind::Addressed;
    if (!f) return u;
    u.valueIP = decimal(bytes_to_int(address));
    u.valueF = decimal(f->fullCount);
    u.valueE = decimal(f->emptyCount);
    // Flags without matching controls leave the three fields empty, so those controls keep their
    // values. unitsFollowForm is still set below, and the labels are redrawn from whatever the
    // form holds.
    if (const auto c = controls_of_flags(f->flags)) {
        u.varD = c->wideRange;
        u.varG = c->selfGeneration;
        u.varFrequency = c->frequency;
    }
    u.unitsFollowForm = true;
    const OptionControls o = controls_of_option(f->option);
    // An empty tempCompensation must stay distinct from false: empty leaves varT alone, false sets
    // it to 0.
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

// Filter, calibration points and both pairs of limits are filled for any block. The output type
// decides the rest, so an unknown type returns early and leaves varTypeA, the shared range
// entries, the pull-up and the hints untouched.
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
    if (!out) return u;
    u.varTypeA = out->type;
    // varMaxD and varMinD are shared by both output types: they show the frequency limits here and
    // the voltage limits in the other branch. analog_settings in settings/install.cpp takes its
    // limits from form fields of the same names, so they must match varTypeA.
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

// An empty optional writes nothing, which is how a control keeps its value when the reply says
// nothing usable about it.
void set_text(Tcl& tcl, const char* var, const std::optional<std::string>& value) {
    if (value) tcl.set_var(var, *value);
}

void set_int(Tcl& tcl, const char* var, const std::optional<int>& value) {
    if (value) tcl.set_var(var, *value);
}

// The two points always come together from a reply.
void show_points(Tcl& tcl, const FormUpdate& u) {
    if (u.valueF && u.valueE) show_calibration_points(tcl, *u.valueF, *u.valueE);
}

void apply_addressed(App& app, Tcl& tcl, const FormUpdate& u) {
    set_text(tcl, form::valueIP, u.valueIP);
    show_points(tcl, u);
    set_int(tcl, form::varD, u.varD);
    set_int(tcl, form::varG, u.varG);
    set_int(tcl, form::varFrequency, u.varFrequency);
    if (u.unitsFollowForm) {
        // Read after the set_int calls above, so the caption and unit follow the new varFrequency,
        // or the existing one when the reply gave none. Moving this block up would label the form
        // by its old state.
        const bool hertz = tcl.get_int_var(form::varFrequency, 0) == 1;
        show_level_caption(tcl, hertz);
        show_tank_reading_unit(tcl, hertz);
        // The current scale is the fallback, so an unreadable varD leaves the bar as it was.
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
    show_points(tcl, u);
    // The variable and the label change together, or neither does when the speed code is unknown.
    if (u.speed) {
        tcl.set_var(form::VarComSpeed, *u.speed);
        show_line_speed(tcl, std::to_string(*u.speed));
    }
}

void apply_analog(Tcl& tcl, const FormUpdate& u) {
    set_text(tcl, form::varS, u.varS);
    show_points(tcl, u);
    set_text(tcl, form::varMaxI, u.varMaxI);
    set_text(tcl, form::varMinI, u.varMinI);
    set_text(tcl, form::varMaxA, u.varMaxA);
    set_text(tcl, form::varMinA, u.varMinA);
    set_text(tcl, form::varTypeA, u.varTypeA);
    set_text(tcl, form::varMaxD, u.varMaxD);
    set_text(tcl, form::varMinD, u.varMinD);
    if (u.showPullUp) show_pull_up(tcl);
    set_int(tcl, form::varRez, u.varRez);
    if (u.hints) set_range_hints(tcl, *u.hints);
}

}  // namespace

// The update carries `kind` even when the reply cannot be parsed. Its other fields are then empty,
// so applying it changes no control.
FormUpdate form_update(SensorKind kind, const Bytes& answerB, const Bytes& address) {
    switch (kind) {
        case SensorKind::Addressed: {
            const std::optional<StatusFields> fields = status_fields(answerB);
            return addressed_update(fields ? &*fields : nullptr, address);
        }
        case SensorKind::BlockDigital:
        case SensorKind::BlockAnalog: {
            const std::optional<ConfigBlock> block = ConfigBlock::from_reply(answerB);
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

namespace {

// The sensor kind and address the form is filled for.
struct Sensor {
    SensorKind kind;
    Bytes address;
};

// Kind and address are copied under one lock, so the pair belongs together even if another thread
// changes the state right afterwards. Reading them separately could join a new kind to an old
// address.
Sensor current_sensor(const App& app) {
    std::lock_guard<std::mutex> g(app.st.lock);
    return {app.st.sensorKind, app.st.message_Adr};
}

void apply_update(App& app, const FormUpdate& u) {
    // Known at once, so a bar drawn right after this reply uses the new scale.
    if (u.varD) app.st.progressbar_Diapazon = *u.varD;
    // `u` is captured by value because the caller's update is a temporary; the function given to
    // on_ui must not depend on it. `app` is captured by reference and has to outlive the call.
    app.on_ui([&app, u](Tcl& tcl) {
        switch (u.kind) {
            case SensorKind::Addressed: apply_addressed(app, tcl, u); break;
            case SensorKind::BlockDigital: apply_digital(tcl, u); break;
            case SensorKind::BlockAnalog: apply_analog(tcl, u); break;
            case SensorKind::NoSensor: break;
        }
    });
}

}  // namespace

void fill_form_from_reply(App& app, const Bytes& answerB) {
    const Sensor sensor = current_sensor(app);
    if (sensor.kind == SensorKind::NoSensor) return;
    apply_update(app, form_update(sensor.kind, answerB, sensor.address));
}

// Fields from a status reply make sense for an addressed sensor alone, so they are dropped if the
// state now names another kind.
void fill_form_from_status(App& app, const StatusFields& fields) {
    const Sensor sensor = current_sensor(app);
    if (sensor.kind != SensorKind::Addressed) return;
    apply_update(app, addressed_update(&fields, sensor.address));
}

// Both tests look at the same snapshot, so at most one update is applied; an addressed sensor or
// none gets nothing.
void fill_form_from_block(App& app, const ConfigBlock& block) {
    const Sensor sensor = current_sensor(app);
    if (sensor.kind == SensorKind::BlockDigital) apply_update(app, digital_update(block, sensor.address));
    if (sensor.kind == SensorKind::BlockAnalog) apply_update(app, analog_update(block));
}

}  // namespace vm
