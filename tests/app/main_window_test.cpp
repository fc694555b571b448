/*
 * Checks the main window as it stands after start-up, mostly by putting Tcl commands to the
 * running interpreter and comparing the strings that come back. Titles, menus, fonts, colours and
 * positions are read from the widgets themselves, so an expected value has to match the spelling
 * Tk returns, not only its meaning. A few tests also act, by invoking menu entries, and then look
 * at the label, variable or message box that results. Tests share nothing but the fixture's
 * helpers, and none relies on another having run first.
 */
#include "ui/shell/main_window.h"
#include "ui/shell/window_names.h"
#include "ui/settings/form_names.h"
#include "support/message_box.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

using MainWindow = UiFixture;

TEST_F(MainWindow, TitleSizeAndFixedFrame) {
    EXPECT_EQ(tcl().run({"wm", "title", "."}), "Velmora Monitor 6.2");
    EXPECT_EQ(tcl().run({"wm", "resizable", "."}), "0 0");
    // Until a window is mapped Tk can report a width and height of 1, so the size is read only
    // after the wait.
    ASSERT_TRUE(wait_until([&] { return tcl().run({"winfo", "ismapped", "."}) == "1"; }));
    EXPECT_EQ(tcl().run({"winfo", "width", "."}), "550");
    EXPECT_EQ(tcl().run({"winfo", "height", "."}), "565");
    EXPECT_EQ(option(".", "-background"), COLOR_1);
}

TEST_F(MainWindow, MenuBarHasExactlyTwoMenus) {
    const std::string bar = option(".", "-menu");
    // Tk answers with the index of the last entry, so 1 means two menus, and further down 0 means
    // a single entry and 4 means five speeds. These are ASSERTs because the entries are then read
    // by index.
    ASSERT_EQ(tcl().run({bar, "index", "end"}), "1");
    EXPECT_EQ(tcl().run({bar, "entrycget", 0, "-label"}), "Настройка");
    EXPECT_EQ(tcl().run({bar, "entrycget", 1, "-label"}), "Справка");
    const std::string settings = tcl().run({bar, "entrycget", 0, "-menu"});
    const std::string help = tcl().run({bar, "entrycget", 1, "-menu"});
    // A tear-off line would take up index 0 and move the real entries down by one, which would
    // upset the index checks here and the invoke calls of other tests.
    for (const std::string& m : {bar, settings, help}) EXPECT_EQ(option(m, "-tearoff"), "0");

    ASSERT_EQ(tcl().run({settings, "index", "end"}), "0");
    EXPECT_EQ(tcl().run({settings, "entrycget", 0, "-label"}), "Скорость COM подключения");
    const std::string speeds = tcl().run({settings, "entrycget", 0, "-menu"});
    EXPECT_EQ(option(speeds, "-tearoff"), "0");
    const char* const expected[] = {"115200", "57600", "38400", "19200", "9600"};
    ASSERT_EQ(tcl().run({speeds, "index", "end"}), "4");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(tcl().run({speeds, "entrycget", k, "-label"}), expected[k]);

    ASSERT_EQ(tcl().run({help, "index", "end"}), "0");
    EXPECT_EQ(tcl().run({help, "entrycget", 0, "-label"}), "О программе");
}

// The drop-down lists and the menus are set in the window's face on every
// system, not in the system's own fonts (which under Wine are smaller).
TEST_F(MainWindow, DropDownListsAndMenusUseTheWindowsFace) {
    const std::string bar = option(".", "-menu");
    const std::string settings = tcl().run({bar, "entrycget", 0, "-menu"});
    const std::string speeds = tcl().run({settings, "entrycget", 0, "-menu"});
    const std::string help = tcl().run({bar, "entrycget", 1, "-menu"});
    for (const std::string& m : {bar, settings, speeds, help}) EXPECT_EQ(option(m, "-font"), "Arial 10") << m;
    // A list as Tk builds it when it first drops down, for comboboxes of two
    // tabs and of both sizes: the list's font is not the combobox's.
    for (const char* combo : {".nb.f1.option", ".nb.f4.optionfw", ".nb.f4.optionZapr"}) {
        // PopdownWindow creates the list if it does not exist yet and returns its path, so no list
        // has to be opened on screen. The listbox inside it is .f.l, a name that belongs to Tk's
        // own combobox script.
        const std::string popdown = tcl().run({"ttk::combobox::PopdownWindow", combo});
        EXPECT_EQ(option(popdown + ".f.l", "-font"), "Arial 10") << combo;
    }
}

// The window starts at 19200, so both 9600 (entry 4) and 115200 (entry 0) are real changes. The
// label and the variable are checked separately because a menu entry could set one without the
// other.
TEST_F(MainWindow, SpeedMenuSetsLabelAndIntegerVariable) {
    const std::string settings = tcl().run({option(".", "-menu"), "entrycget", 0, "-menu"});
    const std::string speeds = tcl().run({settings, "entrycget", 0, "-menu"});
    tcl().run({speeds, "invoke", 4});
    EXPECT_EQ(text(".textComSpeed"), "9600");
    EXPECT_EQ(tcl().get_int_var(form::VarComSpeed, -1), 9600);
    tcl().run({speeds, "invoke", 0});
    EXPECT_EQ(text(".textComSpeed"), "115200");
    EXPECT_EQ(tcl().get_int_var(form::VarComSpeed, -1), 115200);
}

