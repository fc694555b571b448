/*
 * Turns the rows of a tank table into points with strictly rising readings and writes them as CSV
 * or JSON. export_plan sorts the rows into points, dead zone, top and problems, and the two
 * writers only format the plan it returns. reduce_points picks a subset of points by dynamic
 * programming over the errors of single segments, and interpolation_error measures such a subset
 * with the same segment_error. Both divide by differences between readings, so they need points in
 * strictly rising order. The functions share no state.
 */
#include "tank/tank_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vm {

namespace {

// The largest difference between the points strictly between a and b and
// the straight line from a to b.
double segment_error(const std::vector<TankPoint>& p, std::size_t a, std::size_t b) {
    // Stays 0 for neighbours, which have no point between them.
    double worst = 0;
    // The divisor below, above zero because readings rise strictly from point to point.
    const double run = static_cast<double>(p[b].reading - p[a].reading);
    const double rise = static_cast<double>(p[b].litres - p[a].litres);
    for (std::size_t k = a + 1; k < b; ++k) {
        // For points (100, 0), (150, 30), (200, 40) the line gives 0 + 40 * 50 / 100 = 20 at
        // reading 150, so the error there is 10 litres.
        const double on_line =
            static_cast<double>(p[a].litres) + rise * static_cast<double>(p[k].reading - p[a].reading) / run;
        worst = std::max(worst, std::fabs(static_cast<double>(p[k].litres) - on_line));
    }
    return worst;
}

void json_string(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

// Finds the two end runs first, then walks the rows between them. Readings 10, 10, 20, 15, 30, 30
// give first 1 and last 4: row 1 is dead zone, row 6 is top, rows 2, 3 and 5 become points, and
// row 4 is a problem against row 3.
ExportPlan export_plan(const std::vector<TankRow>& rows) {
    ExportPlan plan;
    const std::size_t n = rows.size();
    // Has to come before n - 1 below, which would wrap round for an empty table.
    if (n == 0) return plan;
    // The dead zone: the first run of equal readings, of which the last row stays.
    std::size_t first = 0;
    while (first + 1 < n && rows[first + 1].reading == rows[0].reading) ++first;
    // The top: the last run of equal readings, of which the first row stays.
    std::size_t last = n - 1;
    while (last > 0 && rows[last - 1].reading == rows[n - 1].reading) --last;
    auto point = [&](std::size_t k) {
        return TankPoint{rows[k].reading, rows[k].total, static_cast<int>(k + 1)};
    };
    // Without this branch three rows at 50 would give first 2 and last 0, and row 2 would land in
    // both the dead zone and the top. A single row takes the general path and becomes the only
    // point.
    if (first == n - 1 && n > 1) {
        // One run from the first row to the last: the reading never moved,
        // which is neither a dead zone nor a top.
        plan.points.push_back(point(0));
        for (std::size_t k = 1; k < n; ++k)
            plan.problems.push_back({static_cast<int>(k + 1),
                                     "Строка " + std::to_string(k + 1) + ": показание " +
                                         std::to_string(rows[k].reading) + " равно показанию строки 1",
                                     false, rows[k].reading, 1, rows[0].reading});
        return plan;
    }
    for (std::size_t k = 0; k < first; ++k) plan.dead_zone.push_back(static_cast<int>(k + 1));
    for (std::size_t k = last + 1; k < n; ++k) plan.top.push_back(static_cast<int>(k + 1));
    plan.points.push_back(point(first));
    for (std::size_t k = first + 1; k <= last; ++k) {
        // The comparison is with the last point kept, not with the row before: in 10, 50, 20, 30,
        // 60 rows 3 and 4 are both problems against row 2. The push_back below may move the
        // vector's storage, so this reference must not be used after it.
        const TankPoint& kept = plan.points.back();
        if (rows[k].reading > kept.reading) {
            plan.points.push_back(point(k));
            continue;
        }
        const bool falling = rows[k].reading < kept.reading;
        plan.problems.push_back({static_cast<int>(k + 1),
                                 "Строка " + std::to_string(k + 1) + ": показание " + std::to_string(rows[k].reading) +
                                     (falling ? " меньше показания строки " : " равно показанию строки ") +
                                     std::to_string(kept.row) + (falling ? " (" + std::to_string(kept.reading) + ")" : ""),
                                 falling, rows[k].reading, kept.row, kept.reading});
    }
    return plan;
}

// The equal form leaves out the kept reading, being the same number: "row 4: reading 30 equals row
// 3's".
std::string problem_line(const ExportProblem& p) {
    return "row " + std::to_string(p.row) + ": reading " + std::to_string(p.reading) +
           (p.falling ? " is below row " + std::to_string(p.kept_row) + "'s " + std::to_string(p.kept_reading)
                      : " equals row " + std::to_string(p.kept_row) + "'s");
}

std::string csv_text(const ExportPlan& plan) {
    std::string text = "reading,litres\r\n";
    for (const TankPoint& p : plan.points) text += std::to_string(p.reading) + "," + std::to_string(p.litres) + "\r\n";
    return text;
}

// Empty texts become null, and the sensor's fields are strings even where they hold numbers. The
// problems carry problem_line's wording rather than the plan's own text; the dead zone and the top
// are not written.
std::string json_text(const ExportPlan& plan, const TankRecord& record) {
    std::string out = "{\n  \"began\": ";
    auto optional_text = [&out](const std::string& text) {
        if (text.empty())
            out += "null";
        else
            json_string(out, text);
    };
    optional_text(record.began_at);
    out += ",\n  \"ended\": ";
    optional_text(record.ended_at);
    out += ",\n  \"sensor\": {";
    const std::pair<const char*, const std::string*> fields[] = {
        {"kind", &record.sensor.kind},       {"address", &record.sensor.address}, {"port", &record.sensor.port},
        {"firmware", &record.sensor.firmware}, {"empty", &record.sensor.empty},   {"full", &record.sensor.full},
        {"unit", &record.sensor.unit}};
    bool first = true;
    for (const auto& [name, value] : fields) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        json_string(out, name);
        out += ": ";
        optional_text(*value);
    }
    out += "\n  },\n  \"points\": [";
    for (std::size_t k = 0; k < plan.points.size(); ++k) {
        const TankPoint& p = plan.points[k];
        out += (k == 0 ? "\n    " : ",\n    ");
        out += "{\"reading\": " + std::to_string(p.reading) + ", \"litres\": " + std::to_string(p.litres) +
               ", \"row\": " + std::to_string(p.row) + "}";
    }
    out += plan.points.empty() ? "],\n  \"problems\": [" : "\n  ],\n  \"problems\": [";
    for (std::size_t k = 0; k < plan.problems.size(); ++k) {
        out += (k == 0 ? "\n    " : ",\n    ");
        out += "{\"row\": " + std::to_string(plan.problems[k].row) + ", \"text\": ";
        json_string(out, problem_line(plan.problems[k]));
        out += "}";
    }
    out += plan.problems.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Walks both lists once, matching points by row number, which differs between the points of one
// plan.
double interpolation_error(const std::vector<TankPoint>& points, const std::vector<TankPoint>& kept) {
    double worst = 0;
    std::size_t at = 0;  // index in points of kept[k]
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        while (at < points.size() && points[at].row != kept[k].row) ++at;
        std::size_t next = at;
        while (next < points.size() && points[next].row != kept[k + 1].row) ++next;
        // A kept row that is not found ends the walk with the worst error so far, and keeps
        // segment_error from indexing past the end.
        if (next == points.size()) break;
        worst = std::max(worst, segment_error(points, at, next));
        // The end of one segment starts the next, so the search only moves forward; this is why
        // kept must be in the same order as points.
        at = next;
    }
    return worst;
}

// Builds the best choice of m points from the best choices of m - 1, then follows the stored steps
// back from the last point.
Reduction reduce_points(const std::vector<TankPoint>& points, int n) {
    const std::size_t size = points.size();
    // Testing n < 2 first keeps a negative n from turning into a huge size in the cast.
    if (n < 2 || static_cast<std::size_t>(n) >= size) return {points, 0};
    if (size > kMaxReductionPoints) return {points, -1};
    const std::size_t want = static_cast<std::size_t>(n);
    // error[a][b]: the segment from point a to point b.
    std::vector<std::vector<double>> error(size, std::vector<double>(size, 0));
    for (std::size_t a = 0; a < size; ++a)
        for (std::size_t b = a + 1; b < size; ++b) error[a][b] = segment_error(points, a, b);
    // best[m][b]: the smallest largest error of m points from point 0 to point b;
    // from[m][b] the point before b on that choice.
    const double none = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> best(want + 1, std::vector<double>(size, none));
    std::vector<std::vector<std::size_t>> from(want + 1, std::vector<std::size_t>(size, 0));
    // Only point 0 can begin a choice; the infinity in the rest of this row is what forces the
    // first point in.
    best[1][0] = 0;
    for (std::size_t m = 2; m <= want; ++m)
        for (std::size_t b = m - 1; b < size; ++b)
            for (std::size_t a = m - 2; a < b; ++a) {
                if (best[m - 1][a] == none) continue;
                // A choice is as bad as its worst segment, hence the maximum and not a sum.
                // Readings 0, 10, 20, 30 with litres 0, 10, 40, 50 and n = 3 give 10 through
                // either middle point, and the strict comparison keeps the earlier one.
                const double e = std::max(best[m - 1][a], error[a][b]);
                if (e < best[m][b]) {
                    best[m][b] = e;
                    from[m][b] = a;
                }
            }
    Reduction r;
    r.max_error_litres = best[want][size - 1];
    std::vector<std::size_t> chosen{size - 1};
    // Collects the points from last to first, ending at point 0 when m is 2; the loop below turns
    // them round.
    for (std::size_t m = want; m > 1; --m) chosen.push_back(from[m][chosen.back()]);
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) r.points.push_back(points[*it]);
    return r;
}

}  // namespace vm
