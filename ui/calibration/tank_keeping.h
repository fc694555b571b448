#pragma once
// What the tank table keeps beside its list: the journal on disk that every
// row reaches before the list shows it, the offer to continue a table an
// earlier run left unsaved, the list's context menu, and the files made from
// the table (the saved text, CSV for tracking platforms, the PDF report).
// Only ui/calibration/ includes this file (and tests). UI thread throughout.

#include <optional>
#include <string>
#include <vector>

#include "tank/tank_export.h"
#include "tank/tank_journal.h"
#include "ui/calibration/tank_table.h"

namespace vm {

// The table as the tab holds it: the rows in order with what the journal
// keeps of each, and the journal while it can be written.
struct TankTable {
    std::vector<JournalRow> rows;
    std::optional<TankJournal> journal;
    // A journal that failed has said so once; the table goes on in memory.
    bool journal_told = false;
    std::string began_at;
    TankSensor sensor;
};

// The buttons' look of a table with rows ("Добавить", the orange delete
// button) or of an empty one ("Начать", the grey delete button).
void show_tank_table_look(Tcl& tcl, bool started);

// The table of the tab; null before the tab is built.
TankTable* tank_table_of(App& app);
// Makes the table for the interpreter; it ends with the interpreter.
void make_tank_table(App& app);

// The sensor as the window knows it now: kind, address, port, firmware
// version, the calibration points as last read, the reading's unit.
TankSensor tank_sensor_now(App& app, SensorKind kind, const TankForm& form);

// A new table's first row: a journal is begun for it and the row written
// there before the list shows it. A journal that cannot be begun or written
// says why once, in a box; the table goes on in memory.
void keep_first_row(App& app, TankTable& table, const JournalRow& row, const TankSensor& sensor);
// A later row, written to the journal before the list shows it, after the
// sensor when it is known better than before.
void keep_row(App& app, TankTable& table, const JournalRow& row, const TankSensor& sensor);
// The last row leaves the journal before it leaves the list. A journal left
// with no rows goes from the folder.
void forget_last_row(App& app, TankTable& table);

// On "Начать" with an empty table: a table an earlier run began, never saved
// and never declined, with rows, is offered in a question. "Да" loads it into
// the list and the chart, and the press is used up (true); "Нет" marks it
// declined, and the press starts a new table as before (false).
bool offer_unfinished_table(App& app, TankTable& table);
inline constexpr const char* kTankBoxTitle = "Тарирование";
// The question's text: when the table began, its rows and its last total.
std::string continue_question(const TankRecord& record);

// Puts a table read from a file or a journal into the list and the chart,
// in place of what they showed, with the journal that keeps it from now on.
void load_tank_record(App& app, TankTable& table, const TankRecord& record, std::optional<TankJournal> journal);

// The file a save dialog's answer names, and the dialog's type chosen.
enum class TableFormat { Text, Csv, Pdf };
inline constexpr const char* kTextFilesType = "Text files";
inline constexpr const char* kCsvFilesType = "CSV (*.csv)";
inline constexpr const char* kPdfFilesType = "PDF (*.pdf)";
inline constexpr const char* kAllFilesType = "All files";
// The file to write for a save dialog's answer (UTF-8) and the type chosen
// there: ".csv" or ".pdf" typed (in any case) decides; otherwise the type
// chosen does, and a name with no extension or with the ".txt" the dialog
// adds by default gets the extension of a CSV or PDF type chosen.
struct SaveTarget {
    std::string path;
    TableFormat format;
};
SaveTarget save_target(const std::string& path, const std::string& type);

// The save dialog with its four types, `initial` chosen at first; then the
// file of the format chosen. Nothing when cancelled.
void save_table_as(App& app, TableFormat initial);
// Writes the table to `path` (as file_name_from_ui gives it) in `format`:
// the saved text file, the CSV (after a question when readings do not
// rise; "Нет" writes nothing), or the report. A failure is shown in a box.
// A file written marks the table saved. True when a file was written.
bool write_table_as(App& app, const std::string& path, TableFormat format);

// "Открыть таблицу…": a saved table or a journal chosen in the open dialog.
void open_table(App& app);
// Reads `path` and continues that table; a file that cannot be read says
// why in a box and leaves the table as it was. True when loaded.
bool open_table_from(App& app, const std::string& path);

// The context menu of the list and its bindings.
void build_tank_menu(App& app);
inline constexpr const char* kTankMenu = ".nb.f3.tankMenu";

}  // namespace vm
