#pragma once
// The tank table's journal: every row on disk before the list shows it, so
// that a table survives a closed window, a crash or a power cut and can be
// continued. One journal is one table; it lives in tank_tables_folder().
//
// A journal is UTF-8 text, one entry a line, each line ended by "\n"; an
// entry is a word, then its fields separated by tabs:
//   velmora-monitor tank journal 1        the first line, always
//   began   <time>                       when the table began
//   kind | address | port | firmware | empty | full | unit   <text>
//                                        the sensor as known (a later line
//                                        of the same word replaces it)
//   row     <time> <portion> <steady> <row text>
//                                        a row as the saved file holds it;
//                                        steady is 1, 0 or - (not known)
//   delete  <time>                       the last row removed
//   saved   <time>                       the table was saved as it stands
//   declined <time>                      not to be offered for continuing
// Times are local, "YYYY-MM-DD HH:MM:SS". A row or deletion after "saved" or
// "declined" makes the table one to offer again. A last line without its
// "\n" (the program stopped while writing it) is not part of the journal.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tank/tank_rows.h"

namespace vm {

// The sensor a table was taken from, as far as it was known. Texts as the
// window shows them; unit is "N", "Hz" or "mV".
struct TankSensor {
    std::string kind;
    std::string address;
    std::string port;
    std::string firmware;
    std::string empty;
    std::string full;
    std::string unit;
};

// A row with what the export and the report need beside it.
struct JournalRow {
    TankRow row;
    long long portion = 0;       // litres added by this row (0 for the first)
    bool steady = false;         // the sensor's reading had settled when it was taken
    bool steady_known = true;    // false for rows of a saved text file
    std::string taken_at;        // local time; empty where not known
};

// A journal or a saved table as read.
struct TankRecord {
    std::string began_at, ended_at;  // local "YYYY-MM-DD HH:MM:SS"; empty where unknown
    TankSensor sensor;
    std::vector<JournalRow> rows;    // after every deletion the journal records
    bool saved = false, declined = false;
    bool journal = false;            // read from a journal (else from a saved text file)
    std::filesystem::path path;
};

// The rows alone, as the list and the saved file hold them.
std::vector<TankRow> tank_rows_of(const TankRecord& record);

// $XDG_DATA_HOME/velmora-monitor/tank-tables on Linux (~/.local/share/...
// when the variable is unset); a tank-tables folder beside the settings file
// on Windows.
std::filesystem::path tank_tables_folder();

// The local time now as "YYYY-MM-DD HH:MM:SS".
std::string tank_time_now();

// One open journal. Each call writes its line, flushes and syncs it (so a
// power cut keeps it) before it returns; on failure *error says why in the
// user's words and the journal on disk is left as it was before the call.
class TankJournal {
public:
    // A new journal in `folder` (made if missing) for a table beginning now.
    static std::optional<TankJournal> begin(const std::filesystem::path& folder, const TankSensor& sensor,
                                            std::string& error);
    // Continues an earlier table: a journal is appended to (a line cut short
    // at its end is dropped first); the rows of a saved text file are copied
    // into a new journal in `folder`.
    static std::optional<TankJournal> reopen(const TankRecord& record, std::string& error,
                                             const std::filesystem::path& folder = tank_tables_folder());

    // A row added; taken_at is filled with the time now when empty.
    bool add(const JournalRow& row, std::string& error);
    // The last row removed; nothing is written when there is none.
    bool remove_last(std::string& error);
    // The sensor as it is known now (firmware, calibration points read later).
    bool note_sensor(const TankSensor& sensor, std::string& error);
    bool mark_saved(std::string& error);
    // Not to be offered for continuing again.
    bool mark_declined(std::string& error);

    const std::filesystem::path& path() const { return path_; }
    std::size_t rows() const { return rows_; }

private:
    TankJournal(std::filesystem::path path, std::size_t rows, TankSensor sensor)
        : path_(std::move(path)), rows_(rows), sensor_(std::move(sensor)) {}
    bool write(const std::string& lines, std::string& error);

    std::filesystem::path path_;
    std::size_t rows_ = 0;
    TankSensor sensor_;
};

// A journal, or a saved text table (one row text a line, blank lines
// skipped). A journal cut in the middle of a line is read up to its last
// whole line. None for a file that is neither, with *error naming the file's
// line at fault (in English, as velmora-cli prints it).
std::optional<TankRecord> read_tank_file(const std::filesystem::path& path, std::string& error);
// The same for text already read ("-" as the path's name for standard input).
std::optional<TankRecord> read_tank_text(const std::string& text, std::string& error);

// The newest journal in `folder` that was never saved, never declined and
// still has rows; none when there is no such journal (or no folder).
std::optional<TankRecord> unfinished_table(const std::filesystem::path& folder);

// The largest file read as a table.
inline constexpr std::size_t kMaxTankFileBytes = 16 * 1024 * 1024;

}  // namespace vm
