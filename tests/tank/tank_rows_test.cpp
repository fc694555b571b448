#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tank/tank_rows.h"

namespace vm {
namespace {

TEST(TankRowParse, EveryRowTextReadsBackToItsNumbers) {
    for (int base : {13, 17})
        for (long long total : {0LL, 5LL, 10LL, 999LL, 1000LL, 1234567LL})
            for (long long reading : {0LL, 7LL, 4095LL, 65535LL, -250LL, 999999999999LL}) {
                const std::string text = row_text(total, reading, base);
                const std::optional<TankRow> row = parse_row_text(text);
                ASSERT_TRUE(row) << text;
                EXPECT_EQ(row->total, total) << text;
                EXPECT_EQ(row->reading, reading) << text;
                EXPECT_EQ(row->text, text);
            }
}

TEST(TankRowParse, TextHoldsItsNumbersEvenWhenTheBlanksRunOut) {
    // From eight digits of total at base 13 the text has no blank left: it
    // cannot be read back alone, but it still holds exactly its numbers.
    for (int base : {13, 17})
        for (long long total : {0LL, 1000LL, 12345678LL, 2147483647LL}) {
            const TankRow row{total, 4095, row_text(total, 4095, base)};
            EXPECT_TRUE(row_text_holds(row)) << row.text;
            EXPECT_FALSE(row_text_holds(TankRow{total, 409, row.text})) << row.text;
            EXPECT_FALSE(row_text_holds(TankRow{total + 1, 4095, row.text})) << row.text;
        }
    EXPECT_FALSE(parse_row_text(row_text(12345678, 4095, 13)));
    EXPECT_FALSE(row_text_holds(TankRow{10, 40, "10 x 40"}));
    EXPECT_FALSE(row_text_holds(TankRow{10, 40, " 10 40"}));
}

TEST(TankRowParse, TextsThatAreNotRowsAreRefused) {
    // A total of 10 digits has no blanks left at base 17 and ran into the
    // reading; such a text is not a row either.
    for (const char* text : {"", "12", "  12 4", "12 ", "12 4 ", "a 12", "12 b", "12\t40", "12 -", "12 --4",
                             "-12 40", "1.5 40", "12 4.0", "2147483648 1", "1 1234567890123456",
                             "12  40\r", "010 40", "10 040", "10 -040", "10 -0"}) {
        EXPECT_FALSE(parse_row_text(text)) << '"' << text << '"';
    }
}

TEST(TankReadingUnit, ByKindAndOutput) {
    EXPECT_EQ(reading_unit(SensorKind::BlockAnalog, "Аналоговый", false), "mV");
    EXPECT_EQ(reading_unit(SensorKind::BlockAnalog, "Частотный", false), "Hz");
    EXPECT_EQ(reading_unit(SensorKind::Addressed, "", true), "Hz");
    EXPECT_EQ(reading_unit(SensorKind::Addressed, "", false), "N");
    EXPECT_EQ(reading_unit(SensorKind::BlockDigital, "Частотный", true), "N");
}

}  // namespace
}  // namespace vm
