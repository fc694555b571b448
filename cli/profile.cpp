/*
 * Turns sensor settings into text and back. Conf lines, JSON and KEY=VALUE pairs all pass through
 * add_entry into a Profile of text entries, and checked then tests them against the kind named, or
 * against each kind that has the keys given. With the sensor's own profile at hand, with_partners
 * fills in missing halves of pairs and check_for_kind tests the result as complete. The kKeys
 * table decides which keys exist, what they take and the order they are written in. Values stay
 * text until a write function converts them, and those conversions rely on the earlier checks.
 */
#include "cli/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/words.h"
#include "protocol/bytes.h"
#include "sensor/calibration_points.h"
#include "sensor/numbers.h"

namespace vm::cli {

namespace {

// One bit for each kind, so that a rule can name several and check_without_kind can narrow them
// with a bitwise and. "address" has kA | kD = 3 and "max_reading" has kD | kN = 6; a profile with
// both leaves 3 & 6 = 2, the digital kind.
enum KindMask : unsigned { kA = 1, kD = 2, kN = 4 };

unsigned mask_of(ProfileKind kind) {
    switch (kind) {
        case ProfileKind::Addressed: return kA;
        case ProfileKind::Digital: return kD;
        case ProfileKind::Analogue: return kN;
    }
    return 0;
}

// A key: the kinds that have it, and the words it takes or the whole
// numbers lo..hi. The readings' ranges follow the kind and the output, so
// reading checks only that they are numbers.
struct KeyRule {
    const char* key;
    unsigned kinds;
    // Null for a number key. When it is set, lo and hi are not looked at.
    const WordTable* words;
    // Both bounds are inclusive. A lo of kReading marks a reading, for which hi means nothing.
    long long lo;
    long long hi;
};

// Cannot be mistaken for a real bound: the other number keys in the table start at 0 or 1.
constexpr long long kReading = -1;  // lo of the two reading keys

// The order of the rows is the order in write_conf, write_json, the help text and the key lists in
// messages, so moving a row changes what users and scripts see. The bounds of empty and full stop
// one below kCalibrationLimit because hi is itself allowed.
const KeyRule kKeys[] = {
    {"address", kA | kD, nullptr, 1, 255},
    {"range", kA, &kRangeWords, 0, 0},
    {"thermal_compensation", kA, &kSwitchWords, 0, 0},
    {"frequency_output", kA, &kSwitchWords, 0, 0},
    {"self_generation", kA, &kSwitchWords, 0, 0},
    {"filter", kA | kD | kN, &kFilterWords, 0, 0},
    {"max_reading", kD | kN, nullptr, kReading, 0},
    {"min_reading", kD | kN, nullptr, kReading, 0},
    {"autogeneration", kD, &kAutoGenWords, 0, 0},
    {"autogeneration_interval", kD, nullptr, 1, 255},
    {"line_speed", kD, &kSpeedWords, 0, 0},
    {"output", kN, &kOutputWords, 0, 0},
    {"pull_up", kN, &kSwitchWords, 0, 0},
    {"empty", kA | kD | kN, nullptr, 0, kCalibrationLimit - 1},
    {"full", kA | kD | kN, nullptr, 0, kCalibrationLimit - 1},
};

// Gives null for "kind" too, which is kept in Profile::kind and has no row. Code that uses the
// result without a test relies on the entries having passed check_entry, or on their keys having
// been written out here from the table's names.
const KeyRule* rule_of(const std::string& key) {
    for (const KeyRule& k : kKeys)
        if (key == k.key) return &k;
    return nullptr;
}

// "an addressed", "a digital", "an analogue".
std::string a_kind(ProfileKind kind) {
    return std::string(kind == ProfileKind::Digital ? "a " : "an ") + kind_word(kind);
}

// The list always opens with "kind, ". exclude_keys cuts those six characters off, so the two must
// change together.
std::string keys_of(unsigned kinds) {
    std::string out = "kind";
    for (const KeyRule& k : kKeys)
        if (k.kinds & kinds) out += std::string(", ") + k.key;
    return out;
}

std::string where(const std::string& source, std::size_t line) {
    return line ? source + " line " + std::to_string(line) : source;
}

std::string about(const std::string& source, const Entry& e) { return where(source, e.line) + ": key '" + e.key + "'"; }

// Digits, then at most three decimals after a point: "20", "19.536".
bool is_reading_text(const std::string& text) {
    // Without a point, find gives npos and substr then takes the whole text. The part before the
    // point may have at most six digits, so "1234567" is refused here, before any range is looked
    // at.
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    if (!is_decimal_digits(whole) || whole.size() > 6) return false;
    if (point == std::string::npos) return true;
    const std::string decimals = text.substr(point + 1);
    return is_decimal_digits(decimals) && decimals.size() <= 3;
}

// The limit of nine digits keeps std::stoll from overflowing. It counts leading zeros, so ten
// digits are refused even when the value is small.
std::optional<long long> whole_value(const std::string& text) {
    if (!is_decimal_digits(text) || text.size() > 9) return std::nullopt;
    return std::stoll(text);
}

// The checks one key's value passes whatever the kind; empty when it does.
std::string check_entry(const Entry& e, const std::string& source) {
    const KeyRule* rule = rule_of(e.key);
    if (!rule) return where(source, e.line) + ": unknown key '" + e.key + "'; keys: " + keys_of(kA | kD | kN);
    if (rule->words) {
        if (!text_of_word(*rule->words, e.value))
            return about(source, e) + ": '" + e.value + "' is not allowed; allowed: " + allowed_words(*rule->words);
        return {};
    }
    // Must come before the whole-number test below: with lo -1 and hi 0 that test would accept
    // nothing but 0 as a reading.
    if (rule->lo == kReading) {
        if (!is_reading_text(e.value))
            return about(source, e) + ": '" + e.value + "' is not a number (digits, at most three decimals)";
        return {};
    }
    const std::optional<long long> v = whole_value(e.value);
    if (!v || *v < rule->lo || *v > rule->hi)
        return about(source, e) + ": '" + e.value + "' is not allowed; allowed: a whole number from " +
               std::to_string(rule->lo) + " to " + std::to_string(rule->hi);
    return {};
}

// Adds the entry (or the kind) after its checks; the message when it fails.
std::string add_entry(Profile& p, Entry e, const std::string& source) {
    // The kind goes into p.kind and never into entries, so the loops that look up a rule for each
    // entry do not meet it.
    if (e.key == "kind") {
        if (p.kind) return where(source, e.line) + ": key 'kind' is given twice";
        p.kind = profile_kind_of_word(e.value);
        if (!p.kind) return about(source, e) + ": '" + e.value + "' is not allowed; allowed: " + allowed_words(kKindWords);
        return {};
    }
    // Tested before the value, so a second "filter" is reported as a repeat even if its value is
    // wrong as well. This is what keeps one entry per key, on which find depends.
    if (const Entry* before = p.find(e.key))
        return where(source, e.line) + ": key '" + e.key + "' is given twice" +
               (before->line ? " (first on line " + std::to_string(before->line) + ")" : "");
    if (std::string problem = check_entry(e, source); !problem.empty()) return problem;
    p.entries.push_back(std::move(e));
    return {};
}

// Declared ahead because the two functions below call it. The definition stands in a later unnamed
// namespace block, which is the same namespace within one source file.
std::string check_for_kind_of(const Profile& p, ProfileKind kind, const std::string& source, bool whole);

// Without `kind`, the kinds that have every key given stand for it: the
// profile passes when it passes for one of them (the sensor's kind is
// checked again once it is known), so nothing is sent for a profile no
// sensor could take.
std::string check_without_kind(const Profile& p, const std::string& source) {
    // Starts with all three kinds and drops those that lack a key. With "address" and then
    // "pull_up" the kinds go from 7 to 3 and then to 3 & 4 = 0, so the message is about pull_up
    // and lists the keys of an addressed sensor, the first kind still open before it.
    unsigned kinds = kA | kD | kN;
    for (const Entry& e : p.entries) {
        const unsigned left = kinds & rule_of(e.key)->kinds;
        if (left == 0)
            return about(source, e) + ": no one sensor kind has every key given; keys of " +
                   a_kind(kinds & kA ? ProfileKind::Addressed
                                     : kinds & kD ? ProfileKind::Digital : ProfileKind::Analogue) +
                   " sensor: " + keys_of(kinds & kA ? kA : kinds & kD ? kD : kN);
        kinds = left;
    }
    // One kind that passes is enough. If none does, the message is that of the first kind tried,
    // in the order addressed, digital, analogue. A profile without entries passes as addressed.
    std::string first;
    for (ProfileKind kind : {ProfileKind::Addressed, ProfileKind::Digital, ProfileKind::Analogue}) {
        if (!(kinds & mask_of(kind))) continue;
        std::string problem = check_for_kind_of(p, kind, source, false);
        if (problem.empty()) return {};
        if (first.empty()) first = std::move(problem);
    }
    return first;
}

// Before the sensor is known a key whose partner is left out passes: the
// partner's value comes from the sensor (with_partners).
ProfileRead checked(Profile p, const std::string& source) {
    const std::string problem =
        p.kind ? check_for_kind_of(p, *p.kind, source, false) : check_without_kind(p, source);
    if (!problem.empty()) return {std::nullopt, problem};
    return {std::move(p), {}};
}

std::string trim(const std::string& s) {
    // Only spaces and tabs are cut; read_conf removes a carriage return itself. For " a b"
    // followed by a tab, b is 1 and the last kept position is 3, so 3 - 1 + 1 = 3 characters
    // remain: "a b".
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The value of a settings key in JSON: a text, or a whole or decimal number
// written as JSON writes it. What a number stands for is the key's: a word
// key takes a text, a number key a number ("filter": 3 and "address": "7"
// are refused), except that range's words are numbers.
std::optional<std::string> json_value(const nlohmann::json& v, const KeyRule* rule, std::string& why) {
    // range and line_speed take words that are numbers, and get writes them as numbers.
    const bool wordKey = rule && rule->words && !is_decimal_digits(rule->words->front().first);
    // With a null rule both a text and a number pass, so that add_entry can answer with its
    // message about the unknown key and not with one about the value's type.
    if (v.is_string()) {
        if (rule && !wordKey) {
            why = "is a number, not a text in double quotes";
            return std::nullopt;
        }
        return v.get<std::string>();
    }
    if (v.is_number()) {
        if (wordKey) {
            why = "is a text in double quotes: " + allowed_words(*rule->words);
            return std::nullopt;
        }
        // The exponent is looked for in the printed number, not in the user's text: 1e30 prints as
        // 1e+30 and is refused.
        if (v.is_number_float()) {
            // The text as written was a decimal: the readings in volts. Printed
            // back with the fewest digits that read as the same double.
            std::string text = v.dump();
            if (text.find_first_of("eE") != std::string::npos) {
                why = "is " + text + ": too large, or written with an exponent; write the number's digits";
                return std::nullopt;
            }
            return text;
        }
        // A whole number goes on as its digits, with the sign if it has one. Whether it lies in
        // the key's range is for check_entry to say.
        return v.dump();
    }
    why = std::string("is ") + (v.is_array() ? "an array" : v.is_object() ? "an object" : v.is_boolean() ? "true or false"
                                                                                       : "null") +
          "; a value is a text in double quotes or a number";
    return std::nullopt;
}

// The line of the text on which `key` is first named as a member: messages
// give lines, as for conf files. 0 when it cannot be told.
std::size_t line_of_key(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return 0;
    std::size_t line = 1;
    for (std::size_t k = 0; k < at; ++k) line += text[k] == '\n';
    return line;
}

// Works in three steps: parse while watching for repeated keys, sort the top-level members into
// kind, settings and those only checked for type, then pass each setting through json_value and
// add_entry. The first problem ends the reading, and no partly filled profile is returned.
ProfileRead read_json_profile(const std::string& text, const std::string& source) {
    nlohmann::json doc;
    // JSON takes the last of two members of one name; a profile refuses the
    // second, as a conf file does, so the parser's key events are watched.
    std::vector<std::vector<std::string>> names;  // of each object open, the keys seen
    std::optional<std::string> twice;
    const nlohmann::json::parser_callback_t watch = [&](int, nlohmann::json::parse_event_t event,
                                                        nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // Each open object has its own list of keys, pushed and popped with it. That is why
        // "address" may stand both at the top level and inside "settings" without counting as
        // given twice.
        if (event == Event::object_start) names.emplace_back();
        else if (event == Event::object_end && !names.empty()) names.pop_back();
        else if (event == Event::key && !names.empty()) {
            const std::string key = parsed.get<std::string>();
            std::vector<std::string>& seen = names.back();
            // Only the first repeated key is remembered, for the one message given after the
            // parse.
            if (std::find(seen.begin(), seen.end(), key) != seen.end() && !twice) twice = key;
            seen.push_back(key);
        }
        // Returning false would make the parser drop the value from doc; the callback only
        // watches.
        return true;
    };
    try {
        doc = nlohmann::json::parse(text, watch);
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 2, column 5: syntax error ...", or a
        // number too large for a double: what follows the exception's own name.
        std::string what = e.what();
        const std::size_t at = what.find("] ");
        if (at != std::string::npos) what = what.substr(at + 2);
        return {std::nullopt, source + ": not valid JSON: " + what};
    }
    // Comes after the parse has finished, so a syntax error anywhere in the text is reported
    // first.
    if (twice) return {std::nullopt, source + ": key '" + *twice + "' is given twice"};
    if (!doc.is_object())
        return {std::nullopt, source + ": a profile in JSON is one object with \"settings\" in it, as get --format "
                                       "json writes it; this is " + std::string(doc.type_name() == std::string("array") ? "an array" : doc.type_name())};
    Profile p;
    const nlohmann::json* settings = nullptr;
    for (const auto& [key, value] : doc.items()) {
        const std::size_t line = line_of_key(text, key);
        if (key == "settings") {
            if (!value.is_object())
                return {std::nullopt, where(source, line) + ": \"settings\" is an object of keys and values"};
            // Points into doc, which is not changed afterwards and lives until the function
            // returns.
            settings = &value;
        } else if (key == "kind") {
            if (!value.is_string())
                return {std::nullopt, where(source, line) + ": key 'kind' is a text: " + allowed_words(kKindWords)};
            if (std::string problem = add_entry(p, {"kind", value.get<std::string>(), line}, source); !problem.empty())
                return {std::nullopt, problem};
        } else if (key == "port") {
            // port, speed, address and firmware say where get found the sensor; set does not need them.
            if (!value.is_string() && !value.is_null())
                return {std::nullopt, where(source, line) + ": key 'port' is a text in double quotes or null"};
        } else if (key == "speed" || key == "address" || key == "firmware") {
            // Only the type is looked at and the value is dropped. An address to be written has to
            // stand in "settings".
            if (!value.is_number_integer() && !value.is_null())
                return {std::nullopt, where(source, line) + ": key '" + key + "' is a whole number or null"};
        } else {
            return {std::nullopt, where(source, line) + ": unknown key '" + key +
                                      "'; keys: kind, port, speed, address, firmware, settings"};
        }
    }
    if (!settings) return {std::nullopt, source + ": the profile has no \"settings\" object"};
    // Members in the order they stand in the text, as a conf file's lines.
    std::vector<std::pair<std::size_t, std::string>> order;
    for (const auto& item : settings->items()) order.emplace_back(line_of_key(text, item.key()), item.key());
    // nlohmann::json hands its members out sorted by name, hence the sorting by line. The pairs
    // compare by line and then by key, so members on one line are taken by name. The order decides
    // which problem is reported first; lookups go by key.
    std::stable_sort(order.begin(), order.end());
    for (const auto& [line, key] : order) {
        std::string why;
        const std::optional<std::string> value = json_value(settings->at(key), rule_of(key), why);
        if (!value) return {std::nullopt, where(source, line) + ": key '" + key + "' " + why};
        if (std::string problem = add_entry(p, {key, *value, line}, source); !problem.empty())
            return {std::nullopt, problem};
    }
    return checked(std::move(p), source);
}

// What JSON writes as a number: digits, with decimals after one point.
bool is_number_text(const std::string& text) {
    // write_json uses this to choose between a JSON number and a text: "1023" and "19.5" are
    // written bare, "on" in quotes.
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return is_decimal_digits(text);
    return is_decimal_digits(text.substr(0, point)) && is_decimal_digits(text.substr(point + 1));
}

// ---- the checks that need the kind ----

std::string both_or_neither(const Profile& p, const char* a, const char* b, const std::string& source) {
    const Entry* ea = p.find(a);
    const Entry* eb = p.find(b);
    // The negations turn the pointers into booleans, so this is true when both keys are given and
    // when neither is. Past it exactly one pointer is set.
    if (!ea == !eb) return {};
    const Entry& given = ea ? *ea : *eb;
    return about(source, given) + ": " + a + " and " + b + " go together; give both";
}

// Each reading has its own range and the minimum must also lie below the maximum. For volts a
// minimum of 15 and a maximum of 5 are each in range, and the pair is still refused by the last
// test.
std::string check_pair(const Profile& p, const std::string& source, double minLo, double minHi, double maxLo,
                       double maxHi, bool wholeOnly, const std::string& unit) {
    const Entry* lo = p.find("min_reading");
    const Entry* hi = p.find("max_reading");
    // A lone reading is not even tested against its range here. That happens once with_partners
    // has added the other one; in a complete profile both_or_neither has refused the lone one
    // before this point.
    if (!lo || !hi) return {};
    auto value_of = [&](const Entry& e, double low, double high, std::string& problem) {
        const bool whole = e.value.find('.') == std::string::npos;
        // The -1 for a text that does not parse lies below every lower limit passed in, so it is
        // refused as out of range.
        const double v = parse_decimal(e.value).value_or(-1);
        if ((wholeOnly && !whole) || v < low || v > high) {
            char range[64];
            // %g leaves out needless decimals, so the digital limits read "0 to 4094".
            std::snprintf(range, sizeof range, "%g to %g", low, high);
            problem = about(source, e) + ": '" + e.value + "' is not allowed; allowed: " +
                      (wholeOnly ? "a whole number from " : "from ") + range + unit;
        }
        return v;
    };
    std::string problem;
    const double min = value_of(*lo, minLo, minHi, problem);
    if (!problem.empty()) return problem;
    const double max = value_of(*hi, maxLo, maxHi, problem);
    if (!problem.empty()) return problem;
    // Equal readings are refused as well, since the span between them would be zero.
    if (min >= max) return about(source, *lo) + ": " + lo->value + " is not below max_reading " + hi->value;
    return {};
}

// Rounds to the nearest raw step of kVoltsPerRaw. The range is tested while the value is still a
// double, because converting a double that does not fit in 16 bits is undefined in C++.
// profile_volts uses the same function to test its own output.
std::optional<std::uint16_t> exact_raw(const std::string& volts) {
    const std::optional<double> v = parse_decimal(volts);
    if (!v) return std::nullopt;
    const double raw = std::nearbyint(*v / kVoltsPerRaw);
    if (raw < 0 || raw > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(raw);
}

// A key that is not given counts as off.
bool on(const Profile& p, const char* key) {
    const Entry* e = p.find(key);
    return e && e->value == "on";
}

}  // namespace

// Any kind other than Addressed and BlockAnalog is taken as digital, so a new SensorKind would
// land there unless it is given a case of its own.
ProfileKind profile_kind(SensorKind kind) {
    if (kind == SensorKind::Addressed) return ProfileKind::Addressed;
    return kind == SensorKind::BlockAnalog ? ProfileKind::Analogue : ProfileKind::Digital;
}

// Compares with kind_word, so reading and writing share one spelling. The match is exact, upper
// and lower case included.
std::optional<ProfileKind> profile_kind_of_word(const std::string& word) {
    for (ProfileKind kind : {ProfileKind::Addressed, ProfileKind::Digital, ProfileKind::Analogue})
        if (word == kind_word(kind)) return kind;
    return std::nullopt;
}

const char* kind_word(ProfileKind kind) {
    switch (kind) {
        case ProfileKind::Addressed: return "addressed";
        case ProfileKind::Digital: return "digital";
        case ProfileKind::Analogue: return "analogue";
    }
    return "";
}

// The pointer leads into entries and is good only until that vector changes. Null means that the
// key was not given, which callers treat differently from any value.
const Entry* Profile::find(const std::string& key) const {
    for (const Entry& e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

// Names are all tested before anything is removed, so a message means the profile is unchanged. A
// valid key that the profile does not hold is no error. "kind" has no row in the table and cannot
// be excluded.
std::string exclude_keys(Profile& profile, const std::string& list) {
    std::vector<std::string> keys;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        // Two commas in a row, or one at the end, give an empty name, which is then refused as not
        // a key.
        keys.push_back(trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    for (const std::string& key : keys)
        if (!rule_of(key))
            return "--exclude: '" + key + "' is not a key; keys: " + keys_of(kA | kD | kN).substr(6);
    std::vector<Entry> kept;
    for (const Entry& e : profile.entries)
        if (std::find(keys.begin(), keys.end(), e.key) == keys.end()) kept.push_back(e);
    profile.entries = std::move(kept);
    return {};
}

ProfileRead read_conf(const std::string& text, const std::string& source) {
    Profile p;
    const std::string bom = "\xEF\xBB\xBF";
    // Without this step the mark would become part of the first line and make its key unknown.
    std::size_t start = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text. start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        // # opens a comment only at the start of a line; after a value it is part of the value.
        if (line.empty() || line[0] == '#') continue;
        // The first = divides the line, so a later one belongs to the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return {std::nullopt, where(source, number) + ": not of the form key = value"};
        const std::string problem = add_entry(p, {trim(line.substr(0, eq)), trim(line.substr(eq + 1)), number}, source);
        if (!problem.empty()) return {std::nullopt, problem};
    }
    return checked(std::move(p), source);
}

ProfileRead read_json(const std::string& text, const std::string& source) { return read_json_profile(text, source); }

ProfileRead read_profile(const std::string& text, const std::string& source) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::size_t from = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    // The first character that is not blank decides the format. Empty text goes to read_conf and
    // yields a profile without entries, which passes the checks.
    const std::size_t first = text.find_first_not_of(" \t\r\n", from);
    // An array is JSON too, if not a profile: it is refused as JSON, not as a conf line.
    if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) return read_json(text.substr(from), source);
    // Gets the text from its very start, as read_conf skips the byte order mark itself.
    return read_conf(text, source);
}

ProfileRead read_pairs(const std::vector<std::string>& pairs) {
    const std::string source = "the command line";
    Profile p;
    // Pairs are not trimmed: an argument "address = 7" has the key "address " with its blank,
    // which is unknown. An empty value gets past the form test and is left to check_entry.
    for (const std::string& pair : pairs) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0)
            return {std::nullopt, source + ": '" + pair + "' is not of the form KEY=VALUE"};
        const std::string problem = add_entry(p, {pair.substr(0, eq), pair.substr(eq + 1), 0}, source);
        if (!problem.empty()) return {std::nullopt, problem};
    }
    return checked(std::move(p), source);
}

// The check for a sensor that is known. A kind named in the profile has to be the sensor's, and
// passing true for whole means that half a pair no longer passes, so with_partners has to come
// first.
std::string check_for_kind(const Profile& p, ProfileKind kind, const std::string& source) {
    if (p.kind && *p.kind != kind)
        return source + ": the profile is for " + a_kind(*p.kind) + " sensor, the sensor is " + kind_word(kind);
    return check_for_kind_of(p, kind, source, true);
}

Profile with_partners(const Profile& given, const Profile& held) {
    Profile p = given;
    const auto take = [&](const char* key) {
        if (p.find(key)) return;
        if (const Entry* e = held.find(key)) p.entries.push_back({e->key, e->value, 0});
    };
    // An analogue sensor's readings are in the units of its output: the
    // sensor's readings stand beside a given one only under the same output.
    const Entry* output = given.find("output");
    const Entry* heldOutput = held.find("output");
    // If the profile sets output = analogue with min_reading = 1 and the sensor holds another
    // output, its max_reading is not in volts and is not taken. check_for_kind then asks for both
    // readings.
    const bool sameUnits = !output || (heldOutput && heldOutput->value == output->value);
    const bool readingGiven = given.find("min_reading") || given.find("max_reading");
    if (readingGiven && sameUnits) {
        take("min_reading");
        take("max_reading");
    }
    // The output tells in which units the readings are and whether pull_up is allowed, so it is
    // taken along with either. Only an analogue sensor's profile holds this key.
    if ((readingGiven || given.find("pull_up")) && held.find("output") && given.kind != ProfileKind::Addressed)
        take("output");
    // points_write gives no writes at all for half a pair, so a lone point needs its partner from
    // the sensor.
    if (given.find("empty") || given.find("full")) {
        take("empty");
        take("full");
    }
    return p;
}

namespace {

// `whole`: the profile is complete as it will be written (partners taken
// from the sensor); otherwise a key whose partner is left out passes.
std::string check_for_kind_of(const Profile& p, ProfileKind kind, const std::string& source, bool whole) {
    // Comes first, so that the tests below meet only keys this kind has.
    for (const Entry& e : p.entries)
        if (!(rule_of(e.key)->kinds & mask_of(kind)))
            return about(source, e) + ": " + a_kind(kind) + " sensor has no such key; its keys: " +
                   keys_of(mask_of(kind));
    if (whole)
        for (const auto& [a, b] : {std::pair{"min_reading", "max_reading"}, std::pair{"empty", "full"}})
            if (std::string problem = both_or_neither(p, a, b, source); !problem.empty()) return problem;
    const Entry* full = p.find("full");
    // std::stoll is given only digits here, at most nine from a user's text, as whole_value has
    // seen to it. Equal points are refused: empty = 500 with full = 500 fails.
    if (const Entry* empty = p.find("empty"); empty && full && std::stoll(empty->value) >= std::stoll(full->value))
        return about(source, *empty) + ": " + empty->value + " is not below full " + full->value;

    switch (kind) {
        case ProfileKind::Addressed:
            if (on(p, "frequency_output") && on(p, "self_generation"))
                return about(source, *p.find("self_generation")) +
                       ": frequency_output and self_generation cannot both be on";
            return {};
        case ProfileKind::Digital:
            // The two ranges are one apart, so the largest minimum, 4094, still leaves 4095 for
            // the maximum.
            return check_pair(p, source, 0, 4094, 1, 4095, true, "");
        case ProfileKind::Analogue: {
            const Entry* output = p.find("output");
            for (const Entry& e : p.entries)
                if (whole && !output && (e.key == "min_reading" || e.key == "max_reading" || e.key == "pull_up"))
                    return about(source, e) + ": needs the key 'output' beside it (its units follow the output)";
            // Without the output the units are unknown and no range can be chosen. This happens
            // only before the sensor's output has been added; in a complete profile the loop above
            // has refused the keys that need it.
            if (!output) return {};
            if (output->value == "analogue") {
                if (on(p, "pull_up"))
                    return about(source, *p.find("pull_up")) + ": the pull-up resistor is for the frequency output";
                return check_pair(p, source, 0, 15, 5, 20, false, " volts");
            }
            // Each output word other than "analogue" is measured in hertz, and check_entry has let
            // only words of the table through.
            return check_pair(p, source, 30, 1900, 100, 2000, true, " hertz");
        }
    }
    return {};
}

}  // namespace

// "kind" is tested by name because it has no row in kKeys.
bool is_profile_key(const std::string& key) { return key == "kind" || rule_of(key) != nullptr; }

std::string profile_keys_text() {
    // The readings' ranges follow the kind (and an analogue sensor's output).
    auto reading = [](ProfileKind kind, bool max) -> std::string {
        // These ranges repeat the numbers that check_for_kind_of passes to check_pair; they have
        // to be changed in both places.
        if (kind == ProfileKind::Digital) return max ? "1..4095, above min_reading" : "0..4094";
        return max ? "analogue output: 5..20 volts (three decimals); frequency: 100..2000 hertz"
                   : "analogue output: 0..15 volts (three decimals); frequency: 30..1900 hertz";
    };
    std::string text =
        "Profile keys (set takes them as KEY=VALUE or in a FILE; get writes them):\n"
        "  kind                           addressed|digital|analogue: the kind the profile is for\n";
    for (ProfileKind kind : {ProfileKind::Addressed, ProfileKind::Digital, ProfileKind::Analogue}) {
        text += std::string("  ") + kind_word(kind) + " sensor:\n";
        for (const KeyRule& k : kKeys) {
            if (!(k.kinds & mask_of(kind))) continue;
            std::string what;
            if (k.words) {
                for (const auto& entry : *k.words) what += (what.empty() ? "" : "|") + entry.first;
            } else if (k.lo == kReading) {
                what = reading(kind, std::string(k.key) == "max_reading");
            } else {
                what = std::to_string(k.lo) + ".." + std::to_string(k.hi);
            }
            if (std::string(k.key) == "empty") what += ", below full";
            std::string left = std::string("    ") + k.key;
            // Pads the name so that the descriptions line up. resize would also cut a name longer
            // than 29 characters; the longest now, "autogeneration_interval", has 23.
            left.resize(33, ' ');
            text += left + what + "\n";
        }
    }
    text +=
        "  Keys left out keep the sensor's values; a key given alone whose partner is written with\n"
        "  it (min_reading and max_reading, empty and full) takes the partner from the sensor. An\n"
        "  analogue sensor's readings and pull_up follow its output (their units do), and pull_up\n"
        "  is for the frequency output only. On an addressed sensor frequency_output and\n"
        "  self_generation cannot both be on.\n";
    return text;
}

// Tries one, two and then three decimals and takes the first text that exact_raw turns back into
// the same raw value, so reading a written profile gives the stored limit again. Three is the most
// is_reading_text accepts; if none reads back, the text with three is returned.
std::string profile_volts(std::uint16_t raw) {
    const double volts = raw * kVoltsPerRaw;
    for (int decimals = 1; decimals <= 3; ++decimals) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, volts);
        if (exact_raw(buf) == raw) return buf;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", volts);
    return buf;
}

