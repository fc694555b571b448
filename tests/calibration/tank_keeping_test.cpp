// The tank table kept on disk: every row in a journal of the user's data
// folder, a table an earlier run left unsaved offered on "Начать", the
// list's context menu, and the save dialog's exports. Each test has a data
// home of its own (UiFixture).

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tank/tank_journal.h"
#include "ui/calibration/calibration_names.h"
#include "ui/calibration/tank_keeping.h"
#include "ui/tk/widgets.h"
#include "support/message_box.h"
#include "support/ui_fixture.h"
#include "temp_folder.h"

namespace vm::test {
namespace {

namespace fs = std::filesystem;

// Spells out the gap in expected rows. The gap shrinks by two blanks for each further digit of the
// total: 17 after "0", 15 after "10".
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Drives the real window without a sensor: a test sets the reading with at(), presses the buttons,
// and then compares the list with the journals on disk and the files saved into dir.
class TankKeeping : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(dir.ok());
        // A press adds no row while there is no link to a sensor, so one is made here although
        // nothing answers on it.
        app->link.make();
        tcl().set_var("varMaxD", "4095");
        at(1000);
    }
    // Sets the reading that the next press will take. The state is shared under st.lock, so kind
    // and level are changed together while it is held.
    void at(int level) {
        std::lock_guard<std::mutex> g(app->st.lock);
        app->st.sensorKind = SensorKind::BlockDigital;
        app->st.level = level;
    }
    // The portion is added to the running total, except on the press that starts a table: that row
    // has total 0 whatever is typed. With 20 in the last row, "5" gives a row of 25.
    void press_with(const std::string& portion) {
        tcl().set_var(kValuePortion, portion);
        invoke(kBtnPortion);
    }
    // Tcl itself splits the items, since each row contains blanks and cutting the text at blanks
    // here would break rows apart.
    std::vector<std::string> list() {
        const std::string items = tcl().run({kPortionListbox, "get", 0, "end"});
        std::vector<std::string> rows;
        const int n = std::stoi(tcl().run({"llength", items}));
        for (int k = 0; k < n; ++k) rows.push_back(tcl().run({"lindex", items, k}));
        return rows;
    }
    // The colours come in the order the canvas finds the segments. There is one segment fewer than
    // there are rows, so three rows give two colours.
    std::vector<std::string> segment_colours() {
        const std::string ids = tcl().run({kGraf, "find", "withtag", "segment"});
        std::vector<std::string> out;
        const int n = std::stoi(tcl().run({"llength", ids}));
        for (int k = 0; k < n; ++k) out.push_back(tcl().run({kGraf, "itemcget", tcl().run({"lindex", ids, k}), "-fill"}));
        return out;
    }
    fs::path folder() const { return data_home.tank_tables(); }
    // A folder that does not exist yet sets ec and gives an empty result instead of throwing. The
    // directory order is not defined, so tests take the first entry only where a single journal is
    // expected.
    std::vector<fs::path> journals() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            found.push_back(it->path());
        return found;
    }
    // A file that cannot be read marks the test as failed but returns an empty record, so the
    // checks after it still run and report.
    TankRecord read(const fs::path& path) {
        std::string error;
        std::optional<TankRecord> r = read_tank_file(path, error);
        EXPECT_TRUE(r.has_value()) << error;
        return r.value_or(TankRecord{});
    }
    static std::vector<std::string> texts(const TankRecord& r) {
        std::vector<std::string> out;
        for (const JournalRow& row : r.rows) out.push_back(row.row.text);
        return out;
    }
    // A table an earlier run began and left: three rows, totals 0, 10, 20.
    fs::path earlier_table() {
        std::string error;
        TankSensor sensor;
        sensor.kind = "Блочный цифровой";
        sensor.port = "COM7";
        sensor.unit = "N";
        std::optional<TankJournal> j = TankJournal::begin(folder(), sensor, error);
        EXPECT_TRUE(j.has_value()) << error;
        if (!j) return {};
        const long long readings[] = {500, 600, 700};
        for (int k = 0; k < 3; ++k) {
            JournalRow r;
            // Total, reading and the list's text for both. The last row, k = 2, has total 20,
            // reading 700 and the text "20", 15 blanks, "700".
            r.row = {k * 10LL, readings[k], row_text(k * 10LL, readings[k], 17)};
            r.portion = k == 0 ? 0 : 10;
            r.steady = true;
            EXPECT_TRUE(j->add(r, error)) << error;
        }
        // The journal is left neither saved nor declined, which is what makes the next first press
        // offer it.
        return j->path();
    }
    // The save dialog answers `answer` with `type` chosen, and notes its words.
    void answer_save_dialog(const std::string& answer, const std::string& type) {
        // Replaces Tk's own dialog, which would wait for a user. The upvar reaches the variable
        // named by -typevariable, so the chosen type gets back to the program as it would from the
        // real dialog.
        tcl().eval_fixed(
            "proc ::tk_getSaveFile {args} {\n"
            "    set ::dialog_words $args\n"
            "    upvar #0 [dict get $args -typevariable] chosen\n"
            "    set chosen $::dialog_type\n"
            "    return $::dialog_answer\n"
            "}");
        // Passed as variables that the procedure reads when it is called, not pasted into the
        // script, so brackets or blanks in a file name are not evaluated.
        tcl().set_var("dialog_answer", answer);
        tcl().set_var("dialog_type", type);
    }
    void answer_open_dialog(const std::string& answer) {
        tcl().eval_fixed("proc ::tk_getOpenFile {args} { return $::open_answer }");
        tcl().set_var("open_answer", answer);
    }

    // Holds the files a test saves or opens. It is apart from the data home, so an export cannot
    // be mistaken for a journal.
    TempFolder dir;
};

