/*
 * Keeps a tank table on disk as a journal of tab-separated lines that grows at its end, and reads
 * a journal or a plain text table back into a TankRecord. TankJournal comes from begin or reopen;
 * its later changes are appended lines, and its row count and sensor change only once the write
 * has succeeded. Reading replays the lines in order, so a deletion is one more line that takes
 * back the last row. The lines written here and the checks in read_journal must therefore change
 * together. unfinished_table uses the same reader to find the newest table still waiting for a
 * decision.
 */
#include "tank/tank_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

#include "platform/settings.h"
#include "platform/text_file.h"
#include "sensor/numbers.h"

namespace vm {

namespace {

// read_journal compares the whole line, so any change to this text makes it refuse the journals
// already on disk.
constexpr const char* kHeader = "velmora-monitor tank journal 1";
constexpr const char* kSuffix = ".journal";

// Field values never carry the journal's separators.
std::string clean(const std::string& value) {
    // A tab left in a value would make an extra field and a line end an extra entry, and
    // read_journal refuses the file for either.
    std::string out = value;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields. Even an empty line gives one,
// which lets the caller read the first field unchecked.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Without `before` all seven fields are written, otherwise only those that differ: a sensor moved
// to another port gives a single "port" line. On reading, the later line replaces the earlier
// value.
std::string sensor_lines(const TankSensor& now, const TankSensor* before) {
    std::string lines;
    auto field = [&](const char* word, const std::string& value, const std::string* old) {
        if (old != nullptr && *old == value) return;
        lines += std::string(word) + "\t" + clean(value) + "\n";
    };
    field("kind", now.kind, before ? &before->kind : nullptr);
    field("address", now.address, before ? &before->address : nullptr);
    field("port", now.port, before ? &before->port : nullptr);
    field("firmware", now.firmware, before ? &before->firmware : nullptr);
    field("empty", now.empty, before ? &before->empty : nullptr);
    field("full", now.full, before ? &before->full : nullptr);
    field("unit", now.unit, before ? &before->unit : nullptr);
    return lines;
}

// The word and six fields, as read_journal expects: time, portion, steady, total, reading, text. A
// steady portion of 20 that brings the total to 120 at reading 1500 has 20, 1, 120 and 1500 after
// its time. An empty time is replaced by the present one.
std::string row_line(const JournalRow& r) {
    const std::string taken = r.taken_at.empty() ? tank_time_now() : clean(r.taken_at);
    return "row\t" + taken + "\t" + std::to_string(r.portion) + "\t" + (r.steady_known ? (r.steady ? "1" : "0") : "-") +
           "\t" + std::to_string(r.row.total) + "\t" + std::to_string(r.row.reading) + "\t" + r.row.text + "\n";
}

// Litres: a whole number up to the largest total; -1 for anything else.
long long parse_litres(const std::string& text) {
    // The length is tested first, so a long run of digits is refused before any conversion.
    if (text.size() > 10 || !is_decimal_digits(text)) return -1;
    const std::optional<long long> value = parse_whole_number(text);
    return value && *value >= 0 && *value <= kMaxTankTotal ? *value : -1;
}

// A reading field: a whole number, a minus sign allowed.
std::optional<long long> parse_reading(const std::string& text) {
    // The sign is taken off before the digits are checked and put back at the end: "-15" is parsed
    // as 15 and returned as -15.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    // Fifteen digits, not counting the sign, are far inside the range of long long, so the
    // negation below cannot overflow.
    if (digits.size() > 15 || !is_decimal_digits(digits)) return std::nullopt;
    const std::optional<long long> magnitude = parse_whole_number(digits);
    if (!magnitude) return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

std::string because(int err) { return save_failure_reason(err); }

// Checks the shape only, not the ranges: a month of 99 passes. Empty has to pass because
// tank_time_now returns it when the time cannot be formatted, and a line written then must still
// be readable.
bool is_time(const std::string& t) {
    // "YYYY-MM-DD HH:MM:SS" or empty.
    if (t.empty()) return true;
    if (t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const bool digit = c >= '0' && c <= '9';
        if (i == 4 || i == 7) {
            if (c != '-') return false;
        } else if (i == 10) {
            if (c != ' ') return false;
        } else if (i == 13 || i == 16) {
            if (c != ':') return false;
        } else if (!digit) {
            return false;
        }
    }
    return true;
}

std::string line_error(std::size_t number, const std::string& what) {
    return "line " + std::to_string(number) + ": " + what;
}

// Replays the entries from the top. One bad line refuses the whole journal, since skipping it
// could bring back a deleted row or lose one without notice.
std::optional<TankRecord> read_journal(const std::vector<std::string>& lines, std::string& error) {
    TankRecord record;
    record.journal = true;
    // There are no lines at all when the file was cut off within its first line, as read_tank_text
    // drops an unfinished line.
    if (lines.empty() || lines[0] != kHeader) {
        error = line_error(1, "a journal of another version than \"" + std::string(kHeader) + "\"");
        return std::nullopt;
    }
    bool began = false;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::size_t number = k + 1;
        const std::vector<std::string> f = split_tabs(lines[k]);
        const std::string& word = f[0];
        // n counts the word itself while the message does not: "port" alone fails want(2) with
        // "takes 1 field, this line has 0".
        auto want = [&](std::size_t n) {
            if (f.size() == n) return true;
            error = line_error(number, "\"" + word + "\" takes " + std::to_string(n - 1) + " field" +
                                           (n == 2 ? "" : "s") + ", this line has " + std::to_string(f.size() - 1));
            return false;
        };
        auto time_field = [&](const std::string& t) {
            if (is_time(t)) return true;
            error = line_error(number, "\"" + t + "\" is not a time YYYY-MM-DD HH:MM:SS");
            return false;
        };
        // Points at the member the word names, or is null for the other entries. A repeated word
        // is allowed here, as note_sensor appends changed values later in the file.
        std::string* sensor_field = word == "kind"       ? &record.sensor.kind
                                    : word == "address"  ? &record.sensor.address
                                    : word == "port"     ? &record.sensor.port
                                    : word == "firmware" ? &record.sensor.firmware
                                    : word == "empty"    ? &record.sensor.empty
                                    : word == "full"     ? &record.sensor.full
                                    : word == "unit"     ? &record.sensor.unit
                                                         : nullptr;
        if (sensor_field != nullptr) {
            if (!want(2)) return std::nullopt;
            *sensor_field = f[1];
        } else if (word == "began") {
            // The order matters: f[1] is sure to exist only after want(2) has passed.
            if (!want(2) || !time_field(f[1])) return std::nullopt;
            if (began) {
                error = line_error(number, "a second \"began\"");
                return std::nullopt;
            }
            began = true;
            record.began_at = f[1];
        } else if (word == "row") {
            if (!want(7) || !time_field(f[1])) return std::nullopt;
            JournalRow row;
            row.taken_at = f[1];
            const long long portion = parse_litres(f[2]);
            if (portion < 0) {
                error = line_error(number, "the portion \"" + f[2] + "\" is not a whole number of litres");
                return std::nullopt;
            }
            row.portion = portion;
            if (f[3] != "1" && f[3] != "0" && f[3] != "-") {
                error = line_error(number, "steady is 1, 0 or -, not \"" + f[3] + "\"");
                return std::nullopt;
            }
            // A "-" leaves both flags false, so steady means something only when steady_known is
            // set.
            row.steady = f[3] == "1";
            row.steady_known = f[3] != "-";
            const long long total = parse_litres(f[4]);
            const std::optional<long long> reading = parse_reading(f[5]);
            if (total < 0 || !reading) {
                error = line_error(number, "\"" + f[4] + "\" and \"" + f[5] + "\" are not litres and a reading");
                return std::nullopt;
            }
            // The table holds each row as numbers and as text; the check below refuses a line in
            // which the two disagree.
            row.row = TankRow{total, *reading, f[6]};
            if (!row_text_holds(row.row)) {
                error = line_error(number, "\"" + f[6] + "\" is not the row of " + f[4] + " litres at " + f[5]);
                return std::nullopt;
            }
            record.rows.push_back(std::move(row));
            // A change after "saved" or "declined" opens the table again: the entries row, saved,
            // row end with saved false, and unfinished_table will offer it.
            record.saved = record.declined = false;
        } else if (word == "delete") {
            if (!want(2) || !time_field(f[1])) return std::nullopt;
            // pop_back on an empty vector is undefined. remove_last writes no deletion when it
            // counts no rows.
            if (record.rows.empty()) {
                error = line_error(number, "a deletion with no row left");
                return std::nullopt;
            }
            record.rows.pop_back();
            record.saved = record.declined = false;
        } else if (word == "saved" || word == "declined") {
            if (!want(2) || !time_field(f[1])) return std::nullopt;
            (word == "saved" ? record.saved : record.declined) = true;
        } else {
            error = line_error(number, "unknown entry \"" + word.substr(0, 40) + "\"");
            return std::nullopt;
        }
    }
    // The time of the last row that remains; rows deleted later and the "saved" entry do not
    // count.
    if (!record.rows.empty()) record.ended_at = record.rows.back().taken_at;
    return record;
}

// Takes one row a line and refuses the whole text at the first line that is not a row.
std::optional<TankRecord> read_text_table(const std::vector<std::string>& lines, std::string& error) {
    TankRecord record;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Lines of blanks are skipped but still counted, so the number in an error matches the
        // file.
        if (lines[k].find_first_not_of(' ') == std::string::npos) continue;
        const std::optional<TankRow> row = parse_row_text(lines[k]);
        if (!row) {
            // The message shows at most 60 bytes, with control characters replaced, because the
            // file may hold anything.
            std::string shown = lines[k].substr(0, 60);
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 0x20) c = '?';
            error = line_error(k + 1, "\"" + shown + "\" is not a row: litres, blanks, reading");
            return std::nullopt;
        }
        JournalRow r;
        r.row = *row;
        r.steady_known = false;
        // The text has no portions, so they are worked out from the totals: 20, 50, 45 give 0, 30
        // and 0. The first has nothing before it, and a falling total is held at 0.
        r.portion = record.rows.empty() ? 0 : row->total - record.rows.back().row.total;
        if (r.portion < 0) r.portion = 0;
        record.rows.push_back(std::move(r));
    }
    return record;
}

// The file's bytes, up to the limit; none with *error set otherwise.
std::optional<std::string> read_bytes(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    // Some systems open a folder as a stream and fail only when it is read, so it is told apart
    // first.
    if (std::filesystem::is_directory(path, ec)) {
        error = "a folder, not a file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    // The last block is usually short: read then fails but gcount still tells how much came. A
    // file of 70000 bytes arrives as 65536 and 4464, and the next attempt gives 0 and ends the
    // loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Tested after each block, so an oversized file is given up early and not read to its end.
        if (bytes.size() > kMaxTankFileBytes) {
            error = "larger than " + std::to_string(kMaxTankFileBytes / (1024 * 1024)) + " MiB";
            return std::nullopt;
        }
    }
    // The end of the file sets eof and fail but not bad. Without this test a read error halfway
    // would pass for a shorter file.
    if (in.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    return bytes;
}

// The length of the journal's whole lines: a last line without its "\n" is left out.
std::size_t whole_lines_length(const std::string& bytes) {
    // For "a\nb\nc" the last line end is at 3, so the length is 4 and "c" is left out.
    const std::size_t last = bytes.rfind('\n');
    return last == std::string::npos ? 0 : last + 1;
}

// Any version's first line; read_journal takes only this one's.
bool starts_as_journal(const std::string& text) { return text.rfind("velmora-monitor tank journal", 0) == 0; }

// Keeps the digits of the time and puts a dash after the eighth, between date and time. The first
// attempt has no number and the second ends in "-2". unfinished_table relies on this naming to
// order journals begun within one second.
std::filesystem::path new_journal_name(const std::filesystem::path& folder, const std::string& began, int attempt) {
    std::string stamp;
    for (char c : began)
        if (c >= '0' && c <= '9') stamp += c;
    if (stamp.size() == 14) stamp.insert(8, "-");
    std::string name = "tank-" + stamp;
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
    return folder / std::filesystem::u8path(name + kSuffix);
}

}  // namespace

std::vector<TankRow> tank_rows_of(const TankRecord& record) {
    std::vector<TankRow> rows;
    rows.reserve(record.rows.size());
    for (const JournalRow& r : record.rows) rows.push_back(r.row);
    return rows;
}

std::filesystem::path tank_tables_folder() { return std::filesystem::u8path(data_directory()) / "tank-tables"; }

// Local time, in the layout is_time accepts. The largest unit comes first, so comparing two such
// texts as text also compares the times; unfinished_table depends on that.
std::string tank_time_now() {
    const std::tm now = local_time(std::time(nullptr));
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &now) == 0) return "";
    return text;
}