// A flags or option byte outside the tables leaves its keys out, so the profile holds no invented
// value. Entries go in without add_entry, so the keys and words used here have to be ones the
// table knows.
Profile profile_of_status(const StatusFields& status) {
    Profile p;
    p.kind = ProfileKind::Addressed;
    auto add = [&](const char* key, const std::string& value) { p.entries.push_back({key, value, 0}); };
    add("address", std::to_string(status.address));
    // The three flag keys come from one byte and are present together or not at all, whereas the
    // two settings of the option byte below are each left out on their own.
    if (const std::optional<FlagControls> f = controls_of_flags(status.flags)) {
        add("range", f->wideRange ? "4095" : "1023");
        add("frequency_output", f->frequency ? "on" : "off");
        add("self_generation", f->selfGeneration ? "on" : "off");
    }
    const OptionControls o = controls_of_option(status.option);
    // The first test asks whether the setting is known, the dereference whether it is on.
    if (o.tempCompensation) add("thermal_compensation", *o.tempCompensation ? "on" : "off");
    if (o.filterLevel) add("filter", *word_of_text(kFilterWords, *o.filterLevel));
    add("empty", std::to_string(status.emptyCount));
    add("full", std::to_string(status.fullCount));
    return p;
}

Profile profile_of_block(ProfileKind kind, const ConfigBlock& b) {
    Profile p;
    p.kind = kind;
    auto add = [&](const char* key, const std::string& value) { p.entries.push_back({key, value, 0}); };
    // Two lookups can fail: a code may have no text, and a text may have no word. Either way the
    // key is left out.
    auto add_word = [&](const char* key, const WordTable& table, const std::optional<std::string>& text) {
        if (text)
            if (const std::optional<std::string> word = word_of_text(table, *text)) add(key, *word);
    };
    if (kind == ProfileKind::Digital) {
        add("address", std::to_string(b.address()));
        add_word("filter", kFilterWords, filter_level_of_code(b.filterCode()));
        add("max_reading", std::to_string(b.maxReading()));
        add("min_reading", std::to_string(b.minReading()));
        add_word("autogeneration", kAutoGenWords, auto_gen_text_of_code(b.autoGenType()));
        add("autogeneration_interval", std::to_string(b.autoGenInterval()));
        const std::optional<int> baud = baud_of_speed_code(b.speedCode());
        if (baud) add("line_speed", std::to_string(*baud));
    } else {
        add_word("filter", kFilterWords, filter_level_of_code(b.filterCode()));
        // An unknown output type leaves out the readings and pull_up along with the output, since
        // nothing then says whether the volts or the hertz fields apply.
        const std::optional<OutputChoice> output = output_of_code(b.outputType());
        if (output) {
            const bool frequency = output->type == kFrequencyOutput;
            add("max_reading", frequency ? std::to_string(b.maxFrequency()) : profile_volts(b.maxVoltageRaw()));
            add("min_reading", frequency ? std::to_string(b.minFrequency()) : profile_volts(b.minVoltageRaw()));
            add("output", *word_of_text(kOutputWords, output->type));
            // An output for which no pull-up state is given is written as off.
            add("pull_up", output->pullUp.value_or(false) ? "on" : "off");
        }
    }
    add("empty", std::to_string(b.emptyCount()));
    add("full", std::to_string(b.fullCount()));
    return p;
}

