// The settings tab under a real window: layout by sensor kind, strips, the
// speed list, the output-type switch, the install button and typed text.

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ui/shell/main_window.h"
#include "link/worker.h"
#include "ui/tk/widgets.h"
#include "ui/settings/form_names.h"
#include "ui/settings/settings_tab.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

// The Service tab's firmware-restore button, coloured by sensor kind.
constexpr const char* kFirmwareButton = ".nb.f4.btnInstallFrimware";

// One bit for each kind of form, so a table row can name several at once: D | N is 6 and matches
// bit 2 (digital) and bit 4 (analogue) but not bit 1 (addressed). bit_of gives the bit of a
// SensorKind.
enum : unsigned { A = 1, D = 2, N = 4, ALL = A | D | N };

// Where each control of the tab stands and for which kinds it is shown
// (0 x 0: natural size). The pull-up checkbox follows the output type.
struct Spot {
    // The last part of the widget path; tab1() puts the tab's own path in front.
    const char* name;
    int x, y, w, h;
    // Bits of the kinds that place the control. A row with 0 must stay hidden right after any kind
    // is laid out.
    unsigned kinds;
};
// The table has to hold one row per child of the tab, placed or not, because expect_layout
// compares the number of children with the number of rows. A control added to the tab needs a row
// here, or the layout tests fail.
const Spot kSpots[] = {
    {"textIP", 10, 50, 0, 0, A | D},
    {"iP", 140, 50, 260, 30, A | D},
    {"labellineip", 140, 80, 260, 2, A | D},
    {"textTypeA", 20, 50, 0, 0, N},
    {"optionTypeA", 235, 51, 165, 30, N},
    {"labelline21", 235, 51, 165, 2, N},
    {"labelline22", 235, 50, 2, 29, N},
    {"labelline20", 235, 79, 165, 2, N},
    {"diapasonN1", 18, 90, 0, 0, A},
    {"diapasonN2", 18, 130, 0, 0, A},
    {"tempСompens", 18, 170, 0, 0, A},
    {"frequency", 200, 170, 0, 0, A},
    {"dataGeneration", 18, 210, 0, 0, A},
    {"textMaxD", 20, 90, 0, 0, D | N},
    {"maxD", 235, 90, 165, 30, D | N},
    {"labelline17", 235, 120, 165, 2, D | N},
    {"textMinD", 20, 130, 0, 0, D | N},
    {"minD", 235, 130, 165, 30, D | N},
    {"labelline18", 235, 160, 165, 2, D | N},
    {"textAutoGentype", 20, 170, 0, 0, D},
    {"optionTypeAutoGen", 235, 170, 165, 30, D},
    {"labelline12", 235, 169, 165, 3, D},
    {"labelline13", 235, 169, 2, 30, D},
    {"labelline11", 235, 197, 165, 2, D},
    {"textAutoGenint", 10, 210, 0, 0, D},
    {"autoGenint", 235, 210, 165, 30, D},
    {"labelline19", 235, 240, 165, 2, D},
    {"rezPodtCheckbutton", 20, 210, 0, 0, 0},
    {"textFilter", 20, 250, 0, 0, ALL},
    {"option", 140, 250, 260, 30, ALL},
    {"labelline3", 140, 250, 260, 2, ALL},
    {"labelline4", 140, 250, 2, 28, ALL},
    {"labelline1", 140, 278, 260, 2, ALL},
    {"textspeedcom", 10, 290, 0, 0, D},
    {"optionCOMSpeed", 140, 290, 260, 30, D},
    {"labelline16", 140, 290, 260, 2, D},
    {"labelline15", 140, 290, 2, 30, D},
    {"labelline14", 140, 318, 260, 2, D},
    {"btnInstall", 112, 330, 190, 30, ALL},
};

std::string tab1(const std::string& name) { return std::string(kTab1) + "." + name; }