std::optional<TankJournal> TankJournal::begin(const std::filesystem::path& folder, const TankSensor& sensor,
                                              std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "не удалось создать папку " + folder.u8string() + ": " + because(ec.value());
        return std::nullopt;
    }
    const std::string began = tank_time_now();
    // The header, the beginning and the sensor go out in a single append, along with the creation
    // of the file.
    const std::string head = std::string(kHeader) + "\n" + "began\t" + began + "\n" + sensor_lines(sensor, nullptr);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = new_journal_name(folder, began, attempt);
        int err = 0;
        if (append_durably(path.u8string(), head, true, &err)) return TankJournal(path, 0, sensor);
        // EEXIST means the name is taken, for example by a journal begun in the same second, so
        // the next number is tried, up to "-100". Other errors are reported at once.
        if (err != EEXIST) {
            error = "не удалось создать файл " + path.u8string() + ": " + because(err);
            return std::nullopt;
        }
    }
    error = "не удалось создать файл в папке " + folder.u8string() + ": " + because(EEXIST);
    return std::nullopt;
}

std::optional<TankJournal> TankJournal::reopen(const TankRecord& record, std::string& error,
                                               const std::filesystem::path& folder) {
    // A plain text table cannot take journal entries, so its rows are copied into a new journal
    // and the table's own file stays as it was.
    if (!record.journal) {
        std::optional<TankJournal> copy = begin(folder, record.sensor, error);
        if (!copy) return std::nullopt;
        std::string lines;
        // Rows read from a text table have no time of their own; row_line gives them the time of
        // the copy.
        for (const JournalRow& r : record.rows) lines += row_line(r);
        if (!copy->write(lines, error)) return std::nullopt;
        // begin returned a journal that counts no rows. Without this, remove_last would take it
        // for empty and write nothing.
        copy->rows_ = record.rows.size();
        return copy;
    }
    // A line cut short would run into the next one written: drop it first.
    std::string read_error;
    const std::optional<std::string> bytes = read_bytes(record.path, read_error);
    if (!bytes || !starts_as_journal(*bytes)) {
        error = "не удалось прочитать файл " + record.path.u8string();
        return std::nullopt;
    }
    const std::size_t whole = whole_lines_length(*bytes);
    // Were the fragment left, the next entry would continue its line, and a single malformed line
    // is enough for read_journal to refuse the file.
    if (whole < bytes->size()) {
        int err = 0;
        if (!cut_file_durably(record.path.u8string(), whole, &err)) {
            error = "не удалось записать файл " + record.path.u8string() + ": " + because(err);
            return std::nullopt;
        }
    }
    // The row count comes from the record, so the record must match what the file holds now.
    return TankJournal(record.path, record.rows.size(), record.sensor);
}