std::string write_conf(const Profile& p) {
    std::string out;
    if (p.kind) out += std::string("kind = ") + kind_word(*p.kind) + "\n";
    // Goes through the table and not the entries, so the order is the same whatever order the
    // profile was filled in.
    for (const KeyRule& k : kKeys)
        if (const Entry* e = p.find(k.key)) out += e->key + " = " + e->value + "\n";
    return out;
}

std::string write_json(const Profile& p, const SensorIdentity& id) {
    // ordered_json keeps the keys in the order get has always written them.
    nlohmann::ordered_json doc;
    doc["kind"] = p.kind ? nlohmann::ordered_json(kind_word(*p.kind)) : nlohmann::ordered_json(nullptr);
    doc["port"] = id.port;
    doc["speed"] = id.speed;
    doc["address"] = id.address ? nlohmann::ordered_json(*id.address) : nlohmann::ordered_json(nullptr);
    doc["firmware"] = id.firmware ? nlohmann::ordered_json(*id.firmware) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    // Follows the table's order, as write_conf does. A key the profile lacks is left out and not
    // written as null, because read_json refuses a null among the settings.
    for (const KeyRule& k : kKeys) {
        const Entry* e = p.find(k.key);
        if (!e) continue;
        // Numbers as numbers, volts with their decimals as written.
        if (is_number_text(e->value)) settings[e->key] = nlohmann::ordered_json::parse(e->value);
        else settings[e->key] = e->value;
    }
    doc["settings"] = std::move(settings);
    return doc.dump() + "\n";
}