TEST_F(MainWindow, AboutBoxShowsItsExactText) {
    MessageBoxReader seen(tcl());
    const std::string help = tcl().run({option(".", "-menu"), "entrycget", 1, "-menu"});
    tcl().run({help, "invoke", 0});  // returns once OK was pressed
    EXPECT_EQ(seen.title, "О программе");
    EXPECT_EQ(seen.message, kAboutText);
    // The comparison with kAboutText would still hold if that constant itself were altered, so two
    // pieces of the wording are looked for literally as well.
    EXPECT_NE(seen.message.find("Velmora Данное"), std::string::npos);
    EXPECT_NE(seen.message.find("универсальным – совместим"), std::string::npos);
}

TEST_F(MainWindow, StartUpTexts) {
    EXPECT_EQ(text(".labelCom"), "COM");
    EXPECT_EQ(text(".textComSpeed"), "19200");
    EXPECT_EQ(text(".textConnect"), "Нет подключения");
    EXPECT_EQ(option(".textConnect", "-foreground"), "black");
    EXPECT_EQ(option(".textConnect", "-background"), "white");
    EXPECT_EQ(option(".textConnect", "-font"), "Arial 14");
    EXPECT_EQ(text(".btnFindCom"), "Поиск устройства");
    EXPECT_EQ(text(".textlevel"), "N:");
    EXPECT_EQ(text(".textCNT"), "CNT:");
    EXPECT_EQ(text(".textTemp"), "T:");
    EXPECT_EQ(tcl().get_int_var(form::VarComSpeed, -1), 19200);
    EXPECT_EQ(var(kValueCOM), "");
    EXPECT_EQ(var(form::varFrequency), "0");
    // The port has to start at the speed that the label and the variable show, though it is not
    // open yet.
    EXPECT_EQ(app->link.port().baud(), 19200);
    EXPECT_EQ(app->link.port().timeout(), std::chrono::milliseconds(1000));
    EXPECT_FALSE(app->link.port().is_open());
}

