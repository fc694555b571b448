/*
 * Tests the journal that keeps a tank table on disk while the table is being taken. Tests change a
 * table through a TankJournal and then read the file again by its path with read_tank_file(), so
 * what is checked is the file and not what the object remembers. Others write damaged, cut or
 * plain saved files by hand to pin down what the reader accepts and how it words a refusal. The
 * rest cover continuing a table, finding one left unfinished, and where the journals live.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tank/tank_journal.h"
#include "tank_folder.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TankFolder;
using test::write_bytes;

const TankSensor kSensor{"Блочный цифровой", "1", "/dev/ttyUSB0", "2.4", "12", "4020", "N"};

// The text is built from the same total and reading, as add() demands. The time is not set here;
// the journal supplies it.
JournalRow row_of(long long total, long long reading, long long portion, bool steady) {
    JournalRow r;
    r.row = TankRow{total, reading, row_text(total, reading, 17)};
    r.portion = portion;
    r.steady = steady;
    return r;
}

std::vector<long long> totals(const TankRecord& record) {
    std::vector<long long> out;
    for (const JournalRow& r : record.rows) out.push_back(r.row.total);
    return out;
}

// Fails the test when the file cannot be read, but returns an empty record so that the caller goes
// on and reports its own mismatches too.
TankRecord read_back(const fs::path& path) {
    std::string error;
    std::optional<TankRecord> record = read_tank_file(path, error);
    EXPECT_TRUE(record) << error;
    return record ? *record : TankRecord{};
}

TEST(TankJournal, EachCallIsOnDiskWhenItReturns) {
    TankFolder folder;
    std::string error;
    std::optional<TankJournal> journal = TankJournal::begin(folder.path() / "tables", kSensor, error);
    ASSERT_TRUE(journal) << error;
    EXPECT_EQ(journal->path().parent_path(), folder.path() / "tables");

    TankRecord record = read_back(journal->path());
    EXPECT_TRUE(record.journal);
    EXPECT_TRUE(record.rows.empty());
    // A time written like "2026-05-17 09:00:00" has 19 characters; the value itself depends on the
    // clock.
    EXPECT_EQ(record.began_at.size(), 19u);
    EXPECT_EQ(record.sensor.kind, kSensor.kind);
    EXPECT_EQ(record.sensor.firmware, "2.4");
    EXPECT_EQ(record.sensor.unit, "N");

    // Each step, then the totals the file holds right after it.
    struct Step {
        const char* what;
        std::function<bool()> run;
        std::vector<long long> totals;
        bool saved;
    };
    // The steps share one journal, so their order counts. Saving marks the rows as they stood:
    // adding 150 clears the mark, and deleting 150 again brings back rows 0 and 50 but not the
    // mark. Deleting from an empty table succeeds without writing a deletion, since the reader
    // refuses a file that deletes a row it does not have.
    const std::vector<Step> steps = {
        {"first row", [&] { return journal->add(row_of(0, 12, 0, true), error); }, {0}, false},
        {"second row", [&] { return journal->add(row_of(50, 410, 50, false), error); }, {0, 50}, false},
        {"third row", [&] { return journal->add(row_of(100, 820, 50, true), error); }, {0, 50, 100}, false},
        {"deletion", [&] { return journal->remove_last(error); }, {0, 50}, false},
        {"saved", [&] { return journal->mark_saved(error); }, {0, 50}, true},
        {"row after saving", [&] { return journal->add(row_of(150, 1240, 100, true), error); }, {0, 50, 150}, false},
        {"deletion", [&] { return journal->remove_last(error); }, {0, 50}, false},
        {"deletion", [&] { return journal->remove_last(error); }, {0}, false},
        {"deletion", [&] { return journal->remove_last(error); }, {}, false},
        {"deletion of nothing", [&] { return journal->remove_last(error); }, {}, false},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.run()) << step.what << ": " << error;
        record = read_back(journal->path());
        EXPECT_EQ(totals(record), step.totals) << step.what;
        EXPECT_EQ(record.saved, step.saved) << step.what;
        EXPECT_EQ(journal->rows(), step.totals.size()) << step.what;
    }

    // The rows keep what the report needs.
    ASSERT_TRUE(journal->add(row_of(0, 15, 0, false), error)) << error;
    ASSERT_TRUE(journal->add(row_of(60, 500, 60, true), error)) << error;
    record = read_back(journal->path());
    ASSERT_EQ(record.rows.size(), 2u);
    const JournalRow& last = record.rows.back();
    EXPECT_EQ(last.row.text, row_text(60, 500, 17));
    EXPECT_EQ(last.row.reading, 500);
    EXPECT_EQ(last.portion, 60);
    EXPECT_TRUE(last.steady);
    EXPECT_TRUE(last.steady_known);
    EXPECT_FALSE(record.rows.front().steady);
    EXPECT_EQ(last.taken_at.size(), 19u);
    EXPECT_EQ(record.ended_at, last.taken_at);
    EXPECT_EQ(tank_rows_of(record).back().text, last.row.text);
}

TEST(TankJournal, SensorNotedLaterReplacesWhatWasKnown) {
    TankFolder folder;
    std::string error;
    TankSensor sensor = kSensor;
    sensor.firmware = "";
    std::optional<TankJournal> journal = TankJournal::begin(folder.path(), sensor, error);
    ASSERT_TRUE(journal) << error;
    sensor.firmware = "3.1\tbeta\nx";
    sensor.full = "4095";
    ASSERT_TRUE(journal->note_sensor(sensor, error)) << error;
    const TankRecord record = read_back(journal->path());
    // Tabs and line breaks cannot split the journal's lines.
    EXPECT_EQ(record.sensor.firmware, "3.1 beta x");
    EXPECT_EQ(record.sensor.full, "4095");
    EXPECT_EQ(record.sensor.empty, kSensor.empty);
}

TEST(TankJournal, RowWhoseTextIsNotItsNumbersIsRefusedAndNotWritten) {
    TankFolder folder;
    std::string error;
    std::optional<TankJournal> journal = TankJournal::begin(folder.path(), kSensor, error);
    ASSERT_TRUE(journal) << error;
    const std::string before = read_bytes(journal->path());
    JournalRow bad = row_of(10, 40, 10, true);
    // The line break in this text would start another entry in the file, so add() has to refuse
    // before it writes a byte.
    bad.row.text = "10\t40\nrow";
    EXPECT_FALSE(journal->add(bad, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_bytes(journal->path()), before);
    EXPECT_EQ(journal->rows(), 0u);
}

TEST(TankJournal, CutAnywhereReadsUpToItsLastWholeRow) {
    TankFolder folder;
    std::string error;
    std::optional<TankJournal> journal = TankJournal::begin(folder.path(), kSensor, error);
    ASSERT_TRUE(journal) << error;
    for (long long k = 0; k < 3; ++k) ASSERT_TRUE(journal->add(row_of(k * 50, 100 + k * 400, 50, true), error));
    const std::string whole = read_bytes(journal->path());

    // A row counts once the "\n" that ends its line is on the disk.
    for (std::size_t cut = whole.find("\nrow") + 1; cut <= whole.size(); ++cut) {
        const std::string part = whole.substr(0, cut);
        // Counts the row entries in the part that are followed by a line end. Cut just before the
        // last "\n", the third row shows all its digits and still does not count, because a
        // finished number cannot be told from a shortened one.
        std::size_t whole_rows = 0;
        for (std::size_t at = part.find("\nrow\t"); at != std::string::npos; at = part.find("\nrow\t", at + 1))
            if (part.find('\n', at + 1) != std::string::npos) ++whole_rows;
        write_bytes(journal->path(), part);
        const TankRecord record = read_back(journal->path());
        ASSERT_EQ(record.rows.size(), whole_rows) << "cut at " << cut;
    }

    // Cut inside the third row: continuing drops the broken line first, and
    // the next row follows the second.
    write_bytes(journal->path(), whole.substr(0, whole.size() - 5));
    const TankRecord cut = read_back(journal->path());
    ASSERT_EQ(totals(cut), (std::vector<long long>{0, 50}));
    // The record holds the two whole rows and the path of the file. Were the broken tail left in
    // place, the row for 75 would be written onto the end of it and spoil the line.
    std::optional<TankJournal> again = TankJournal::reopen(cut, error, folder.path());
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->path(), journal->path());
    EXPECT_EQ(again->rows(), 2u);
    ASSERT_TRUE(again->add(row_of(75, 999, 25, false), error)) << error;
    EXPECT_EQ(totals(read_back(again->path())), (std::vector<long long>{0, 50, 75}));
}

TEST(TankJournal, DamagedLinesAreNamedByNumber) {
    const std::string head = "velmora-monitor tank journal 1\nbegan\t2026-05-17 09:00:00\n";
    const std::string good_row = "row\t2026-05-17 09:01:00\t0\t1\t0\t12\t0                 12\n";
    struct Case {
        std::string line;
        const char* expected;
    } cases[] = {
        {"row\t2026-05-17 09:01:00\t0\t1\t0\t12\n", "line 4: \"row\" takes 6 fields"},
        {"row\t2026-05-17 09:01:00\t0\t1\t0\t13\t0                 12\n", "line 4: \"0                 12\" is not the row of 0 litres at 13"},
        {"row\t2026-05-17 09:01:00\t0\tyes\t0\t12\t0 12\n", "line 4: steady is 1, 0 or -"},
        {"row\t2026-05-17 09:01:00\tfive\t1\t0\t12\t0 12\n", "line 4: the portion \"five\""},
        {"row\t2026-05-17 09:01:00\t0\t1\t-3\t12\t-3 12\n", "line 4: \"-3\" and \"12\" are not litres"},
        {"row\t17.05.2026\t0\t1\t0\t12\t0 12\n", "line 4: \"17.05.2026\" is not a time"},
        {"delete\t2026-05-17 09:02:00\ndelete\t2026-05-17 09:02:00\n", "line 5: a deletion with no row left"},
        {"began\t2026-05-17 09:00:00\n", "line 4: a second \"began\""},
        {"comment\tsomething\n", "line 4: unknown entry \"comment\""},
        {"\n", "line 4: unknown entry \"\""},
    };
    TankFolder folder;
    for (const Case& c : cases) {
        const fs::path path = folder.path() / "damaged.journal";
        // A good row follows the damage, so it cannot pass for the broken last line that a cut
        // leaves, which the reader drops without an error.
        write_bytes(path, head + good_row + c.line + good_row);
        std::string error;
        EXPECT_FALSE(read_tank_file(path, error)) << c.line;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.rfind(path.u8string(), 0), 0u) << error;
    }
    // A journal whose first line promises another format is not guessed at.
    const fs::path later = folder.path() / "later.journal";
    write_bytes(later, "velmora-monitor tank journal 2\n" + good_row);
    std::string error;
    EXPECT_FALSE(read_tank_file(later, error));
    EXPECT_NE(error.find("line 1: a journal of another version"), std::string::npos) << error;
}

TEST(TankSavedTable, ReadsTheSavedFileBackAsItsRows) {
    // The third argument is 13 here and 17 in the other tests; saved tables are read with either.
    const std::vector<TankRow> rows = {{0, 12, row_text(0, 12, 13)},
                                       {50, 2500, row_text(50, 2500, 13)},
                                       {1000, 4480, row_text(1000, 4480, 13)}};
    TankFolder folder;
    // As saved on Linux and on Windows, and after an editor added a final line break.
    std::string crlf = rows[0].text + "\r\n" + rows[1].text + "\r\n" + rows[2].text;
    for (const std::string& text : {table_file_text(rows), crlf, crlf + "\r\n"}) {
        const fs::path path = folder.path() / "table2026-05-17.txt";
        write_bytes(path, text);
        const TankRecord record = read_back(path);
        EXPECT_FALSE(record.journal);
        EXPECT_EQ(record.path, path);
        ASSERT_EQ(record.rows.size(), 3u);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(record.rows[k].row.text, rows[k].text);
            EXPECT_EQ(record.rows[k].row.reading, rows[k].reading);
            // A plain table says nothing about steadiness, so it is marked unknown rather than
            // unsteady.
            EXPECT_FALSE(record.rows[k].steady_known);
        }
        // The saved file holds no portion; it is worked out as the step from the row before, 1000
        // - 50.
        EXPECT_EQ(record.rows[2].portion, 950);
    }

    // A file with no bytes is a table without rows, not an error.
    write_bytes(folder.path() / "empty.txt", "");
    EXPECT_TRUE(read_back(folder.path() / "empty.txt").rows.empty());

    std::string error;
    write_bytes(folder.path() / "bad.txt", rows[0].text + "\n" + rows[1].text + "\n50 litres\n");
    EXPECT_FALSE(read_tank_file(folder.path() / "bad.txt", error));
    EXPECT_NE(error.find("line 3: \"50 litres\" is not a row"), std::string::npos) << error;
    EXPECT_FALSE(read_tank_file(folder.path() / "missing.txt", error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_FALSE(read_tank_file(folder.path(), error));
    EXPECT_NE(error.find("a folder"), std::string::npos) << error;
    // One byte over the limit. The digits are no proper row either, so a message about the size
    // shows that the size is checked first.
    write_bytes(folder.path() / "huge.txt", std::string(kMaxTankFileBytes + 1, '1'));
    EXPECT_FALSE(read_tank_file(folder.path() / "huge.txt", error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(TankSavedTable, ContinuedInANewJournalLeavingTheFileAlone) {
    TankFolder folder;
    const fs::path saved = folder.path() / "table.txt";
    const std::string text = row_text(0, 12, 17) + "\n" + row_text(40, 300, 17);
    write_bytes(saved, text);
    std::string error;
    // The record came from a plain file, so reopen() starts a new journal in the given folder and
    // carries the two rows into it instead of appending to the file.
    std::optional<TankJournal> journal = TankJournal::reopen(read_back(saved), error, folder.path() / "tables");
    ASSERT_TRUE(journal) << error;
    ASSERT_TRUE(journal->add(row_of(90, 700, 50, true), error)) << error;
    EXPECT_EQ(read_bytes(saved), text);
    const TankRecord record = read_back(journal->path());
    EXPECT_TRUE(record.journal);
    EXPECT_EQ(totals(record), (std::vector<long long>{0, 40, 90}));
    // The carried rows keep their steadiness unknown; only the row added now has it.
    EXPECT_FALSE(record.rows[1].steady_known);
    EXPECT_TRUE(record.rows[2].steady_known);
}

TEST(TankUnfinished, NewestNeverSavedNeverDeclinedWithRows) {
    TankFolder folder;
    const fs::path tables = folder.path() / "tank-tables";
    // A fresh profile has no folder at all.
    EXPECT_FALSE(unfinished_table(tables));

    std::string error;
    auto journal_with = [&](int rows) {
        std::optional<TankJournal> j = TankJournal::begin(tables, kSensor, error);
        EXPECT_TRUE(j) << error;
        for (int k = 0; k < rows; ++k) EXPECT_TRUE(j->add(row_of(k * 10, k * 100, 10, true), error)) << error;
        return *j;
    };
    // Begun back to back, these may share one second, yet the newest must still be found. The two
    // begun after `newer` do not count: one is saved, the other has had its only row deleted.
    TankJournal older = journal_with(2);
    TankJournal newer = journal_with(3);
    TankJournal saved = journal_with(4);
    ASSERT_TRUE(saved.mark_saved(error));
    TankJournal empty = journal_with(1);
    ASSERT_TRUE(empty.remove_last(error));
    // An unreadable journal is passed over without hiding the good ones, and the text file is
    // passed over even though it holds a proper row.
    write_bytes(tables / "tank-99999999-999999.journal", "velmora-monitor tank journal 1\nnonsense\n");
    write_bytes(tables / "notes.txt", row_text(0, 1, 17));

    std::optional<TankRecord> found = unfinished_table(tables);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, newer.path());
    EXPECT_EQ(found->rows.size(), 3u);

    // "No" to the newest: the older one is next, and after it none.
    ASSERT_TRUE(newer.mark_declined(error)) << error;
    found = unfinished_table(tables);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, older.path());
    ASSERT_TRUE(older.mark_saved(error)) << error;
    EXPECT_FALSE(unfinished_table(tables));
    // Every journal is still in the folder.
    EXPECT_TRUE(fs::exists(newer.path()));
    EXPECT_TRUE(fs::exists(older.path()));
}

#ifndef _WIN32
TEST(TankFolderPlace, FollowsXdgDataHomeOrTheHome) {
    // The environment belongs to the whole process, so it is put back at the end. setenv() may
    // invalidate what getenv() returned, so the values are copied first, and old_xdg then only
    // tells whether the variable was set.
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string kept_xdg = old_xdg ? old_xdg : "";
    const std::string kept_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("XDG_DATA_HOME", "/data/place", 1);
    EXPECT_EQ(tank_tables_folder(), fs::path("/data/place/velmora-monitor/tank-tables"));
    ::setenv("XDG_DATA_HOME", "relative/place", 1);
    // A relative path in the variable is ignored as if it were unset, as the XDG rules ask.
    EXPECT_EQ(tank_tables_folder(), fs::path("/home/tester/.local/share/velmora-monitor/tank-tables"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(tank_tables_folder(), fs::path("/home/tester/.local/share/velmora-monitor/tank-tables"));
    ::setenv("HOME", kept_home.c_str(), 1);
    if (old_xdg) ::setenv("XDG_DATA_HOME", kept_xdg.c_str(), 1);
}

TEST(TankJournal, UnwritableFolderGivesTheReasonAndNoJournal) {
    TankFolder folder;
    // A file where the folder should be.
    write_bytes(folder.path() / "tank-tables", "");
    std::string error;
    // The folder cannot be made because a file has its name, and the message must contain that
    // name.
    EXPECT_FALSE(TankJournal::begin(folder.path() / "tank-tables", kSensor, error));
    EXPECT_NE(error.find("tank-tables"), std::string::npos) << error;
    EXPECT_FALSE(error.empty());

    // A journal whose file went away mid-table: the call fails and says so.
    std::optional<TankJournal> journal = TankJournal::begin(folder.path() / "ok", kSensor, error);
    ASSERT_TRUE(journal) << error;
    fs::remove(journal->path());
    error.clear();
    EXPECT_FALSE(journal->add(row_of(0, 1, 0, true), error));
    EXPECT_NE(error.find(journal->path().u8string()), std::string::npos) << error;
    // A failed add() leaves the row count as it was and does not create the file anew, which would
    // leave a journal without its header.
    EXPECT_EQ(journal->rows(), 0u);
    EXPECT_FALSE(fs::exists(journal->path()));
}
#endif

}  // namespace
}  // namespace vm