// Lays the given keys over the sensor's current values to fill the whole form. When the current
// bytes cannot be decoded, the keys that depend on them must all be given, and why says which.
std::optional<AddressedForm> addressed_form(const Profile& p, const StatusFields& current, std::string& why) {
    AddressedForm form;
    const std::optional<FlagControls> flags = controls_of_flags(current.flags);
    const OptionControls option = controls_of_option(current.option);
    const bool flagsGiven = p.find("range") && p.find("frequency_output") && p.find("self_generation");
    if (!flags && !flagsGiven) {
        why = "the sensor's flags byte is outside the form's table: give range, frequency_output and self_generation";
        return std::nullopt;
    }
    // Each half of the option byte is needed only if it could not be decoded: a known filter level
    // does not have to be given because the compensation is unknown.
    if ((!option.tempCompensation && !p.find("thermal_compensation")) || (!option.filterLevel && !p.find("filter"))) {
        why = "the sensor's option byte is outside the form's table: give thermal_compensation and filter";
        return std::nullopt;
    }
    auto flag = [&](const char* key, bool held) {
        const Entry* e = p.find(key);
        // Serves switches and range alike: "on" and "4095" give 1, other given words such as
        // "1023" give 0, and a missing key takes the held value.
        return (e ? e->value == "on" || e->value == "4095" : held) ? 1 : 0;
    };
    // The empty FlagControls stands in only when all three keys were given, so its values never
    // reach the form.
    const FlagControls held = flags.value_or(FlagControls{});
    form.varD = flag("range", held.wideRange);
    form.varFrequency = flag("frequency_output", held.frequency);
    form.varG = flag("self_generation", held.selfGeneration);
    form.varT = flag("thermal_compensation", option.tempCompensation.value_or(false));
    const Entry* filter = p.find("filter");
    form.varS = filter ? *text_of_word(kFilterWords, filter->value) : option.filterLevel.value_or("");
    const Entry* address = p.find("address");
    form.valueIP = address ? address->value : std::to_string(current.address);
    return form;
}