// The sensor kind as a bit of the table. NoSensor has no form of its own and falls through to 0,
// which would make expect_layout demand an empty tab, so its test compares snapshots instead.
unsigned bit_of(SensorKind kind) {
    switch (kind) {
        case SensorKind::Addressed: return A;
        case SensorKind::BlockDigital: return D;
        case SensorKind::BlockAnalog: return N;
        case SensorKind::NoSensor: break;
    }
    return 0;
}

// Compared as text with the combobox's -values, so both the order and the single spaces between
// the speeds count.
const char* kAllSpeeds = "115200 57600 38400 19200 9600";

// Works on the real window without a sensor: recognise() plays the part of a search that found
// one, and the helpers below read the result back from Tk as place options, widget options and
// stacking order.
class SettingsTab : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // The Service tab's restore button, when that tab is not built here.
        if (!tcl().exists(kFirmwareButton)) tcl().run({"button", kFirmwareButton, "-background", "#123456"});
    }

    // Puts the form of `kind` on the tab: the kind is stored under the state's lock, the lock is
    // released at the inner brace, and only then does changeintrf read the kind. pump() lets
    // pending window events run before the caller looks at the layout.
    void recognise(SensorKind kind) {
        {
            std::lock_guard<std::mutex> g(app->st.lock);
            app->st.sensorKind = kind;
        }
        changeintrf(*app);
        pump();
    }

    // The numbers given to the placer, not the size on screen.
    struct Geometry {
        int x, y, w, h;
    };
    // An option the placer has no value for counts as 0. That is how a control placed without a
    // width and height matches the 0 x 0 of its table row.
    int num(const std::string& path, const char* opt) {
        const std::string v = place_opt(path, opt);
        return v.empty() ? 0 : std::stoi(v);
    }
    Geometry geometry(const std::string& path) {
        return {num(path, "-x"), num(path, "-y"), num(path, "-width"), num(path, "-height")};
    }

    // The tab's child widgets in Tk's stacking order, lowest first; the strip test relies on that
    // order. The list is taken apart by Tcl's own llength and lindex, so quoting inside it is
    // Tcl's concern.
    std::vector<std::string> children() {
        std::vector<std::string> out;
        const std::string list = tcl().run({"winfo", "children", kTab1});
        const int n = std::stoi(tcl().run({"llength", list}));
        for (int k = 0; k < n; ++k) out.push_back(tcl().run({"lindex", list, k}));
        return out;
    }

    // Every placement of the tab and of the temperature readout.
    std::map<std::string, std::string> layout_snapshot() {
        // A widget that is not placed gives an empty "place info", so hidden controls are part of
        // the snapshot too, and a control that appears or vanishes makes two snapshots differ.
        std::map<std::string, std::string> snap;
        for (const std::string& c : children()) snap[c] = tcl().run({"place", "info", c});
        // The temperature readout hangs on the main window, not on the tab, so children() does not
        // return it.
        for (const char* p : {".textTemp", ".labelTemp"}) snap[p] = tcl().run({"place", "info", p});
        snap["hints"] = text(kTextMaxD) + "|" + text(kTextMinD);
        return snap;
    }

    // The tab shows exactly the controls of `bit`, each at its place.
    void expect_layout(unsigned bit) {
        // ASSERT_EQ leaves only this function: one control wrongly shown or hidden ends the walk
        // through the table, while the calling test goes on.
        for (const Spot& s : kSpots) {
            SCOPED_TRACE(s.name);
            const std::string path = tab1(s.name);
            const bool shown = (s.kinds & bit) != 0;
            ASSERT_EQ(is_placed(tcl(), path), shown);
            if (!shown) continue;
            const Geometry g = geometry(path);
            EXPECT_EQ(g.x, s.x);
            EXPECT_EQ(g.y, s.y);
            EXPECT_EQ(g.w, s.w);
            EXPECT_EQ(g.h, s.h);
        }
        // The loop above sees only controls that have a row; the count catches a child that has
        // none.
        EXPECT_EQ(children().size(), std::size(kSpots)) << "a control of the tab is missing from the table";
    }

    std::string cls(const std::string& path) { return tcl().run({"winfo", "class", path}); }
    // A strip is a label without text, drawn as a thin coloured bar. Captions are labels as well,
    // so the empty text is what tells the two apart.
    bool is_strip(const std::string& path) { return cls(path) == "Label" && text(path).empty(); }
};

