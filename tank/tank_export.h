#pragma once
// A tank table for tracking platforms: reading -> litres pairs with strictly
// rising readings, as CSV or JSON, and the same table in fewer points for
// trackers that hold only a few.
//
// The rules that make a table a valid one for a platform:
//   - a run of equal readings at the start is the sensor's dead zone: the
//     run's last row stays, the rows before it go;
//   - a run of equal readings at the end is the sensor's top (the probe
//     ends below the tank's top): the run's first row stays;
//   - any other reading that is not above the last one kept is a problem,
//     named by its row, and left out of the points.
// Nothing else is changed or checked.

#include <string>
#include <vector>

#include "tank/tank_journal.h"
#include "tank/tank_rows.h"

namespace vm {

struct TankPoint {
    long long reading;
    long long litres;
    int row;  // the table's row it comes from, counted from 1
};

// An equal or falling reading inside the table.
struct ExportProblem {
    int row;                 // counted from 1
    std::string text;        // in the window's words, for the question before writing
    bool falling = false;    // below the reading kept before it, else equal to it
    long long reading = 0;
    int kept_row = 0;        // the row whose reading it does not rise above
    long long kept_reading = 0;
};

struct ExportPlan {
    std::vector<TankPoint> points;  // in rising reading, problems left out
    std::vector<ExportProblem> problems;
    std::vector<int> dead_zone;     // rows left out at the start, counted from 1
    std::vector<int> top;           // rows left out at the end
};

ExportPlan export_plan(const std::vector<TankRow>& rows);

// A problem in velmora-cli's words: "row 5: reading 1200 is below row 4's 1250".
std::string problem_line(const ExportProblem& problem);

// RFC 4180, UTF-8: the header reading,litres, then one point a line, CRLF
// line ends.
std::string csv_text(const ExportPlan& plan);
// The points with what is known of the table and its sensor, and the problems.
std::string json_text(const ExportPlan& plan, const TankRecord& record);

// The n points (first and last always among them) whose straight-line
// interpolation stays closest to all of them: the largest difference in
// litres at any of the points' readings is as small as n points allow.
// Fewer than 2 wanted, or at least as many as there are: the points as
// they are, with an error of 0.
// Tables of more than kMaxReductionPoints points are not searched (the
// search grows with the cube of their number): the points as they are, with
// an error of -1.
struct Reduction {
    std::vector<TankPoint> points;
    double max_error_litres = 0;
};
inline constexpr std::size_t kMaxReductionPoints = 1000;
Reduction reduce_points(const std::vector<TankPoint>& points, int n);

// The largest difference in litres between the points and the straight
// lines through `kept` (a subset of them in the same order, first and last
// included), at every point's reading.
double interpolation_error(const std::vector<TankPoint>& points, const std::vector<TankPoint>& kept);

}  // namespace vm