std::optional<AddressedPlan> addressed_write(const Profile& p, const StatusFields& current, std::string& why) {
    // why is filled by whichever step fails, this one or addressed_plan.
    const std::optional<AddressedForm> form = addressed_form(p, current, why);
    if (!form) return std::nullopt;
    return addressed_plan(*form, current.address, why);
}

// Given values win over the block's. A held code without a table entry becomes 0 or an empty text,
// and digital_settings is left to judge it.
DigitalForm digital_form(const Profile& p, const ConfigBlock& b) {
    DigitalForm form;
    auto value = [&](const char* key, const std::string& held) {
        const Entry* e = p.find(key);
        return e ? e->value : held;
    };
    form.valueIP = value("address", std::to_string(b.address()));
    const std::optional<int> baud = baud_of_speed_code(b.speedCode());
    form.VarComSpeed = std::stoi(value("line_speed", baud ? std::to_string(*baud) : "0"));
    const Entry* autoGen = p.find("autogeneration");
    form.varAutoGenType = autoGen ? *text_of_word(kAutoGenWords, autoGen->value)
                                  : auto_gen_text_of_code(b.autoGenType()).value_or("");
    form.varAutoGenint = value("autogeneration_interval", std::to_string(b.autoGenInterval()));
    const Entry* filter = p.find("filter");
    form.varS = filter ? *text_of_word(kFilterWords, filter->value) : filter_level_of_code(b.filterCode()).value_or("");
    form.varMinD = value("min_reading", std::to_string(b.minReading()));
    form.varMaxD = value("max_reading", std::to_string(b.maxReading()));
    return form;
}

