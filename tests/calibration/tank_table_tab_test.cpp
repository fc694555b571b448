#include <signal.h>
#include <sys/resource.h>

#include <ctime>
#include <string>
#include <vector>

#include "ui/calibration/calibration_names.h"
#include "ui/calibration/tank_table.h"
#include "ui/tk/widgets.h"
#include "support/message_box.h"
#include "support/ui_fixture.h"
#include "temp_folder.h"

namespace vm::test {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class TankTable : public UiFixture {
protected:
    // The base SetUp comes first because the link is made through app. If the folder could not be
    // created, the test ends here and its body does not run.
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(dir.ok());
        // A sensor is linked: the table takes its readings.
        app->link.make();
    }
    // Sets what the next press will find; nullopt stands for no reading yet. The lock guards the
    // state and is let go on return, so it is not held while a button's command runs.
    void sensor(SensorKind kind, std::optional<int> level) {
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.sensorKind = kind;
        app->st.level = level;
    }
    // Writes the variable behind the entry and then runs the button's command. The entry shows the
    // same variable through -textvariable, so this has the effect of typing without any key
    // events.
    void press_with(const std::string& portion) {
        tcl().set_var(kValuePortion, portion);
        invoke(kBtnPortion);
    }
    // Rows contain runs of blanks, so they are taken apart with Tcl's own list commands rather
    // than split in C++. An empty listbox gives llength 0 and so no rows.
    std::vector<std::string> list() {
        const std::string items = tcl().run({kPortionListbox, "get", 0, "end"});
        std::vector<std::string> rows;
        const int n = std::stoi(tcl().run({"llength", items}));
        for (int k = 0; k < n; ++k) rows.push_back(tcl().run({"lindex", items, k}));
        return rows;
    }
    struct Drawn {
        std::vector<double> xy;
        std::string colour;
    };
    // The canvas returns items in stacking order, lowest first. New lines go on top, so index 0 is
    // the oldest segment and tests can address segments by age.
    std::vector<Drawn> segments() {
        const std::string ids = tcl().run({kGraf, "find", "withtag", "segment"});
        std::vector<Drawn> out;
        const int n = std::stoi(tcl().run({"llength", ids}));
        for (int k = 0; k < n; ++k) {
            const std::string id = tcl().run({"lindex", ids, k});
            const std::string coords = tcl().run({kGraf, "coords", id});
            Drawn d;
            // A line between two points has four coordinates. Were one missing, lindex would give
            // an empty string and stod would throw.
            for (int j = 0; j < 4; ++j) d.xy.push_back(std::stod(tcl().run({"lindex", coords, j})));
            d.colour = tcl().run({kGraf, "itemcget", id, "-fill"});
            out.push_back(d);
        }
        return out;
    }
    // The coordinates come from divisions by 5.6 and return as decimal text, hence the tolerance.
    // The ASSERT leaves only this helper, not the test that called it.
    void expect_segment(const Drawn& d, std::vector<double> xy, const std::string& colour) {
        ASSERT_EQ(d.xy.size(), 4u);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(d.xy[j], xy[j], 1e-9) << j;
        EXPECT_EQ(d.colour, colour);
    }
    // The look of an empty table. The delete button has the same pale colour at rest and under the
    // pointer, so hovering over it changes nothing.
    void expect_start_look() {
        EXPECT_EQ(text(kBtnPortion), "Начать");
        EXPECT_EQ(option(kBtnPortion, "-background"), COLOR_2);
        EXPECT_EQ(option(kBtnPortion, "-activebackground"), "#2f3c8b");
        EXPECT_EQ(option(kBtnPortion, "-foreground"), "white");
        EXPECT_EQ(option(kBtnPortionDel, "-background"), "#e3e4ee");
        EXPECT_EQ(option(kBtnPortionDel, "-activebackground"), "#e3e4ee");
    }
    // The look once there is a row. Adding the first row must bring it about, and deleting the
    // last one must undo it.
    void expect_started_look() {
        EXPECT_EQ(text(kBtnPortion), "Добавить");
        EXPECT_EQ(option(kBtnPortion, "-background"), "GREEN");
        EXPECT_EQ(option(kBtnPortion, "-activebackground"), "#21b316");
        EXPECT_EQ(option(kBtnPortionDel, "-background"), "#ff6f18");
        EXPECT_EQ(option(kBtnPortionDel, "-activebackground"), "#ff2e18");
    }
    // Replaces the save dialog by a stand-in that records its words and answers `answer`.
    void answer_dialog_with(const std::string& answer) {
        // The options arrive as a flat list of names and values, kept in a global so that a test
        // can read them as a dict. The answer travels in a variable instead of being pasted into
        // the script, so a path with blanks or brackets needs no quoting.
        tcl().eval_fixed("proc ::tk_getSaveFile {args} { set ::dialog_words $args; return $::dialog_answer }");
        tcl().set_var("dialog_answer", answer);
    }

