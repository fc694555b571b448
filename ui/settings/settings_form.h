#pragma once
// The settings form as the rest of the program sees it: typed reads of its
// fields and the few changes a write or a reply makes to it. The form's Tcl
// variables and widgets stay inside ui/settings/.
//
// Functions taking App& are callable from any thread: reads go through the
// UI thread in one hand-off, changes are handed to it in order. Those taking
// Tcl& are for code already on the UI thread.

#include <string>

#include "ui/shell/app.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/bytes.h"
#include "sensor/forms.h"

namespace vm {

AddressedForm read_addressed_form(App& app);
DigitalForm read_digital_form(App& app);
AnalogForm read_analog_form(App& app);

// The network address entry as typed at this moment.
std::string read_address_entry(App& app);
// Puts text into the network address entry.
void set_address_entry(App& app, const std::string& text);
// Clears the data self-generation checkbox (frequency output wins over it).
void clear_self_generation(App& app);

// The filter level chosen in the form, as its list text.
std::string chosen_filter_level(App& app);
// True while the form's frequency-output checkbox is set.
bool frequency_output_chosen(App& app);
bool frequency_output_chosen(Tcl& tcl);  // UI thread

// The reading fields with the stored pairs of both analogue outputs, as the
// form holds them: what the tank table's readings and chart scale follow.
struct ReadingFields {
    std::string varMaxD, varTypeA, varMinA, varMaxA, varMinI, varMaxI;
};
// UI thread.
ReadingFields read_reading_fields(Tcl& tcl);

}  // namespace vm
