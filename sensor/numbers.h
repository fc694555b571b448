#pragma once
// Reading the numbers that the user types into the calibration and tank-table
// fields, and the rounding the two tabs use (nearest, halves to even).

#include <optional>
#include <string_view>

namespace vm {

// A whole decimal number, with blanks around it and one sign allowed
// (" +15 ", "-3"). Anything else (letters, a decimal point, an empty text, a
// blank between sign and digits) gives no value. Values beyond the range of
// long long are clamped to it: every such value is out of range wherever it
// is used.
std::optional<long long> parse_whole_number(std::string_view text);

// A finite decimal number such as "4.5", " -0.5 ", "2000" or "1e3", with
// blanks around it. Names like "inf" or "nan" and hexadecimal forms give no
// value, nor does a number too large for a double.
std::optional<double> parse_decimal(std::string_view text);

// True when the text is one or more of the digits 0..9 and nothing else.
bool is_decimal_digits(std::string_view text);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double round_half_even(double x);

}  // namespace vm