    TempFolder dir;
};

TEST_F(TankTable, ControlsAtTheirPlacesWithTheStartLook) {
    struct Row {
        const char* path;
        const char* x;
        const char* y;
        const char* width;
        const char* height;
    };
    // An empty width or height means that place was given none and the widget keeps the size it
    // asks for.
    const Row rows[] = {
        {".nb.f3.textLitre", "30", "10", "", ""},     {".nb.f3.textN", "130", "10", "", ""},
        {kPortionListbox, "20", "40", "150", "333"},  {kPortionScrollbar, "170", "40", "20", "333"},
        {kGraf, "210", "42", "185", "181"},           {".nb.f3.textPortion", "205", "225", "", ""},
        {kPortionEntry, "270", "225", "130", "30"},   {".nb.f3.labellinePortion", "270", "255", "130", "2"},
        {kBtnPortion, "210", "265", "190", "30"},     {kBtnPortionDel, "210", "305", "190", "30"},
        {kBtnSaveLog, "210", "345", "190", "30"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(place_opt(r.path, "-x"), r.x);
        EXPECT_EQ(place_opt(r.path, "-y"), r.y);
        EXPECT_EQ(place_opt(r.path, "-width"), r.width);
        EXPECT_EQ(place_opt(r.path, "-height"), r.height);
    }
    EXPECT_EQ(text(".nb.f3.textLitre"), "Литры");
    EXPECT_EQ(text(".nb.f3.textN"), "N");
    EXPECT_EQ(text(".nb.f3.textPortion"), "Порция:");
    EXPECT_EQ(text(kBtnPortionDel), "Удалить");
    EXPECT_EQ(text(kBtnSaveLog), "Сохранить");
    EXPECT_EQ(option(kBtnSaveLog, "-background"), COLOR_2);
    EXPECT_EQ(option(kPortionListbox, "-font"), "Arial 14");
    EXPECT_EQ(option(kPortionEntry, "-textvariable"), kValuePortion);
    EXPECT_EQ(option(kPortionEntry, "-justify"), "center");
    EXPECT_EQ(option(kGraf, "-background"), "white");
    EXPECT_EQ(var(kValuePortion), "");
    expect_start_look();

    // Two axes with arrowheads at their ends: litres upwards, readings to the right.
    const std::string axes = tcl().run({kGraf, "find", "withtag", "axis"});
    ASSERT_EQ(tcl().run({"llength", axes}), "2");
    const std::string up = tcl().run({"lindex", axes, 0});
    const std::string right = tcl().run({"lindex", axes, 1});
    // The arrowhead belongs to the last point, so the order of the points counts: the litre axis
    // has to run from the base line at y 180 up to y 0.
    EXPECT_EQ(tcl().run({kGraf, "coords", up}), "3.0 180.0 3.0 0.0");
    EXPECT_EQ(tcl().run({kGraf, "coords", right}), "0.0 180.0 185.0 180.0");
    for (const std::string& id : {up, right}) {
        EXPECT_EQ(tcl().run({kGraf, "itemcget", id, "-arrow"}), "last");
        EXPECT_EQ(tcl().run({kGraf, "itemcget", id, "-width"}), "2.0");
    }
    EXPECT_TRUE(segments().empty());
}

TEST_F(TankTable, NothingHappensBeforeTheFirstReading) {
    MessageBoxLog boxes(tcl());
    // The linked pass comes first, as the link is not made again. A missing reading ends the press
    // before the link or the portion is looked at: no box appears even without a link, and "abc"
    // stays in the field instead of turning into "0".
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "no link");
        if (!linked) app->link.take_down();
        sensor(SensorKind::BlockDigital, std::nullopt);
        press_with("5");
        press_with("abc");
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(var(kValuePortion), "abc");
        expect_start_look();
    }
    EXPECT_EQ(boxes.count(), 0) << "nothing is said either";
}

