#pragma once
// The rows of a tank calibration table: litres against readings, each with
// its text as the list shows it and the saved file holds it; how a reading is
// taken from the live level; the saved file's text. No window here.

#include <optional>
#include <string>
#include <vector>

#include "sensor/sensor_state.h"

namespace vm {

// One row: total litres and the reading, with its text as the list shows it.
struct TankRow {
    long long total = 0;
    long long reading = 0;
    std::string text;
};

// A row's total is counted as an int.
inline constexpr long long kMaxTankTotal = 2147483647;

// The settings form's values that the readings and the chart depend on.
struct TankForm {
    std::string varMaxD, varTypeA, varMinA, varMaxA, varMinI, varMaxI;
};

// Blanks between total and reading for the first row: 13 for an analogue
// sensor with analogue output, 17 otherwise.
int row_base(SensorKind kind, const std::string& varTypeA);

// The row's text: the total, base - 2 x (digits of the total - 1) blanks
// (never fewer than 0), then the reading.
std::string row_text(long long total, long long reading, int base);

// The total and reading a row's text holds: a whole number of litres, one or
// more blanks, a whole reading (a minus sign allowed), both plain decimal
// without leading zeros as row_text writes them. None for any other
// text, a total of eight digits or more run into its reading included (the
// blanks between them shrink to none: 13 - 2 x 7).
std::optional<TankRow> parse_row_text(const std::string& text);

// Whether the row's text is its total and reading with nothing but blanks
// between them (as row_text makes it at any base).
bool row_text_holds(const TankRow& row);

// The reading of a new row for the live level: the level itself, or for an
// analogue sensor the percentage turned into millivolts or hertz between the
// stored limits. None when those limits are not numbers.
std::optional<long long> tank_reading(SensorKind kind, int level, const TankForm& form);

// The unit of the table's readings: "mV" or "Hz" for an analogue sensor by
// its output type, "Hz" for an addressed sensor in frequency mode, else "N".
std::string reading_unit(SensorKind kind, const std::string& varTypeA, bool addressed_frequency);

// The chart's full scale D; none when the maximum reading is not a whole number.
std::optional<double> full_scale(SensorKind kind, const TankForm& form);

// The file's content: the rows' texts separated by the system's line breaks,
// none after the last.
std::string table_file_text(const std::vector<TankRow>& rows);

// Why a file could not be written, in the user's words, for an errno value
// (as write_file_replacing and append_durably of platform/text_file.h give it).
std::string save_failure_reason(int err);

}  // namespace vm