// Changes nothing in the object itself; callers update their count or sensor only after it returns
// true.
bool TankJournal::write(const std::string& lines, std::string& error) {
    int err = 0;
    if (append_durably(path_.u8string(), lines, false, &err)) return true;
    error = "не удалось записать файл " + path_.u8string() + ": " + because(err);
    return false;
}

bool TankJournal::add(const JournalRow& row, std::string& error) {
    // read_journal makes the same check, so a row let through here would make the whole journal
    // unreadable later.
    if (!row_text_holds(row.row)) {
        error = "строка таблицы \"" + clean(row.row.text) + "\" не записана: её текст не совпадает с её числами";
        return false;
    }
    if (!write(row_line(row), error)) return false;
    ++rows_;
    return true;
}

bool TankJournal::remove_last(std::string& error) {
    // With no rows this succeeds without writing, because read_journal refuses a deletion that has
    // no row to take back.
    if (rows_ == 0) return true;
    if (!write("delete\t" + tank_time_now() + "\n", error)) return false;
    --rows_;
    return true;
}

bool TankJournal::note_sensor(const TankSensor& sensor, std::string& error) {
    const std::string lines = sensor_lines(sensor, &sensor_);
    if (lines.empty()) return true;
    if (!write(lines, error)) return false;
    // Replaced only after the write: when that fails, the next call finds the same differences and
    // tries them again.
    sensor_ = sensor;
    return true;
}