// With a reading kept from a link that is gone, "Начать" and "Добавить" add
// no row and say why in a box over the main window; the table, its chart
// and the portion field stay as they were.
TEST_F(TankTable, WithoutALinkNoRowIsAddedAndABoxSaysWhy) {
    sensor(SensorKind::BlockDigital, 1234);
    tcl().set_var("varMaxD", "4095");
    app->link.take_down();
    // With a link, "abc" would be reset to "0". It stays here, which shows that the link is
    // checked before the text is examined.
    for (const char* portion : {"0", "abc"}) {
        SCOPED_TRACE(portion);
        MessageBoxReader box(tcl());
        press_with(portion);
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.title, "Ошибка");
        EXPECT_EQ(box.message, "Нет подключения к датчику");
        EXPECT_TRUE(list().empty());
        EXPECT_EQ(var(kValuePortion), portion);
        expect_start_look();
    }

    app->link.make();
    press_with("0");
    press_with("10");
    ASSERT_EQ(list().size(), 2u);
    const std::vector<std::string> rows = list();
    ASSERT_EQ(segments().size(), 1u);

    app->link.take_down();
    sensor(SensorKind::BlockDigital, 1300);
    // 20 is a valid portion and a reading is present, so the missing link alone can be the reason
    // for refusing it.
    for (const char* portion : {"20", "2.5"}) {
        SCOPED_TRACE(portion);
        MessageBoxReader box(tcl());
        press_with(portion);
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.message, "Нет подключения к датчику");
        EXPECT_EQ(list(), rows);
        EXPECT_EQ(segments().size(), 1u);
        EXPECT_EQ(var(kValuePortion), portion);
        expect_started_look();
    }
}

// Portions add up, so 10, 90 and 900 give the totals 10, 100 and 1000, each beside the reading in
// force at its press.
TEST_F(TankTable, PortionsMakeRowsSelectionAndAlternatingSegments) {
    sensor(SensorKind::BlockDigital, 1234);
    tcl().set_var("varMaxD", "4095");
    // An empty field is not a number: it turns into "0" and starts nothing, but the next press
    // takes that "0" and starts the table.
    press_with("");
    EXPECT_EQ(var(kValuePortion), "0");
    EXPECT_TRUE(list().empty());
    invoke(kBtnPortion);  // any digits start the table, 0 included
    EXPECT_EQ(list(), std::vector<std::string>{"0" + blanks(17) + "1234"});
    expect_started_look();
    EXPECT_EQ(list().size(), 1u);
    EXPECT_TRUE(segments().empty());

    // Once the table has started, a portion of 0 adds no row, and 2.5 is reset because it is not
    // made of digits alone.
    press_with("0");
    press_with("2.5");
    EXPECT_EQ(var(kValuePortion), "0");
    EXPECT_EQ(list().size(), 1u);

    sensor(SensorKind::BlockDigital, 1300);
    press_with("10");
    sensor(SensorKind::BlockDigital, 1400);
    press_with("90");
    sensor(SensorKind::BlockDigital, 1500);
    press_with("900");
    EXPECT_EQ(list(), (std::vector<std::string>{"0" + blanks(17) + "1234", "10" + blanks(15) + "1300",
                                                 "100" + blanks(13) + "1400", "1000" + blanks(11) + "1500"}));
    EXPECT_EQ(var(kValuePortion), "900");  // kept for the next equal portion
    EXPECT_EQ(list().size(), 4u);
    EXPECT_EQ(list().back().substr(0, 4), "1000");
    // Listbox rows count from zero, so 3 is the newest of the four.
    EXPECT_EQ(tcl().run({kPortionListbox, "curselection"}), "3");

    // Four rows give three segments, since the first row has no earlier one to join.
    const auto drawn = segments();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].colour, "GREEN");
    EXPECT_EQ(drawn[1].colour, "#ff6f18");
    EXPECT_EQ(drawn[2].colour, "GREEN");
}

