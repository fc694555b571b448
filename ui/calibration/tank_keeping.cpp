/*
 * Keeps the tank table's journal on disk in step with the table in memory, and saves, exports and
 * reopens tables. The TankTable hangs on the Tcl interpreter: make_tank_table puts it there and
 * tank_table_of finds it. Row changes go through keep_first_row, keep_row and forget_last_row;
 * when a journal write fails, journal_failed drops the journal and the table goes on in memory.
 * Saving runs from save_table_as through write_table_as, which marks the journal saved after a
 * successful write. Opened and unfinished tables both end in load_tank_record, which replaces the
 * table, the list and the chart.
 */
#include "ui/calibration/tank_keeping.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/diagnostics.h"
#include "platform/text_file.h"
#include "tank/tank_report.h"
#include "ui/calibration/calibration_names.h"
#include "ui/shell/left_panel.h"
#include "ui/shell/status.h"
#include "ui/tk/file_names.h"
#include "ui/tk/message_box.h"
#include "ui/tk/widgets.h"

namespace vm {

namespace {

constexpr const char* kRowsKey = "vm::tank_table_rows";
// Tk's save dialog takes the name of a variable here, reads the initially chosen type from it and
// writes the user's choice back.
constexpr const char* kSaveTypeVar = "::vm::tank_save_type";
constexpr const char* kTankTextN = ".nb.f3.textN";

constexpr const char* kCmdOpen = "::vm::tankOpen";
constexpr const char* kCmdCsv = "::vm::tankExportCsv";
constexpr const char* kCmdPdf = "::vm::tankReport";

// A file name as file_name_from_ui gives it (the system's encoding on
// Linux, UTF-8 on Windows) as a path for the file calls.
std::filesystem::path file_path(const std::string& name) {
#ifdef _WIN32
    return std::filesystem::u8path(name);
#else
    return std::filesystem::path(name);
#endif
}

// A path to show in a box, in UTF-8.
std::string shown_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.u8string();
#else
    return file_name_to_ui(path.string());
#endif
}

// Tcl calls this when the interpreter is deleted, so the table lives as long as the interpreter
// and nobody else may delete it.
void delete_table(ClientData data, Tcl_Interp*) { delete static_cast<TankTable*>(data); }

// The sensor's kind in the report's words.
const char* kind_name(SensorKind kind) {
    switch (kind) {
        case SensorKind::Addressed: return "Адресный";
        case SensorKind::BlockDigital: return "Блочный цифровой";
        case SensorKind::BlockAnalog: return "Блочный аналоговый";
        // No sensor gives an empty name. With no default branch, a compiler can warn when a new
        // kind is not handled.
        case SensorKind::NoSensor: break;
    }
    return "";
}

// "1 строка", "3 строки", "12 строк".
std::string rows_phrase(std::size_t n) {
    const std::size_t last2 = n % 100, last = n % 10;
    const char* word = "строк";
    // The last two digits come first because 11 to 14 take "строк" whatever the last digit is: 112
    // gives "строк", while 121 gives "строка" and 122 "строки".
    if (last2 < 11 || last2 > 14) {
        if (last == 1) word = "строка";
        else if (last >= 2 && last <= 4) word = "строки";
    }
    return std::to_string(n) + " " + word;
}

// Decides whether keep_row writes a sensor note. A field added to TankSensor has to be compared
// here too, or a change in it alone would not reach the journal.
bool same_sensor(const TankSensor& a, const TankSensor& b) {
    return a.kind == b.kind && a.address == b.address && a.port == b.port && a.firmware == b.firmware &&
           a.empty == b.empty && a.full == b.full && a.unit == b.unit;
}

// Says once per table why its journal cannot be written; from then on the
// table lives in memory only.
void journal_failed(App& app, TankTable& table, const std::string& what, const std::string& error) {
    // An empty journal is the sign that keep_row, forget_last_row and mark_saved test, so after
    // this they leave the disk alone. Each failure is logged; the box is held back by
    // journal_told.
    table.journal.reset();
    diagnostic_line("tank journal: " + what + ": " + error);
    if (table.journal_told) return;
    table.journal_told = true;
    try_message_box(*app.tcl, {"error", "ok", "Ошибка",
                               "Не удалось записать журнал таблицы в папку\n" +
                                   shown_path(tank_tables_folder()) + "\n\nПричина: " + error +
                                   ".\n\nТаблица ведётся только в памяти: сохраните её до закрытия программы."});
}

void draw_chart(App& app, const std::vector<JournalRow>& rows, SensorKind kind, const TankForm& form) {
    Tcl& tcl = *app.tcl;
    // The whole chart is redrawn from the rows. The old lines go first, so without a full scale
    // the chart is left with no segments.
    tcl.run({kGraf, "delete", "segment"});
    const std::optional<double> scale = full_scale(kind, form);
    if (!scale) return;
    // A segment joins two neighbouring rows, so the loop starts at the second and a single row
    // draws nothing. The last argument is the later row's number counted from 1: k = 1 joins rows
    // 1 and 2 and passes 2.
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (const std::optional<Segment> s =
                chart_segment(rows[k - 1].row, rows[k].row, *scale, static_cast<int>(k + 1)))
            tcl.run({kGraf, "create", "line", s->x0, s->y0, s->x1, s->y1, "-width", 2, "-fill", s->colour, "-tags",
                     "segment"});
    }
}