TEST_F(SettingsTab, StartUpShowsTheAddressedFormWithItsInitialValues) {
    // No kind has been recognised yet: the addressed form is what the window is built with.
    expect_layout(A);
    EXPECT_TRUE(is_placed(tcl(), ".textTemp"));
    EXPECT_TRUE(is_placed(tcl(), ".labelTemp"));
    EXPECT_EQ(var("varD"), "0");  // "от 1 до 1023" selected
    EXPECT_EQ(option(tab1("diapasonN2"), "-value"), "0");
    EXPECT_EQ(option(tab1("diapasonN1"), "-value"), "1");
    EXPECT_EQ(tcl().run({tab1("option"), "get"}), "Максимальная");
    for (const char* v : {"varT", "varFrequency", "varG", "varRez"}) EXPECT_EQ(var(v), "0") << v;
    EXPECT_EQ(var("valueIP"), "");
    EXPECT_EQ(var("varMaxD"), "4095");
    EXPECT_EQ(var("varMinD"), "0");
    EXPECT_EQ(var("varAutoGenType"), "Нет");
    EXPECT_EQ(var("varAutoGenint"), "");
    EXPECT_EQ(var("varTypeA"), "Аналоговый");
    for (const char* v : {"varMinA", "varMaxA", "varMinI", "varMaxI"}) EXPECT_EQ(var(v), "") << v;
    EXPECT_EQ(tcl().run({tab1("optionCOMSpeed"), "get"}), "19200");
    EXPECT_EQ(option(tab1("optionCOMSpeed"), "-values"), kAllSpeeds);
    EXPECT_EQ(text(kTextMaxD), "Максимальное показание:");
    EXPECT_EQ(text(kTextMinD), "Минимальное показание:");
    EXPECT_EQ(text(tab1("btnInstall")), "Установить");
    EXPECT_EQ(text(tab1("tempСompens")), "термокомпенсация");
    EXPECT_EQ(text(tab1("frequency")), "частотный");
    EXPECT_EQ(option(tab1("frequency"), "-variable"), "varFrequency");
    EXPECT_EQ(option(tab1("optionCOMSpeed"), "-textvariable"), "VarComSpeed");
}

// The order of the kinds matters. Beginning from the addressed form of start-up, it passes through
// addressed to digital, digital to analogue, analogue to addressed, addressed to analogue and
// analogue to digital, so a control left over from the previous form is noticed.
TEST_F(SettingsTab, EachKindShowsExactlyItsControls) {
    for (SensorKind kind : {SensorKind::BlockDigital, SensorKind::BlockAnalog, SensorKind::Addressed,
                            SensorKind::BlockAnalog, SensorKind::BlockDigital}) {
        SCOPED_TRACE(static_cast<int>(kind));
        recognise(kind);
        expect_layout(bit_of(kind));
        const bool temperature = kind != SensorKind::BlockAnalog;
        EXPECT_EQ(is_placed(tcl(), ".textTemp"), temperature);
        EXPECT_EQ(is_placed(tcl(), ".labelTemp"), temperature);
        if (temperature) {
            EXPECT_EQ(geometry(".textTemp").x, 10);
            EXPECT_EQ(geometry(".labelTemp").x, 40);
            EXPECT_EQ(geometry(".labelTemp").y, 520);
        }
        EXPECT_EQ(option(kFirmwareButton, "-background"), kind == SensorKind::Addressed ? "#0062ae" : "#e3e4ee");
    }
}