// The portion that starts the table is not added: the first row has total 0 although 1 was given,
// so the segment begins at y 180. The full scale is 1000 / 1000 = 1, so 560 / 5.6 gives x 100, and
// 100 litres give y 180 - 20 = 160.
TEST_F(TankTable, SegmentRunsFromTheLastRowToTheNewOne) {
    sensor(SensorKind::Addressed, 0);
    tcl().set_var("varMaxD", "1000");
    press_with("1");
    sensor(SensorKind::Addressed, 560);
    press_with("100");
    const auto drawn = segments();
    ASSERT_EQ(drawn.size(), 1u);
    expect_segment(drawn[0], {0, 180, 100, 160}, "GREEN");
}

// Half way from 0.5 to 4.5 V is 2500 mV, and half way from 30 to 2000 Hz is 1015. The spacing
// changes with the output type as well: total 10 gets 13 - 2 = 11 blanks and total 20 gets 17 - 2
// = 15. Rows already in the list keep their text.
TEST_F(TankTable, AnalogueReadingsInMillivoltsOrHertz) {
    sensor(SensorKind::BlockAnalog, 50);
    tcl().set_var("varTypeA", "Аналоговый");
    tcl().set_var("varMinA", "0.5");
    tcl().set_var("varMaxA", "4.5");
    tcl().set_var("varMinI", "30");
    tcl().set_var("varMaxI", "2000");
    press_with("0");
    press_with("10");
    tcl().set_var("varTypeA", "Частотный");
    press_with("10");
    EXPECT_EQ(list(), (std::vector<std::string>{"0" + blanks(13) + "2500", "10" + blanks(11) + "2500",
                                                 "20" + blanks(15) + "1015"}));
    // Full scale 20 for analogue output, 2 for frequency output.
    // Both ends use the full scale of the output type in force when the row is added.
    const auto drawn = segments();
    ASSERT_EQ(drawn.size(), 2u);
    // The middle row lies at x 22.3 on full scale 20 but at x 223.2 on full scale 2. The two
    // segments therefore do not meet, and the second begins to the right of the 185 pixel wide
    // chart.
    expect_segment(drawn[0], {2500 / 5.6 / 20, 180, 2500 / 5.6 / 20, 178}, "GREEN");
    expect_segment(drawn[1], {2500 / 5.6 / 2, 178, 1015 / 5.6 / 2, 176}, "#ff6f18");
}

// A maximum that cannot be read and a maximum of 0 act differently. With the first, a second row
// is refused; with the second, the row is added and only its segment is left out.
TEST_F(TankTable, UnreadableOrZeroFullScale) {
    sensor(SensorKind::BlockDigital, 100);
    tcl().set_var("varMaxD", "abc");
    press_with("0");
    ASSERT_EQ(list().size(), 1u);  // the first row needs no full scale
    press_with("10");
    EXPECT_EQ(list().size(), 1u);
    tcl().set_var("varMaxD", "0");
    press_with("10");
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(list().size(), 2u);
    EXPECT_TRUE(segments().empty());

    // An analogue sensor whose limits were never read adds nothing.
    sensor(SensorKind::BlockAnalog, 50);
    tcl().set_var("varTypeA", "Аналоговый");
    press_with("10");
    EXPECT_EQ(list().size(), 2u);
}

