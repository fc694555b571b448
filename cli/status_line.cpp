/*
 * Checks the status command's options, gathers one poll's parts into a sample and renders it as a
 * text, CSV or JSON line. The caller parses the options first, then asks line_due for each sample
 * before calling status_line. Nothing here keeps state between calls: the sample, the number of
 * printed lines and the last line's time live with the caller. CSV and JSON share the UTC time
 * text, while the text format takes local time.
 */
#include "cli/status_line.h"

#include <cstdio>
#include <ctime>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/words.h"
#include "platform/text_file.h"
#include "sensor/indicator_texts.h"

namespace vm::cli {

namespace {

const WordTable kFormatWords = {{"text", "text"}, {"csv", "csv"}, {"json", "json"}};

// The readout's number: an analogue sensor's percentage loses its "%".
std::string level_number(const std::string& readout) {
    return !readout.empty() && readout.back() == '%' ? readout.substr(0, readout.size() - 1) : readout;
}

// Keeps a level's "%", which field() strips. The branch must be constexpr because std::to_string
// does not take a std::string.
template <class T>
std::string or_dash(const std::optional<T>& value) {
    if (!value) return "-";
    if constexpr (std::is_same_v<T, std::string>) return *value;
    else return std::to_string(*value);
}

// A field of CSV or JSON: empty (CSV) or null (JSON) when the poll did not give it.
template <class T>
std::string field(const std::optional<T>& value, const char* none) {
    if (!value) return none;
    if constexpr (std::is_same_v<T, std::string>) return level_number(*value);
    else return std::to_string(*value);
}

// "2026-12-17 21:56:15": local time, as the diagnostic lines write it.
std::string local_time_text(std::chrono::system_clock::time_point when) {
    const std::tm local = local_time(std::chrono::system_clock::to_time_t(when));
    char text[32];
    // On 0 the buffer's content is unspecified, so it must not be returned.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "?";
    return text;
}

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01, so that a leap day ends a counted year. 2026-12-17 is day 20804
    // and becomes 740272.
    z += 719468;
    // Rounds down for negative days too: z = -1 gives era -1 and doe 146096. 740272 gives era 5
    // and doe 9787.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing: doe 1460, a leap day, gives 1459 / 365 = 3, not 4.
    // 9787 gives year 26 and, below, doy 291.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0: doy 291 gives mp 9, so day 17 of month 12.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// A whole number of the text, or nothing: digits only.
std::optional<std::uint64_t> whole_number(const std::string& text, std::uint64_t limit) {
    // Nineteen digits fit in 64 unsigned bits, so the sum cannot wrap before the limit is tested.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > limit) return std::nullopt;
    return n;
}

// Seconds with up to three decimals ("2", "0.5", "60.125") in milliseconds.
std::optional<long long> seconds_text(const std::string& text) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (dot != std::string::npos && fraction.empty()) return std::nullopt;
    if (fraction.size() > 3) return std::nullopt;
    const auto seconds = whole_number(whole, kLongestInterval / 1000);
    if (!seconds) return std::nullopt;
    long long millis = static_cast<long long>(*seconds) * 1000;
    if (!fraction.empty()) {
        // Pads on the right so the digits count as thousandths: the "5" of "0.5" becomes "500", or
        // 500 ms. A second dot fails here as a non-digit.
        const auto part = whole_number(fraction + std::string(3 - fraction.size(), '0'), 999);
        if (!part) return std::nullopt;
        millis += static_cast<long long>(*part);
    }
    return millis;
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const long long ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const long long day_ms = 86400000;
    long long days = ms / day_ms;
    long long rest = ms % day_ms;
    // Division truncates toward zero, so a time before 1970 needs a borrowed day: -1 ms becomes
    // day -1 and 86399999 ms, 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += day_ms;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, month, day,
                  rest / 3600000, rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
    return text;
}

// A part without a value leaves the earlier one in place; a later part with a value replaces it.
void take_reading(StatusSample& s, const Reading& r) {
    if (r.temperature) s.temperature = r.temperature;
    if (r.level) s.level = r.level;
    if (r.count) s.count = r.count;
}

std::string status_header(StatusFormat format) {
    // The column order must match the CSV case of status_line. The empty text lets the caller
    // print the header for every format.
    return format == StatusFormat::Csv ? "time,level,count,temperature,stable\n" : "";
}

std::string status_line(StatusFormat format, const StatusSample& s) {
    switch (format) {
        case StatusFormat::Text:
            return local_time_text(s.when) + "  N: " + or_dash(s.level) + "  CNT: " + or_dash(s.count) +
                   "  T: " + or_dash(s.temperature) + "  " +
                   indicator_text(s.stable ? Indicator::Stabilised : Indicator::Stabilising) + "\n";
        case StatusFormat::Csv:
            return utc_time_text(s.when) + "," + field(s.level, "") + "," + field(s.count, "") + "," +
                   field(s.temperature, "") + "," + (s.stable ? "1" : "0") + "\n";
        case StatusFormat::Json: {
            // The ordered type keeps the keys in the order they are added here.
            nlohmann::ordered_json line;
            line["time"] = utc_time_text(s.when);
            line["level"] = nullptr;
            if (s.level) {
                // The readout's number as a number; a readout that is no number stays its text.
                const nlohmann::json number = nlohmann::json::parse(level_number(*s.level), nullptr, false);
                line["level"] = number.is_number() ? nlohmann::ordered_json(number) : nlohmann::ordered_json(*s.level);
            }
            line["count"] = s.count ? nlohmann::ordered_json(*s.count) : nlohmann::ordered_json(nullptr);
            line["temperature"] = s.temperature ? nlohmann::ordered_json(*s.temperature) : nlohmann::ordered_json(nullptr);
            line["stable"] = s.stable;
            return line.dump() + "\n";
        }
    }
    return "";
}

bool line_due(const StatusOptions& o, std::uint64_t printed, std::chrono::steady_clock::time_point last,
              std::chrono::steady_clock::time_point ended) {
    // The first line is due at once, since `last` means nothing yet. With a 2000 ms interval and
    // polls ending at 0, 1000, 1990 and 2990 ms, lines come at 0 and 2990; the next wait counts
    // from 2990.
    return printed == 0 || o.interval.count() == 0 || ended - last >= o.interval;
}

StatusParse parse_status_options(const Invocation& inv) {
    StatusOptions o;
    if (!inv.args.empty()) return {std::nullopt, "status takes no argument '" + inv.args[0] + "'"};
    if (const std::string* count = inv.option("--count")) {
        const auto n = whole_number(*count, 1000000000000ULL);
        if (!n) return {std::nullopt, "status: --count '" + *count + "' is not a whole number from 0 up"};
        o.count = *n;
    }
    if (const std::string* interval = inv.option("--interval")) {
        const auto ms = seconds_text(*interval);
        // The default interval of 0 comes only from leaving the option out: a typed "0" is below
        // the shortest interval. "86400.999" passes seconds_text and is refused here.
        if (!ms || *ms < kShortestInterval || *ms > kLongestInterval)
            return {std::nullopt, "status: --interval '" + *interval +
                                      "' is not a number of seconds from 1 to 86400 (at most three decimals)"};
        o.interval = std::chrono::milliseconds(*ms);
    }
    if (const std::string* format = inv.option("--format")) {
        if (!text_of_word(kFormatWords, *format))
            return {std::nullopt, "status: --format '" + *format + "' is not one of " + allowed_words(kFormatWords)};
        // The table test above has passed, so the last branch can only mean "text".
        o.format = *format == "csv" ? StatusFormat::Csv : *format == "json" ? StatusFormat::Json : StatusFormat::Text;
    }
    return {o, ""};
}

}  // namespace vm::cli
