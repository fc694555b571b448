/*
 * Builds the calibration tab and carries out what its buttons ask for. The state lives in Tcl
 * variables tied to the entries and the checkbutton, so the functions here read what the user
 * typed from those variables and show results by setting them. A button runs a Tcl command
 * registered in build_calibration_tab, which calls calibration, follow_edit_mode or
 * estimate_points_from_length. Calibration itself is not done here: the tasks are handed to the
 * worker through add_task.
 */
#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"


#include "ui/shell/status.h"
#include "link/worker.h"
#include "platform/diagnostics.h"
#include "ui/tk/widgets.h"

namespace vm {

namespace {

// The widgets refer to these commands by name only, so a name used in calibration_widgets must
// also be registered in build_calibration_tab.
constexpr const char* kCmdCalibration = "::vm::calibration";
constexpr const char* kCmdChangeF2 = "::vm::ChangeF2";
constexpr const char* kCmdCalculation = "::vm::calculation_Full_Empty";

constexpr const char* kFont = "Arial 12";
constexpr const char* kSetText = "Установить";

// The two buttons that edit mode swaps, each at its one place.
struct Place {
    int x, y, width, height;
};
// Used both for the first layout and by follow_edit_mode, so a button comes back exactly where it
// was.
constexpr Place kFullCurrentPlace{210, 100, 190, 30};
constexpr Place kCalculatePlace{210, 330, 190, 30};

std::vector<WidgetSpec> calibration_widgets() {
    auto label = [](const char* path, const char* text, int x, int y) {
        // For a text label Tk counts -width and -height in characters and lines, not pixels; that
        // is why no pixel size is given here.
        return WidgetSpec{path,
                          "label",
                          {{"-text", text}, {"-width", 9}, {"-height", 1}, {"-background", "white"}, {"-font", kFont}},
                          x,
                          y};
    };
    // The -textvariable link works both ways: typing changes the variable, and setting the
    // variable changes the text shown.
    auto entry = [](const char* path, const char* variable, int x, int y) {
        return WidgetSpec{path,
                          "entry",
                          {{"-textvariable", variable},
                           {"-relief", "flat"},
                           {"-background", "white"},
                           {"-justify", "right"},
                           {"-font", kFont}},
                          x,
                          y,
                          240,
                          30};
    };
    // Draws the underline of a flat entry. It belongs at the entry's y plus its height of 30: the
    // full point is at 60 and its strip at 90, the length at 290 and its strip at 320.
    auto strip = [](const char* path, int x, int y) {
        return WidgetSpec{path, "label", {{"-background", COLOR_2}}, x, y, 260, 2};
    };
    auto button = [](const char* path, const char* text, const Word& command, Place at, bool shown) {
        return WidgetSpec{path,
                          "button",
                          {{"-text", text},
                           {"-relief", "flat"},
                           {"-background", COLOR_2},
                           {"-activebackground", kActiveBackground},
                           {"-foreground", "white"},
                           {"-padx", 20},
                           {"-pady", 8},
                           {"-font", kFont},
                           {"-command", command}},
                          at.x,
                          at.y,
                          at.width,
                          at.height,
                          shown};
    };
    // The first state has to agree with edit mode 0, which build_calibration_tab sets: the
    // full-point button is shown and the calculate button is hidden. The capture commands are
    // built as Tcl lists, so "Full" or "Empty" arrives as a separate argument.
    return {
        label(".nb.f2.textFull", "Полный:", 60, 60),
        entry(kFullEntry, kValueF, 157, 60),
        strip(".nb.f2.labellineF", 140, 90),
        button(kBtnFullCurrent, kSetText, list_of({kCmdCalibration, "Full"}), kFullCurrentPlace, true),
        label(".nb.f2.textEmpty", "Пустой:", 60, 170),
        entry(kEmptyEntry, kValueE, 160, 170),
        strip(".nb.f2.labellineE", 140, 200),
        button(kBtnEmptyCurrent, kSetText, list_of({kCmdCalibration, "Empty"}), {210, 210, 190, 30}, true),
        {kEditCheckbutton,
         "checkbutton",
         {{"-text", "Редактировать"},
          {"-variable", kVaredit},
          {"-onvalue", 1},
          {"-offvalue", 0},
          {"-background", "white"},
          {"-activebackground", "white"},
          {"-font", kFont},
          {"-command", kCmdChangeF2}},
         210,
         260,
         150,
         30},
        label(".nb.f2.textLength", "Длина:", 60, 290),
        entry(kLengthEntry, kLengthFUEL, 157, 290),
        strip(".nb.f2.lengthlineE", 140, 320),
        button(kBtnCalculate, "Рассчитать", kCmdCalculation, kCalculatePlace, false),
    };
}

}  // namespace

void calibration(App& app, const std::string& position) {
    Tcl& tcl = *app.tcl;
    const bool edit_mode = tcl.get_int_var(kVaredit, 0) == 1;
    // The plan takes the empty point before the full one, the reverse of show_calibration_points.
    // Both are strings, so the compiler would not notice a swap.
    const CalibrationPlan plan = calibration_plan(tcl.get_var(kValueE), tcl.get_var(kValueF), edit_mode, position);
    // A refusal goes to the diagnostics only; no task is queued and the fields stay as they are.
    if (plan.tasks.empty()) {
        diagnostic_line("calibration not queued: " + plan.refusal);
        return;
    }
    for (const Task task : plan.tasks) add_task(app.core, task);
}

void follow_edit_mode(App& app) {
    Tcl& tcl = *app.tcl;
    // Tk updates a checkbutton's variable before it runs the command, so this is already the new
    // mode. The empty-point button is left alone in both modes.
    if (tcl.get_int_var(kVaredit, 0) == 1) {
        hide_widget(tcl, kBtnFullCurrent);
        place_at(tcl, kBtnCalculate, kCalculatePlace.x, kCalculatePlace.y, kCalculatePlace.width,
                 kCalculatePlace.height);
    } else {
        place_at(tcl, kBtnFullCurrent, kFullCurrentPlace.x, kFullCurrentPlace.y, kFullCurrentPlace.width,
                 kFullCurrentPlace.height);
        hide_widget(tcl, kBtnCalculate);
    }
}

void estimate_points_from_length(App& app) {
    Tcl& tcl = *app.tcl;
    const LengthEstimate estimate = estimate_from_length(tcl.get_var(kLengthFUEL));
    // Each part of the estimate is optional, and a part that is absent leaves its field with the
    // text it had. The length itself may be rewritten as well as the two points.
    if (estimate.length_text) tcl.set_var(kLengthFUEL, *estimate.length_text);
    if (estimate.empty) tcl.set_var(kValueE, std::to_string(*estimate.empty));
    if (estimate.full) tcl.set_var(kValueF, std::to_string(*estimate.full));
}

// Overwrites whatever the user has typed in the two fields; it queues nothing.
void show_calibration_points(Tcl& tcl, const std::string& full, const std::string& empty) {
    tcl.set_var(kValueF, full);
    tcl.set_var(kValueE, empty);
}

void build_calibration_tab(App& app) {
    Tcl& tcl = *app.tcl;
    // Variables and commands are set up before the widgets that name them. The commands hold a
    // reference to app, so app has to outlive them.
    tcl.set_var(kValueF, "");
    tcl.set_var(kValueE, "");
    tcl.set_var(kLengthFUEL, "");
    tcl.set_var(kVaredit, 0);
    tcl.create_command(kCmdCalibration, [&app](const std::vector<std::string>& args) {
        // The argument is the position, "Full" or "Empty", from the button's command list; a call
        // with any other number of arguments is ignored.
        if (args.size() == 1) calibration(app, args[0]);
    });
    tcl.create_command(kCmdChangeF2, [&app](const std::vector<std::string>&) { follow_edit_mode(app); });
    tcl.create_command(kCmdCalculation, [&app](const std::vector<std::string>&) { estimate_points_from_length(app); });
    create_widgets(tcl, calibration_widgets());
}

}  // namespace vm
