/*
 * Builds the tab that records a tank's filling portion by portion and turns button presses into
 * table rows. A press on the add button takes the shared level under its lock, checks the link and
 * the typed portion, then sends the new row first to the journal, next to the listbox and the row
 * vector, and last to the chart as a line. Removal follows the same order, journal first. The
 * running total exists only in the rows: each new one starts from the last row's total. Everything
 * here needs the table that build_tank_table_tab makes, and the handlers return early without it.
 */
#include "ui/calibration/calibration_names.h"
#include "ui/calibration/tank_table.h"
#include "ui/calibration/tank_keeping.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/shell/status.h"
#include "sensor/numbers.h"
#include "platform/diagnostics.h"
#include "platform/text_file.h"
#include "ui/tk/file_names.h"
#include "ui/tk/message_box.h"
#include "ui/tk/widgets.h"
#include "protocol/block.h"

namespace vm {

namespace {

// Heading of the reading column; the settings relabel it "Hz" for a sensor in frequency mode.
constexpr const char* kTankTextN = ".nb.f3.textN";

// These names link two places: the buttons carry them as their -command, and build_tank_table_tab
// registers the handlers under them. Both must use the same constant, or a press raises a Tcl
// error.
constexpr const char* kCmdAddPortion = "::vm::addPortion";
constexpr const char* kCmdDelPortion = "::vm::delPortion";
constexpr const char* kCmdSavelog = "::vm::savelog";

constexpr const char* kFont = "Arial 12";
constexpr const char* kStartColour = "#ff6f18";  // odd rows' segments, the delete button in use
constexpr const char* kGreen = "GREEN";

// A row's total is counted as an int.
constexpr long long kMaxTotal = kMaxTankTotal;

TankTable* table_of(App& app) { return tank_table_of(app); }

// Describes the widgets without creating them. The buttons start in the look of an empty table, so
// their texts and colours here have to agree with show_table_empty. The listbox and the scrollbar
// name each other in their commands, which keeps the two in step whichever one is moved.
std::vector<WidgetSpec> tank_table_widgets() {
    auto label = [](const char* path, const char* text, int x, int y) {
        return WidgetSpec{path, "label", {{"-text", text}, {"-background", "white"}, {"-font", kFont}}, x, y};
    };
    auto button = [](const char* path, const char* text, const char* background, const char* active,
                     const char* command, int y) {
        return WidgetSpec{path,
                          "button",
                          {{"-text", text},
                           {"-relief", "flat"},
                           {"-background", background},
                           {"-activebackground", active},
                           {"-foreground", "white"},
                           {"-padx", 20},
                           {"-pady", 8},
                           {"-font", kFont},
                           {"-command", command}},
                          210,
                          y,
                          190,
                          30};
    };
    // Held in a variable because it takes one option more than the label helper sets.
    WidgetSpec text_n = label(kTankTextN, "N", 130, 10);
    text_n.options.emplace_back("-height", 1);
    return {
        label(".nb.f3.textLitre", "Литры", 30, 10),
        text_n,
        {kPortionListbox,
         "listbox",
         {{"-font", "Arial 14"}, {"-yscrollcommand", list_of({kPortionScrollbar, "set"})}},
         20,
         40,
         150,
         333},
        {kPortionScrollbar,
         "scrollbar",
         {{"-orient", "vertical"}, {"-command", list_of({kPortionListbox, "yview"})}},
         170,
         40,
         20,
         333},
        // 181 high, not 180: the reading axis along y 180 is 2 pixels thick.
        {kGraf, "canvas", {{"-background", "white"}}, 210, 42, 185, 181},
        // At x 205, not 210: from 210 its colon runs under the entry at 270.
        label(".nb.f3.textPortion", "Порция:", 205, 225),
        {kPortionEntry,
         "entry",
         {{"-textvariable", kValuePortion},
          {"-justify", "center"},
          {"-relief", "flat"},
          {"-background", "white"},
          {"-font", kFont}},
         270,
         225,
         130,
         30},
        {".nb.f3.labellinePortion", "label", {{"-background", COLOR_2}}, 270, 255, 130, 2},
        button(kBtnPortion, "Начать", COLOR_2, kActiveBackground, kCmdAddPortion, 265),
        button(kBtnPortionDel, "Удалить", kGreyed, kGreyed, kCmdDelPortion, 305),
        button(kBtnSaveLog, "Сохранить", COLOR_2, kActiveBackground, kCmdSavelog, 345),
    };
}

// The axes carry the tag "axis" and the chart lines "segment", so either group can be addressed on
// the canvas without touching the other.
void draw_axes(Tcl& tcl) {
    // Litres upwards, readings to the right.
    tcl.run({kGraf, "create", "line", 3, 180, 3, 0, "-width", 2, "-arrow", "last", "-tags", "axis"});
    // This line lies at y 180, the height chart_segment gives a total of 0.
    tcl.run({kGraf, "create", "line", 0, 180, 185, 180, "-width", 2, "-arrow", "last", "-tags", "axis"});
}

// Leaves -foreground alone, since the buttons are created with white text.
void show_table_started(Tcl& tcl) {
    tcl.configure(kBtnPortion, {{"-text", "Добавить"}, {"-background", kGreen}, {"-activebackground", "#21b316"}});
    tcl.configure(kBtnPortionDel, {{"-background", kStartColour}, {"-activebackground", "#ff2e18"}});
}

void show_table_empty(Tcl& tcl) {
    tcl.configure(kBtnPortion, {{"-text", "Начать"},
                                {"-background", COLOR_2},
                                {"-foreground", "white"},
                                {"-activebackground", kActiveBackground}});
    tcl.configure(kBtnPortionDel, {{"-background", kGreyed}, {"-activebackground", kGreyed}});
}

// Adds to the listbox and to the vector together, so that an index means the same row in both;
// delPortion relies on this when it drops the end of each. The text is read before the row is
// moved from. Nothing is journalled here: callers do that first.
void append_row(App& app, TankTable& table, JournalRow row) {
    app.tcl->run({kPortionListbox, "insert", "end", row.row.text});
    table.rows.push_back(std::move(row));
}

// A row as the journal keeps it: the portion that made it and whether the
// status label showed a steady reading at the press.
JournalRow journal_row(App& app, TankRow row, long long portion) {
    JournalRow r;
    r.row = std::move(row);
    r.portion = portion;
    r.steady = indicator_shows(*app.tcl, Indicator::Stabilised);
    r.taken_at = tank_time_now();
    return r;
}

}  // namespace

std::optional<Segment> chart_segment(const TankRow& previous, const TankRow& added, double scale, int rows) {
    // A zero scale would divide by zero and give the canvas coordinates that are not finite
    // numbers.
    if (scale == 0) return std::nullopt;
    // The full scale spans about 178.6 pixels; 5 litres make one pixel.
    auto x = [scale](long long reading) { return static_cast<double>(reading) / 5.6 / scale; };
    // Canvas y grows downwards, so the total is subtracted: 0 litres lies at 180, 300 litres at
    // 120, and 900 litres reaches the top edge at 0.
    auto y = [](long long total) { return 180 - static_cast<double>(total) / 5; };
    return Segment{x(previous.reading), y(previous.total), x(added.reading), y(added.total),
                   rows % 2 == 1 ? kStartColour : kGreen};
}

std::string initial_file_name(const std::tm& date) {
    char day[32];
    // strftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so the bare name is used. 7 March 2024 gives "table2024-03-07".
    if (std::strftime(day, sizeof day, "%Y-%m-%d", &date) == 0) return "table";
    return std::string("table") + day;
}

// The order matters: the table and the commands exist before any button can call them, and the
// canvas exists before the axes are drawn on it. The handlers hold a reference to app, so app has
// to outlive the commands.
void build_tank_table_tab(App& app) {
    Tcl& tcl = *app.tcl;
    tcl.set_var(kValuePortion, "");
    make_tank_table(app);
    tcl.create_command(kCmdAddPortion, [&app](const std::vector<std::string>&) { addPortion(app); });
    tcl.create_command(kCmdDelPortion, [&app](const std::vector<std::string>&) { delPortion(app); });
    tcl.create_command(kCmdSavelog, [&app](const std::vector<std::string>&) { savelog(app); });
    create_widgets(tcl, tank_table_widgets());
    draw_axes(tcl);
    build_tank_menu(app);
}

void addPortion(App& app) {
    TankTable* table = table_of(app);
    if (table == nullptr) return;
    std::optional<int> level;
    SensorKind kind;
    {
        // Level and kind are copied under one lock so that they belong together. The lock is
        // released before any Tcl call or message box, which could otherwise hold up whoever
        // updates the state.
        std::lock_guard<std::mutex> g(app.st.lock);
        level = app.st.level;
        kind = app.st.sensorKind;
    }
    if (!level) return;
    Tcl& tcl = *app.tcl;
    // The level keeps its last value once the link is lost: a row from it
    // would not be the tank's reading.
    if (!app.link.connected()) {
        show_message_box(tcl, {"error", "ok", kNoLinkTitle, kNoLinkText});
        return;
    }
    const std::string portion = tcl.get_var(kValuePortion);
    // The first press has to pass this test too, although its portion is not used afterwards.
    if (!is_decimal_digits(portion)) {
        tcl.set_var(kValuePortion, "0");
        return;
    }
    const ReadingFields fields = read_reading_fields(tcl);
    const TankForm form{fields.varMaxD, fields.varTypeA, fields.varMinA, fields.varMaxA, fields.varMinI, fields.varMaxI};
    const int base = row_base(kind, form.varTypeA);

    if (table->rows.empty()) {
        // The first press starts the table with a total of 0; the portion is not used.
        const std::optional<long long> reading = tank_reading(kind, *level, form);
        // Checked before the question below, so a press that has no usable reading asks nothing.
        if (!reading) return;
        // A table an earlier run left unsaved may be continued instead.
        if (offer_unfinished_table(app, *table)) return;
        // Built once and handed to both the journal and the list, so the two hold the same time
        // and steady flag.
        const JournalRow first = journal_row(app, {0, *reading, row_text(0, *reading, base)}, 0);
        keep_first_row(app, *table, first, tank_sensor_now(app, kind, form));
        show_table_started(tcl);
        append_row(app, *table, first);
        return;
    }

    const long long added_litres = *parse_whole_number(portion);
    // A zero portion ends the press silently, since it would only repeat the previous total.
    if (added_litres == 0) return;
    // Worked out before the row is kept, so a press with no full scale leaves no trace. A scale of
    // exactly 0 is different: the row is kept and only its chart line is left out.
    const std::optional<double> scale = full_scale(kind, form);
    if (!scale) return;
    // A copy, not a reference: append_row may reallocate the vector, and the chart still needs
    // this row afterwards.
    const TankRow previous = table->rows.back().row;
    // Comparing with the room left avoids forming a sum that could overflow. After a total of 300,
    // the largest portion accepted is kMaxTotal - 300.
    if (added_litres > kMaxTotal - previous.total) {
        // A total the table cannot count is refused like any other bad portion.
        tcl.set_var(kValuePortion, "0");
        return;
    }
    const std::optional<long long> reading = tank_reading(kind, *level, form);
    if (!reading) return;
    const long long total = previous.total + added_litres;
    TankRow added{total, *reading, row_text(total, *reading, base)};
    // The row is copied rather than moved, because chart_segment reads it again below.
    const JournalRow kept = journal_row(app, added, added_litres);
    keep_row(app, *table, kept, tank_sensor_now(app, kind, form));
    append_row(app, *table, kept);
    // Setting a selection adds to the one already there, so the old one is cleared first; then
    // only the newest row is highlighted, and the list scrolls to it.
    tcl.run({kPortionListbox, "selection", "clear", 0, "end"});
    tcl.run({kPortionListbox, "selection", "set", "end"});
    tcl.run({kPortionListbox, "see", "end"});

    // Counts the row just added, so the first line, drawn with the second row, gets 2 and is
    // green; the third row's line is orange.
    const int rows = static_cast<int>(table->rows.size());
    if (const std::optional<Segment> s = chart_segment(previous, added, *scale, rows))
        tcl.run({kGraf, "create", "line", s->x0, s->y0, s->x1, s->y1, "-width", 2, "-fill", s->colour, "-tags",
                 "segment"});
}

// The next portion counts on from whatever row is now last. With totals 0, 50 and 120, a removal
// leaves 50, and a portion of 30 then makes 80.
void delPortion(App& app) {
    TankTable* table = table_of(app);
    if (table == nullptr) return;
    if (!table->rows.empty()) {
        forget_last_row(app, *table);
        app.tcl->run({kPortionListbox, "delete", "end"});
        table->rows.pop_back();
    }
    // Also reached when there was nothing to delete; setting the empty look again changes nothing.
    if (table->rows.empty()) show_table_empty(*app.tcl);
}

// Text is only the type selected when the dialog opens; the user may pick another there.
void savelog(App& app) { save_table_as(app, TableFormat::Text); }

// Writes the plain text form only. An empty table is not refused, and this function does not
// itself mark the table as saved.
bool savelog_to(App& app, const std::string& path) {
    TankTable* table = table_of(app);
    if (table == nullptr) return false;
    int err = 0;
    std::vector<TankRow> rows;
    for (const JournalRow& r : table->rows) rows.push_back(r.row);
    if (write_file_replacing(path, table_file_text(rows), &err)) return true;
    // The name as the user chose it.
    const std::string shown = file_name_to_ui(path);
    // The same error number is worded twice: save_failure_reason for the box, strerror for the
    // diagnostic line.
    const std::string reason = save_failure_reason(err);
    diagnostic_line("tank table not saved to " + shown + ": " + std::strerror(err));
    show_message_box(*app.tcl, {"error", "ok", kSaveFailedTitle,
                                "Не удалось сохранить таблицу в файл\n" + shown + "\n\nПричина: " + reason + "."});
    return false;
}

// Returns copies without the journal's extra fields, so a caller's list stays as it was when the
// table changes later.
std::vector<TankRow> tank_rows(App& app) {
    TankTable* table = table_of(app);
    std::vector<TankRow> rows;
    if (table != nullptr)
        for (const JournalRow& r : table->rows) rows.push_back(r.row);
    return rows;
}

void show_tank_table_look(Tcl& tcl, bool started) {
    if (started)
        show_table_started(tcl);
    else
        show_table_empty(tcl);
}

void show_tank_reading_unit(Tcl& tcl, bool hertz) {
    // Configuring a widget path that does not exist is an error in Tcl, hence the test.
    if (tcl.exists(kTankTextN)) tcl.configure(kTankTextN, {{"-text", hertz ? "Hz" : "N"}});
}

}  // namespace vm