// Where the extension of a file name (UTF-8, either separator) begins; npos
// when it has none.
std::size_t extension_at(const std::string& path) {
    const std::size_t name = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "a.b/table" has no extension, while
    // "a.b/table.csv" has one at its second dot.
    if (dot == std::string::npos || (name != std::string::npos && dot < name)) return std::string::npos;
    // ".profile" is a name, not an extension.
    if (dot == (name == std::string::npos ? 0 : name + 1)) return std::string::npos;
    return dot;
}

std::string lower_extension(const std::string& path) {
    const std::size_t at = extension_at(path);
    std::string ext = at == std::string::npos ? std::string() : path.substr(at);
    // The cast to unsigned char is needed because tolower is undefined for negative values, and
    // the bytes of a UTF-8 name can be negative as char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const char* type_of(TableFormat format) {
    switch (format) {
        case TableFormat::Csv: return kCsvFilesType;
        case TableFormat::Pdf: return kPdfFilesType;
        case TableFormat::Text: break;
    }
    return kTextFilesType;
}

// The dot is included, to fit extension_at, which gives the position of the dot and not of the
// letter after it.
const char* extension_of(TableFormat format) {
    switch (format) {
        case TableFormat::Csv: return ".csv";
        case TableFormat::Pdf: return ".pdf";
        case TableFormat::Text: break;
    }
    return ".txt";
}

void show_write_failure(App& app, const std::string& path, const std::string& reason) {
    // The path comes in the encoding of the file calls and is converted for the log and the box.
    const std::string shown = file_name_to_ui(path);
    diagnostic_line("tank table not written to " + shown + ": " + reason);
    try_message_box(*app.tcl, {"error", "ok", kSaveFailedTitle,
                               "Не удалось сохранить таблицу в файл\n" + shown + "\n\nПричина: " + reason + "."});
}

// Leaves out what only the journal and the report use, such as the portion and whether the reading
// had settled.
std::vector<TankRow> plain_rows(const TankTable& table) {
    std::vector<TankRow> rows;
    rows.reserve(table.rows.size());
    for (const JournalRow& r : table.rows) rows.push_back(r.row);
    return rows;
}

// The table as the report and the JSON take it.
TankRecord record_of(const TankTable& table) {
    TankRecord record;
    record.began_at = table.began_at;
    // A table has no stored end: the time its last row was taken stands for it, and a table
    // without rows has none.
    record.ended_at = table.rows.empty() ? std::string() : table.rows.back().taken_at;
    record.sensor = table.sensor;
    record.rows = table.rows;
    if (table.journal) record.path = table.journal->path();
    return record;
}

void mark_saved(App& app, TankTable& table) {
    // A table kept in memory only has nothing to mark. If the mark can't be written the journal is
    // dropped, but the file just saved still counts as written.
    if (!table.journal) return;
    std::string error;
    if (!table.journal->mark_saved(error)) journal_failed(app, table, "mark saved", error);
}