// An empty width or height means the placement sets none and the widget keeps the size it asks
// for. The numbers depend on each other: the three lines frame the speed label, the upright one
// running from 125 to 155, where the lower one (153 + 2) ends. The bar starts at 190 and is 300
// long, so it ends at 490, just where the level readout begins. Moving one of them means moving
// its neighbours.
TEST_F(MainWindow, LeftPanelAndNotebookPositions) {
    struct Row { const char* path; const char* x; const char* y; const char* w; const char* h; };
    const Row rows[] = {
        {".textConnect", "40", "25", "180", "46"}, {".btnFindCom", "255", "25", "275", "42"},
        {".labelCom", "10", "95", "", ""},         {".textComSpeed", "10", "130", "", ""},
        {".labelline", "5", "125", "95", "2"},     {".labelline2", "5", "153", "95", "2"},
        {".labelline3", "5", "125", "2", "30"},    {".pb", "40", "190", "25", ""},
        {".labelline4", "0", "555", "", ""},       {".labellevel", "40", "490", "", ""},
        {".textlevel", "10", "490", "", ""},       {".labelCNT", "40", "160", "", ""},
        {".textCNT", "0", "160", "", ""},          {".labelTemp", "40", "520", "", ""},
        {".textTemp", "10", "520", "", ""},        {".nb", "115", "95", "420", "440"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(place_opt(r.path, "-x"), r.x);
        EXPECT_EQ(place_opt(r.path, "-y"), r.y);
        EXPECT_EQ(place_opt(r.path, "-width"), r.w);
        EXPECT_EQ(place_opt(r.path, "-height"), r.h);
    }
    EXPECT_EQ(place_opt(".btnFindCom", "-bordermode"), "outside");
    EXPECT_EQ(option(".pb", "-orient"), "vertical");
    EXPECT_EQ(option(".pb", "-length"), "300");
    EXPECT_EQ(option(".pb", "-maximum"), "100");
    // The bar follows this variable by itself, so showing a new level only takes writing kValueP.
    EXPECT_EQ(option(".pb", "-variable"), kValueP);
    EXPECT_EQ(option(".labelline4", "-background"), COLOR_2);
    EXPECT_EQ(option(".labelline4", "-width"), "112");
    EXPECT_EQ(option(".labelline4", "-height"), "2");
}

TEST_F(MainWindow, NotebookTabsAndTheme) {
    // The tabs come back in display order, so this fixes their sequence as well as their number.
    EXPECT_EQ(tcl().run({".nb", "tabs"}), ".nb.f1 .nb.f2 .nb.f3 .nb.f4");
    const char* const titles[] = {"Настройки", "Калибровка", "Тарирование", "Сервис"};
    for (int k = 0; k < 4; ++k) {
        const std::string frame = ".nb.f" + std::to_string(k + 1);
        EXPECT_EQ(tcl().run({".nb", "tab", frame, "-text"}), titles[k]);
        // Tk gives a colour back as it was written, so the capitals matter here.
        EXPECT_EQ(option(frame, "-background"), "WHITE");
    }
    EXPECT_EQ(tcl().run({"ttk::style", "theme", "use"}), "st_app");
    EXPECT_EQ(tcl().run({"ttk::style", "configure", "TProgressbar", "-background"}), "#faca78");
    EXPECT_EQ(tcl().run({"ttk::style", "configure", "TNotebook", "-background"}), "#e6e6e6");
    // 10 across, not 12: with 12 the four titles do not fit the 420-pixel notebook.
    EXPECT_EQ(tcl().run({"ttk::style", "configure", "TNotebook.Tab", "-padding"}), "10 12");
    EXPECT_EQ(tcl().run({"ttk::style", "map", "TNotebook.Tab", "-background"}), "selected white");
    EXPECT_EQ(tcl().run({"ttk::style", "configure", "TCombobox", "-padding"}), "5");
    const std::string layout = tcl().run({"ttk::style", "layout", "TNotebook.Tab"});
    // Without a focus element in its layout the selected tab draws no focus ring round its title.
    // The next check wants the window's own tab element to be the outermost one.
    EXPECT_EQ(layout.find("focus"), std::string::npos) << layout;
    EXPECT_EQ(layout.rfind("Plain.Notebook.tab", 0), 0u) << layout;
}

// Tk's own dialogs speak Russian whatever the system's locale: the buttons
// of message boxes and the labels and buttons of the save dialog.
TEST_F(MainWindow, TkDialogsSpeakRussian) {
    EXPECT_EQ(tcl().run({"::msgcat::mclocale"}), "ru");
    const struct {
        const char* english;
        const char* russian;
    } texts[] = {
        {"&OK", "&ОК"}, {"&Cancel", "От&мена"}, {"&Save", "&Сохранить"}, {"File &name:", "&Имя файла:"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.english);
        // msgcat looks translations up by namespace, and the dialogs' texts belong to ::tk, hence
        // the namespace eval. list_of keeps a text with a blank, such as "File &name:", one
        // argument of the inner command. A text with no translation comes back in English and so
        // fails the comparison.
        EXPECT_EQ(tcl().run({"namespace", "eval", "::tk", list_of({"::msgcat::mc", t.english})}), t.russian);
    }
}

// Under the pointer a button's text stays white on its darker blue, and no
// field, box, button or the chart of the tabs draws Tk's highlight frame;
// the reliefs the window gives its widgets stay as they are.
TEST_F(MainWindow, ButtonsStayWhiteUnderThePointerAndNothingHasAHighlightFrame) {
    // Walks the widget tree depth first and returns one flat Tcl list without the starting window
    // itself. New widgets are thus covered without being named here.
    tcl().eval_fixed(R"tcl(
        proc ::all_widgets {w} {
            set out {}
            foreach c [winfo children $w] { lappend out $c {*}[::all_widgets $c] }
            return $out
        }
    )tcl");
    // Colours are compared as RGB values, so white passes however the button spells it.
    const std::string white = tcl().run({"winfo", "rgb", ".", "white"});
    // The counts prove that the walk found widgets at all; with an empty list every check inside
    // the loop would be skipped and the test would pass. They are compared as lower bounds, so
    // adding widgets does not break the test.
    int buttons = 0, framed = 0;
    const std::string all = tcl().run({"::all_widgets", "."});
    const int n = std::stoi(tcl().run({"llength", all}));
    for (int k = 0; k < n; ++k) {
        const std::string w = tcl().run({"lindex", all, k});
        const std::string cls = tcl().run({"winfo", "class", w});
        SCOPED_TRACE(w);
        if (cls == "Button") {
            ++buttons;
            EXPECT_EQ(tcl().run({"winfo", "rgb", ".", option(w, "-activeforeground")}), white);
            EXPECT_EQ(option(w, "-relief"), "flat");
        }
        // Only paths below the notebook count, not .nb itself. The class names are those of the
        // classic Tk widgets; ttk ones have names such as TButton and do not take part.
        const bool inTab = w.rfind(".nb.", 0) == 0;
        if (inTab && (cls == "Button" || cls == "Entry" || cls == "Checkbutton" || cls == "Radiobutton" ||
                      cls == "Canvas")) {
            ++framed;
            EXPECT_EQ(option(w, "-highlightthickness"), "0");
        }
    }
    // Every button of the four tabs and the find button; every field, box, button and the chart of the tabs.
    EXPECT_GE(buttons, 13);
    EXPECT_GE(framed, 38);
}

}  // namespace
}  // namespace vm::test
