/*
 * Builds the program's settings by starting from the defaults in Settings and overwriting a field
 * only when a line of the settings file supplies a good value. load_settings_file gets the text
 * from read_settings_text, apply_text cuts it into numbered lines, and apply_line checks and
 * stores one key and its value. Problems come back as plain text and go through Reporter to a
 * stream, so one bad line does not stop the lines after it. load_settings runs the same path on
 * the default file and passes the collected messages on line by line.
 */
#include "platform/settings.h"

#include <optional>
#include <sstream>

#include "platform/diagnostics.h"
#include "platform/settings_file.h"
#include "protocol/bytes.h"

namespace vm {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Text of blanks only gives an empty string: b runs up to e, and the second loop then has nothing
// left to cut.
std::string trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && is_blank(s[b])) {
        ++b;
    }
    while (e > b && is_blank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// Exactly N bytes as hex pairs; blanks may stand between pairs, not inside one.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_hex_pairs(const std::string& text) {
    std::array<std::uint8_t, N> out{};
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        // Refuses a lone last digit and any pair beyond N, before out is indexed. With N = 3, "4B
        // 7" stops at the 7, and "4B7E2100" stops at the fourth pair with count at 3.
        if (i + 1 >= text.size() || count == N) {
            return std::nullopt;
        }
        const auto hi = hex_digit_value(text[i]);
        const auto lo = hex_digit_value(text[i + 1]);
        if (!hi || !lo) {
            return std::nullopt;
        }
        // For "4B" this is 4 * 16 + 11 = 75, which is 0x4B.
        out[count++] = static_cast<std::uint8_t>(*hi * 16 + *lo);
        i += 2;
    }
    // Too few pairs end here, and so does an empty value, which leaves count at 0.
    if (count != N) {
        return std::nullopt;
    }
    return out;
}

// Keeps references only, so the path and the stream must outlive it. Each message ends in a
// newline, which load_settings needs to split the collected text again.
class Reporter {
public:
    Reporter(const std::string& path, std::ostream& diag) : path_(path), diag_(diag) {}
    void file(const std::string& problem) {
        diag_ << "velmora-monitor: settings file " << path_ << ": " << problem << '\n';
    }
    void line(std::size_t number, const std::string& problem) {
        diag_ << "velmora-monitor: settings file " << path_ << " line " << number << ": "
              << problem << '\n';
    }

private:
    const std::string& path_;
    std::ostream& diag_;
};

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_valid_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned long cp = 0;
        // The lead byte sets how many continuation bytes follow and which of its bits count. 0x80
        // to 0xBF cannot start a character, and 0xC0 and 0xC1 could only start overlong forms, so
        // they fall through to the refusal.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // i + extra is the index of the character's last byte, so a sequence cut off by the end of
        // the text is refused before the loop reads past it.
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Indexed by extra: the smallest code point that needs that many continuation bytes. E0 80
        // 80 decodes to 0, below 0x800, and is refused as overlong.
        const unsigned long lowest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < lowest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Applies one "key = value" line; returns the problem, or an empty text when applied.
std::string apply_line(const std::string& key, const std::string& value, Settings& s) {
    if (key == "write_access_code") {
        // The field is assigned only after the whole value has parsed, so a bad value leaves it as
        // it was, even when an earlier line had set it.
        if (auto b = parse_hex_pairs<3>(value)) {
            s.write_access_code = WriteAccessCode(*b);
            return {};
        }
        return "write_access_code is not 6 hex digits; default kept";
    }
    if (key == "device_password") {
        if (auto b = parse_hex_pairs<8>(value)) {
            s.device_password = DevicePassword(*b);
            return {};
        }
        return "device_password is not 16 hex digits; default kept";
    }
    if (key == "restore_password") {
        // Only text the password entry could hold can ever match what is typed.
        if (!is_valid_utf8(value)) {
            return "restore_password is not valid UTF-8; default kept";
        }
        // RestorePassword::matches compares exactly, so an empty password would accept an empty
        // entry.
        if (!value.empty()) {
            s.restore_password = RestorePassword(value);
            return {};
        }
        return "restore_password is empty; default kept";
    }
    // The key is not echoed: a line typed the wrong way round could hold a secret there.
    return "unknown key; line ignored";
}

void apply_text(const std::string& text, Settings& s, Reporter& report) {
    std::size_t number = 0;
    // A byte-order mark that some editors put first is not part of the first line.
    const std::string bom = "\xEF\xBB\xBF";
    std::size_t start = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // Steps over the newline. After a last line without one, start lies past the end of the
        // text and the loop stops.
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the number agrees with what an
        // editor shows.
        ++number;
        // trim does not treat a carriage return as a blank, so with CRLF line ends it would
        // otherwise stay on the value.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The first = divides the line, so a value may itself contain one: "restore_password =
        // a=b" gives "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            report.line(number, "not of the form key = value; line ignored");
            continue;
        }
        const std::string problem =
            apply_line(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), s);
        if (!problem.empty()) {
            report.line(number, problem);
        }
    }
}

}  // namespace

Settings load_settings_file(const std::string& path, std::ostream& diag) {
    Settings s;
    Reporter report(path, diag);
    SettingsText file = read_settings_text(path);
    if (!file.problem.empty()) {
        report.file(file.problem + "; defaults kept");
    } else if (file.text) {
        apply_text(*file.text, s, report);
    }
    return s;
}

Settings load_settings() {
    std::ostringstream lines;
    Settings s = load_settings_file(settings_file_path(), lines);
    std::istringstream each(lines.str());
    for (std::string line; std::getline(each, line);) {
        diagnostic_line(line);
    }
    return s;
}

}  // namespace vm