// Deleting takes the last row from the list and its portion from the total, but leaves the lines
// on the canvas. From 0, 10 and 20 one press goes back to 10, so a portion of 5 then makes 15.
TEST_F(TankTable, DeletingRestoresTheStartLookAndKeepsTheChart) {
    sensor(SensorKind::BlockDigital, 1000);
    tcl().set_var("varMaxD", "4095");
    press_with("0");
    press_with("10");
    press_with("10");
    ASSERT_EQ(segments().size(), 2u);
    invoke(kBtnPortionDel);
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(list().size(), 2u);
    expect_started_look();

    // The next row is drawn from the new last row, total 10.
    press_with("5");
    EXPECT_EQ(list().back(), "15" + blanks(15) + "1000");
    const auto drawn = segments();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_NEAR(drawn[2].xy[1], 178, 1e-9);  // from total 10
    EXPECT_NEAR(drawn[2].xy[3], 177, 1e-9);  // to total 15

    // Three rows are left for four presses, so the last press meets an empty table and must do no
    // harm.
    for (int k = 0; k < 4; ++k) invoke(kBtnPortionDel);
    EXPECT_TRUE(list().empty());
    expect_start_look();
    EXPECT_EQ(segments().size(), 3u);

    // After the last row is gone the table starts afresh: 7 is not added, and the new first row
    // has total 0.
    press_with("7");
    EXPECT_EQ(list(), std::vector<std::string>{"0" + blanks(17) + "1000"});
    expect_started_look();
}

TEST_F(TankTable, SaveAsksWithItsDialogAndWritesTheRows) {
    sensor(SensorKind::BlockDigital, 1234);
    tcl().set_var("varMaxD", "4095");
    press_with("0");
    sensor(SensorKind::BlockDigital, 1300);
    press_with("10");
    const std::string path = dir.file("table.txt");
    answer_dialog_with(path);
    invoke(kBtnSaveLog);
    EXPECT_EQ(read_bytes(path), "0" + blanks(17) + "1234\n10" + blanks(15) + "1300");
    EXPECT_EQ(dir.names(), std::set<std::string>{"table.txt"});

    const std::string words = var("dialog_words");
    // The suggested name carries the local date, so the expected one is built from localtime_r in
    // the same year-month-day form.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &today);
    EXPECT_EQ(tcl().run({"dict", "get", words, "-title"}), "Сохранение таблицы калибровки датчика уровня топлива");
    EXPECT_EQ(tcl().run({"dict", "get", words, "-initialfile"}), std::string("table") + date);
    EXPECT_EQ(tcl().run({"dict", "get", words, "-defaultextension"}), ".txt");
    // Each file type is a pair of label and pattern: the first index picks the type, the second
    // the part of it.
    const std::string types = tcl().run({"dict", "get", words, "-filetypes"});
    // The text file first and every file last; the exports between them.
    EXPECT_EQ(tcl().run({"llength", types}), "4");
    EXPECT_EQ(tcl().run({"lindex", types, 0, 0}), "Text files");
    EXPECT_EQ(tcl().run({"lindex", types, 0, 1}), "*.txt");
    EXPECT_EQ(tcl().run({"lindex", types, 3, 0}), "All files");
    EXPECT_EQ(tcl().run({"lindex", types, 3, 1}), "*.*");
}

