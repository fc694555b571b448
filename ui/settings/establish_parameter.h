#pragma once
// What the sensor reports (an addressed status reply, or the image of block 2
// of a block sensor) as the settings form's values, and putting them into the
// form. The window's one refill (ui/window/form_refill.h) shows them together
// with the calibration points.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/shell/app.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "protocol/bytes.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/settings_tab.h"

namespace vm {

// What one reply changes in the form. An empty field leaves its control as
// it was: the reply holds a value outside every table, or the kind does not
// show that control.
struct FormUpdate {
    SensorKind kind = SensorKind::NoSensor;
    std::optional<std::string> valueIP;
    std::optional<std::string> valueF, valueE;
    std::optional<int> varD, varG, varFrequency;
    // Addressed: the unit labels follow varFrequency and the bar scale
    // follows varD, as the form holds them after this update.
    bool unitsFollowForm = false;
    std::optional<int> varT;
    std::optional<std::string> varS;
    std::optional<std::string> varMaxD, varMinD;
    std::optional<std::string> varAutoGenType, varAutoGenint;
    std::optional<int> speed;  // VarComSpeed and the speed label
    std::optional<std::string> varMaxI, varMinI, varMaxA, varMinA;
    std::optional<std::string> varTypeA;
    std::optional<int> varRez;
    bool showPullUp = false;
    std::optional<RangeHints> hints;
};

// Pure: the form update that `answerB` stands for with a sensor of `kind`
// whose current address is `address`. A reply too short to hold its fields
// changes nothing.
FormUpdate form_update(SensorKind kind, const Bytes& answerB, const Bytes& address);
// The same from a reply the poll has already read: the fields of an addressed
// status reply, or a block sensor's block 2 (for another kind, an update that
// changes nothing).
FormUpdate form_update(const StatusFields& fields, const Bytes& address);
FormUpdate form_update(SensorKind kind, const ConfigBlock& block, const Bytes& address);

// Puts the update's values into the settings form, with what follows them in
// the left panel (the speed label, the level caption) and, for an addressed
// sensor, the level bar's range as the form then holds it. The calibration
// points (valueF, valueE) are the calibration tab's to show. UI thread.
void show_in_settings_form(App& app, Tcl& tcl, const FormUpdate& u);

}  // namespace vm