TEST_F(TankKeeping, EveryRowAndDeletionReachesTheJournalAndSaveMarksItSaved) {
    MessageBoxLog boxes(tcl());
    // The list notes, as it gets each row or loses one, how many rows and
    // deletions the journals on disk hold by then.
    tcl().set_var("journal_dir", folder().string());
    // The listbox command is renamed and wrapped: each insert or delete first counts the matching
    // lines on disk and only then goes on to the real list. A journal written after the list
    // changed would show up as a count one too low.
    tcl().eval_fixed(R"tcl(
        proc ::on_disk {word} {
            set n 0
            foreach f [glob -nocomplain -directory $::journal_dir *.journal] {
                set in [open $f]
                fconfigure $in -encoding utf-8
                foreach line [split [read $in] \n] { if {[string match "$word\t*" $line]} { incr n } }
                close $in
            }
            return $n
        }
        rename .nb.f3.portion_listbox ::test_real_list
        proc .nb.f3.portion_listbox {args} {
            switch -- [lindex $args 0] {
                insert { lappend ::on_disk_at_insert [::on_disk row] }
                delete { lappend ::on_disk_at_delete [::on_disk delete] }
            }
            uplevel 1 [list ::test_real_list {*}$args]
        }
    )tcl");
    press_with("0");
    // Must stop the test if the journal is missing, because the next line takes the first element.
    ASSERT_EQ(journals().size(), 1u);
    const fs::path journal = journals()[0];
    EXPECT_EQ(journal.extension(), ".journal");
    EXPECT_EQ(texts(read(journal)), list());
    at(1100);
    // The status label says the reading has settled: the row is marked steady.
    tcl().configure(".textConnect", {{"-text", "Стабилизирован"}});
    press_with("10");
    tcl().configure(".textConnect", {{"-text", "Cтабилизация"}});
    at(1250);
    press_with("15");
    EXPECT_EQ(texts(read(journal)), list());
    ASSERT_EQ(list().size(), 3u);
    invoke(kBtnPortionDel);
    // One number for each insert. A first entry of 0 would mean that the row was shown before it
    // was written.
    EXPECT_EQ(var("on_disk_at_insert"), "1 2 3") << "each row on disk before the list shows it";
    EXPECT_EQ(var("on_disk_at_delete"), "1") << "the deletion on disk before the list loses the row";
    TankRecord record = read(journal);
    EXPECT_EQ(texts(record), list());
    ASSERT_EQ(record.rows.size(), 2u);
    // The rows are now 0 and 10 litres: the third row, with portion 15, is gone from the record as
    // well as from the list.
    EXPECT_EQ(record.rows[1].portion, 10);
    EXPECT_FALSE(record.rows[0].steady);
    EXPECT_TRUE(record.rows[1].steady);
    EXPECT_EQ(record.sensor.kind, "Блочный цифровой");
    EXPECT_EQ(record.sensor.unit, "N");
    EXPECT_FALSE(record.began_at.empty());
    EXPECT_FALSE(record.saved);
    EXPECT_EQ(boxes.count(), 0) << "a fresh profile is asked nothing";

    answer_save_dialog(dir.file("table.txt"), kTextFilesType);
    invoke(kBtnSaveLog);
    // The text file is the list's rows joined by line feeds, with none after the last row.
    EXPECT_EQ(read_bytes(dir.file("table.txt")), "0" + blanks(17) + "1000\n10" + blanks(15) + "1100");
    EXPECT_TRUE(read(journal).saved);
    // Saving is enough to end the table's claim to be continued, although its journal is still in
    // the folder.
    EXPECT_FALSE(unfinished_table(folder()).has_value());

    // A table deleted to its last row leaves nothing to continue behind.
    invoke(kBtnPortionDel);
    // This press removes the last of the two rows, and the journal file goes with it even though
    // it was already marked saved.
    invoke(kBtnPortionDel);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(TankKeeping, YesContinuesTheEarlierTableInTheListTheChartAndItsJournal) {
    const fs::path earlier = earlier_table();
    // Read before the press, because the question has to name the time the earlier table began.
    const std::string began = read(earlier).began_at;
    {
        // The reader lives only inside these braces, so the box log made further down takes over
        // after it has gone.
        MessageBoxReader box(tcl(), "yes");
        press_with("5");
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.title, "Тарирование");
        EXPECT_NE(box.message.find(began), std::string::npos) << box.message;
        EXPECT_NE(box.message.find("3 строки"), std::string::npos) << box.message;
        EXPECT_NE(box.message.find("20 л"), std::string::npos) << box.message;
    }
    const std::vector<std::string> rows = {"0" + blanks(17) + "500", "10" + blanks(15) + "600",
                                           "20" + blanks(15) + "700"};
    EXPECT_EQ(list(), rows) << "the answering press adds no row";
    // Two segments for three rows. The last has the colour that the delete button is also checked
    // for below.
    EXPECT_EQ(segment_colours(), (std::vector<std::string>{"GREEN", "#ff6f18"}));
    EXPECT_EQ(text(kBtnPortion), "Добавить");
    EXPECT_EQ(option(kBtnPortionDel, "-background"), "#ff6f18");

    MessageBoxLog boxes(tcl());
    at(1300);
    press_with("5");
    ASSERT_EQ(list().size(), 4u);
    // The total goes on from the earlier table: 20 + 5 = 25, with the new reading 1300.
    EXPECT_EQ(list()[3], "25" + blanks(15) + "1300");
    EXPECT_EQ(segment_colours().size(), 3u);
    EXPECT_EQ(journals(), std::vector<fs::path>{earlier}) << "the same journal goes on";
    EXPECT_EQ(texts(read(earlier)), list());
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(TankKeeping, NoStartsANewTableAndIsNotAskedAgain) {
    const fs::path earlier = earlier_table();
    {
        MessageBoxReader box(tcl(), "no");
        press_with("5");
        EXPECT_EQ(box.shown, 1);
    }
    // Unlike "yes", the answering press does its usual work here, and adds the new table's first
    // row with total 0.
    EXPECT_EQ(list(), std::vector<std::string>{"0" + blanks(17) + "1000"});
    EXPECT_TRUE(read(earlier).declined);
    EXPECT_EQ(read(earlier).rows.size(), 3u) << "the old journal stays as it was";
    EXPECT_EQ(journals().size(), 2u);

    MessageBoxLog boxes(tcl());
    // Emptying the list makes the next press a first press again, the moment at which the question
    // is asked. The declined mark in the old journal is what keeps it quiet.
    invoke(kBtnPortionDel);
    press_with("5");
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(list(), std::vector<std::string>{"0" + blanks(17) + "1000"});
}

// A data folder that cannot be made: one box says why, and the table goes
// on in memory as before.
TEST_F(TankKeeping, AJournalThatCannotBeWrittenSaysSoOnceAndTheTableGoesOn) {
    // A plain file stands where the data folder should be, so making a folder below it fails
    // whatever rights the user running the test has.
    write_bytes(dir.file("not-a-folder"), "x");
    ::setenv("XDG_DATA_HOME", dir.file("not-a-folder").c_str(), 1);
    MessageBoxLog boxes(tcl());
    press_with("0");
    at(1100);
    press_with("10");
    press_with("10");
    invoke(kBtnPortionDel);
    // Three rows added and one removed. Each of these four steps would have touched the journal,
    // yet a single box is expected.
    EXPECT_EQ(list().size(), 2u);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.word(0, "-icon"), "error");
    EXPECT_NE(boxes.word(0, "-message").find("Причина: "), std::string::npos) << boxes.word(0, "-message");
    EXPECT_NE(boxes.word(0, "-message").find("только в памяти"), std::string::npos);
}