bool write_csv(App& app, const std::string& path) {
    // Used without a null check, here and in write_pdf, because write_table_as has already made
    // sure that the table exists.
    TankTable* table = tank_table_of(app);
    const ExportPlan plan = export_plan(plain_rows(*table));
    if (!plan.problems.empty()) {
        // Row by row, as many as a box can show.
        constexpr std::size_t kNamed = 20;
        std::string named;
        for (std::size_t k = 0; k < plan.problems.size() && k < kNamed; ++k) named += plan.problems[k].text + "\n";
        // With 23 problems the box lists 20 and ends with "… и ещё 3 строки".
        if (plan.problems.size() > kNamed) named += "… и ещё " + rows_phrase(plan.problems.size() - kNamed) + "\n";
        const std::optional<std::string> answer = try_message_box(
            *app.tcl, {"warning", "yesno", kTankBoxTitle,
                       "Показания таблицы должны расти от строки к строке, а здесь не растут:\n\n" + named +
                           "\nПлатформа может не принять такую таблицу. Записать файл всё равно?",
                       ".", "no"});
        // Also true when the box could not be shown and there is no answer: nothing is written
        // without a clear yes.
        if (answer != "yes") return false;
    }
    int err = 0;
    if (write_file_replacing(path, csv_text(plan), &err)) return true;
    show_write_failure(app, path, save_failure_reason(err));
    return false;
}

bool write_pdf(App& app, const std::string& path) {
    TankTable* table = tank_table_of(app);
    std::string error;
    if (write_tank_report(record_of(*table), file_path(path), error)) return true;
    show_write_failure(app, path, error);
    return false;
}

}  // namespace

TankTable* tank_table_of(App& app) {
    if (app.tcl == nullptr) return nullptr;
    // Tcl gives null for a key that was never set, so callers get null until make_tank_table has
    // run.
    return static_cast<TankTable*>(Tcl_GetAssocData(app.tcl->interp(), kRowsKey, nullptr));
}

// Ownership passes to the interpreter, which frees the table through delete_table.
void make_tank_table(App& app) { Tcl_SetAssocData(app.tcl->interp(), kRowsKey, delete_table, new TankTable); }

TankSensor tank_sensor_now(App& app, SensorKind kind, const TankForm& form) {
    Tcl& tcl = *app.tcl;
    TankSensor s;
    s.kind = kind_name(kind);
    std::optional<int> firmware;
    {
        // The lock covers just the copying of the shared state; the Tcl calls come after it is
        // released.
        std::lock_guard<std::mutex> g(app.st.lock);
        // An analogue sensor answers at no address of its own.
        if (kind != SensorKind::BlockAnalog && kind != SensorKind::NoSensor && !app.st.message_Adr.empty())
            s.address = std::to_string(app.st.message_Adr[0]);
        firmware = app.st.firmware;
    }
    // The firmware is reported for an addressed sensor only, even when the state holds one for
    // another kind.
    if (kind == SensorKind::Addressed && firmware) s.firmware = std::to_string(*firmware);
    s.port = shown_port_name(tcl);
    // The points are taken as the text in the fields of the calibration tab, so they may be empty
    // or not yet sent to the sensor.
    s.empty = tcl.get_var(kValueE);
    s.full = tcl.get_var(kValueF);
    // The reading column's heading says "Hz" for an addressed sensor in frequency mode.
    s.unit = reading_unit(kind, form.varTypeA, tcl.exists(kTankTextN) && tcl.cget(kTankTextN, "-text") == "Hz");
    return s;
}

void keep_first_row(App& app, TankTable& table, const JournalRow& row, const TankSensor& sensor) {
    // Starts a new table's record: the old journal is let go and journal_told is cleared, so a
    // failure with this table is announced again. The row is not put into table.rows here; that is
    // left to the caller.
    table.journal.reset();
    table.journal_told = false;
    table.began_at = tank_time_now();
    // Set before keep_row is called below, which then finds the sensor unchanged and writes no
    // note on top of what begin was given.
    table.sensor = sensor;
    std::string error;
    table.journal = TankJournal::begin(tank_tables_folder(), sensor, error);
    if (!table.journal) {
        journal_failed(app, table, "begin", error);
        return;
    }
    keep_row(app, table, row, sensor);
}

