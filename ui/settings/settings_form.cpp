/*
 * Moves values between the settings form's Tcl variables and plain structs or strings. Each read
 * through App& gathers its fields in one read_ui call, so a struct is filled in a single visit to
 * the UI thread. Changes go through on_ui, which runs them at once on that thread and queues them
 * from elsewhere. Numeric reads pass 0 as their fallback.
 */
#include "ui/settings/settings_form.h"

#include "ui/settings/form_names.h"

namespace vm {

AddressedForm read_addressed_form(App& app) {
    return app.read_ui([](Tcl& tcl) {
        AddressedForm f;
        f.varD = tcl.get_int_var(form::varD, 0);
        f.varG = tcl.get_int_var(form::varG, 0);
        f.varFrequency = tcl.get_int_var(form::varFrequency, 0);
        f.varT = tcl.get_int_var(form::varT, 0);
        f.varS = tcl.get_var(form::varS);
        f.valueIP = tcl.get_var(form::valueIP);
        return f;
    });
}

DigitalForm read_digital_form(App& app) {
    return app.read_ui([](Tcl& tcl) {
        DigitalForm f;
        f.valueIP = tcl.get_var(form::valueIP);
        f.VarComSpeed = tcl.get_int_var(form::VarComSpeed, 0);
        f.varAutoGenType = tcl.get_var(form::varAutoGenType);
        f.varAutoGenint = tcl.get_var(form::varAutoGenint);
        f.varS = tcl.get_var(form::varS);
        f.varMinD = tcl.get_var(form::varMinD);
        f.varMaxD = tcl.get_var(form::varMaxD);
        return f;
    });
}

AnalogForm read_analog_form(App& app) {
    return app.read_ui([](Tcl& tcl) {
        AnalogForm f;
        f.varTypeA = tcl.get_var(form::varTypeA);
        f.varRez = tcl.get_int_var(form::varRez, 0);
        f.varMinD = tcl.get_var(form::varMinD);
        f.varMaxD = tcl.get_var(form::varMaxD);
        f.varS = tcl.get_var(form::varS);
        return f;
    });
}

std::string read_address_entry(App& app) {
    return app.read_ui([](Tcl& tcl) { return tcl.get_var(form::valueIP); });
}

// The lambda holds its own copy of the text, because a queued change may run after the caller's
// string is gone.
void set_address_entry(App& app, const std::string& text) {
    app.on_ui([text](Tcl& tcl) { tcl.set_var(form::valueIP, text); });
}

void clear_self_generation(App& app) {
    app.on_ui([](Tcl& tcl) { tcl.set_var(form::varG, 0); });
}

std::string chosen_filter_level(App& app) {
    return app.read_ui([](Tcl& tcl) { return tcl.get_var(form::varS); });
}

bool frequency_output_chosen(Tcl& tcl) { return tcl.get_int_var(form::varFrequency, 0) != 0; }

bool frequency_output_chosen(App& app) {
    return app.read_ui([](Tcl& tcl) { return frequency_output_chosen(tcl); });
}

ReadingFields read_reading_fields(Tcl& tcl) {
    // The values must follow the order in which ReadingFields declares its members: all six are
    // strings, so a swapped pair would still compile and put readings in the wrong field.
    return {tcl.get_var(form::varMaxD), tcl.get_var(form::varTypeA), tcl.get_var(form::varMinA),
            tcl.get_var(form::varMaxA), tcl.get_var(form::varMinI), tcl.get_var(form::varMaxI)};
}

}  // namespace vm
