#pragma once
// Filling the settings form and the calibration points from what the sensor
// reports: an addressed status reply, or the image of block 2 of a block
// sensor.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"
#include "protocol/bytes.h"
#include "settings/settings_form.h"
#include "settings/settings_tab.h"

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

// The refill of the form from an accepted reply under its established name;
// see fill_form_from_reply in settings/settings_form.h.
inline void establishParameter(App& app, const Bytes& answerB) { fill_form_from_reply(app, answerB); }

}  // namespace vm