TEST_F(SettingsTab, NoSensorLeavesThePreviousLayout) {
    // The analogue form differs from the start-up one, so falling back to the default layout would
    // show up as a difference from `before`.
    recognise(SensorKind::BlockAnalog);
    const auto before = layout_snapshot();
    const std::string button = option(kFirmwareButton, "-background");
    recognise(SensorKind::NoSensor);
    EXPECT_EQ(layout_snapshot(), before);
    EXPECT_EQ(option(kFirmwareButton, "-background"), button);
}

TEST_F(SettingsTab, AddressedThenAnalogThenAddressedEndsWhereItBegan) {
    const auto start = layout_snapshot();
    recognise(SensorKind::Addressed);
    recognise(SensorKind::BlockAnalog);
    // Without this check the last comparison would also pass if the layout never changed at all.
    EXPECT_NE(layout_snapshot(), start);
    recognise(SensorKind::Addressed);
    EXPECT_EQ(layout_snapshot(), start);
}

// Strips are looked for by geometry, colour and stacking, not by name, so renaming one does not
// break the test. A strip below its control in the stacking order would be covered by it, hence
// stacked_above.
TEST_F(SettingsTab, EveryFieldIsUnderlinedAndEveryComboboxFramedByStripsAboveIt) {
    for (SensorKind kind : {SensorKind::Addressed, SensorKind::BlockDigital, SensorKind::BlockAnalog}) {
        SCOPED_TRACE(static_cast<int>(kind));
        recognise(kind);
        const std::vector<std::string> kids = children();
        // children() is in stacking order, so a later position in the list means nearer to the
        // viewer.
        auto stacked_above = [&](const std::string& strip, const std::string& control) {
            return std::find(kids.begin(), kids.end(), strip) > std::find(kids.begin(), kids.end(), control);
        };
        // True if some placed strip of this colour, lying above `control`, satisfies `fits`.
        auto find_strip = [&](const std::string& control, const char* colour, auto fits) {
            for (const std::string& s : kids)
                if (is_placed(tcl(), s) && is_strip(s) && option(s, "-background") == colour && fits(geometry(s)) &&
                    stacked_above(s, control))
                    return true;
            return false;
        };
        for (const std::string& c : kids) {
            if (!is_placed(tcl(), c)) continue;
            const Geometry g = geometry(c);
            if (cls(c) == "Entry") {
                // The underline starts exactly where the field ends: iP stands at y 50 with height
                // 30, so its strip is at y 80.
                EXPECT_TRUE(find_strip(c, COLOR_2, [&](Geometry s) {
                    return s.x == g.x && s.y == g.y + g.h && s.w == g.w && s.h == 2;
                })) << c;
            } else if (cls(c) == "TCombobox") {
                // The tolerances cover small differences between the frames. The top strip of
                // optionTypeAutoGen is at y 169 for a box at y 170 and is 3 high, while that of
                // option starts level with its box and is 2 high.
                EXPECT_TRUE(find_strip(c, "white", [&](Geometry s) {
                    return s.x == g.x && std::abs(s.y - g.y) <= 1 && s.w == g.w && s.h <= 3;
                })) << c << " top";
                EXPECT_TRUE(find_strip(c, "white", [&](Geometry s) {
                    return s.x == g.x && std::abs(s.y - g.y) <= 1 && s.w == 2 && s.h >= g.h - 2;
                })) << c << " left";
                // The bottom strip lies within the last 3 pixels of the box. For option, at y 250
                // and 30 high, that allows 277 to 280, and its strip covers 278 to 280.
                EXPECT_TRUE(find_strip(c, COLOR_2, [&](Geometry s) {
                    return s.x == g.x && s.y >= g.y + g.h - 3 && s.y + s.h <= g.y + g.h && s.w == g.w;
                })) << c << " bottom";
            }
        }
    }
}

