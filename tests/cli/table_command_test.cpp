// velmora-cli table: the export rules, the formats, the point reduction and
// the report from a saved table or a journal, with no sensor.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/table_command.h"
#include "support/cli_run.h"
#include "tank/tank_rows.h"

namespace vm::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, writes its tables or journals there, runs a table command on
// them, and compares the exit code, both output streams and any file the command wrote. The folder
// goes when the fixture is destroyed, whether or not the test passed.
class CliTable : public ::testing::Test {
protected:
    CliTable() {
        // Process id plus test name keeps test processes that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("vm-cli-table-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    ~CliTable() override {
        // With an error_code, a failed removal is not thrown out of the destructor, which would
        // end the whole test run.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // A saved text table of (total, reading) rows.
    std::string table(const std::string& name, const std::vector<std::pair<long long, long long>>& rows) {
        std::string text;
        // The newline goes before every row but the first, so the saved table ends without one.
        for (const auto& [total, reading] : rows) text += (text.empty() ? "" : "\n") + row_text(total, reading, 17);
        return file(name, text);
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed to a command.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    static std::string read(const std::string& path) {
        // Binary mode keeps the "\r\n" line ends that the CSV comparisons expect. A file that
        // cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
};

TEST_F(CliTable, ExportsCsvAndJsonByTheRules) {
    // Equal readings at the two ends are not errors here. Of the two rows at 31 the later one
    // stays (20 litres), of the two at 4095 the earlier one (80 litres), so six rows give four
    // points.
    const std::string saved = table("t.txt", {{0, 31}, {20, 31}, {40, 250}, {60, 480}, {80, 4095}, {100, 4095}});
    Outcome o = run({"table", "export", saved});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "reading,litres\r\n31,20\r\n250,40\r\n480,60\r\n4095,80\r\n");
    EXPECT_EQ(o.err, "");

    o = run({"table", "export", saved, "--format", "json", "-o", path("t.json")});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    const std::string json = read(path("t.json"));
    // "row" is the place in the saved table counted from 1, not in the export: the first point
    // kept is row 2.
    EXPECT_NE(json.find("{\"reading\": 31, \"litres\": 20, \"row\": 2},"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"reading\": 4095, \"litres\": 80, \"row\": 5}\n  ]"), std::string::npos) << json;
}

TEST_F(CliTable, RowsThatBreakTheRulesAreNamedAndNothingIsWrittenUnlessForced) {
    // Equal readings in the middle do break the rules. Row 4 is compared with row 2, the last row
    // that held, and not with row 3, which is already rejected.
    const std::string saved = table("t.txt", {{0, 10}, {50, 500}, {100, 500}, {150, 450}, {200, 900}});
    const std::string out = path("out.csv");
    Outcome o = run({"table", "export", saved, "-o", out});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("row 3: reading 500 equals row 2's\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("row 4: reading 450 is below row 2's 500\n"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(out));

    // --force still names the rows, but leaves 3 and 4 out and writes the other three.
    o = run({"table", "export", "--force", saved, "-o", out});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("row 3:"), std::string::npos) << o.err;
    EXPECT_EQ(read(out), "reading,litres\r\n10,0\r\n500,50\r\n900,200\r\n");
}

TEST_F(CliTable, FewerPointsWithTheirLargestDifference) {
    // Litres rise by 10 per 100 of reading, bent once at row 4.
    const std::string saved =
        table("t.txt", {{0, 0}, {10, 100}, {20, 200}, {30, 300}, {60, 400}, {90, 500}, {120, 600}});
    Outcome o = run({"table", "export", saved, "--points", "3"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "reading,litres\r\n0,0\r\n300,30\r\n600,120\r\n");
    EXPECT_NE(o.err.find("3 points of 7; largest difference from the whole table 0.00 litres"), std::string::npos)
        << o.err;
    // With only the ends left, the line from 0 to 600 gives 60 litres at reading 300, where the
    // table has 30. That is the largest gap; at 200 and 400 it is 20.
    o = run({"table", "export", saved, "--points=2"});
    EXPECT_EQ(o.out, "reading,litres\r\n0,0\r\n600,120\r\n");
    EXPECT_NE(o.err.find("largest difference from the whole table 30.00 litres"), std::string::npos) << o.err;
}

TEST_F(CliTable, BadInputAndBadValuesEndInExit2) {
    const std::string good = table("good.txt", {{0, 10}, {50, 500}});
    // The bad files are written while this array is being built, so they exist before the first
    // command runs. The journal row has five fields after its tag, counting the empty one.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"table"}, "table needs an action"},
        {{"table", "import", good}, "'import' is not export or report"},
        {{"table", "export"}, "table export needs a FILE"},
        {{"table", "export", good, good}, "takes one FILE"},
        {{"table", "export", good, "--points", "1"}, "--points: N is at least 2"},
        {{"table", "export", good, "--points", "many"}, "--points: 'many' is not a whole number"},
        {{"table", "export", good, "--format", "xml"}, "'xml' is not csv or json"},
        {{"table", "export", good, "--points"}, "--points needs a value"},
        {{"table", "report", good}, "table report needs -o OUT.pdf"},
        {{"table", "report", good, "--force", "-o", "x.pdf"}, "table report takes no --force"},
        {{"table", "export", file("bad.txt", row_text(0, 10, 17) + "\nten litres\n")}, "line 2: \"ten litres\""},
        {{"table", "export", file("bad.journal", "velmora-monitor tank journal 1\nrow\t\t0\t1\t0\t12\n")},
         "line 2: \"row\" takes 6 fields"},
        {{"table", "export", path("missing.txt")}, "missing.txt: cannot be read"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.code, 2) << c.message;
        EXPECT_EQ(o.out, "") << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

TEST_F(CliTable, StandardInputTakesAJournalCutMidLine) {
    // The last row stops inside its reading, with no newline and no sixth field. It is dropped
    // without an error, whereas a short row that ends in a newline is refused.
    const std::string journal =
        "velmora-monitor tank journal 1\nbegan\t2026-05-17 09:00:00\nunit\tN\n"
        "row\t2026-05-17 09:01:00\t0\t1\t0\t12\t" + row_text(0, 12, 17) + "\n"
        "row\t2026-05-17 09:05:00\t50\t1\t50\t400\t" + row_text(50, 400, 17) + "\n"
        "row\t2026-05-17 09:09:00\t50\t1\t100\t8";
    std::istringstream in(journal);
    std::ostringstream out, err;
    const Settings settings;
    Io io{out, err, settings};
    TableRequest request;
    request.action = "export";
    // "-" makes the request read the stream passed in, so the test needs no real standard input.
    request.file = "-";
    EXPECT_EQ(run_table_request(request, in, io), 0) << err.str();
    EXPECT_EQ(out.str(), "reading,litres\r\n12,0\r\n400,50\r\n");
}

TEST_F(CliTable, ReportIsAPdfWithTheTable) {
    const std::string saved = table("t.txt", {{0, 31}, {50, 410}, {100, 800}});
    const std::string pdf = path("report.pdf");
    Outcome o = run({"table", "report", saved, "-o", pdf});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    // Needs pdftotext on the path. popen succeeds even without it, and the test then fails on the
    // empty text below.
    FILE* pipe = ::popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    EXPECT_NE(text.find("Протокол тарировки топливного бака"), std::string::npos) << text;
    // The last row: its number, litres, reading and portion.
    bool last_row = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string n, litres, reading, portion;
        words >> n >> litres >> reading >> portion;
        // Splitting on blanks makes the column widths irrelevant. The portion is the step from the
        // row before: 100 - 50 = 50 litres.
        last_row = last_row || (n == "3" && litres == "100" && reading == "800" && portion == "50");
    }
    EXPECT_TRUE(last_row) << text;

    // An output that cannot be written ends in 1, unlike bad input, which ends in 2.
    o = run({"table", "report", saved, "-o", path("no-such-folder/report.pdf")});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("no-such-folder/report.pdf"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace vm::cli
