/*
 * Turns typed text into numbers by a strict grammar of its own, independent of locale. Both
 * parsers trim blanks, deal with the sign, then require all remaining characters to belong to the
 * number, so "12 mm" gives no value rather than 12. The rounding stands apart and works on doubles
 * already computed.
 */
#include "sensor/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vm {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool is_decimal_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

std::optional<long long> parse_whole_number(std::string_view text) {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Also stops an empty text and a bare sign, because is_decimal_digits refuses an empty view.
    if (!is_decimal_digits(text)) return std::nullopt;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    for (char c : text) {
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // next digit 7 still fits, while 8 clamps to kMax. Negating kMax fits as well, so the
        // return cannot overflow.
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_blanks(text);
    // from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string_view body = text;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    // Digits with at most one point, then an optional exponent: nothing else.
    std::size_t k = 0, digits = 0;
    while (k < body.size() && is_digit(body[k])) ++k, ++digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (k < body.size() && is_digit(body[k])) ++k, ++digits;
    }
    // "5." and ".5" pass with one digit counted; a lone point has none and fails.
    if (digits == 0) return std::nullopt;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        if (k == body.size() || !is_digit(body[k])) return std::nullopt;
        while (k < body.size() && is_digit(body[k])) ++k;
    }
    if (k != body.size()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

double round_half_even(double x) {
    const double nearest = std::round(x);  // halves away from zero
    // Only exact halves go on: 2.5 gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
    // Halving a tie leaves a fraction of .25 or .75, so the second rounding never meets a tie
    // itself.
    if (std::fabs(x - std::trunc(x)) != 0.5) return nearest;
    return 2.0 * std::round(x / 2.0);
}

}  // namespace vm
