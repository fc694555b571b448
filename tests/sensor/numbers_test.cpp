/*
 * Pins how typed text becomes a number, and how a computed value is rounded. The whole-number and
 * decimal parsers allow surrounding blanks and one sign, whereas the digit check allows neither.
 * Failure is an empty result, so a typed zero stays distinct from unreadable text.
 */
#include "sensor/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vm {
namespace {

TEST(WholeNumber, AcceptsBlanksAroundAndOneSign) {
    struct Case {
        std::string text;
        long long value;
    };
    // The negative clamp is -LLONG_MAX, not LLONG_MIN, so negating a result can't overflow.
    const Case cases[] = {
        {"0", 0},         {"15", 15},           {" 15 ", 15},          {"\t+31\n", 31},
        {"-7", -7},       {"-0", 0},            {"000100", 100},       {"15999999", 15999999},
        {"16000000", 16000000},
        // Too large for long long: clamped, so it stays out of every range.
        {"99999999999999999999999", LLONG_MAX}, {"-99999999999999999999999", -LLONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse_whole_number(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
    }
}

TEST(WholeNumber, RefusesEverythingElse) {
    // A sign must be single and touch its digits, and digits outside ASCII, such as the full-width
    // five, don't count.
    const std::string texts[] = {"",    " ",    "abc", "12a",  "1 2",    "2.5", "1,5",  "+",   "-",
                                 "+-1", "- 5",  "1e3", "0x10", "[set x 1]", "$x", "{1}", "5;", "%d",
                                 "Пятьдесят", "５", "1_000"};
    for (const std::string& t : texts) EXPECT_FALSE(parse_whole_number(t).has_value()) << t;
}

TEST(Decimal, ReadsFiniteDecimalsOnly) {
    struct Case {
        std::string text;
        double value;
    };
    const Case good[] = {{"4.5", 4.5}, {" 0.5 ", 0.5}, {"-0.5", -0.5}, {"+2000", 2000}, {"20.0", 20},
                         {".5", 0.5},  {"5.", 5},      {"1e3", 1000}};
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        const auto v = parse_decimal(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_DOUBLE_EQ(*v, c.value);
    }
    // The C library's strtod would take "inf", "nan" and "0x1p3", so its success alone is not
    // enough; "1e400" is well formed but exceeds a double.
    const std::string bad[] = {"", ".", "abc", "inf", "nan", "-inf", "0x1p3", "4,5", "1e", "1e400", "4.5.1",
                               "[expr 1]", "--1"};
    for (const std::string& t : bad) EXPECT_FALSE(parse_decimal(t).has_value()) << t;
}

TEST(Digits, OnlyTheTenDigits) {
    EXPECT_TRUE(is_decimal_digits("0"));
    EXPECT_TRUE(is_decimal_digits("00120"));
    for (const std::string t : {"", " 5", "+5", "2.5", "5 ", "١٢", "x"}) EXPECT_FALSE(is_decimal_digits(t)) << t;
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    // These halves are exact in binary, so they are true ties. Rounding -0.5 may give negative
    // zero, which compares equal to 0.
    const double cases[][2] = {{0.5, 0},   {1.5, 2},   {2.5, 2},     {3.5, 4},   {-0.5, 0}, {-1.5, -2},
                               {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {48854.5, 48854}, {33662.5, 33662},
                               {7.0, 7}};
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace vm