// Both axes lie whole inside the chart's visible area, their thickness included.
TEST_F(TankTable, ChartShowsBothAxesWhole) {
    // A widget that was never laid out reports a size of 1, so the tab is selected and the pending
    // layout is run before winfo is asked.
    tcl().run({".nb", "select", ".nb.f3"});
    tcl().run({"update"});
    // Tk draws the border and the focus highlight inside the canvas window, where they would cover
    // lines near its edge.
    const int inset = std::stoi(option(kGraf, "-highlightthickness")) + std::stoi(option(kGraf, "-borderwidth"));
    EXPECT_EQ(inset, 0);
    const double width = std::stod(tcl().run({"winfo", "width", kGraf}));
    const double height = std::stod(tcl().run({"winfo", "height", kGraf}));
    const std::string axes = tcl().run({kGraf, "find", "withtag", "axis"});
    ASSERT_EQ(tcl().run({"llength", axes}), "2");
    for (int k = 0; k < 2; ++k) {
        const std::string item = tcl().run({"lindex", axes, k});
        const std::string c = tcl().run({kGraf, "coords", item});
        // Half of the thickness lies on each side of the line. The reading axis at y 180 with
        // width 2 reaches 181, which is the full height the chart is given, so there is no pixel
        // to spare.
        const double half = std::stod(tcl().run({kGraf, "itemcget", item, "-width"})) / 2;
        double x[2], y[2];
        for (int i = 0; i < 2; ++i) {
            x[i] = std::stod(tcl().run({"lindex", c, 2 * i}));
            y[i] = std::stod(tcl().run({"lindex", c, 2 * i + 1}));
        }
        const bool across = y[0] == y[1];
        SCOPED_TRACE(across ? "reading axis" : "litre axis");
        if (across) {
            EXPECT_GE(y[0] - half, inset);
            EXPECT_LE(y[0] + half, height - inset);
        } else {
            EXPECT_GE(x[0] - half, inset);
            EXPECT_LE(x[0] + half, width - inset);
        }
    }
}

// Tk's save dialog returns an empty string when the user cancels. That answer must end the save
// without a file and without a message box, which Tk would create as a child of the main window.
TEST_F(TankTable, CancelledSaveWritesNothingAndShowsNothing) {
    sensor(SensorKind::BlockDigital, 1234);
    press_with("0");
    const std::string old_file = dir.file("old.txt");
    write_bytes(old_file, "old rows");
    answer_dialog_with("");
    invoke(kBtnSaveLog);
    EXPECT_EQ(read_bytes(old_file), "old rows");
    EXPECT_EQ(dir.names(), std::set<std::string>{"old.txt"});
    EXPECT_EQ(tcl().run({"winfo", "children", "."}).find("__tk__messagebox"), std::string::npos);
}

