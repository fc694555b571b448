/*
 * Turns totals and readings into table rows and back, and works out the reading that goes into a
 * row. A live level passes through tank_reading, row_text sets it beside its total with the blanks
 * that row_base allows, and table_file_text joins the finished texts; parse_row_text goes the
 * other way. Each row keeps its text beside its numbers because the blanks depend on the base and
 * cannot be told from the numbers alone, so row_text_holds can check that the two agree. The
 * functions keep no state of their own between calls.
 */
#include "tank/tank_rows.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/text_file.h"
#include "protocol/block.h"
#include "sensor/numbers.h"

namespace vm {

namespace {

// Beyond this no reading is a sensor's, and doubles stop being exact.
constexpr double kReadingLimit = 1e15;
// Digits of the longest number a row holds: the reading limit's.
constexpr std::size_t kMaxDigits = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int row_base(SensorKind kind, const std::string& varTypeA) {
    return kind == SensorKind::BlockAnalog && varTypeA != kFrequencyOutput ? 13 : 17;
}

// With base 13 a total of 120 gets 13 - 2 x 2 = 9 blanks, while 10000000 has eight digits and gets
// 13 - 14 = -1, held at 0. Without that hold the negative count would turn into a huge size_t and
// the string's constructor would throw.
std::string row_text(long long total, long long reading, int base) {
    const std::string total_text = std::to_string(total);
    const long long blanks = base - 2 * (static_cast<long long>(total_text.size()) - 1);
    return total_text + std::string(static_cast<std::size_t>(blanks > 0 ? blanks : 0), ' ') + std::to_string(reading);
}

std::optional<TankRow> parse_row_text(const std::string& text) {
    std::size_t i = 0;
    const std::size_t total_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t total_digits = i - total_start;
    const std::size_t blanks_start = i;
    while (i < text.size() && text[i] == ' ') ++i;
    // Ten digits at most keep std::stoll below from overflowing. The limit kMaxTankTotal has ten
    // digits itself, so the value still has to be compared after the conversion.
    if (total_digits == 0 || total_digits > 10 || i == blanks_start) return std::nullopt;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t reading_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t reading_digits = i - reading_start;
    if (i != text.size() || reading_digits == 0 || reading_digits > kMaxDigits) return std::nullopt;
    // Plain decimal, as row_text writes it: no leading zeros, no minus zero.
    if ((total_digits > 1 && text[total_start] == '0') || (reading_digits > 1 && text[reading_start] == '0') ||
        (negative && text[reading_start] == '0'))
        return std::nullopt;
    const long long total = std::stoll(text.substr(total_start, total_digits));
    if (total > kMaxTankTotal) return std::nullopt;
    const long long magnitude = std::stoll(text.substr(reading_start, reading_digits));
    return TankRow{total, negative ? -magnitude : magnitude, text};
}

bool row_text_holds(const TankRow& row) {
    const std::string total = std::to_string(row.total);
    const std::string reading = std::to_string(row.reading);
    const std::string& t = row.text;
    if (t.size() < total.size() + reading.size() || t.compare(0, total.size(), total) != 0 ||
        t.compare(t.size() - reading.size(), reading.size(), reading) != 0)
        return false;
    // For total 12, reading -5 and three blanks the text is 7 long, the reading starts at 5, and
    // so does the first character that is not a blank. Anything else in between would be found
    // earlier. No blanks at all pass here, though parse_row_text refuses them.
    return t.find_first_not_of(' ', total.size()) >= t.size() - reading.size();
}

std::optional<long long> tank_reading(SensorKind kind, int level, const TankForm& form) {
    if (kind != SensorKind::BlockAnalog) return level;
    const bool frequency = form.varTypeA == kFrequencyOutput;
    // Volts become millivolts; hertz stay hertz.
    const double unit = frequency ? 1.0 : 1000.0;
    const std::optional<double> min = parse_decimal(frequency ? form.varMinI : form.varMinA);
    const std::optional<double> max = parse_decimal(frequency ? form.varMaxI : form.varMaxA);
    if (!min || !max) return std::nullopt;
    const double lo = round_half_even(*min * unit);
    const double hi = round_half_even(*max * unit);
    // Limits of 0.5 and 4.5 V at level 50 give 4000 x 0.5 + 500 = 2500 mV. As the limits are
    // already whole, level 0 gives exactly lo and level 100 exactly hi.
    const double reading = round_half_even((hi - lo) * (level / 100.0)) + lo;
    // Converting a double outside the range of long long is undefined behaviour, so infinities,
    // NaN and oversized results must stop before the cast.
    if (!std::isfinite(reading) || std::fabs(reading) > kReadingLimit) return std::nullopt;
    return static_cast<long long>(reading);
}

std::string reading_unit(SensorKind kind, const std::string& varTypeA, bool addressed_frequency) {
    if (kind == SensorKind::BlockAnalog) return varTypeA == kFrequencyOutput ? "Hz" : "mV";
    if (kind == SensorKind::Addressed && addressed_frequency) return "Hz";
    return "N";
}

std::optional<double> full_scale(SensorKind kind, const TankForm& form) {
    if (kind == SensorKind::BlockAnalog) return form.varTypeA == kFrequencyOutput ? 2.0 : 20.0;
    const std::optional<long long> max = parse_whole_number(form.varMaxD);
    if (!max) return std::nullopt;
    // A maximum of 4095 gives 4.095.
    return static_cast<double>(*max) / 1000.0;
}

std::string table_file_text(const std::vector<TankRow>& rows) {
    std::string text;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (k > 0) text += text_line_break();
        text += rows[k].text;
    }
    return text;
}

std::string save_failure_reason(int err) {
    switch (err) {
        case EACCES:
        case EPERM: return "нет прав на запись в эту папку";
        case EROFS: return "папка доступна только для чтения";
        case ENOSPC: return "на диске не осталось места";
        case EFBIG: return "файл превышает допустимый размер";
        case ENOENT: return "такой папки нет";
        case ENOTDIR: return "часть пути не является папкой";
        case EISDIR: return "это папка, а не файл";
        case EINVAL: return "это не обычный файл";
        case ENAMETOOLONG: return "слишком длинное имя файла";
        default: return std::string("ошибка записи (") + std::strerror(err) + ")";
    }
}

}  // namespace vm