TEST_F(TankKeeping, SaveDialogOffersTheExportsBetweenItsTwoTypes) {
    press_with("0");
    // An empty answer is what Tk returns when the dialog is cancelled, so the words can be checked
    // and no file may appear.
    answer_save_dialog("", kTextFilesType);
    invoke(kBtnSaveLog);
    const std::string words = var("dialog_words");
    EXPECT_EQ(tcl().run({"dict", "get", words, "-defaultextension"}), ".txt");
    const std::string types = tcl().run({"dict", "get", words, "-filetypes"});
    EXPECT_EQ(types, "{{Text files} *.txt} {{CSV (*.csv)} *.csv} {{PDF (*.pdf)} *.pdf} {{All files} *.*}");
    EXPECT_EQ(var("::vm::tank_save_type"), "Text files") << "the text file is chosen at first";
    EXPECT_TRUE(dir.names().empty());
}

TEST(TankSaveTarget, TheExtensionTypedOrElseTheTypeChosenDecides) {
    struct Case {
        const char* answer;
        const char* type;
        const char* path;
        TableFormat format;
    };
    // A typed .csv or .pdf wins over the chosen type, in capitals too. A .txt may be just the
    // dialog's default, so it is replaced when CSV or PDF is chosen; another extension such as
    // .dat stays in the name while the type sets the format. A dot counts only inside the last
    // part of the path, after a slash or a backslash, and a name that is nothing but ".txt" has no
    // extension, so ".csv" is added to it.
    const Case cases[] = {
        {"/d/t.txt", "Text files", "/d/t.txt", TableFormat::Text},
        {"/d/t.csv", "Text files", "/d/t.csv", TableFormat::Csv},
        {"/d/t.PDF", "All files", "/d/t.PDF", TableFormat::Pdf},
        {"/d/t.dat", "All files", "/d/t.dat", TableFormat::Text},
        {"/d/t", "Text files", "/d/t", TableFormat::Text},
        // The dialog's default ".txt" on a name typed bare, a CSV or PDF type chosen.
        {"/d/t.txt", "CSV (*.csv)", "/d/t.csv", TableFormat::Csv},
        {"/d/t", "PDF (*.pdf)", "/d/t.pdf", TableFormat::Pdf},
        {"/d.v/t", "CSV (*.csv)", "/d.v/t.csv", TableFormat::Csv},
        {"/d/.txt", "CSV (*.csv)", "/d/.txt.csv", TableFormat::Csv},
        {"/d/t.dat", "PDF (*.pdf)", "/d/t.dat", TableFormat::Pdf},
        {"/d/t.csv", "PDF (*.pdf)", "/d/t.csv", TableFormat::Csv},
        {"C:\\d.v\\t", "CSV (*.csv)", "C:\\d.v\\t.csv", TableFormat::Csv},
        {"/d/таблица.txt", "PDF (*.pdf)", "/d/таблица.pdf", TableFormat::Pdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.type);
        const SaveTarget t = save_target(c.answer, c.type);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.format, c.format);
    }
}

