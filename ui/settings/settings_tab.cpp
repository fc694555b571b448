/*
 * Builds the settings tab from one table in which every row pairs a control with a mask of the
 * sensor kinds that show it. All controls are created once at start-up; after that a layout only
 * places or hides them by matching the mask. When a sensor kind is known, the layout also adjusts
 * what the table does not cover: the restore button, the temperature readout, the hints and the
 * speed list. The output-type combobox runs its own switch, which refills the two reading fields
 * from the stored pair of the chosen type.
 */
#include "ui/settings/settings_tab.h"

#include <string>
#include <vector>

#include "ui/shell/left_panel.h"
#include "ui/shell/main_window.h"
#include "ui/shell/status.h"
#include "link/worker.h"
#include "ui/tk/widgets.h"
#include "protocol/addressed.h"
#include "protocol/block.h"
#include "sensor/line_speeds.h"
#include "ui/settings/form_names.h"
#include "ui/service/service_view.h"

namespace vm {

namespace {

// Which kinds show a control.
enum KindMask : unsigned {
    // A row with this mask is created like the others, but no layout ever places it.
    kNone = 0,
    // One bit per kind, so a row can name several: kDig | kAna is 6, and kAll is 7.
    kAddr = 1u << 0,
    kDig = 1u << 1,
    kAna = 1u << 2,
    kAll = kAddr | kDig | kAna,
};

// Gives the single bit of a kind, or no bit for NoSensor, which matches no row.
unsigned mask_of(SensorKind kind) {
    switch (kind) {
        case SensorKind::Addressed: return kAddr;
        case SensorKind::BlockDigital: return kDig;
        case SensorKind::BlockAnalog: return kAna;
        case SensorKind::NoSensor: break;
    }
    return kNone;
}

struct Row {
    WidgetSpec widget;
    unsigned kinds;
};

// Tcl command names that tie the table to build_settings_tab: the install button and the combobox
// binding call them, and they are registered there before either is set up.
constexpr const char* kCmdInstall = "::vm::settings::addInstallTask";
constexpr const char* kCmdTypeA = "::vm::settings::chengeTypeA";

// Names passed here become widget paths, so renaming a control that form_names.h also lists means
// changing its constant there as well.
std::string child(const char* name) { return std::string(kTab1) + "." + name; }

Word values_of(std::initializer_list<Word> values) { return list_of(values); }

// Every control of the tab, in creation order: a strip comes after the
// control it frames, so it lies above it. The pull-up checkbox belongs to no
// layout; the output type places it.
std::vector<Row> settings_rows() {
    const Word font = "Arial 12";
    // A width or height of 0 is left out of the options, so Tk sizes the label to its text. Label
    // width counts characters and height counts text lines, not pixels.
    auto label = [&](const char* name, const char* text, int x, int y, unsigned kinds, int width = 0,
                     int lines = 0) {
        WidgetSpec s{child(name), "label", {{"-text", text}, {"-background", "white"}, {"-font", font}}, x, y};
        if (width > 0) s.options.emplace_back("-width", width);
        if (lines > 0) s.options.emplace_back("-height", lines);
        return Row{s, kinds};
    };
    // The entry is bound to its variable, so typing shows up in the next read of the variable and
    // setting the variable changes the entry.
    auto entry = [&](const char* name, const char* var, int x, int y, int w, int h, unsigned kinds) {
        return Row{{child(name), "entry",
                    {{"-textvariable", var}, {"-relief", "flat"}, {"-background", "white"}, {"-justify", "right"},
                     {"-font", font}},
                    x, y, w, h},
                   kinds};
    };
    // The readonly state limits the user to the listed values; code can still put other text into
    // the variable.
    auto combo = [&](const char* name, const char* var, Word values, int x, int y, int w, int h, unsigned kinds) {
        return Row{{child(name), "ttk::combobox",
                    {{"-textvariable", var}, {"-values", values}, {"-state", "readonly"}, {"-width", 12},
                     {"-justify", "right"}, {"-background", "white"}, {"-font", font}},
                    x, y, w, h},
                   kinds};
    };
    // A strip is a label without text, sized in pixels. Blue ones underline a control and white
    // ones cover its border. The combobox at y 51 with height 30 ends at 81, so its blue strip at
    // y 79, 2 high, covers its last two pixel rows; the entry at y 50 ends at 80, where its strip
    // begins.
    auto strip = [&](const char* name, const char* colour, int x, int y, int w, int h, unsigned kinds) {
        return Row{{child(name), "label", {{"-background", colour}}, x, y, w, h}, kinds};
    };
    // A Tk checkbutton stores 1 when set and 0 when cleared unless told otherwise, which is what
    // the integer reads of these variables rely on.
    auto check = [&](const char* name, const char* text, const char* var, int x, int y, unsigned kinds) {
        return Row{{child(name), "checkbutton",
                    {{"-text", text}, {"-variable", var}, {"-background", "white"}, {"-activebackground", "white"},
                     {"-font", font}},
                    x, y},
                   kinds};
    };
    // Both radio buttons share varD, so choosing one clears the other; the variable holds the
    // chosen button's value, 1 or 0.
    auto radio = [&](const char* name, const char* text, int value, int x, int y, unsigned kinds) {
        return Row{{child(name), "radiobutton",
                    {{"-text", text}, {"-variable", form::varD}, {"-value", value}, {"-background", "white"},
                     {"-activebackground", "white"}, {"-font", font}},
                    x, y},
                   kinds};
    };
    const char* blue = COLOR_2;
    const char* white = "white";
    return {
        label("textIP", "Сетевой адрес:", 10, 50, kAddr | kDig, 15, 1),
        entry("iP", form::valueIP, 140, 50, 260, 30, kAddr | kDig),
        strip("labellineip", blue, 140, 80, 260, 2, kAddr | kDig),

        label("textTypeA", "Тип выходного сигнала:", 20, 50, kAna),
        combo("optionTypeA", form::varTypeA, values_of({kAnalogOutput, kFrequencyOutput}), 235, 51, 165, 30, kAna),
        strip("labelline21", white, 235, 51, 165, 2, kAna),
        strip("labelline22", white, 235, 50, 2, 29, kAna),
        strip("labelline20", blue, 235, 79, 165, 2, kAna),

        radio("diapasonN1", "Диапазон показаний от 1 до 4095", 1, 18, 90, kAddr),
        radio("diapasonN2", "Диапазон показаний от 1 до 1023", 0, 18, 130, kAddr),
        check("tempСompens", "термокомпенсация", form::varT, 18, 170, kAddr),
        check("frequency", "частотный", form::varFrequency, 200, 170, kAddr),
        check("dataGeneration", "Режим самостоятельной генерации данных", form::varG, 18, 210, kAddr),

        label("textMaxD", kHintsPlain.max, 20, 90, kDig | kAna),
        entry("maxD", form::varMaxD, 235, 90, 165, 30, kDig | kAna),
        strip("labelline17", blue, 235, 120, 165, 2, kDig | kAna),
        label("textMinD", kHintsPlain.min, 20, 130, kDig | kAna),
        entry("minD", form::varMinD, 235, 130, 165, 30, kDig | kAna),
        strip("labelline18", blue, 235, 160, 165, 2, kDig | kAna),

        label("textAutoGentype", "Режим генерации данных:", 20, 170, kDig, 0, 1),
        combo("optionTypeAutoGen", form::varAutoGenType, values_of({kAutoGenNone, kAutoGenBinary, kAutoGenSymbolic}),
              235, 170, 165, 30, kDig),
        strip("labelline12", white, 235, 169, 165, 3, kDig),
        strip("labelline13", white, 235, 169, 2, 30, kDig),
        strip("labelline11", blue, 235, 197, 165, 2, kDig),
        // At x 10, not 20: from 20 its colon runs under the entry at 235.
        label("textAutoGenint", "Интервал генерации данных:", 10, 210, kDig, 0, 1),
        entry("autoGenint", form::varAutoGenint, 235, 210, 165, 30, kDig),
        strip("labelline19", blue, 235, 240, 165, 2, kDig),

        check("rezPodtCheckbutton", "Резистор подтяжки", form::varRez, 20, 210, kNone),

        label("textFilter", "Фильтрация:", 20, 250, kAll, 0, 1),
        combo("option", form::varS, values_of({kFilterMaximum, kFilterMedium, kFilterMinimum, kFilterOff}), 140, 250,
              260, 30, kAll),
        strip("labelline3", white, 140, 250, 260, 2, kAll),
        strip("labelline4", white, 140, 250, 2, 28, kAll),
        strip("labelline1", blue, 140, 278, 260, 2, kAll),

        label("textspeedcom", "Скорость COM:", 10, 290, kDig, 15, 1),
        combo("optionCOMSpeed", form::VarComSpeed,
              values_of({kLineSpeeds[0], kLineSpeeds[1], kLineSpeeds[2], kLineSpeeds[3], kLineSpeeds[4]}), 140, 290, 260,
              30, kDig),
        strip("labelline16", white, 140, 290, 260, 2, kDig),
        strip("labelline15", white, 140, 290, 2, 30, kDig),
        strip("labelline14", blue, 140, 318, 260, 2, kDig),

        Row{{child("btnInstall"), "button",
             {{"-text", "Установить"}, {"-relief", "flat"}, {"-background", COLOR_2},
              {"-activebackground", kActiveBackground}, {"-foreground", "WHITE"}, {"-padx", 20}, {"-pady", 8},
              {"-font", font}, {"-command", kCmdInstall}},
             112, 330, 190, 30},
            kAll},
    };
}

// Shows exactly the controls of `kind`; every other control is hidden.
void apply_layout(Tcl& tcl, SensorKind kind) {
    // For BlockDigital the bit is 2: a row with mask 6 or 3 is shown, and one with mask 4 is
    // hidden.
    const unsigned bit = mask_of(kind);
    // The table is built afresh on each call, so a control that returns goes back to its position
    // in the table.
    for (const Row& row : settings_rows()) {
        if (row.kinds & bit)
            place_widget(tcl, row.widget);
        else
            hide_widget(tcl, row.widget.path);
    }
}

// Starting values of the form before any sensor has filled it. The list texts come from the same
// constants as the combobox choices, so each default is one of the choices.
void create_form_variables(Tcl& tcl) {
    tcl.set_var(form::valueIP, "");
    tcl.set_var(form::VarComSpeed, 19200);
    tcl.set_var(form::varFrequency, 0);
    tcl.set_var(form::varD, 0);
    tcl.set_var(form::varT, 0);
    tcl.set_var(form::varG, 0);
    tcl.set_var(form::varS, kFilterMaximum);
    tcl.set_var(form::varMaxD, "4095");
    tcl.set_var(form::varMinD, "0");
    tcl.set_var(form::varAutoGenType, kAutoGenNone);
    tcl.set_var(form::varAutoGenint, "");
    tcl.set_var(form::varTypeA, kAnalogOutput);
    tcl.set_var(form::varRez, 0);
    // The stored pairs of both output types start empty; switching the type before they are filled
    // therefore empties the two reading fields.
    for (const char* stored : {form::varMinA, form::varMaxA, form::varMinI, form::varMaxI}) tcl.set_var(stored, "");
}

// The table is applied first. It hides the pull-up checkbox every time, since that row has no
// kind, so the checkbox must be placed again after each layout.
void layout_for(Tcl& tcl, SensorKind kind) {
    apply_layout(tcl, kind);
    switch (kind) {
        case SensorKind::Addressed:
            show_restore_available(tcl, true);
            show_temperature_readout(tcl, true);
            // Addressed sensors answer only at one speed; the list stays narrowed.
            tcl.configure(kOptionCOMSpeed, {{"-values", values_of({kAddressedLineSpeedText})}});
            break;
        // This kind has one fixed pair of hints, so they can be set here; the analogue kind's
        // hints depend on its output type.
        case SensorKind::BlockDigital:
            show_restore_available(tcl, false);
            show_temperature_readout(tcl, true);
            set_range_hints(tcl, kHintsDigital);
            break;
        case SensorKind::BlockAnalog:
            show_restore_available(tcl, false);
            show_temperature_readout(tcl, false);
            // Nothing is read from this sensor yet: the pull-up checkbox waits
            // for its output type.
            break;
        case SensorKind::NoSensor: break;
    }
}

}  // namespace

// Caption and hint are one text with a line break between them, so the whole label is replaced.
void set_range_hints(Tcl& tcl, const RangeHints& hints) {
    tcl.configure(kTextMaxD, {{"-text", hints.max}});
    tcl.configure(kTextMinD, {{"-text", hints.min}});
}

// The position repeats the one in the table row; change both together.
void show_pull_up(Tcl& tcl) { place_at(tcl, kRezPodtCheckbutton, 20, 210); }

void hide_pull_up(Tcl& tcl) { hide_widget(tcl, kRezPodtCheckbutton); }

// Expects the interpreter to exist already. Both commands keep a reference to app, so it must
// outlive them.
void build_settings_tab(App& app) {
    Tcl& tcl = *app.tcl;
    // Variables come first, so that the controls show their starting values as soon as they are
    // created.
    create_form_variables(tcl);
    tcl.create_command(kCmdInstall, [&app](const std::vector<std::string>&) { addInstallTask(app.core); });
    tcl.create_command(kCmdTypeA, [&app](const std::vector<std::string>&) { switch_analog_output_type(app); });
    std::vector<WidgetSpec> widgets;
    // Every row is created, whatever its mask, because later layouts place and hide controls by
    // path without creating them.
    for (const Row& row : settings_rows()) widgets.push_back(row.widget);
    create_widgets(tcl, widgets);
    // Tk sends this event when the user picks from the list, not when code sets varTypeA; code
    // that does so must update the fields, hints and checkbox itself.
    tcl.run({"bind", kOptionTypeA, "<<ComboboxSelected>>", kCmdTypeA});
    // Until a sensor is recognised the tab shows the addressed layout.
    apply_layout(tcl, SensorKind::Addressed);
}

void lay_out_for_sensor_kind(App& app) {
    // The kind is taken on the calling thread and copied into the lambda, so a queued layout uses
    // the kind as it was at the call.
    const SensorKind kind = app.st.kind();
    // Without this return the empty mask would hide every control on the tab.
    if (kind == SensorKind::NoSensor) return;
    app.on_ui([kind](Tcl& tcl) { layout_for(tcl, kind); });
}

// Overwrites both reading fields with the stored pair; whatever was typed there is not saved to
// the pair of the type being left. A text that is neither of the two types changes nothing.
void switch_analog_output_type(App& app) {
    Tcl& tcl = *app.tcl;
    const std::string type = tcl.get_var(form::varTypeA);
    if (type == kFrequencyOutput) {
        tcl.set_var(form::varMaxD, tcl.get_var(form::varMaxI));
        tcl.set_var(form::varMinD, tcl.get_var(form::varMinI));
        show_pull_up(tcl);
        set_range_hints(tcl, kHintsFrequency);
    } else if (type == kAnalogOutput) {
        tcl.set_var(form::varMaxD, tcl.get_var(form::varMaxA));
        tcl.set_var(form::varMinD, tcl.get_var(form::varMinA));
        hide_pull_up(tcl);
        set_range_hints(tcl, kHintsAnalog);
    }
}

}  // namespace vm