// A save that fails says so in an error box naming the file and the reason;
// the file there before stays as it was and nothing half-written is left.
// Tests run as root, for whom a folder without write permission is no
// obstacle: a path under a regular file, a folder of the kernel's sysfs (no
// one may create files there) and the file-size limit (as a full disk would
// stop the write) fail for every user.
TEST_F(TankTable, FailedSaveShowsAnErrorAndKeepsTheOldFile) {
    sensor(SensorKind::BlockDigital, 1234);
    press_with("0");
    const std::string old_file = dir.file("old.txt");
    write_bytes(old_file, "old rows");
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> reasons;  // any one of them
        bool size_limit;
    };
    // Which of the two sysfs reasons appears depends on its mount: a writable one refuses for lack
    // of permission, a read-only one because the file system takes no writes.
    const Case cases[] = {
        {"under a regular file", old_file + "/table.txt", {"часть пути не является папкой"}, false},
        {"a read-only folder", "/sys/table.txt",
         {"нет прав на запись в эту папку", "папка доступна только для чтения"}, false},
        {"the disk will take no more", old_file, {"файл превышает допустимый размер"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_dialog_with(c.path);
        rlimit saved{};
        struct sigaction ignore {}, before {};
        // Rows here take about 20 bytes or more with their line break, so 401 of them pass 8000
        // bytes against a limit of 1024. This is the last case, so the rows it adds reach no
        // other.
        if (c.size_limit) {
            // A table bigger than the limit: its write fails part way.
            for (int i = 0; i < 400; ++i) press_with("7");
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Left at its default, SIGXFSZ would end the test program before the save could report
            // its error.
            ignore.sa_handler = SIG_IGN;
            ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
            rlimit small = saved;
            small.rlim_cur = 1024;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        MessageBoxReader box(tcl());
        invoke(kBtnSaveLog);
        // The limit and the handler go back before the checks, because a failing check may write
        // its report to a file under the same limit.
        if (c.size_limit) {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::sigaction(SIGXFSZ, &before, nullptr);
        }
        EXPECT_EQ(box.title, "Ошибка");
        EXPECT_NE(box.message.find("Не удалось сохранить таблицу"), std::string::npos) << box.message;
        EXPECT_NE(box.message.find(c.path), std::string::npos) << box.message;
        bool named = false;
        for (const std::string& r : c.reasons) named = named || box.message.find(r) != std::string::npos;
        EXPECT_TRUE(named) << box.message;
        EXPECT_EQ(read_bytes(old_file), "old rows");
        EXPECT_EQ(dir.names(), std::set<std::string>{"old.txt"});
    }
}

// Calls the saving step directly, past the button and the dialog. A table without rows is not a
// failure: the earlier content gives way to an empty file and the call reports success.
TEST_F(TankTable, EmptyTableSavesAnEmptyFile) {
    const std::string path = dir.file("table2024-05-17.txt");
    write_bytes(path, "earlier rows");
    ASSERT_TRUE(savelog_to(*app, path));
    EXPECT_EQ(read_bytes(path), "");
}

// Text of every kind typed as the portion: reset to "0", no row, no script.
TEST_F(TankTable, AnyTypedPortionIsOnlyData) {
    sensor(SensorKind::BlockDigital, 1234);
    tcl().set_var("varMaxD", "4095");
    const std::string texts[] = {
        "[set ::evaluated 1]", "$::evaluated", "{", "}", "\"", "\\", ";set ::evaluated 1", "%W %% %d",
        "abc", " ", " 5", "+5", "-5", "2.5", "1e3", "Десять", "[destroy .]",
    };
    // Both states are tried, as a press starts the table in one and adds to it in the other. Texts
    // such as " 5" and "+5" must fail in both, though a lenient number parser would accept them.
    for (bool started : {false, true}) {
        if (started) press_with("0");
        const std::size_t rows = list().size();
        for (const std::string& t : texts) {
            SCOPED_TRACE(t);
            // The text is handed over as one word, so it reaches the entry unchanged whatever Tcl
            // characters it contains.
            tcl().run({kPortionEntry, "delete", 0, "end"});
            tcl().run({kPortionEntry, "insert", 0, t});  // as if typed
            invoke(kBtnPortion);
            // Runs pending events, so that a script set off late would also show in the checks
            // below.
            pump();
            EXPECT_EQ(var(kValuePortion), "0");
            EXPECT_EQ(list().size(), rows);
            // Two of the texts would set this variable if Tcl ever ran them as a script.
            EXPECT_EQ(tcl().run({"info", "exists", "::evaluated"}), "0");
            ASSERT_TRUE(main_window_exists());
        }
    }
}

TEST_F(TankTable, HugePortionsNeverOverflowTheTotal) {
    sensor(SensorKind::BlockDigital, 1234);
    tcl().set_var("varMaxD", "4095");
    press_with("0");
    // A number with too many digits is treated like bad text: the field goes back to "0" and no
    // row is added.
    press_with("99999999999999999999999");
    EXPECT_EQ(var(kValuePortion), "0");
    EXPECT_EQ(list().size(), 1u);
    press_with("2147483647");  // the largest total the table counts, far above the chart
    EXPECT_EQ(list().back(), "2147483647" + blanks(0) + "1234");
    
    // One more litre would take the total past 2147483647, so the portion is refused and reset
    // although it is valid by itself.
    press_with("1");
    EXPECT_EQ(var(kValuePortion), "0");
    EXPECT_EQ(list().size(), 2u);
    // That total lies at y 180 - 2147483647 / 5, some 429 million pixels above the chart. Running
    // events lets Tk draw the line, and the window has to survive it.
    pump(50);
    ASSERT_TRUE(main_window_exists());
}

}  // namespace
}  // namespace vm::test