void keep_row(App& app, TankTable& table, const JournalRow& row, const TankSensor& sensor) {
    // Without a journal the sensor is still kept up to date, because record_of passes it to the
    // report.
    if (!table.journal) {
        table.sensor = sensor;
        return;
    }
    std::string error;
    // A sensor known better since the last row (its firmware, its points read).
    if (!same_sensor(sensor, table.sensor) && !table.journal->note_sensor(sensor, error)) {
        journal_failed(app, table, "sensor", error);
        return;
    }
    table.sensor = sensor;
    if (!table.journal->add(row, error)) journal_failed(app, table, "add", error);
}

void forget_last_row(App& app, TankTable& table) {
    if (!table.journal) return;
    std::string error;
    // Taken off the journal by a further write; a failure ends the journal, since it would no
    // longer match the table.
    if (!table.journal->remove_last(error)) {
        journal_failed(app, table, "remove", error);
        return;
    }
    // This counts on the removed row still being in table.rows: a size of 1 means none is left
    // after it. Called once the row is gone, it would delete the journal of a table that still has
    // one row.
    if (table.rows.size() <= 1) {
        // Nothing is left to continue: the empty journal goes.
        const std::filesystem::path path = table.journal->path();
        // The path is copied first because the reset destroys the journal that holds it. From here
        // on the table has no journal, so the next row has to go through keep_first_row to start a
        // new one.
        table.journal.reset();
        std::error_code ec;
        // The error_code form does not throw, and a file that can't be removed is passed over in
        // silence.
        std::filesystem::remove(path, ec);
    }
}

std::string continue_question(const TankRecord& record) {
    const std::string when = record.began_at.empty() ? std::string("в одном из прошлых запусков программы")
                                                     : record.began_at;
    // A record without rows has no last total and shows 0; offer_unfinished_table does not ask
    // about such a record.
    const long long last = record.rows.empty() ? 0 : record.rows.back().row.total;
    return "Таблица, начатая " + when + ", не была сохранена.\nВ ней " + rows_phrase(record.rows.size()) +
           ", последний итог " + std::to_string(last) + " л.\n\nПродолжить эту таблицу?";
}

bool offer_unfinished_table(App& app, TankTable& table) {
    const std::optional<TankRecord> found = unfinished_table(tank_tables_folder());
    if (!found || found->rows.empty()) return false;
    const std::optional<std::string> answer =
        try_message_box(*app.tcl, {"question", "yesno", kTankBoxTitle, continue_question(*found), ".", "yes"});
    // No answer means that the box could not be shown. The journal is then not marked declined, so
    // the question is not lost.
    if (!answer) return false;
    std::string error;
    // Reopened for either answer: a yes goes on writing to it, and a no needs it to write the
    // declined mark.
    std::optional<TankJournal> journal = TankJournal::reopen(*found, error);
    if (*answer == "yes") {
        // The user's rows come back even if the journal can't be continued; the table is then kept
        // in memory and the user is told so.
        if (!journal) {
            table.journal_told = false;
            journal_failed(app, table, "reopen", error);
        }
        load_tank_record(app, table, *found, std::move(journal));
        return true;
    }
    // Not asked about again.
    if (!journal || !journal->mark_declined(error))
        diagnostic_line("tank journal: " + shown_path(found->path) + " not marked declined: " + error);
    return false;
}

void load_tank_record(App& app, TankTable& table, const TankRecord& record, std::optional<TankJournal> journal) {
    Tcl& tcl = *app.tcl;
    SensorKind kind;
    {
        // Only the kind is copied under the lock. It and the form fields serve to scale the chart;
        // the rows come from the record as they are.
        std::lock_guard<std::mutex> g(app.st.lock);
        kind = app.st.sensorKind;
    }
    const ReadingFields fields = read_reading_fields(tcl);
    const TankForm form{fields.varMaxD, fields.varTypeA, fields.varMinA, fields.varMaxA, fields.varMinI, fields.varMaxI};
    table.rows = record.rows;
    table.journal = std::move(journal);
    // Looks at the journal assigned just above. With a journal the flag is cleared; without one it
    // keeps its value, so a failure the caller has already announced is not announced twice.
    table.journal_told = table.journal_told && !table.journal;
    table.began_at = record.began_at;
    table.sensor = record.sensor;
    tcl.run({kPortionListbox, "delete", 0, "end"});
    for (const JournalRow& r : table.rows) tcl.run({kPortionListbox, "insert", "end", r.row.text});
    // Both callers in this code refuse a record without rows, so they go on to the part below.
    if (table.rows.empty()) {
        show_tank_table_look(tcl, false);
        return;
    }
    show_tank_table_look(tcl, true);
    tcl.run({kPortionListbox, "selection", "clear", 0, "end"});
    tcl.run({kPortionListbox, "selection", "set", "end"});
    tcl.run({kPortionListbox, "see", "end"});
    draw_chart(app, table.rows, kind, form);
}

