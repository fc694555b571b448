/*
 * Checks how a tank table becomes an export: which rows are written, which are left out quietly,
 * which are named as problems, how the result reads as CSV and JSON, and how it is thinned to
 * fewer points. Hand-written tables go through table() into export_plan(), whose plan feeds both
 * text formats. The reduction tests build their points directly and compare reduce_points() with
 * an exhaustive search, so the expected error does not come from the algorithm under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tank/tank_export.h"

namespace vm {
namespace {

// Pairs are (total, reading), while an exported point holds the reading first. The text is made
// from the same two numbers, so a row never contradicts itself.
std::vector<TankRow> table(const std::vector<std::pair<long long, long long>>& total_reading) {
    std::vector<TankRow> rows;
    for (const auto& [total, reading] : total_reading) rows.push_back({total, reading, row_text(total, reading, 17)});
    return rows;
}

std::vector<int> rows_of(const std::vector<TankPoint>& points) {
    std::vector<int> out;
    for (const TankPoint& p : points) out.push_back(p.row);
    return out;
}

std::vector<int> rows_of(const std::vector<ExportProblem>& problems) {
    std::vector<int> out;
    for (const ExportProblem& p : problems) out.push_back(p.row);
    return out;
}

// Each reading is weighed against the last row kept, not the row just before it. With readings 10,
// 500, 450, 480, 900, row 4 rises over row 3 but is still below row 2's 500, so rows 3 and 4 are
// both problems and row 5 is kept next. Equal readings at either end go quietly as dead zone or
// top, but when the reading never moves there is neither: the first row is kept and the rest are
// problems.
TEST(TankExportRules, DeadZoneTopStallsAndFalls) {
    struct Case {
        const char* what;
        std::vector<std::pair<long long, long long>> rows;  // total, reading
        std::vector<int> kept;                              // rows written, counted from 1
        std::vector<int> problems;                          // rows named
        std::vector<int> dead_zone = {}, top = {};          // rows left out without a word
    } cases[] = {
        {"rising throughout", {{0, 10}, {50, 400}, {100, 800}}, {1, 2, 3}, {}},
        {"dead zone keeps its last row", {{0, 12}, {20, 12}, {40, 12}, {60, 300}, {80, 600}}, {3, 4, 5}, {}, {1, 2}},
        {"top keeps its first row", {{0, 10}, {50, 2000}, {100, 4095}, {150, 4095}, {200, 4095}}, {1, 2, 3}, {}, {}, {4, 5}},
        {"dead zone and top", {{0, 5}, {10, 5}, {20, 90}, {30, 4095}, {40, 4095}}, {2, 3, 4}, {}, {1}, {5}},
        {"a stall inside", {{0, 10}, {50, 400}, {100, 400}, {150, 900}}, {1, 2, 4}, {3}},
        {"a fall inside, then rows still below", {{0, 10}, {50, 500}, {100, 450}, {150, 480}, {200, 900}},
         {1, 2, 5}, {3, 4}},
        {"a fall into the top run", {{0, 10}, {50, 500}, {100, 300}, {150, 300}}, {1, 2}, {3}, {}, {4}},
        {"a fall at the last row", {{0, 10}, {50, 500}, {100, 499}}, {1, 2}, {3}},
        {"one row", {{0, 77}}, {1}, {}},
        {"no rows", {}, {}, {}},
        {"two rows, equal readings", {{0, 77}, {50, 77}}, {1}, {2}},
        {"the reading never moves", {{0, 77}, {50, 77}, {100, 77}}, {1}, {2, 3}},
        {"equal totals are left as they are", {{0, 10}, {0, 20}, {50, 400}, {50, 500}}, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        const ExportPlan plan = export_plan(table(c.rows));
        EXPECT_EQ(rows_of(plan.points), c.kept) << c.what;
        EXPECT_EQ(rows_of(plan.problems), c.problems) << c.what;
        EXPECT_EQ(plan.dead_zone, c.dead_zone) << c.what;
        EXPECT_EQ(plan.top, c.top) << c.what;
        for (std::size_t k = 1; k < plan.points.size(); ++k)
            EXPECT_GT(plan.points[k].reading, plan.points[k - 1].reading) << c.what;
        // The row number survives the filtering: less one, it indexes the input, and the point
        // must still carry that row's own numbers.
        for (const TankPoint& p : plan.points) {
            EXPECT_EQ(p.reading, c.rows[p.row - 1].second) << c.what;
            EXPECT_EQ(p.litres, c.rows[p.row - 1].first) << c.what;
        }
    }
}

TEST(TankExportRules, ProblemsNameTheirRowsInBothLanguages) {
    // Row 4 falls below row 3 as well, but its message names row 2, since row 3 was itself
    // refused.
    const ExportPlan plan = export_plan(table({{0, 10}, {50, 500}, {100, 500}, {150, 450}, {200, 900}}));
    ASSERT_EQ(plan.problems.size(), 2u);
    EXPECT_EQ(plan.problems[0].text, "Строка 3: показание 500 равно показанию строки 2");
    EXPECT_EQ(problem_line(plan.problems[0]), "row 3: reading 500 equals row 2's");
    EXPECT_EQ(plan.problems[1].text, "Строка 4: показание 450 меньше показания строки 2 (500)");
    EXPECT_EQ(problem_line(plan.problems[1]), "row 4: reading 450 is below row 2's 500");
}

TEST(TankExportFormats, CsvAndJson) {
    // Row 1 goes as dead zone, so 12,0 stands once, from row 2.
    const ExportPlan plan = export_plan(table({{0, 12}, {0, 12}, {50, 410}, {100, 800}}));
    EXPECT_EQ(csv_text(plan), "reading,litres\r\n12,0\r\n410,50\r\n800,100\r\n");
    EXPECT_EQ(csv_text(ExportPlan{}), "reading,litres\r\n");

    TankRecord record;
    // Fields left unset, the end time among them, must come out as null. The quotes and the
    // backslash in the kind need escaping, while the Cyrillic letters pass through unchanged.
    record.began_at = "2026-05-17 09:00:00";
    record.sensor.kind = "Блочный \"цифровой\"\\";
    record.sensor.unit = "N";
    const std::string json = json_text(export_plan(table({{0, 12}, {50, 12}, {100, 800}, {150, 700}})), record);
    EXPECT_EQ(json,
              "{\n  \"began\": \"2026-05-17 09:00:00\",\n  \"ended\": null,\n  \"sensor\": {\n"
              "    \"kind\": \"Блочный \\\"цифровой\\\"\\\\\",\n    \"address\": null,\n    \"port\": null,\n"
              "    \"firmware\": null,\n    \"empty\": null,\n    \"full\": null,\n    \"unit\": \"N\"\n  },\n"
              "  \"points\": [\n    {\"reading\": 12, \"litres\": 50, \"row\": 2},\n"
              "    {\"reading\": 800, \"litres\": 100, \"row\": 3}\n  ],\n"
              "  \"problems\": [\n    {\"row\": 4, \"text\": \"row 4: reading 700 is below row 3's 800\"}\n  ]\n}\n");
}

// Every choice of n points with the first and last among them.
double brute_force_error(const std::vector<TankPoint>& points, int n) {
    const std::size_t size = points.size();
    double best = std::numeric_limits<double>::infinity();
    // Bit k - 1 stands for inner point k; both ends are kept in any case, so a mask counts only
    // with n - 2 bits set. For 5 points and n = 3 the masks run from 0 to 7, and 1, 2 and 4
    // qualify. The shift needs at least two points, and the work doubles with each further one.
    for (unsigned mask = 0; mask < (1u << (size - 2)); ++mask) {
        if (__builtin_popcount(mask) != n - 2) continue;
        std::vector<TankPoint> kept{points.front()};
        for (std::size_t k = 1; k + 1 < size; ++k)
            if (mask & (1u << (k - 1))) kept.push_back(points[k]);
        kept.push_back(points.back());
        best = std::min(best, interpolation_error(points, kept));
    }
    return best;
}

TEST(TankPointReduction, MatchesTheBestOfEveryChoiceOnSmallTables) {
    std::mt19937 random(20260517);
    for (int trial = 0; trial < 60; ++trial) {
        // Ten points leave 8 inner ones, 256 masks at most, which keeps the exhaustive search
        // cheap.
        const int size = 3 + trial % 8;  // 3..10 points
        std::vector<TankPoint> points;
        long long reading = 0, litres = 0;
        for (int k = 0; k < size; ++k) {
            // At least 1 is added, so readings rise strictly, as export_plan() leaves them.
            reading += 1 + static_cast<long long>(random() % 400);
            litres += static_cast<long long>(random() % 120);  // equal totals too
            points.push_back({reading, litres, k + 1});
        }
        for (int n = 2; n < size; ++n) {
            const Reduction r = reduce_points(points, n);
            ASSERT_EQ(r.points.size(), static_cast<std::size_t>(n));
            EXPECT_EQ(r.points.front().row, 1);
            EXPECT_EQ(r.points.back().row, size);
            for (std::size_t k = 1; k < r.points.size(); ++k) EXPECT_LT(r.points[k - 1].row, r.points[k].row);
            // The error it reports is the error of the points it chose, and no choice does better.
            EXPECT_DOUBLE_EQ(r.max_error_litres, interpolation_error(points, r.points));
            // Errors are compared and not rows, because two different choices may be equally good.
            EXPECT_DOUBLE_EQ(r.max_error_litres, brute_force_error(points, n)) << "size " << size << " n " << n;
        }
    }
}

TEST(TankPointReduction, KnownShapeAndTheEdges) {
    // A tank whose litres rise by 10 per 100 of reading, bent once at row 4:
    // three points (1, 4, 7) follow it exactly.
    const std::vector<TankPoint> bent = {{0, 0, 1},    {100, 10, 2}, {200, 20, 3}, {300, 30, 4},
                                         {400, 60, 5}, {500, 90, 6}, {600, 120, 7}};
    const Reduction three = reduce_points(bent, 3);
    EXPECT_EQ(rows_of(three.points), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(three.max_error_litres, 0);
    // With only the ends left, the line runs from 0 to 120 litres over 600 of reading: rows 3 and
    // 5 miss it by 20, the bend at row 4 by the most.
    const Reduction two = reduce_points(bent, 2);
    EXPECT_EQ(rows_of(two.points), (std::vector<int>{1, 7}));
    EXPECT_DOUBLE_EQ(two.max_error_litres, 30);  // at row 4: 60 on the line, 30 measured

    // Asking for as many points as there are, or for more, returns them all with no error.
    EXPECT_EQ(reduce_points(bent, 7).points.size(), 7u);
    EXPECT_EQ(reduce_points(bent, 9).points.size(), 7u);
    EXPECT_EQ(reduce_points(bent, 9).max_error_litres, 0);
}

}  // namespace
}  // namespace vm
