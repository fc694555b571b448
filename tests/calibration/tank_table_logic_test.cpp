/*
 * Checks the tank table's calculations and its file writing without opening a window. A sensor
 * level and the text of its stored limits become a reading, a running total and that reading
 * become a row, and two rows with a full scale become a chart segment. Expected values are fixed
 * numbers and texts, so a change to rounding, spacing or chart scale shows up here as a plain
 * mismatch. The file tests work in a temporary folder of their own and compare its list of names
 * too, so a working file left behind fails them just as wrong contents do.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ui/calibration/tank_table.h"
#include "platform/text_file.h"
#include "temp_folder.h"

namespace vm {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The gap is the base less two for each digit of the total after the first, and it stops at zero.
// With base 17 and total 1000 that is 17 - 2 x 3 = 11 blanks; with base 13 and the eight digits of
// 12345678 it would be -1, so total and reading touch. The reading's own length and sign play no
// part.
TEST(TankRowText, BlanksShrinkByTwoPerDigitOfTheTotal) {
    struct Case {
        int base;
        long long total;
        long long reading;
        std::string text;
    };
    const Case cases[] = {
        {17, 0, 1234, "0" + blanks(17) + "1234"},
        {17, 10, 1234, "10" + blanks(15) + "1234"},
        {17, 100, 1234, "100" + blanks(13) + "1234"},
        {17, 1000, 1234, "1000" + blanks(11) + "1234"},
        {13, 0, 2500, "0" + blanks(13) + "2500"},
        {13, 10, 2500, "10" + blanks(11) + "2500"},
        {13, 100, 2500, "100" + blanks(9) + "2500"},
        {13, 1000, 2500, "1000" + blanks(7) + "2500"},
        {17, 999999999, 7, "999999999" + blanks(1) + "7"},
        {13, 12345678, 7, "12345678" + std::string("7")},  // never fewer than no blanks
        {17, 5, -40, "5" + blanks(17) + "-40"},
    };
    for (const Case& c : cases) EXPECT_EQ(row_text(c.total, c.reading, c.base), c.text) << c.total;
}

// The smaller base needs the analogue block sensor and an output type other than frequency; an
// empty type counts as analogue here.
TEST(TankRowText, BaseFollowsKindAndOutputType) {
    EXPECT_EQ(row_base(SensorKind::BlockAnalog, "Аналоговый"), 13);
    EXPECT_EQ(row_base(SensorKind::BlockAnalog, ""), 13);
    EXPECT_EQ(row_base(SensorKind::BlockAnalog, "Частотный"), 17);
    EXPECT_EQ(row_base(SensorKind::BlockDigital, "Аналоговый"), 17);
    EXPECT_EQ(row_base(SensorKind::Addressed, "Аналоговый"), 17);
}

// For BlockAnalog the level is a percentage between two limits, in volts times 1000 or in hertz as
// they stand: 500 + 4000 x 0.5 = 2500, and 30 + 1970 x 0.5 = 1015. A limit that is empty, not a
// number or far too large gives no reading, but only the pair for the chosen output is looked at.
// The other kinds return the level unchanged.
TEST(TankReading, LevelOrPercentageBetweenTheStoredLimits) {
    struct Case {
        SensorKind kind;
        int level;
        TankForm form;
        std::optional<long long> reading;
    };
    const TankForm volts{"", "Аналоговый", "0.5", "4.5", "30", "2000"};
    const TankForm hertz{"", "Частотный", "0.5", "4.5", "30", "2000"};
    const Case cases[] = {
        {SensorKind::BlockAnalog, 50, volts, 2500},
        {SensorKind::BlockAnalog, 0, volts, 500},
        {SensorKind::BlockAnalog, 100, volts, 4500},
        {SensorKind::BlockAnalog, 33, volts, 1820},  // 4000 x 0.33 = 1320
        {SensorKind::BlockAnalog, 50, hertz, 1015},
        {SensorKind::BlockAnalog, 50, {"", "Частотный", "", "", "30", "31"}, 30},     // 0.5 rounds to 0
        {SensorKind::BlockAnalog, 50, {"", "Частотный", "", "", "30", "33"}, 32},     // 1.5 rounds to 2
        {SensorKind::BlockAnalog, 50, {"", "Частотный", "", "", "29.5", "40"}, 35},  // lo 29.5 rounds to 30
        {SensorKind::BlockAnalog, 50, {"", "Аналоговый", "", "", "30", "2000"}, std::nullopt},
        {SensorKind::BlockAnalog, 50, {"", "Аналоговый", "0.5", "x", "", ""}, std::nullopt},
        {SensorKind::BlockAnalog, 50, {"", "Частотный", "0.5", "4.5", "nan", "2000"}, std::nullopt},
        {SensorKind::BlockAnalog, 50, {"", "Аналоговый", "0", "1e300", "", ""}, std::nullopt},
        {SensorKind::BlockDigital, 1234, hertz, 1234},
        {SensorKind::Addressed, 4395, volts, 4395},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.varTypeA + " " + std::to_string(c.level) + " " + c.form.varMaxA + c.form.varMaxI);
        EXPECT_EQ(tank_reading(c.kind, c.level, c.form), c.reading);
    }
}

// Digital and addressed sensors divide the stored maximum by 1000. Its text must be a whole
// number, with blanks around it allowed; anything else gives no scale, which is not the same as a
// valid scale of zero. The analogue kind ignores that text.
TEST(TankChart, FullScaleByKind) {
    auto form = [](const char* max_d, const char* type_a) { return TankForm{max_d, type_a, "", "", "", ""}; };
    EXPECT_EQ(full_scale(SensorKind::BlockDigital, form("4095", "")), 4.095);
    EXPECT_EQ(full_scale(SensorKind::Addressed, form(" 1000 ", "")), 1.0);
    EXPECT_EQ(full_scale(SensorKind::BlockDigital, form("0", "")), 0.0);
    EXPECT_FALSE(full_scale(SensorKind::BlockDigital, form("abc", "")).has_value());
    EXPECT_FALSE(full_scale(SensorKind::Addressed, form("4095.5", "")).has_value());
    EXPECT_FALSE(full_scale(SensorKind::BlockDigital, form("", "")).has_value());
    EXPECT_EQ(full_scale(SensorKind::BlockAnalog, form("abc", "Аналоговый")), 20.0);
    EXPECT_EQ(full_scale(SensorKind::BlockAnalog, form("abc", "Частотный")), 2.0);
}

TEST(TankChart, SegmentsJoinTheLastTwoRowsInAlternatingColours) {
    // Full scale 1: a reading of 560 is 100 pixels; 100 litres are 20 pixels up.
    const auto s = chart_segment({0, 0, ""}, {100, 560, ""}, 1.0, 2);
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ(s->x0, 0);
    EXPECT_DOUBLE_EQ(s->y0, 180);
    EXPECT_DOUBLE_EQ(s->x1, 100);
    EXPECT_DOUBLE_EQ(s->y1, 160);
    // Doubling the full scale halves x: 560 / 5.6 / 2 = 50. Canvas y grows downwards, so y is 180
    // - litres / 5.
    const auto top = chart_segment({100, 560, ""}, {900, 1120, ""}, 2.0, 3);
    ASSERT_TRUE(top.has_value());
    EXPECT_DOUBLE_EQ(top->x0, 50);
    EXPECT_DOUBLE_EQ(top->y1, 0);  // 900 litres reach the top edge

    // The last argument counts the rows with the new one included, so the first segment, drawn at
    // two rows, is green and even counts stay green.
    const std::pair<int, const char*> colours[] = {{2, "GREEN"}, {3, "#ff6f18"}, {4, "GREEN"}, {5, "#ff6f18"}};
    for (const auto& [rows, colour] : colours) EXPECT_EQ(chart_segment({}, {}, 1.0, rows)->colour, colour) << rows;
    // x is divided by the full scale, so a scale of zero has to give no segment.
    EXPECT_FALSE(chart_segment({0, 0, ""}, {10, 100, ""}, 0.0, 2).has_value());
}

// The text kept in each row is written as it stands: row_text would put 17 blanks into "0 5", not
// one.
TEST(TankFile, RowsSeparatedByLineBreaksWithNoneAfterTheLast) {
    EXPECT_EQ(table_file_text({}), "");
    EXPECT_EQ(table_file_text({{0, 5, "0 5"}}), "0 5");
    EXPECT_EQ(table_file_text({{0, 5, "0 5"}, {10, 7, "10 7"}, {20, 9, "20 9"}}), "0 5\n10 7\n20 9");
}

// tm_year counts from 1900 and tm_mon from zero, so month 4 is May and the untouched 0 of the
// second date is January.
TEST(TankFile, InitialNameIsTableAndTheDate) {
    std::tm may17{};
    may17.tm_year = 2024 - 1900;
    may17.tm_mon = 4;
    may17.tm_mday = 17;
    EXPECT_EQ(initial_file_name(may17), "table2024-05-17");
    std::tm jan3{};
    jan3.tm_year = 2025 - 1900;
    jan3.tm_mday = 3;
    EXPECT_EQ(initial_file_name(jan3), "table2025-01-03");
}

class FileReplacing : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so nothing is written to paths
    // built on an empty folder name.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempFolder dir;
};

TEST_F(FileReplacing, NewFileHoldsExactlyTheBytes) {
    const std::string bytes = "0" + blanks(17) + "1234\n10" + blanks(15) + "1300";
    ASSERT_TRUE(write_file_replacing(dir.file("table.txt"), bytes));
    EXPECT_EQ(read_bytes(dir.file("table.txt")), bytes);
    EXPECT_EQ(dir.names(), std::set<std::string>{"table.txt"});

    ASSERT_TRUE(write_file_replacing(dir.file("empty.txt"), ""));
    // read_bytes returns an empty string for a missing file as well, so existence and size are
    // asked of the file system.
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("empty.txt")), 0u);
}

TEST_F(FileReplacing, LongerOldContentIsGoneAndItsPermissionsStay) {
    const std::string path = dir.file("table.txt");
    // The old file is the longer one, so writing over it without cutting it short would leave x's
    // after the three new bytes.
    write_bytes(path, std::string(5000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(write_file_replacing(path, "0 5"));
    EXPECT_EQ(read_bytes(path), "0 5");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::set<std::string>{"table.txt"});
}

TEST_F(FileReplacing, FolderThatCannotBeWrittenChangesNothing) {
    // A path under a regular file cannot be created, whoever runs the test.
    const std::string old_file = dir.file("old.txt");
    write_bytes(old_file, "old table\n");
    // The first path has a file where a folder is needed; the second shows that missing parent
    // folders are not created.
    EXPECT_FALSE(write_file_replacing(old_file + "/table.txt", "new"));
    EXPECT_FALSE(write_file_replacing(dir.file("missing/table.txt"), "new"));
    EXPECT_EQ(read_bytes(old_file), "old table\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{"old.txt"});
}

TEST_F(FileReplacing, AFolderOrDeviceIsNeverReplaced) {
    std::filesystem::create_directory(dir.file("sub"));
    write_bytes(dir.file("sub/keep.txt"), "keep");
    EXPECT_FALSE(write_file_replacing(dir.file("sub"), "new"));
    EXPECT_FALSE(write_file_replacing(dir.file("sub/"), "new"));
    EXPECT_EQ(read_bytes(dir.file("sub/keep.txt")), "keep");
    EXPECT_EQ(dir.names(), std::set<std::string>{"sub"});
    EXPECT_FALSE(write_file_replacing("/dev/null", "new"));
    // Run as root, a rename onto the device node could put a plain file in its place, so the node
    // must still be a character device.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(FileReplacing, WriteFailingHalfWayLeavesTheOldFileWhole) {
    const std::string path = dir.file("table.txt");
    const std::string old_bytes = "0" + blanks(17) + "1234\n10" + blanks(15) + "1300";
    write_bytes(path, old_bytes);
    // The file-size limit holds for every user: writing past it fails with EFBIG.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; once ignored, the write returns an error instead.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be put back without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, since gtest's own output may go
    // to a file under the same limit.
    const bool written = write_file_replacing(path, std::string(100000, '7'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(read_bytes(path), old_bytes);
    EXPECT_EQ(dir.names(), std::set<std::string>{"table.txt"});
}

// A rename onto the link's own path would replace the link, so the new bytes have to go to the
// file it points to.
TEST_F(FileReplacing, ThroughALinkTheNamedFileIsReplacedAndTheLinkKept) {
    write_bytes(dir.file("real.txt"), "old");
    std::filesystem::create_symlink(dir.file("real.txt"), dir.file("link.txt"));
    ASSERT_TRUE(write_file_replacing(dir.file("link.txt"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(read_bytes(dir.file("real.txt")), "new");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link.txt", "real.txt"}));
}

}  // namespace
}  // namespace vm
