/*
 * Builds the Service tab from one table of widgets and switches it between the firmware restore
 * and the remote request strings. service_rows gives each widget its place and the condition under
 * which it is shown; the layout functions walk the same rows and place or hide widgets by path.
 * build_service_tab has to run first, since it sets the variables, registers the commands and
 * creates the widgets. From then on Tk events arrive through those commands, and what the user
 * entered is read back from Tcl variables and widgets, not from C++ objects.
 */
#include "ui/service/service_names.h"
#include "ui/service/service_tab.h"

#include <optional>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "sensor/remote_request.h"
#include "sensor/reply_decoder.h"
#include "ui/service/firmware_choice.h"
#include "ui/service/firmware_restore.h"
#include "ui/service/service_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/search.h"
#include "ui/shell/status.h"
#include "ui/tk/message_box.h"
#include "ui/tk/widgets.h"

namespace vm {

namespace {

// Tcl looks a command up by name when the event fires, so the widget table and register_commands
// have to use the same constant for each handler.
constexpr const char* kCmdPassok = "::vm::service::passok";
constexpr const char* kCmdLisCOM = "::vm::service::LisCOM";
constexpr const char* kCmdChangeCom = "::vm::service::changeCom";
constexpr const char* kCmdChangeF4 = "::vm::service::ChangeF4";
constexpr const char* kCmdChengeTypeZapr = "::vm::service::ChengeTypeZapr";
constexpr const char* kCmdCreateZapr = "::vm::service::CreateZapr";
constexpr const char* kCmdDecode = "::vm::service::Decode";

// When a widget is shown.
enum class Shown {
    Always,    // the remote-mode checkbutton
    Normal,    // firmware restore
    Remote,    // request strings, whatever the type
    Level,     // the two set-point types
    Settings,  // the settings change
    Decoder,   // the status request
};

struct Box {
    int x, y, width, height;
};

// One line of the table. The field remote is read only for Normal rows: with it the widget moves
// when the remote mode starts, without it the widget is hidden.
struct Row {
    WidgetSpec widget;  // at its position in the mode it belongs to
    Shown shown;
    std::optional<Box> remote;  // a normal-mode strip that the remote mode moves
};

// The path made here must equal the constant in service_names.h for the same widget, since other
// code finds it by that constant: "e" has to give kPasswordEntry.
std::string child(const char* name) { return std::string(kTab4) + "." + name; }

// Every widget of the tab. Strips come last, so they lie above the controls
// whose edges they cover in either mode.
std::vector<Row> service_rows() {
    const Word font12 = "Arial 12";
    const Word font10 = "Arial 10";
    // Tk counts a label's -height in lines of text, so one_line fixes the label at a single line,
    // not at one pixel.
    auto label = [&](const char* name, const char* text, Word font, int x, int y, Shown shown, bool one_line = false) {
        WidgetSpec s{child(name), "label", {{"-text", text}, {"-background", "white"}, {"-font", font}}, x, y};
        if (one_line) s.options.emplace_back("-height", 1);
        return Row{s, shown, std::nullopt};
    };
    // A null var leaves the entry without a Tcl variable; its text is then fetched from the widget
    // with "get", as for the password and the pasted reply.
    auto entry = [&](const char* name, const char* var, const char* justify, Word font, int x, int y, int w, int h,
                     Shown shown) {
        WidgetSpec s{child(name), "entry",
                     {{"-justify", justify}, {"-relief", "flat"}, {"-background", "white"}, {"-font", font}},
                     x, y, w, h};
        if (var != nullptr) s.options.emplace_back("-textvariable", var);
        return Row{s, shown, std::nullopt};
    };
    // Being readonly, the list accepts no typing: its variable holds either a listed choice or
    // what the program wrote there.
    auto combo = [&](const char* name, const char* var, Word values, Word font, int x, int y, int w, int h,
                     Shown shown) {
        return Row{{child(name), "ttk::combobox",
                    {{"-textvariable", var}, {"-values", values}, {"-state", "readonly"}, {"-width", 10},
                     {"-justify", "right"}, {"-background", "white"}, {"-font", font}},
                    x, y, w, h},
                   shown, std::nullopt};
    };
    auto button = [&](const char* name, const char* text, const char* command, int x, int y, int w, int h,
                      Shown shown) {
        WidgetSpec s{child(name), "button",
                     {{"-text", text}, {"-relief", "flat"}, {"-background", COLOR_2},
                      {"-activebackground", kActiveBackground}, {"-foreground", "WHITE"}, {"-padx", 20},
                      {"-pady", 8}, {"-font", font12}, {"-command", command}},
                     x, y, w, h};
        s.outside = true;
        return Row{s, shown, std::nullopt};
    };
    // Radiobuttons pass a value, and those sharing a variable exclude each other: NewVarD is 1 for
    // the range to 4095 and 0 for the one to 1023. Checkbuttons pass none, and Tk writes its
    // default 1 or 0.
    auto choice = [&](const char* type, const char* name, const char* text, const char* var,
                      std::optional<int> value, int x, int y) {
        WidgetSpec s{child(name), type,
                     {{"-text", text}, {"-variable", var}, {"-background", "white"}, {"-activebackground", "white"},
                      {"-font", font10}},
                     x, y};
        if (value) s.options.emplace_back("-value", *value);
        return Row{s, Shown::Settings, std::nullopt};
    };
    // A strip is a label without text, seen only as a bar of colour. For example, labellineP lies
    // at y 250, right under the password entry (220 + 30), and in the remote mode moves to 330,
    // right under strZaprEntry (300 + 30).
    auto strip = [&](const char* name, const char* colour, Box at, Shown shown,
                     std::optional<Box> remote = std::nullopt) {
        return Row{{child(name), "label", {{"-background", colour}}, at.x, at.y, at.width, at.height}, shown, remote};
    };
    // No padding above and below: the entry 20 pixels down starts right
    // under the line of text, and padding would put the text's foot under it.
    auto unpadded = [](Row row) {
        row.widget.options.emplace_back("-pady", 0);
        return row;
    };
    // The typed password is never shown.
    auto masked = [](Row row) {
        row.widget.options.emplace_back("-show", "*");
        return row;
    };
    std::vector<Word> types(kRequestTypeTexts.begin(), kRequestTypeTexts.end());
    std::vector<Word> filters(kRemoteFilterTexts.begin(), kRemoteFilterTexts.end());
    const char* blue = COLOR_2;
    const char* white = "white";

    // The groups of the request types share space: Settings covers y 135 to 272, over both Level
    // (140 to 170) and Decoder (180 to 275). Only one of them may be placed at a time, and a new
    // row has to be checked against the other modes as well as its own.
    std::vector<Row> rows = {
        Row{{child("edit_checkbutton"), "checkbutton",
             {{"-text", "Удаленное конфигурирование"}, {"-variable", service::VarDistance},
              {"-background", "white"}, {"-activebackground", "white"}, {"-font", font12},
              {"-command", kCmdChangeF4}},
             // 256 wide, not 250: the box and its text need that much.
             60, 40, 256, 30},
            Shown::Always, std::nullopt},

        // Firmware restore.
        label("textCOM", "COM:", font12, 60, 110, Shown::Normal),
        combo("optionfw", service::comFWUP, list_of(std::vector<Word>{}), font12, 140, 110, 260, 30, Shown::Normal),
        button("btnInstallCOM", "Установить", kCmdChangeCom, 195, 160, 100, 30, Shown::Normal),
        button("btnInstall", "Обновить", kCmdLisCOM, 300, 160, 100, 30, Shown::Normal),
        label("labelPass", "Пароль:", font12, 60, 220, Shown::Normal),
        masked(entry("e", nullptr, "center", font12, 157, 220, 200, 30, Shown::Normal)),
        button("btnInstallFrimware", "Восстановить ПО", kCmdPassok, 112, 330, 190, 30, Shown::Normal),

        // Request strings.
        label("textIPforGen", "Установленный сетевой адрес:", font12, 5, 70, Shown::Remote, true),
        entry("iPforGen", service::valueIPforGen, "right", font12, 250, 65, 150, 30, Shown::Remote),
        label("textListZapr", "Тип запроса:", font12, 5, 100, Shown::Remote),
        combo("optionZapr", service::Zapr, list_of(types), font10, 140, 100, 260, 30, Shown::Remote),
        unpadded(label("labelStr", "Строка запроса:", font12, 5, 280, Shown::Remote)),
        entry("strZaprEntry", service::StrZapr, "left", font10, 14, 300, 386, 30, Shown::Remote),
        button("btnGeneration", "Создать запрос", kCmdCreateZapr, 112, 345, 190, 30, Shown::Remote),

        label("newlevelText", "Уровень:", font12, 140, 140, Shown::Level),
        entry("newlevelEntry", service::Newlevel, "right", font12, 250, 140, 150, 30, Shown::Level),

        choice("radiobutton", "newDiapasonN1", "Диапазон 1 - 4095", service::NewVarD, 1, 18, 135),
        choice("radiobutton", "newDiapasonN2", "Диапазон 1 - 1023", service::NewVarD, 0, 18, 170),
        choice("checkbutton", "newTempСompens", "термокомпенсация", service::NewvarT, std::nullopt, 18, 205),
        choice("checkbutton", "newdataGeneration", "режим ген. данных", service::NewvarG, std::nullopt, 255, 205),
        label("newtextFilter", "Фильтрация:", font10, 20, 245, Shown::Settings, true),
        combo("newoption", service::NewvarS, list_of(filters), font10, 140, 245, 260, 27, Shown::Settings),

        // Reply decoder.
        unpadded(label("decodeStr", "Строка ответа :", font12, 5, 180, Shown::Decoder)),
        entry("decodeEntry", nullptr, "left", font10, 14, 200, 386, 30, Shown::Decoder),
        button("btnDecode", "Декодирование", kCmdDecode, 112, 245, 190, 30, Shown::Decoder),

        // Strips: underlines in blue, white strips over the top and left edges of comboboxes.
        strip("labelline3", white, {140, 110, 260, 2}, Shown::Normal, Box{140, 100, 260, 2}),
        strip("labelline4", white, {140, 110, 2, 30}, Shown::Normal, Box{140, 100, 2, 30}),
        strip("labelline1", blue, {140, 138, 260, 2}, Shown::Normal, Box{250, 90, 150, 2}),
        strip("labellineP", blue, {140, 250, 260, 2}, Shown::Normal, Box{14, 330, 386, 2}),
        strip("labelline5", blue, {140, 128, 260, 2}, Shown::Remote),
        strip("labelline6", blue, {250, 165, 150, 2}, Shown::Level),
        strip("newLabelline7", blue, {140, 270, 260, 2}, Shown::Settings),
        strip("newLabelline8", white, {140, 245, 260, 2}, Shown::Settings),
        strip("newLabelline9", white, {140, 245, 2, 25}, Shown::Settings),
        strip("decodeline", blue, {14, 230, 386, 2}, Shown::Decoder),
    };
    // This flag describes the starting mode, the normal one, whatever the tab shows when the rows
    // are built again. The layout functions decide by row.shown instead.
    for (Row& row : rows) row.widget.shown = row.shown == Shown::Always || row.shown == Shown::Normal;
    return rows;
}

// Built afresh for each use: the rows hold values of the interpreter.
std::vector<Row> rows() { return service_rows(); }

// Remote is not among these: its rows stay in place whichever request type is selected.
bool is_type_group(Shown shown) { return shown == Shown::Level || shown == Shown::Settings || shown == Shown::Decoder; }

// The group of controls that a request type shows; nullopt for a text outside the list.
std::optional<Shown> group_of(const std::string& type) {
    // Entry k belongs to text k of kRequestTypeTexts, so a type added or moved there needs the
    // same change here. The second and third texts both lead to Level.
    const Shown groups[] = {Shown::Decoder, Shown::Level, Shown::Level, Shown::Settings};
    for (std::size_t k = 0; k < kRequestTypeTexts.size(); ++k)
        if (type == kRequestTypeTexts[k]) return groups[k];
    return std::nullopt;
}

// Always rows match no branch and stay untouched, which keeps the checkbutton that leads back to
// the normal mode on screen.
void layout_remote(Tcl& tcl) {
    for (const Row& row : rows()) {
        if (row.shown == Shown::Normal) {
            // Four strips of the normal mode serve again in the remote one. They need their own
            // box here, because row.widget still holds the normal position.
            if (row.remote)
                place_at(tcl, row.widget.path, row.remote->x, row.remote->y, row.remote->width, row.remote->height);
            else
                hide_widget(tcl, row.widget.path);
        } else if (row.shown == Shown::Remote) {
            place_widget(tcl, row.widget);
        } else if (is_type_group(row.shown)) {
            // The groups come back only with the next selection of a type.
            hide_widget(tcl, row.widget.path);
        }
    }
}

// The table keeps the normal positions, so placing the Normal rows again also brings back the
// strips that layout_remote moved; no earlier state has to be saved.
void layout_normal(Tcl& tcl) {
    for (const Row& row : rows()) {
        if (row.shown == Shown::Normal)
            place_widget(tcl, row.widget);
        else if (row.shown != Shown::Always)
            hide_widget(tcl, row.widget.path);
    }
}

// Runs before the widgets are created, so that each linked one comes up showing its starting
// value.
void create_variables(Tcl& tcl) {
    tcl.set_var(service::comFWUP, "");
    tcl.set_var(service::VarDistance, 0);
    tcl.set_var(service::valueIPforGen, "");
    tcl.set_var(service::Zapr, "");
    tcl.set_var(service::Newlevel, "");
    // Zero is the -value of the second radiobutton, so the range 1 - 1023 starts out selected.
    tcl.set_var(service::NewVarD, 0);
    tcl.set_var(service::NewvarT, 0);
    tcl.set_var(service::NewvarG, 0);
    tcl.set_var(service::NewvarS, kFilterMaximum);
    tcl.set_var(service::StrZapr, "");
}

// The handlers ignore the arguments Tcl passes, as their input comes from variables and widgets.
// They hold app by reference, so it must live as long as the commands can be called.
void register_commands(App& app) {
    Tcl& tcl = *app.tcl;
    tcl.create_command(kCmdPassok, [&app](const std::vector<std::string>&) { restore_button(app); });
    tcl.create_command(kCmdLisCOM, [&app](const std::vector<std::string>&) { LisCOM(app); });
    tcl.create_command(kCmdChangeCom, [&app](const std::vector<std::string>&) {
        // Without the list there is nothing to choose from.
        if (const std::optional<std::string> selection = chosen_port(app)) changeCom(app, *selection);
    });
    tcl.create_command(kCmdChangeF4, [&app](const std::vector<std::string>&) { follow_remote_mode(app); });
    tcl.create_command(kCmdChengeTypeZapr, [&app](const std::vector<std::string>&) { show_request_type_controls(app); });
    tcl.create_command(kCmdCreateZapr, [&app](const std::vector<std::string>&) { create_request_string(app); });
    tcl.create_command(kCmdDecode, [&app](const std::vector<std::string>&) { decode_pasted_reply(app); });
}

}  // namespace

void build_service_tab(App& app) {
    Tcl& tcl = *app.tcl;
    create_variables(tcl);
    register_commands(app);
    // restore_image turns to this only when the program has no built-in firmware; if it were not
    // set, such a restore would end without an image.
    app.choose_firmware = firmware_file_chooser(app);
    std::vector<WidgetSpec> table;
    // Table order becomes creation order, and Tk stacks later siblings above earlier ones; this is
    // what puts the strips on top.
    for (const Row& row : rows()) table.push_back(row.widget);
    create_widgets(tcl, table);
    // A ttk combobox has no -command option, so the choice is reported by this event. It comes
    // from a selection by the user: writing Zapr from code does not run the handler.
    tcl.run({"bind", kOptionZapr, "<<ComboboxSelected>>", kCmdChengeTypeZapr});
}

// Tk changes VarDistance before it runs the checkbutton's command, so the value read here is
// already the new mode.
void follow_remote_mode(App& app) {
    Tcl& tcl = *app.tcl;
    if (tcl.get_int_var(service::VarDistance, 0) == 1)
        layout_remote(tcl);
    else
        layout_normal(tcl);
}

void show_request_type_controls(App& app) {
    Tcl& tcl = *app.tcl;
    // With a text outside the list there is no chosen group, and the loop below hides all three.
    const std::optional<Shown> chosen = group_of(tcl.get_var(service::Zapr));
    for (const Row& row : rows()) {
        if (!is_type_group(row.shown)) continue;
        if (chosen && row.shown == *chosen)
            place_widget(tcl, row.widget);
        else
            hide_widget(tcl, row.widget.path);
    }
}

// Fills every field whatever the request type, including those whose controls are hidden at the
// moment and keep their last values.
void create_request_string(App& app) {
    Tcl& tcl = *app.tcl;
    RemoteRequestForm form;
    form.Zapr = tcl.get_var(service::Zapr);
    form.valueIPforGen = tcl.get_var(service::valueIPforGen);
    form.Newlevel = tcl.get_var(service::Newlevel);
    form.NewVarD = tcl.get_int_var(service::NewVarD, 0) == 1;
    form.NewvarT = tcl.get_int_var(service::NewvarT, 0) == 1;
    form.NewvarG = tcl.get_int_var(service::NewvarG, 0) == 1;
    form.NewvarS = tcl.get_var(service::NewvarS);
    // Writing the variable is enough to show the result, because strZaprEntry is tied to it by
    // -textvariable.
    if (const std::optional<std::string> request = build_request_string(form, app.settings.write_access_code))
        tcl.set_var(service::StrZapr, *request);
}

void decode_pasted_reply(App& app) {
    Tcl& tcl = *app.tcl;
    // There is no separate failure path: whatever text the decoder returns is what the box shows.
    const std::string message = decode_status_reply(tcl.run({kDecodeEntry, "get"}));
    show_message_box(tcl, {"info", "ok", kDecodeTitle, message});
}

void set_port_choices(App& app, const std::vector<std::string>& ports) {
    // The list is captured by copy, so the lambda stays valid even if it runs after the caller's
    // vector is gone.
    app.on_ui([ports](Tcl& tcl) {
        // Checked inside the lambda, so the answer holds for the moment the widget is touched and
        // not for the moment of the call.
        if (!tcl.exists(kOptionfw)) return;
        std::vector<Word> words(ports.begin(), ports.end());
        tcl.configure(kOptionfw, {{"-values", list_of(words)}});
        // Changing -values leaves the old selection standing, so it is replaced here: {"COM3",
        // "COM5"} selects COM3, and an empty list clears the choice instead of keeping a port that
        // is gone.
        tcl.set_var(service::comFWUP, ports.empty() ? std::string() : ports.front());
    });
}

// Only the colour changes. The button's state and command stay as they are, so whether a restore
// begins is still settled by passok in restore_button.
void show_restore_available(Tcl& tcl, bool available) {
    if (tcl.exists(kBtnInstallFrimware))
        tcl.configure(kBtnInstallFrimware, {{"-background", available ? COLOR_2 : kGreyed}});
}

std::optional<std::string> chosen_port(App& app) {
    // A list that exists but offers no ports gives an empty string, not nullopt; callers have to
    // tell the two apart.
    return app.read_ui([](Tcl& tcl) -> std::optional<std::string> {
        if (!tcl.exists(kOptionfw)) return std::nullopt;
        return tcl.get_var(service::comFWUP);
    });
}

}  // namespace vm