TEST_F(SettingsTab, ControlsHaveTheLookOfTheForm) {
    int entries = 0, combos = 0, checks = 0, strips = 0;
    // Hidden controls are children too, so the look of all three forms is checked without
    // switching the kind.
    for (const std::string& c : children()) {
        SCOPED_TRACE(c);
        const std::string k = cls(c);
        if (k == "Entry") {
            ++entries;
            EXPECT_EQ(option(c, "-relief"), "flat");
            EXPECT_EQ(option(c, "-background"), "white");
            EXPECT_EQ(option(c, "-justify"), "right");
            EXPECT_EQ(option(c, "-font"), "Arial 12");
        } else if (k == "TCombobox") {
            ++combos;
            EXPECT_EQ(option(c, "-state"), "readonly");
            EXPECT_EQ(option(c, "-width"), "12");
            EXPECT_EQ(option(c, "-justify"), "right");
            EXPECT_EQ(option(c, "-font"), "Arial 12");
        } else if (k == "Checkbutton" || k == "Radiobutton") {
            ++checks;
            EXPECT_EQ(option(c, "-background"), "white");
            EXPECT_EQ(option(c, "-activebackground"), "white");
            EXPECT_EQ(option(c, "-font"), "Arial 12");
        } else if (is_strip(c)) {
            // Has to come before the plain Label branch: a strip is also a Label, but it has its
            // own colours and no font to check.
            ++strips;
            const std::string bg = option(c, "-background");
            EXPECT_TRUE(bg == COLOR_2 || bg == "white") << bg;
        } else if (k == "Label") {
            EXPECT_EQ(option(c, "-background"), "white");
            EXPECT_EQ(option(c, "-font"), "Arial 12");
        }
    }
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(combos, 4);
    EXPECT_EQ(checks, 6);
    // One underline for each of the 4 entries and three frame strips for each of the 4 comboboxes:
    // 4 + 12 = 16.
    EXPECT_EQ(strips, 16);
    for (const char* name : {"textIP", "textspeedcom"}) {
        EXPECT_EQ(option(tab1(name), "-width"), "15") << name;
        EXPECT_EQ(option(tab1(name), "-height"), "1") << name;
    }
    const std::string b = tab1("btnInstall");
    EXPECT_EQ(option(b, "-relief"), "flat");
    EXPECT_EQ(option(b, "-background"), "#0062ae");
    EXPECT_EQ(option(b, "-activebackground"), "#2f3c8b");
    EXPECT_EQ(option(b, "-foreground"), "WHITE");
    EXPECT_EQ(option(b, "-padx"), "20");
    EXPECT_EQ(option(b, "-pady"), "8");
}

// The list is still complete at start-up, although the addressed form is shown; recognising an
// addressed sensor is what narrows it, and no later kind widens it again.
TEST_F(SettingsTab, SpeedListNarrowsToItsAddressedSpeedForTheRestOfTheRun) {
    const std::string list = tab1("optionCOMSpeed");
    recognise(SensorKind::BlockDigital);
    EXPECT_EQ(option(list, "-values"), kAllSpeeds);
    recognise(SensorKind::Addressed);
    EXPECT_EQ(option(list, "-values"), "19200");
    for (SensorKind later : {SensorKind::BlockDigital, SensorKind::BlockAnalog, SensorKind::BlockDigital}) {
        recognise(later);
        EXPECT_EQ(option(list, "-values"), "19200");
    }
    // The value chosen in the speed menu is still shown.
    changeEntrySpeedCom(*app, "9600");
    // 9600 is no longer in the list, yet a read-only combobox still displays a value set from
    // code.
    EXPECT_EQ(tcl().run({list, "get"}), "9600");
}