// Not final: a row or deletion written afterwards cancels the mark when the journal is read.
bool TankJournal::mark_saved(std::string& error) { return write("saved\t" + tank_time_now() + "\n", error); }

bool TankJournal::mark_declined(std::string& error) { return write("declined\t" + tank_time_now() + "\n", error); }

std::optional<TankRecord> read_tank_text(const std::string& bytes, std::string& error) {
    const bool journal = starts_as_journal(bytes);
    // A journal's last line counts once its "\n" is written; a saved table
    // has none after its last row.
    const std::string text = journal ? bytes.substr(0, whole_lines_length(bytes)) : bytes;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final "\n" makes no extra empty line: "a\nb\n" and "a\nb" both give two lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (journal) return read_journal(lines, error);
    return read_text_table(lines, error);
}

std::optional<TankRecord> read_tank_file(const std::filesystem::path& path, std::string& error) {
    std::string why;
    const std::optional<std::string> bytes = read_bytes(path, why);
    if (!bytes) {
        error = path.u8string() + ": " + why;
        return std::nullopt;
    }
    std::optional<TankRecord> record = read_tank_text(*bytes, why);
    if (!record) {
        error = path.u8string() + ": " + why;
        return std::nullopt;
    }
    // reopen needs the path to go on writing in the same file.
    record->path = path;
    return record;
}

// Returns none when the folder cannot be opened, so a missing folder simply means no unfinished
// table. Files that cannot be read or parsed are passed over and their errors dropped.
std::optional<TankRecord> unfinished_table(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<TankRecord> newest;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path& path = it->path();
        if (path.extension() != kSuffix || !it->is_regular_file(ec)) continue;
        std::string error;
        std::optional<TankRecord> record = read_tank_file(path, error);
        // A journal without rows is passed over too: there is nothing in it to go on with.
        if (!record || !record->journal || record->saved || record->declined || record->rows.empty()) continue;
        // The later beginning; within one second, the later name (tank-...-2 after tank-...).
        auto order = [](const TankRecord& r) {
            const std::string name = r.path.filename().u8string();
            // The length goes before the name because "-10" sorts ahead of "-2" as text; the
            // longer name has the higher number.
            return std::make_tuple(r.began_at, name.size(), name);
        };
        if (!newest || order(*record) > order(*newest)) newest = std::move(record);
    }
    return newest;
}

}  // namespace vm