TEST_F(TankKeeping, CsvFromTheSaveDialogAsksAboutReadingsThatDoNotRise) {
    press_with("0");
    at(1200);
    press_with("10");
    at(1100);  // a fall
    press_with("10");
    at(1300);
    press_with("10");
    const std::string csv = dir.file("t.csv");
    // "no" has to come first: it must leave no file, which could not be seen once "yes" had
    // written one.
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        // The .txt answer with the CSV type becomes t.csv, which is why t.txt must not exist after
        // either answer.
        answer_save_dialog(dir.file("t.txt"), kCsvFilesType);
        MessageBoxReader box(tcl(), answer);
        invoke(kBtnSaveLog);
        EXPECT_EQ(box.shown, 1);
        EXPECT_NE(box.message.find("Строка 3: показание 1100"), std::string::npos) << box.message;
        EXPECT_EQ(fs::exists(csv), std::string(answer) == "yes");
        EXPECT_FALSE(fs::exists(dir.file("t.txt")));
    }
    // The row that fell to 1100 is left out, but its litres are not lost: the next row keeps its
    // full total of 30.
    EXPECT_EQ(read_bytes(csv), "reading,litres\r\n1000,0\r\n1200,10\r\n1300,30\r\n");

    // A long list is cut where a box could not show it.
    for (int k = 0; k < 25; ++k) {
        at(1200 - k);
        press_with("10");
    }
    answer_save_dialog(dir.file("t.csv"), kTextFilesType);
    MessageBoxReader box(tcl(), "no");
    invoke(kBtnSaveLog);
    EXPECT_NE(box.message.find("Строка 23: показание 1182"), std::string::npos) << box.message;
    EXPECT_EQ(box.message.find("Строка 24:"), std::string::npos) << box.message;
    EXPECT_NE(box.message.find("и ещё 6 строк"), std::string::npos) << box.message;
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns 0 and appends by length, so output of any size is gathered
        // whole. If the command cannot be started, the result is empty.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Whether some line of `text` holds `words` one after another, blanks between.