TEST_F(SettingsTab, DigitalKindSetsItsRangeHints) {
    recognise(SensorKind::BlockDigital);
    EXPECT_EQ(text(kTextMaxD), "Максимальное показание:\n(1000 - 4095)");
    EXPECT_EQ(text(kTextMinD), "Минимальное показание:\n(0 - 4094)");
}

TEST_F(SettingsTab, LayoutFromAnotherThreadArrivesOnTheWindow) {
    {
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.sensorKind = SensorKind::BlockAnalog;
    }
    // join() blocks the window's thread until changeintrf returns, so the call must not wait for
    // that thread to serve it, or the test would hang. The layout arrives afterwards, while
    // wait_until is running.
    std::thread search([&] { changeintrf(*app); });
    search.join();
    ASSERT_TRUE(wait_until([&] { return is_placed(tcl(), kOptionTypeA); }));
    expect_layout(N);
    EXPECT_FALSE(is_placed(tcl(), ".labelTemp"));
}

TEST_F(SettingsTab, ChangeintrfSkipsARestoreButtonThatIsNotThere) {
    tcl().run({"destroy", kFirmwareButton});
    recognise(SensorKind::BlockDigital);
    expect_layout(D);
}

// Selects an output type as the user does: the list's choice, then its event.
void select_type(Tcl& tcl, int index) {
    // "current" changes the value but raises no event, so the handler that swaps the fields runs
    // only because of the generated event after it.
    tcl.run({kOptionTypeA, "current", index});
    tcl.run({"event", "generate", kOptionTypeA, "<<ComboboxSelected>>"});
}