// Settles the name and format from what the dialog returned. A typed .csv or .pdf, in either case
// of letters, wins over the chosen type: "tank.csv" with the PDF type is written as CSV.
SaveTarget save_target(const std::string& path, const std::string& type) {
    const std::string ext = lower_extension(path);
    if (ext == ".csv") return {path, TableFormat::Csv};
    if (ext == ".pdf") return {path, TableFormat::Pdf};
    const TableFormat chosen =
        type == kCsvFilesType ? TableFormat::Csv : type == kPdfFilesType ? TableFormat::Pdf : TableFormat::Text;
    // Covers the text type and "all files" alike: any other extension is kept and gets the text
    // format.
    if (chosen == TableFormat::Text) return {path, TableFormat::Text};
    // Tk's own dialog puts the default ".txt" on a name typed without an
    // extension whatever type is chosen: that name takes the type's.
    if (ext == ".txt" || ext.empty())
        return {path.substr(0, extension_at(path)) + extension_of(chosen), chosen};
    // An extension of the user's own is kept: "tank.dat" with the PDF type is a PDF under that
    // name.
    return {path, chosen};
}

void save_table_as(App& app, TableFormat initial) {
    Tcl& tcl = *app.tcl;
    const std::tm today = local_today();
    // The text file first and every file last, as always; the exports between.
    const Word file_types = list_of({list_of({kTextFilesType, "*.txt"}), list_of({kCsvFilesType, "*.csv"}),
                                     list_of({kPdfFilesType, "*.pdf"}), list_of({kAllFilesType, "*.*"})});
    // Set before the dialog opens so that it starts with the type of the menu entry used, and read
    // again afterwards for the type the user ended with.
    tcl.set_var(kSaveTypeVar, type_of(initial));
    std::string chosen;
    if (!tcl.try_run({"tk_getSaveFile", "-title", kSaveTitle, "-initialfile", initial_file_name(today),
                      "-defaultextension", extension_of(initial), "-filetypes", file_types, "-typevariable",
                      kSaveTypeVar},
                     &chosen) ||
        chosen.empty())
        return;
    // The name is settled while it is still UTF-8, and only the result is converted for the file
    // calls.
    const SaveTarget target = save_target(chosen, tcl.get_var(kSaveTypeVar));
    write_table_as(app, file_name_from_ui(target.path), target.format);
}

// The journal is marked only after the file is written. A refused CSV or a failed write leaves it
// unmarked, so the table can still be offered as unfinished.
bool write_table_as(App& app, const std::string& path, TableFormat format) {
    TankTable* table = tank_table_of(app);
    if (table == nullptr) return false;
    bool written = false;
    switch (format) {
        case TableFormat::Text: written = savelog_to(app, path); break;
        case TableFormat::Csv: written = write_csv(app, path); break;
        case TableFormat::Pdf: written = write_pdf(app, path); break;
    }
    if (written) mark_saved(app, *table);
    return written;
}

void open_table(App& app) {
    Tcl& tcl = *app.tcl;
    const Word types = list_of({list_of({"Таблицы и журналы", list_of({".txt", ".journal"})}),
                                list_of({kAllFilesType, "*.*"})});
    std::vector<Word> words = {"tk_getOpenFile", "-title", "Открытие таблицы калибровки", "-filetypes", types,
                               "-parent", "."};
    std::string chosen;
    // Cancelling gives an empty name, which is treated like a dialog that failed: nothing is
    // opened.
    if (!tcl.try_run(words, &chosen) || chosen.empty()) return;
    open_table_from(app, file_name_from_ui(chosen));
}

