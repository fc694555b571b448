#include "ui/window/form_refill.h"

#include <mutex>

#include "ui/calibration/calibration_tab.h"
#include "ui/calibration/tank_table.h"
#include "ui/settings/establish_parameter.h"
#include "ui/settings/settings_form.h"

namespace vm {

namespace {

// The sensor kind and address the form is filled for.
struct Sensor {
    SensorKind kind;
    Bytes address;
};

Sensor current_sensor(const App& app) {
    std::lock_guard<std::mutex> g(app.st.lock);
    return {app.st.sensorKind, app.st.message_Adr};
}

void refill(App& app, const FormUpdate& u) {
    if (u.kind == SensorKind::NoSensor) return;
    // Known at once, so a bar drawn right after this reply uses the new scale.
    if (u.varD) app.st.progressbar_Diapazon = *u.varD;
    app.on_ui([&app, u](Tcl& tcl) {
        show_in_settings_form(app, tcl, u);
        // The two points always come together from a reply.
        if (u.valueF && u.valueE) show_calibration_points(tcl, *u.valueF, *u.valueE);
        // The tank table's reading axis follows the frequency output as the form now holds it.
        if (u.unitsFollowForm) show_tank_reading_unit(tcl, frequency_output_chosen(tcl));
    });
}

}  // namespace

void fill_form_from_reply(App& app, const Bytes& answerB) {
    const Sensor sensor = current_sensor(app);
    if (sensor.kind == SensorKind::NoSensor) return;
    refill(app, form_update(sensor.kind, answerB, sensor.address));
}

void fill_form_from_status(App& app, const StatusFields& fields) {
    const Sensor sensor = current_sensor(app);
    if (sensor.kind != SensorKind::Addressed) return;
    refill(app, form_update(fields, sensor.address));
}

void fill_form_from_block(App& app, const ConfigBlock& block) {
    const Sensor sensor = current_sensor(app);
    if (sensor.kind != SensorKind::BlockDigital && sensor.kind != SensorKind::BlockAnalog) return;
    refill(app, form_update(sensor.kind, block, sensor.address));
}

}  // namespace vm
