#include "ui/shell/main_window.h"

#include <vector>

#include "ui/shell/left_panel.h"
#include "ui/shell/status.h"
#include "ui/shell/window_names.h"
#include "ui/shell/window_identity.h"
#include "sensor/line_speeds.h"
#include "ui/tk/message_box.h"
#include "ui/tk/widgets.h"

namespace vm {

namespace {

// The Tcl command names under which the window's C++ actions are reachable.
constexpr const char* kCmdSpeed = "::vm::changeEntrySpeedCom";
constexpr const char* kCmdAbout = "::vm::openmessange_boxinf";
constexpr const char* kCmdFind = "::vm::FindCom";

// The font of the comboboxes' drop-down lists and of the menus.
constexpr const char* kListFont = "Arial 10";

std::vector<WidgetSpec> left_panel() {
    const Word font12 = "Arial 12";
    auto label = [&](const char* path, const char* text, int x, int y) {
        return WidgetSpec{path, "label", {{"-text", text}, {"-background", COLOR_1}, {"-font", font12}}, x, y};
    };
    auto strip = [&](const char* path, int x, int y, int w, int h) {
        return WidgetSpec{path, "label", {{"-background", COLOR_1}}, x, y, w, h};
    };
    return {
        {".textConnect", "label",
         {{"-text", "Нет подключения"}, {"-relief", "flat"}, {"-foreground", "black"}, {"-background", "white"},
          {"-font", "Arial 14"}},
         40, 25, 180, 46},
        {".btnFindCom", "button",
         {{"-text", "Поиск устройства"}, {"-relief", "flat"}, {"-background", COLOR_2}, {"-foreground", "WHITE"},
          {"-activebackground", kActiveBackground}, {"-padx", 20}, {"-pady", 8}, {"-font", font12},
          {"-command", kCmdFind}},
         255, 25, 275, 42, true, true},
        label(".labelCom", "COM", 10, 95),
        label(".textComSpeed", "19200", 10, 130),
        strip(".labelline", 5, 125, 95, 2),
        strip(".labelline2", 5, 153, 95, 2),
        strip(".labelline3", 5, 125, 2, 30),
        {".pb", "ttk::progressbar",
         {{"-orient", "vertical"}, {"-length", 300}, {"-variable", kValueP}, {"-maximum", 100}},
         40, 190, 25, 0},
        {".labelline4", "label", {{"-background", COLOR_2}, {"-width", 112}, {"-height", 2}}, 0, 555},
        label(".labellevel", " ", 40, 490),
        label(".textlevel", "N:", 10, 490),
        label(".labelCNT", " ", 40, 160),
        label(".textCNT", "CNT:", 0, 160),
        label(".labelTemp", " ", 40, 520),
        label(".textTemp", "T:", 10, 520),
    };
}

void build_notebook(Tcl& tcl) {
    tcl.run({"ttk::notebook", ".nb"});
    place_at(tcl, ".nb", 115, 95, 420, 440);
    const char* const titles[] = {"Настройки", "Калибровка", "Тарирование", "Сервис"};
    const char* const frames[] = {kTab1, kTab2, kTab3, kTab4};
    for (int k = 0; k < 4; ++k) {
        tcl.run({"frame", frames[k], "-background", "WHITE"});
        tcl.run({".nb", "add", frames[k], "-text", titles[k]});
    }
}

}  // namespace

void set_app_style(App& app) {
    app.tcl->eval_fixed(R"tcl(
ttk::style theme create st_app -parent alt -settings {
    ttk::style configure TNotebook -padding 1 -background #e6e6e6
    ttk::style configure TNotebook.Tab -padding {10 12} -background #0062ae -font {Arial 12} -foreground white
    ttk::style map TNotebook.Tab -background {selected white} -foreground {selected black}
    ttk::style configure TCombobox -padding 5 -background white -foreground black
    ttk::style configure TProgressbar -background #faca78
    ttk::style layout TNotebook.Tab {
        Plain.Notebook.tab -sticky nswe -children {
            Notebook.padding -side top -sticky nswe -children {
                Notebook.label -side top -sticky {}
            }
        }
    }
}
ttk::style theme use st_app
)tcl");
}

void changeEntrySpeedCom(App& app, const std::string& speed) {
    show_line_speed(*app.tcl, speed);
    choose_line_speed(*app.tcl, speed);
}

void openmessange_boxinf(App& app) {
    show_message_box(*app.tcl, {"info", "ok", kAboutTitle, kAboutText});
}

void interfeceFmenu(App& app) {
    Tcl& tcl = *app.tcl;
    tcl.create_command(kCmdSpeed, [&app](const std::vector<std::string>& args) {
        if (args.size() == 1) changeEntrySpeedCom(app, args[0]);
    });
    tcl.create_command(kCmdAbout, [&app](const std::vector<std::string>&) { openmessange_boxinf(app); });

    tcl.run({"menu", ".menubar", "-tearoff", 0});
    tcl.run({"menu", ".menubar.settings", "-tearoff", 0});
    tcl.run({"menu", ".menubar.settings.speed", "-tearoff", 0});
    tcl.run({"menu", ".menubar.help", "-tearoff", 0});
    for (const char* speed : kLineSpeeds)
        tcl.run({".menubar.settings.speed", "add", "command", "-label", speed, "-command", list_of({kCmdSpeed, speed})});
    tcl.run({".menubar.settings", "add", "cascade", "-label", "Скорость COM подключения", "-menu",
             ".menubar.settings.speed"});
    tcl.run({".menubar.help", "add", "command", "-label", kAboutTitle, "-command", kCmdAbout});
    tcl.run({".menubar", "add", "cascade", "-label", "Настройка", "-menu", ".menubar.settings"});
    tcl.run({".menubar", "add", "cascade", "-label", "Справка", "-menu", ".menubar.help"});
    tcl.run({".", "configure", "-menu", ".menubar"});
}

// Fonts in points get the pixel sizes the fixed layout was drawn for (96 dpi),
// whatever density the display reports. Must come before any font is loaded.
void fix_scaling(Tcl& tcl) { tcl.run({"tk", "scaling", 96.0 / 72.0}); }

// Looks given before any widget is built: white text on every button under
// the pointer, and no highlight frame around the fields, boxes, buttons and
// the chart of the tabs (they draw fields as underlined text).
//
// The comboboxes' drop-down lists and the menus are set in the window's face
// at the size they have always had on Linux, on every system. Left to Tk they
// take the system's fonts, which differ: on Windows the message font and the
// menu font (8 points under Wine), on Linux a 10-point sans-serif.
// Windows draws the menu bar's own entries itself, always in the system's
// menu font; Tk draws the drop-down menus and uses this font there.
void set_widget_defaults(Tcl& tcl) {
    tcl.run({"option", "add", "*Button.activeForeground", "white"});
    for (const char* cls : {"Button", "Entry", "Checkbutton", "Radiobutton", "Canvas"})
        tcl.run({"option", "add", std::string("*nb*") + cls + ".highlightThickness", 0});
    tcl.run({"option", "add", "*TCombobox*Listbox.font", kListFont});
    tcl.run({"option", "add", "*Menu.font", kListFont});
}

// Tk's own dialogs (the save dialog, the buttons of message boxes) speak
// Russian like the rest of the window, whatever the system's locale.
void speak_russian(Tcl& tcl) { tcl.run({"::msgcat::mclocale", "ru"}); }

void build_main_window(App& app) {
    Tcl& tcl = *app.tcl;
    fix_scaling(tcl);
    set_widget_defaults(tcl);
    speak_russian(tcl);
    // The fonts the window's widgets use, loaded once for the whole run.
    tcl.keep_fonts({"Arial 10", "Arial 12", "Arial 14", "TkDefaultFont", "TkMenuFont", "TkTextFont"});
    tcl.set_var(kValueCOM, "");
    tcl.set_var(kValueP, 0);

    tcl.run({"wm", "geometry", ".", "550x565"});
    tcl.run({"wm", "title", ".", "Velmora Monitor 6.2"});
    set_window_identity(tcl);
    tcl.run({"wm", "resizable", ".", 0, 0});
    interfeceFmenu(app);
    tcl.run({".", "configure", "-background", COLOR_1});
    set_app_style(app);
    build_notebook(tcl);
    create_widgets(tcl, left_panel());
}

}  // namespace vm