bool open_table_from(App& app, const std::string& path) {
    TankTable* table = tank_table_of(app);
    if (table == nullptr) return false;
    Tcl& tcl = *app.tcl;
    const std::string shown = file_name_to_ui(path);
    std::string error;
    // The file is read and checked before the user is asked and before the table is touched, so a
    // bad file leaves the present table as it was.
    std::optional<TankRecord> record = read_tank_file(file_path(path), error);
    if (record && record->rows.empty()) {
        record.reset();
        error = "в файле нет строк таблицы";
    }
    if (!record) {
        try_message_box(tcl, {"error", "ok", "Ошибка",
                              "Не удалось открыть таблицу\n" + shown + "\n\nПричина: " + error + "."});
        return false;
    }
    if (!table->rows.empty()) {
        const std::optional<std::string> answer = try_message_box(
            tcl, {"question", "yesno", kTankBoxTitle,
                  "В списке уже " + rows_phrase(table->rows.size()) +
                      ". Открыть таблицу из файла вместо них?\n\nНесохранённая таблица останется в журнале, её "
                      "можно будет открыть снова.",
                  ".", "no"});
        // A box that could not be shown counts as no, so rows are not replaced without consent.
        if (answer != "yes") return false;
    }
    // A journal goes on where it stopped; a saved table goes on in a journal
    // of its own, so that the rows added from now on reach the disk too.
    std::optional<TankJournal> journal = TankJournal::reopen(*record, error);
    // A file that names no start gets the time of opening, which the report then shows as the
    // beginning.
    if (record->began_at.empty()) record->began_at = tank_time_now();
    // This is another table, so its own journal failure is announced even if the last one's was.
    // The order matters: cleared after journal_failed, the flag would forget that the user was
    // told.
    table->journal_told = false;
    if (!journal) journal_failed(app, *table, "open", error);
    load_tank_record(app, *table, *record, std::move(journal));
    return true;
}

void build_tank_menu(App& app) {
    Tcl& tcl = *app.tcl;
    // The commands exist before the menu entries that name them, and they hold a reference to app,
    // which has to outlive them.
    tcl.create_command(kCmdOpen, [&app](const std::vector<std::string>&) { open_table(app); });
    tcl.create_command(kCmdCsv, [&app](const std::vector<std::string>&) { save_table_as(app, TableFormat::Csv); });
    tcl.create_command(kCmdPdf, [&app](const std::vector<std::string>&) { save_table_as(app, TableFormat::Pdf); });
    // The frame and the list must exist by now: Tk refuses a menu whose parent is missing and a
    // binding to an unknown window. The script below spells out the paths of the list and the
    // menu, so renaming either constant means changing the script too. Its "break" keeps the
    // list's other bindings from handling the same key.
    tcl.run({"menu", kTankMenu, "-tearoff", 0});
    tcl.run({kTankMenu, "add", "command", "-label", "Открыть таблицу…", "-command", kCmdOpen});
    tcl.run({kTankMenu, "add", "separator"});
    tcl.run({kTankMenu, "add", "command", "-label", "Экспорт в CSV…", "-command", kCmdCsv});
    tcl.run({kTankMenu, "add", "command", "-label", "Отчёт в PDF…", "-command", kCmdPdf});
    // The right button opens the menu where it was pressed; Shift+F10 and the
    // menu key open it over the list when the list has the focus.
    tcl.eval_fixed(
        "proc ::vm::tankMenuOverList {} {\n"
        "    set w .nb.f3.portion_listbox\n"
        "    tk_popup .nb.f3.tankMenu [expr {[winfo rootx $w] + 20}] [expr {[winfo rooty $w] + 20}]\n"
        "}\n"
        "bind .nb.f3.portion_listbox <Button-3> {tk_popup .nb.f3.tankMenu %X %Y}\n"
        "bind .nb.f3.portion_listbox <Shift-Key-F10> {::vm::tankMenuOverList; break}\n"
        "if {[tk windowingsystem] eq \"x11\"} {\n"
        "    bind .nb.f3.portion_listbox <Key-Menu> {::vm::tankMenuOverList; break}\n"
        "} else {\n"
        "    bind .nb.f3.portion_listbox <Key-App> {::vm::tankMenuOverList; break}\n"
        "}\n");
}

}  // namespace vm
