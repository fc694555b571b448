/*
 * Drives the calibration tab without a sensor: its layout, edit mode, the checks on the two points
 * and the length calculation. Tests write the Tcl variables behind the entry fields, press buttons
 * through Tk, and then read the variables or the names of the tasks left in the app's queue.
 * Buttons queue work only with a link and acceptable points, so a test that expects tasks makes
 * the link first. Edit mode changes which buttons are placed and what the empty point's button
 * queues.
 */
#include <string>
#include <vector>

#include "ui/calibration/calibration_names.h"
#include "ui/calibration/calibration_tab.h"
#include "ui/tk/widgets.h"
#include "support/ui_fixture.h"

namespace vm::test {
namespace {

// Gives the tests access to the task queue, edit mode and widget placement. The queue is shared
// state guarded by st.lock, so both queue helpers take that lock.
class CalibrationTab : public UiFixture {
protected:
    std::vector<std::string> queued() {
        std::lock_guard<std::mutex> g(app->st.lock);
        std::vector<std::string> names;
        for (const auto& t : app->st.queue) names.push_back(task_name(t.task));
        return names;
    }
    void clear_queue() {
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.queue.clear();
    }
    // Pressing the check box toggles it, so it is pressed only when the current mode differs;
    // repeated calls with the same value change nothing.
    void set_edit_mode(bool on) {
        if ((var(kVaredit) == "1") != on) invoke(kEditCheckbutton);
    }
    // Where every widget of the tab is placed ("" for a widget not placed).
    std::vector<std::string> layout() {
        std::vector<std::string> rows;
        // Tk lists children in stacking order, so comparing two layouts also compares which widget
        // lies above which.
        const std::string children = tcl().run({"winfo", "children", ".nb.f2"});
        const std::string count = tcl().run({"llength", children});
        for (int k = 0; k < std::stoi(count); ++k) {
            const std::string path = tcl().run({"lindex", children, k});
            rows.push_back(path + " " + tcl().run({"place", "info", path}));
        }
        return rows;
    }
};

TEST_F(CalibrationTab, ControlsAtTheirPlacesWithTheirTexts) {
    struct Row {
        const char* path;
        const char* x;
        const char* y;
        const char* width;  // "" for the natural size
        const char* height;
        const char* text;   // nullptr for a widget without text
    };
    const Row rows[] = {
        {".nb.f2.textFull", "60", "60", "", "", "Полный:"},
        {kFullEntry, "157", "60", "240", "30", nullptr},
        {".nb.f2.labellineF", "140", "90", "260", "2", nullptr},
        {kBtnFullCurrent, "210", "100", "190", "30", "Установить"},
        {".nb.f2.textEmpty", "60", "170", "", "", "Пустой:"},
        {kEmptyEntry, "160", "170", "240", "30", nullptr},
        {".nb.f2.labellineE", "140", "200", "260", "2", nullptr},
        {kBtnEmptyCurrent, "210", "210", "190", "30", "Установить"},
        {kEditCheckbutton, "210", "260", "150", "30", "Редактировать"},
        {".nb.f2.textLength", "60", "290", "", "", "Длина:"},
        {kLengthEntry, "157", "290", "240", "30", nullptr},
        {".nb.f2.lengthlineE", "140", "320", "260", "2", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(place_opt(r.path, "-x"), r.x);
        EXPECT_EQ(place_opt(r.path, "-y"), r.y);
        // An empty string here means that the widget was placed without a fixed size.
        EXPECT_EQ(place_opt(r.path, "-width"), r.width);
        EXPECT_EQ(place_opt(r.path, "-height"), r.height);
        if (r.text != nullptr) {
            EXPECT_EQ(text(r.path), r.text);
        }
    }
    EXPECT_EQ(text(kBtnCalculate), "Рассчитать");
    // The button exists from the start but stays unplaced until edit mode is switched on.
    EXPECT_FALSE(is_placed(tcl(), kBtnCalculate));
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "alculate" is one.
    EXPECT_EQ(std::string(kBtnCalculate), ".nb.f2.btn\xD0\xA1" "alculate");  // Cyrillic Es

    EXPECT_EQ(option(kFullEntry, "-textvariable"), kValueF);
    EXPECT_EQ(option(kEmptyEntry, "-textvariable"), kValueE);
    EXPECT_EQ(option(kLengthEntry, "-textvariable"), kLengthFUEL);
    EXPECT_EQ(option(kEditCheckbutton, "-variable"), kVaredit);
    for (const char* entry : {kFullEntry, kEmptyEntry, kLengthEntry}) {
        EXPECT_EQ(option(entry, "-justify"), "right");
        EXPECT_EQ(option(entry, "-relief"), "flat");
    }
    for (const char* strip : {".nb.f2.labellineF", ".nb.f2.labellineE", ".nb.f2.lengthlineE"})
        EXPECT_EQ(option(strip, "-background"), COLOR_2);
    EXPECT_EQ(option(".nb.f2.textFull", "-width"), "9");
    EXPECT_EQ(var(kValueF), "");
    EXPECT_EQ(var(kValueE), "");
    EXPECT_EQ(var(kLengthFUEL), "");
    EXPECT_EQ(var(kVaredit), "0");
}

TEST_F(CalibrationTab, EditModeSwapsTheFullButtonForCalculateAndBack) {
    const std::vector<std::string> start = layout();
    set_edit_mode(true);
    EXPECT_FALSE(is_placed(tcl(), kBtnFullCurrent));
    EXPECT_EQ(place_opt(kBtnCalculate, "-x"), "210");
    EXPECT_EQ(place_opt(kBtnCalculate, "-y"), "330");
    EXPECT_EQ(place_opt(kBtnCalculate, "-width"), "190");
    EXPECT_EQ(place_opt(kBtnCalculate, "-height"), "30");
    EXPECT_TRUE(is_placed(tcl(), kBtnEmptyCurrent));
    set_edit_mode(false);
    EXPECT_FALSE(is_placed(tcl(), kBtnCalculate));
    EXPECT_EQ(place_opt(kBtnFullCurrent, "-y"), "100");
    // A further round trip shows that repeated switching leaves no widget moved, lost or
    // restacked.
    set_edit_mode(true);
    set_edit_mode(false);
    EXPECT_EQ(layout(), start);
}

TEST_F(CalibrationTab, ButtonsQueueWhatTheModeAsksWhileConnected) {
    // Without a link both presses would queue nothing, even with valid points.
    app->link.make();
    tcl().set_var(kValueE, "1000");
    tcl().set_var(kValueF, "2000");
    invoke(kBtnFullCurrent);
    invoke(kBtnEmptyCurrent);
    EXPECT_EQ(queued(), (std::vector<std::string>{"FullCurrent", "EmptyCurrent"}));

    clear_queue();
    set_edit_mode(true);
    // In edit mode this one button queues both points, the full one first.
    invoke(kBtnEmptyCurrent);
    EXPECT_EQ(queued(), (std::vector<std::string>{"Fullforced", "Emptyforced"}));

    // Full 900 under empty 1000: refused in both modes.
    clear_queue();
    tcl().set_var(kValueF, "900");
    invoke(kBtnEmptyCurrent);
    set_edit_mode(false);
    invoke(kBtnFullCurrent);
    invoke(kBtnEmptyCurrent);
    EXPECT_TRUE(queued().empty());

    // The upper bound of the full point: 16000000 is refused and 15999999 accepted, with the empty
    // point at 1 so that the order of the points is not the cause.
    tcl().set_var(kValueE, "1");
    tcl().set_var(kValueF, "16000000");
    invoke(kBtnFullCurrent);
    EXPECT_TRUE(queued().empty());
    tcl().set_var(kValueF, "15999999");
    invoke(kBtnFullCurrent);
    EXPECT_EQ(queued(), (std::vector<std::string>{"FullCurrent"}));
}

TEST_F(CalibrationTab, NothingIsQueuedWithoutALink) {
    tcl().set_var(kValueE, "1000");
    tcl().set_var(kValueF, "2000");
    for (bool edit : {false, true}) {
        set_edit_mode(edit);
        invoke(kBtnEmptyCurrent);
        // Edit mode takes the full point's button off the tab, so it is pressed in normal mode
        // only.
        if (!edit) invoke(kBtnFullCurrent);
    }
    EXPECT_TRUE(queued().empty());
    // This text starts with a capital letter, unlike the indicator's own disconnected state, so
    // the two are told apart by an exact comparison.
    EXPECT_EQ(text(".textConnect"), "Нет подключения");
}

TEST_F(CalibrationTab, CalculateFillsBothPointsOrCorrectsTheLength) {
    set_edit_mode(true);
    tcl().set_var(kValueE, "1");
    tcl().set_var(kValueF, "2");
    // A length above the range is pulled back to 100, and that press leaves both points alone.
    // Only the next press, with the length now valid, computes them.
    tcl().set_var(kLengthFUEL, "101");
    invoke(kBtnCalculate);
    EXPECT_EQ(var(kLengthFUEL), "100");
    EXPECT_EQ(var(kValueE), "1");
    EXPECT_EQ(var(kValueF), "2");
    invoke(kBtnCalculate);
    EXPECT_EQ(var(kValueE), "65958");
    EXPECT_EQ(var(kValueF), "124597");

    tcl().set_var(kLengthFUEL, "39");
    invoke(kBtnCalculate);
    EXPECT_EQ(var(kValueE), "33662");
    EXPECT_EQ(var(kValueF), "57636");
    EXPECT_EQ(var(kLengthFUEL), "39");

    // A length that is too small becomes 0, and the points keep the values computed for 39.
    tcl().set_var(kLengthFUEL, "14");
    invoke(kBtnCalculate);
    EXPECT_EQ(var(kLengthFUEL), "0");
    EXPECT_EQ(var(kValueE), "33662");
    EXPECT_EQ(var(kValueF), "57636");
}

// Text of every kind typed into the three fields: the stated outcome, no
// script evaluated from it, nothing queued.
TEST_F(CalibrationTab, AnyTypedTextIsOnlyData) {
    // With a link present, an empty queue shows that the values were refused, not that the
    // connection was missing.
    app->link.make();
    const std::string texts[] = {
        "[set ::evaluated 1]", "$::evaluated", "{", "}", "\"", "\\", ";set ::evaluated 1", "%W %% %d",
        "abc", " ", "2.5", "-", "Шестнадцать", "99999999999999999999999999999", "[destroy .]",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        for (const char* entry : {kFullEntry, kEmptyEntry, kLengthEntry}) {
            tcl().run({entry, "delete", 0, "end"});
            tcl().run({entry, "insert", 0, t});  // as if typed
        }
        // The previous text leaves edit mode on, so the first pass switches it off again before
        // pressing the buttons.
        for (bool edit : {false, true}) {
            set_edit_mode(edit);
            invoke(kBtnEmptyCurrent);
            if (edit) {
                invoke(kBtnCalculate);
                // The 29-digit number is the one text starting with 9. It counts as too large and
                // becomes 100, while the others, 2.5 and the lone minus included, become 0.
                const bool huge = t.front() == '9';
                EXPECT_EQ(var(kLengthFUEL), huge ? "100" : "0");
                tcl().set_var(kLengthFUEL, t);
            } else {
                invoke(kBtnFullCurrent);
            }
            pump();
        }
        // Calculate corrected only the length, so both points still hold exactly what was typed.
        EXPECT_EQ(var(kValueF), t);
        EXPECT_EQ(var(kValueE), t);
        EXPECT_TRUE(queued().empty());
        // Several of the texts would create this variable if Tcl ran them, and the last would
        // destroy the main window.
        EXPECT_EQ(tcl().run({"info", "exists", "::evaluated"}), "0");
        ASSERT_TRUE(main_window_exists());
    }
}

}  // namespace
}  // namespace vm::test
