/*
 * Shows the sensor's readings, port and line speed in the panel's labels and drives the level bar
 * through a Tcl variable. Functions taking App& may be called from any thread and pass through
 * on_ui; those taking Tcl& work directly and belong on the UI thread. The chosen port and speed
 * live in Tcl variables, apart from the labels that display them.
 */
#include "ui/shell/left_panel.h"

#include "ui/shell/window_names.h"
#include "ui/tk/widgets.h"

namespace vm {

namespace {

constexpr const char* kCountReadout = ".labelCNT";
constexpr const char* kLevelReadout = ".labellevel";
constexpr const char* kLevelCaption = ".textlevel";
constexpr const char* kTemperatureReadout = ".labelTemp";
constexpr const char* kTemperatureCaption = ".textTemp";
constexpr const char* kPortName = ".labelCom";
constexpr const char* kLineSpeed = ".textComSpeed";

constexpr int kTemperatureCaptionX = 10, kTemperatureReadoutX = 40, kTemperatureY = 520;

// Compares on the UI thread and configures the label only when the text differs, so repeated equal
// readings do not touch it.
void show_text(App& app, const char* path, const std::string& text) {
    app.on_ui([path, text](Tcl& tcl) {
        if (tcl.cget(path, "-text") != text) tcl.configure(path, {{"-text", text}});
    });
}

}  // namespace

void show_count(App& app, std::uint32_t count) { show_text(app, kCountReadout, std::to_string(count)); }

void show_level(App& app, const std::string& text) { show_text(app, kLevelReadout, text); }

void show_temperature(App& app, int celsius) { show_text(app, kTemperatureReadout, std::to_string(celsius)); }

void clear_readouts(App& app) {
    app.on_ui([](Tcl& tcl) {
        for (const char* readout : {kCountReadout, kLevelReadout, kTemperatureReadout})
            tcl.configure(readout, {{"-text", "0"}});
    });
}

void show_port_name(Tcl& tcl, const std::string& name) { tcl.configure(kPortName, {{"-text", name}}); }

// Gives an empty string while the label does not exist, since asking Tk for an option of a missing
// widget is an error.
std::string shown_port_name(Tcl& tcl) { return tcl.exists(kPortName) ? tcl.cget(kPortName, "-text") : std::string(); }

void show_port_name(App& app, const std::string& name) {
    app.on_ui([name](Tcl& tcl) { show_port_name(tcl, name); });
}

void show_line_speed(Tcl& tcl, const std::string& baud) { tcl.configure(kLineSpeed, {{"-text", baud}}); }

void show_line_speed(App& app, const std::string& baud) {
    app.on_ui([baud](Tcl& tcl) { show_line_speed(tcl, baud); });
}

void show_level_caption(Tcl& tcl, bool hertz) { tcl.configure(kLevelCaption, {{"-text", hertz ? "Hz:" : "N:"}}); }

void show_temperature_readout(Tcl& tcl, bool shown) {
    if (shown) {
        place_at(tcl, kTemperatureCaption, kTemperatureCaptionX, kTemperatureY);
        place_at(tcl, kTemperatureReadout, kTemperatureReadoutX, kTemperatureY);
    } else {
        hide_widget(tcl, kTemperatureCaption);
        hide_widget(tcl, kTemperatureReadout);
    }
}

void show_level_bar(Tcl& tcl, double percent) {
    // Stores the number as a double object, and always in the global variable, even if a Tcl
    // procedure is running.
    Tcl_SetVar2Ex(tcl.interp(), kValueP, nullptr, Tcl_NewDoubleObj(percent), TCL_GLOBAL_ONLY);
}

void show_level_bar(App& app, double percent) {
    app.on_ui([percent](Tcl& tcl) { show_level_bar(tcl, percent); });
}

// Sets the label and the variable together; show_port_name alone leaves the port that
// chosen_search_port returns unchanged.
void choose_search_port(Tcl& tcl, const std::string& name) {
    show_port_name(tcl, name);
    tcl.set_var(kValueCOM, name);
}

std::string chosen_search_port(Tcl& tcl) { return tcl.get_var(kValueCOM); }

int chosen_line_speed(Tcl& tcl, int fallback) { return tcl.get_int_var(kVarComSpeed, fallback); }

// The settings tab's speed list is bound to this same variable and follows it; the panel's speed
// label does not and needs show_line_speed.
void choose_line_speed(Tcl& tcl, const std::string& baud) { tcl.set_var(kVarComSpeed, baud); }

}  // namespace vm