bool has_line_with(const std::string& text, const std::vector<std::string>& words) {
    // Compares words instead of text, so the width of the gaps that pdftotext leaves between
    // columns does not matter.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream split(line);
        std::vector<std::string> got;
        for (std::string w; split >> w;) got.push_back(w);
        // Adding to k, rather than subtracting the two sizes, keeps the unsigned bound right for
        // lines shorter than the words sought.
        for (std::size_t k = 0; k + words.size() <= got.size(); ++k)
            if (std::equal(words.begin(), words.end(), got.begin() + static_cast<long>(k))) return true;
    }
    return false;
}

// "PDF (*.pdf)" chosen and a bare name typed (the dialog adds ".txt"): the
// report is written as name.pdf with the rows, the sensor and the marks of
// rows taken before the reading settled.
TEST_F(TankKeeping, ReportFromTheSaveDialog) {
    // The report takes its port from this label, which is where "порт COM3" below comes from.
    tcl().configure(".labelCom", {{"-text", "COM3"}});
    press_with("0");
    at(1100);
    tcl().configure(".textConnect", {{"-text", "Стабилизирован"}});
    press_with("10");
    answer_save_dialog(dir.file("report.txt"), kPdfFilesType);
    invoke(kBtnSaveLog);
    const std::string pdf = dir.file("report.pdf");
    // Checks just the start of the file: rfind with position 0 can match nowhere else.
    ASSERT_EQ(read_bytes(pdf).rfind("%PDF-", 0), 0u);
    EXPECT_FALSE(fs::exists(dir.file("report.txt")));
    // -layout keeps a table row on one line, which has_line_with needs. If the tool cannot run,
    // the text is empty and the checks below fail.
    const std::string text = output_of("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    for (const char* expected : {"Протокол тарировки топливного бака", "Блочный цифровой", "порт COM3", "Показание, N"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Row number, litres, reading, and a star on the row taken before the reading settled.
    EXPECT_TRUE(has_line_with(text, {"1", "0", "1000", "*"})) << text;
    EXPECT_TRUE(has_line_with(text, {"2", "10", "1100"})) << text;
    // Needed beside the check above, which would also match a line that has a star after the
    // reading.
    EXPECT_FALSE(has_line_with(text, {"2", "10", "1100", "*"})) << text;
    // A PDF report marks the journal as saved, just as the text file does.
    EXPECT_TRUE(read(journals().at(0)).saved);
}

TEST_F(TankKeeping, ContextMenuOpensATableOrTheExports) {
    // The right button over the list, and Shift+F10 and the menu key while
    // the list has the focus, post the menu.
    tcl().run({".nb", "select", ".nb.f3"});
    tcl().run({"update"});
    for (const char* event : {"<Button-3>", "<Shift-Key-F10>", "<Key-Menu>"}) {
        SCOPED_TRACE(event);
        tcl().run({"focus", "-force", kPortionListbox});
        tcl().run({"update"});
        tcl().run({"event", "generate", kPortionListbox, event, "-x", 30, "-y", 30, "-rootx", 100, "-rooty", 100});
        tcl().run({"update"});
        EXPECT_EQ(tcl().run({"winfo", "ismapped", kTankMenu}), "1");
        // The menu is closed and its grab released after each event, since a menu left open would
        // let the next event pass without posting anything.
        tcl().run({kTankMenu, "unpost"});
        tcl().run({"grab", "release", kTankMenu});
        tcl().run({"update"});
    }
    // Elsewhere the keys do not post it.
    tcl().run({"focus", "-force", kPortionEntry});
    tcl().run({"event", "generate", kPortionEntry, "<Shift-Key-F10>"});
    tcl().run({"update"});
    EXPECT_EQ(tcl().run({"winfo", "ismapped", kTankMenu}), "0");
    EXPECT_EQ(tcl().run({kTankMenu, "entrycget", 0, "-label"}), "Открыть таблицу…");
    EXPECT_EQ(tcl().run({kTankMenu, "entrycget", 2, "-label"}), "Экспорт в CSV…");
    EXPECT_EQ(tcl().run({kTankMenu, "entrycget", 3, "-label"}), "Отчёт в PDF…");

    // A saved table opened continues in a journal of its own.
    const std::string saved = dir.file("table.txt");
    // Written in the same form the text export uses, so this also shows that a saved table can be
    // read back.
    write_bytes(saved, "0" + blanks(17) + "900\n10" + blanks(15) + "950\n20" + blanks(15) + "990");
    answer_open_dialog(saved);
    tcl().run({kTankMenu, "invoke", 0});
    EXPECT_EQ(list(), (std::vector<std::string>{"0" + blanks(17) + "900", "10" + blanks(15) + "950",
                                                 "20" + blanks(15) + "990"}));
    EXPECT_EQ(segment_colours(), (std::vector<std::string>{"GREEN", "#ff6f18"}));
    // Adds a fourth row, with total 30. The journal must then hold the three opened rows as well,
    // not just the new one.
    press_with("10");
    ASSERT_EQ(journals().size(), 1u);
    EXPECT_EQ(texts(read(journals()[0])), list());

    // The exports choose their own type at first.
    answer_save_dialog("", kTextFilesType);
    // The fake dialog reports the text type whichever entry opened it, so the default extension is
    // what shows that the entry asked for its own format.
    tcl().run({kTankMenu, "invoke", 2});
    EXPECT_EQ(tcl().run({"dict", "get", var("dialog_words"), "-defaultextension"}), ".csv");
    tcl().run({kTankMenu, "invoke", 3});
    EXPECT_EQ(tcl().run({"dict", "get", var("dialog_words"), "-defaultextension"}), ".pdf");
}

TEST_F(TankKeeping, AFileThatIsNoTableIsRefusedAndTheListStays) {
    press_with("0");
    const std::vector<std::string> before = list();
    write_bytes(dir.file("bad.txt"), "0    100\nten litres\n");
    write_bytes(dir.file("empty.txt"), "");
    // Four ways to fail: a line that is no row, an empty file, a name that does not exist, and a
    // folder. The bracketed name would create ::evaluated if the path were ever run as Tcl, which
    // the last check of the loop rules out.
    for (const std::string& file :
         {dir.file("bad.txt"), dir.file("empty.txt"), dir.file("[set ::evaluated 1].txt"), dir.path()}) {
        SCOPED_TRACE(file);
        answer_open_dialog(file);
        MessageBoxReader box(tcl());
        tcl().run({kTankMenu, "invoke", 0});
        EXPECT_EQ(box.shown, 1);
        EXPECT_EQ(box.title, "Ошибка");
        EXPECT_NE(box.message.find("Не удалось открыть таблицу"), std::string::npos) << box.message;
        // The list must be left alone until the whole file has been accepted; clearing it first
        // would lose the user's rows on a bad file.
        EXPECT_EQ(list(), before);
        EXPECT_EQ(tcl().run({"info", "exists", "::evaluated"}), "0");
    }
}

}  // namespace
}  // namespace vm::test