std::optional<DigitalSettings> digital_write(const Profile& p, const ConfigBlock& b, std::string& why) {
    std::string planWhy;
    std::optional<DigitalSettings> s = digital_settings(digital_form(p, b), planWhy);
    // The profile's own values were checked when it was read, so a failure here is put down to a
    // value the sensor holds, which the user can replace by giving the key.
    if (!s) why = "the sensor holds a value outside the form's tables (" + planWhy + "): give it in the profile";
    return s;
}

std::optional<AnalogSettings> analog_write(const Profile& p, const ConfigBlock& b, std::string& why) {
    const std::optional<OutputChoice> held = output_of_code(b.outputType());
    const Entry* output = p.find("output");
    if (!output && !held) {
        why = "the sensor's output type is outside the form's table: give output";
        return std::nullopt;
    }
    AnalogForm form;
    // held is dereferenced only when output is not given, and the test above has then made sure
    // that it is set.
    form.varTypeA = output ? *text_of_word(kOutputWords, output->value) : held->type;
    const Entry* pullUp = p.find("pull_up");
    form.varRez = pullUp ? pullUp->value == "on" : held && held->pullUp.value_or(false);
    const Entry* filter = p.find("filter");
    form.varS = filter ? *text_of_word(kFilterWords, filter->value) : filter_level_of_code(b.filterCode()).value_or("");
    // Limits left out: the stored pair of the chosen output, as the form shows it.
    const bool volts = form.varTypeA == kAnalogOutput;
    // The block holds one pair of limits in volts and one in hertz. The output chosen for writing,
    // not the one now in the sensor, decides which pair fills the form.
    form.varMinD = volts ? volts_text(b.minVoltageRaw()) : std::to_string(b.minFrequency());
    form.varMaxD = volts ? volts_text(b.maxVoltageRaw()) : std::to_string(b.maxFrequency());
    const Entry* lo = p.find("min_reading");
    const Entry* hi = p.find("max_reading");
    // Given hertz go into the form. Given volts do not: the form carries the stored pair through
    // analog_settings, and voltageRaw is replaced afterwards, so that no decimals are lost. A lone
    // limit changes nothing here, which is why with_partners has to run first.
    if (lo && hi && !volts) {
        form.varMinD = lo->value;
        form.varMaxD = hi->value;
    }
    std::string planWhy;
    std::optional<AnalogSettings> s = analog_settings(form, planWhy);
    if (!s) {
        why = "the sensor holds a value outside the form's tables (" + planWhy + "): give it in the profile";
        return std::nullopt;
    }
    // Volts may carry decimals here (get writes the stored limits exactly); the checks were made on reading.
    if (lo && hi && volts) s->voltageRaw = Limits{*exact_raw(lo->value), *exact_raw(hi->value)};
    return s;
}

std::vector<CalibrationWrite> points_write(const Profile& p) {
    const Entry* empty = p.find("empty");
    const Entry* full = p.find("full");
    // Nothing is written unless both points are there. The list puts full before empty, and the
    // checks have made sure that empty is the lower of the two.
    if (!empty || !full) return {};
    return {{CalibrationCommand::ForceFull, static_cast<std::uint32_t>(std::stoul(full->value))},
            {CalibrationCommand::ForceEmpty, static_cast<std::uint32_t>(std::stoul(empty->value))}};
}

}  // namespace vm::cli
