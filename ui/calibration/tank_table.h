#pragma once
// The tank calibration table: litres against readings, recorded while a tank
// is filled in portions, drawn as a small chart and saved as a text file.
// The rows themselves, their text and readings live in tank/tank_rows.h.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tank/tank_rows.h"
#include "ui/shell/app.h"
#include "ui/settings/settings_form.h"

namespace vm {

// Labels the chart's reading axis in hertz ("Hz") or as a count ("N");
// nothing when the tab has not been built (a partial window in tests). UI thread.
void show_tank_reading_unit(Tcl& tcl, bool hertz);

inline constexpr const char* kSaveTitle = "Сохранение таблицы калибровки датчика уровня топлива";

// The chart segment from the previous row to the new one, in canvas
// coordinates, coloured by the number of rows now in the table. None for a
// full scale of 0.
struct Segment {
    double x0, y0, x1, y1;
    std::string colour;
};
std::optional<Segment> chart_segment(const TankRow& previous, const TankRow& added, double scale, int rows);

// "table" followed by the date as YYYY-MM-DD.
std::string initial_file_name(const std::tm& date);

inline constexpr const char* kSaveFailedTitle = "Ошибка";

// Creates the tab's variable, widgets and chart axes in .nb.f3.
void build_tank_table_tab(App& app);

// "Начать" / "Добавить": records the running total against the current
// reading. Nothing before the first reading; while no sensor is linked, no
// row but a box saying so, the table and the portion field left as they are.
void addPortion(App& app);
inline constexpr const char* kNoLinkTitle = "Ошибка";
inline constexpr const char* kNoLinkText = "Нет подключения к датчику";
// "Удалить": removes the last row; the chart keeps its lines.
void delPortion(App& app);
// "Сохранить": asks for a file with the save dialog, then savelog_to.
void savelog(App& app);
// Saves the table to `path` (a file name as file_name_from_ui gives it); true
// on success. A failure
// is shown in an error message box naming the file and the reason.
bool savelog_to(App& app, const std::string& path);

// The rows of the table in order (empty before the tab is built).
std::vector<TankRow> tank_rows(App& app);

}  // namespace vm