TEST_F(SettingsTab, OutputTypeSwitchPutsTheStoredPairOfTheChosenType) {
    recognise(SensorKind::BlockAnalog);
    select_type(tcl(), 1);  // nothing read yet: both fields empty
    EXPECT_EQ(var("varMaxD"), "");
    EXPECT_EQ(var("varMinD"), "");

    // Each output type has its own stored pair: varMaxA and varMinA belong to index 0, varMaxI and
    // varMinI to index 1. Choosing a type copies its pair into the visible varMaxD and varMinD.
    tcl().set_var("varMaxA", "20.0");
    tcl().set_var("varMinA", "1.5");
    tcl().set_var("varMaxI", "2000");
    tcl().set_var("varMinI", "30");
    // The pull-up choice must survive the switches, even while its checkbox is hidden for index 0.
    tcl().set_var("varRez", 1);
    struct Step {
        int index;
        const char *maxD, *minD;
        bool pullUp;
        const char *hintMax, *hintMin;
    };
    // Index 0 comes twice in a row to cover choosing the same type again. The last step expects
    // 2000 and 30 once more, which shows that text typed into the fields is dropped and not saved
    // into the stored pair.
    const Step steps[] = {
        {1, "2000", "30", true, "Максимальное показание:\n(100 - 2000)", "Минимальное показание:\n(30 - 1900)"},
        {0, "20.0", "1.5", false, "Максимальное показание:\n(5 - 20)", "Минимальное показание:\n(0 - 15)"},
        {0, "20.0", "1.5", false, "Максимальное показание:\n(5 - 20)", "Минимальное показание:\n(0 - 15)"},
        {1, "2000", "30", true, "Максимальное показание:\n(100 - 2000)", "Минимальное показание:\n(30 - 1900)"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        // Typed edits are replaced at every selection, even of the same type.
        tcl().set_var("varMaxD", "typed");
        tcl().set_var("varMinD", "typed");
        select_type(tcl(), s.index);
        EXPECT_EQ(var("varMaxD"), s.maxD);
        EXPECT_EQ(var("varMinD"), s.minD);
        EXPECT_EQ(is_placed(tcl(), kRezPodtCheckbutton), s.pullUp);
        if (s.pullUp) {
            EXPECT_EQ(geometry(kRezPodtCheckbutton).x, 20);
            EXPECT_EQ(geometry(kRezPodtCheckbutton).y, 210);
        }
        EXPECT_EQ(text(kTextMaxD), s.hintMax);
        EXPECT_EQ(text(kTextMinD), s.hintMin);
        EXPECT_EQ(var("varRez"), "1");
    }
    // A later kind hides the checkbox with the rest of the analogue form.
    recognise(SensorKind::Addressed);
    EXPECT_FALSE(is_placed(tcl(), kRezPodtCheckbutton));
}

// Counts the queued installs under the lock that guards the queue. The test's expectations hold
// only as long as nothing takes tasks out meanwhile.
std::size_t install_tasks(App& app) {
    std::lock_guard<std::mutex> g(app.st.lock);
    return static_cast<std::size_t>(std::count_if(app.st.queue.begin(), app.st.queue.end(),
                                                  [](const AppState::QueuedTask& t) { return t.task == Task::Install; }));
}

TEST_F(SettingsTab, InstallButtonQueuesInstallOnlyWhileConnected) {
    invoke(kSettingsInstall);
    EXPECT_EQ(install_tasks(*app), 0u);
    app->link.make();
    invoke(kSettingsInstall);
    EXPECT_EQ(install_tasks(*app), 1u);
    {
        std::lock_guard<std::mutex> g(app->st.lock);
        EXPECT_EQ(app->st.queue.back().task, Task::Install);
    }
    // Taking the link down leaves the task queued earlier in place, so the count stays at 1 rather
    // than going back to 0.
    app->link.take_down();
    invoke(kSettingsInstall);
    EXPECT_EQ(install_tasks(*app), 1u);
}

TEST_F(SettingsTab, EntriesTakeAnyTextWithoutEvaluatingIt) {
    // Besides odd numbers and non-Latin text, these hold characters that mean something to Tcl:
    // brackets, dollar signs, braces, quotes, a backslash, semicolons and percent signs. Text
    // evaluated as a script would create ::pwned or, with [exit], end the program; the checks at
    // the end of the loop look for both.
    const std::string texts[] = {
        "abc", "-5", "+7", " 12 ", "", "1.5", "1,5", "99999999999999999999999999", "Привет", "ТempСompens",
        "[set ::pwned 1]", "$::pwned", "${::pwned}", "{", "}", "{}", "\"", "\\", ";set ::pwned 1", "%W %d %%",
        "a\nb", "\t", "[exit]",
    };
    const char* const fields[][2] = {
        {"iP", "valueIP"}, {"maxD", "varMaxD"}, {"minD", "varMinD"}, {"autoGenint", "varAutoGenint"}};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        for (const auto& f : fields) {
            const std::string path = tab1(f[0]);
            // The text goes in through the widget itself, as typing does, and is then read both
            // from the linked variable and from the entry.
            tcl().run({path, "delete", 0, "end"});
            tcl().run({path, "insert", "end", t});
            EXPECT_EQ(var(f[1]), t);
            EXPECT_EQ(tcl().run({path, "get"}), t);
        }
        // What the tab itself does with the form must leave the text as text.
        tcl().set_var("varMaxI", t);
        // Selecting index 1 carries varMaxI into varMaxD, and index 0 carries varMinA into
        // varMinD, so the text passes through the handler's copying in both directions.
        tcl().set_var("varMinA", t);
        select_type(tcl(), 1);
        EXPECT_EQ(var("varMaxD"), t);
        select_type(tcl(), 0);
        EXPECT_EQ(var("varMinD"), t);
        // The button queues nothing without a link, so one is made for the press, to take the text
        // through that path as well.
        app->link.make();
        invoke(kSettingsInstall);
        app->link.take_down();
        for (SensorKind k : {SensorKind::BlockDigital, SensorKind::Addressed}) recognise(k);
        pump();
        EXPECT_EQ(tcl().run({"info", "exists", "::pwned"}), "0");
        EXPECT_TRUE(main_window_exists());
    }
}

}  // namespace
}  // namespace vm::test
