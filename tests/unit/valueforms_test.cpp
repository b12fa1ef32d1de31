/*
 * Pins the exact texts that the value formatters of image/ierows.h return for numbers, names,
 * colours, lists and dates. The tests pass literal input and compare the whole string, so a
 * changed digit count, separator or rounding rule fails here. Several cases cover the fallback
 * from one form to another: an enumeration value without a name reads as a decimal, and a date or
 * scaled value that cannot be shown as such reads as a real number. The tests share no state.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "image/ierows.h"

namespace corvane {
namespace {

TEST(ValueForms, DecimalAndBool) {
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(1234567), "1234567");
    EXPECT_EQ(DecimalText(-42), "-42");
    // INT_MIN has no positive counterpart in int, so a conversion that negates first would
    // overflow on it.
    EXPECT_EQ(DecimalText(INT_MIN), "-2147483648");
    EXPECT_EQ(BoolText(true), "true");
    EXPECT_EQ(BoolText(false), "false");
}

TEST(ValueForms, EnumerationNamesAndDecimalFallBack) {
    // The values have gaps, so a lookup has to compare values rather than index by them: 2 is
    // found in the second entry, 1 in none.
    constexpr TValueName names[] = {{0, "unknown"}, {2, "spot"}, {255, "other"}};
    EXPECT_EQ(EnumText(0, names), "unknown");
    EXPECT_EQ(EnumText(2, names), "spot");
    EXPECT_EQ(EnumText(255, names), "other");
    EXPECT_EQ(EnumText(1, names), "1");
    EXPECT_EQ(EnumText(-3, names), "-3");
    EXPECT_EQ(EnumText(7, {}), "7");
}

TEST(ValueForms, ColourIsRedPlusGreenTimes256PlusBlueTimes65536) {
    EXPECT_EQ(ColorText(CreateRGB(255, 255, 255)), "16777215");
    EXPECT_EQ(ColorText(CreateRGB(255, 0, 0)), "255");
    EXPECT_EQ(ColorText(CreateRGB(0, 0, 255)), "16711680");
    EXPECT_EQ(ColorText(CreateRGB(0, 0, 0)), "0");
    // 1 + 2 * 256 + 3 * 65536 = 197121; three different channels make a swapped order show.
    EXPECT_EQ(ColorText(CreateRGB(1, 2, 3)), "197121");
}

TEST(ValueForms, RealUsesUpTo15SignificantDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.1 + 0.2 is slightly more than 0.3 as a double, and 15 digits round that away. The sign of
    // -0.0 is dropped too.
    const Case cases[] = {
        {1.0, "1"},
        {2.2, "2.2"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {72.0, "72"},
        {1234.5678, "1234.5678"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        {100000000000000.0, "100000000000000"},
        {999999999999999.0, "999999999999999"},
        // Beyond the ordinary magnitudes the mantissa and exponent are shown.
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.000001, "1E-6"},
        {-1.5e-7, "-1.5E-7"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(RealText(c.value), c.text) << c.value;
}

TEST(ValueForms, TextListJoinsWithCommaAndBlank) {
    EXPECT_EQ(TextListText(nullptr), "");
    TStringList list;
    EXPECT_EQ(TextListText(&list), "");
    list.Add("one");
    EXPECT_EQ(TextListText(&list), "one");
    list.Add("two");
    EXPECT_EQ(TextListText(&list), "one, two");

    TStringList emptyFirst;
    emptyFirst.Add("");
    emptyFirst.Add("b");
    // An empty first entry still gets its separator, so the join cannot decide by whether the text
    // so far is empty.
    EXPECT_EQ(TextListText(&emptyFirst), ", b");
    EXPECT_EQ(JoinTexts({"100", "0"}), "100, 0");
}

TEST(ValueForms, DateShowsDateTimeOrBoth) {
    const TDateTime day = EncodeDate(2024, 3, 5);
    EXPECT_EQ(DateText(day), "2024-03-05"); // midnight: the date only
    EXPECT_EQ(DateText(day + 0.5), "2024-03-05 12:00:00");
    EXPECT_EQ(DateText(day + (13 * 3600 + 14 * 60 + 15) / 86400.0), "2024-03-05 13:14:15");
    // Day 1 is 1899-12-31; the whole part counts days and the fraction is the time, so 0.75 below
    // is 18:00:00.
    EXPECT_EQ(DateText(1.0), "1899-12-31");
    EXPECT_EQ(DateText(EncodeDate(2000, 2, 29)), "2000-02-29");
    EXPECT_EQ(DateText(EncodeDate(9999, 12, 31)), "9999-12-31");
    // A fraction a hair below the next midnight rounds onto that day.
    EXPECT_EQ(DateText(day + 0.9999999999), "2024-03-06");

    // Below 1.0 only the time of day.
    EXPECT_EQ(DateText(0.0), "00:00:00");
    EXPECT_EQ(DateText(0.75), "18:00:00");
    EXPECT_EQ(DateText(0.25 + 1.0 / 86400.0), "06:00:01");
    // The whole day is dropped and the fraction taken without its sign: 0.25 of a day is six
    // hours.
    EXPECT_EQ(DateText(-1.25), "06:00:00");
}

TEST(ValueForms, DateWithoutCalendarDayFallsBackToReal) {
    EXPECT_EQ(DateText(EncodeDate(9999, 12, 31) + 1.0), "2958466");
    EXPECT_EQ(DateText(1e300), "1E300");
    EXPECT_EQ(DateText(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(DateText(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(ValueForms, ScaledAndIntegerPartTruncateTowardZero) {
    EXPECT_EQ(ScaledText(0.3127, 10000), "3127");
    EXPECT_EQ(ScaledText(0.329, 10000), "3290");
    EXPECT_EQ(ScaledText(0.06, 1000), "60");
    EXPECT_EQ(ScaledText(0.15, 1000), "150");
    // -0.0019 * 1000 is about -1.9; rounding down instead of toward zero would give -2.
    EXPECT_EQ(ScaledText(-0.0019, 1000), "-1");
    EXPECT_EQ(IntegerPartText(255.9), "255");
    EXPECT_EQ(IntegerPartText(-7.9), "-7");
    EXPECT_EQ(IntegerPartText(0.0), "0");
    // Values no integer can hold still get a text.
    EXPECT_EQ(IntegerPartText(1e30), "1E30");
    EXPECT_EQ(ScaledText(std::numeric_limits<double>::quiet_NaN(), 1000), "NAN");
}

} // namespace
} // namespace corvane
