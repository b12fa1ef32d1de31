// Small pieces of the base: case folding of names, 1-bit pixels, the calendar of TDateTime.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "image/iebits1.h"
#include "image/iestrings.h"
#include "image/ietypes.h"

using namespace corvane;

TEST(CaseFolding, OnlyAsciiLettersFold) {
    struct TCase {
        std::string In, Lower, Upper;
    } cases[] = {
        {".JPG", ".jpg", ".JPG"},
        {"Az@[`{09", "az@[`{09", "AZ@[`{09"}, // the neighbours of the letter ranges stay
        {"\xC3\x89t\xC3\xA9.Tif", "\xC3\x89t\xC3\xA9.tif", "\xC3\x89T\xC3\xA9.TIF"}, // UTF-8 bytes stay
        {"", "", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IELowerCase(c.In), c.Lower) << c.In;
        EXPECT_EQ(IEUpperCase(c.In), c.Upper) << c.In;
    }
}

TEST(CaseFolding, SameTextIgnoringCase) {
    struct TCase {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"photo.JPG", "Photo.jpg", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"a@", "A`", false},
        {"\xC3\xA9", "\xC3\x89", false}, // é and É are not folded
        {"tif", "TIF", true},
    };
    for (const TCase& c : cases) EXPECT_EQ(IESameTextIgnoringCase(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

TEST(Bits1, GetAndSetMostSignificantFirst) {
    struct TCase {
        int X;
        std::vector<uint8_t> Set; // the row after setting pixel X in a cleared row
    } cases[] = {
        {0, {0x80, 0x00}}, {1, {0x40, 0x00}}, {7, {0x01, 0x00}}, {8, {0x00, 0x80}}, {15, {0x00, 0x01}},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> row(2, 0x00);
        IESetBit1(row.data(), c.X, true);
        EXPECT_EQ(row, c.Set) << c.X;
        for (int x = 0; x < 16; ++x) EXPECT_EQ(IEGetBit1(row.data(), x), x == c.X) << c.X << " at " << x;
        // Clearing touches that pixel only.
        std::vector<uint8_t> full(2, 0xFF);
        IESetBit1(full.data(), c.X, false);
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(uint8_t(full[i] | c.Set[i]), 0xFF) << c.X;
        EXPECT_EQ(full[0] & c.Set[0], 0) << c.X;
        EXPECT_EQ(full[1] & c.Set[1], 0) << c.X;
    }
}

TEST(Calendar, EncodeDateCountsFrom30December1899) {
    struct TCase {
        int Year, Month, Day;
        double Expected;
    } cases[] = {
        {1899, 12, 30, 0},       {1899, 12, 31, 1},       {1900, 3, 1, 61}, // 1900 is no leap year
        {2000, 2, 29, 36585},    {2000, 3, 1, 36586},                       // 2000 is one
        {1800, 1, 1, -36522},    {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
        {2000, 13, 1, 36892},    // a month past December is the next year's January
        {2000, 1, 0, 36525},     // day 0 is the last day of the month before
        {40000, 1, 1, 13915741}, // beyond chrono's years: whole 400-year cycles counted apart
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Expected) << c.Year << "-" << c.Month << "-" << c.Day;
}

TEST(Calendar, DecodeDateIsTheInverse) {
    using namespace std::chrono;
    for (const year_month_day d : {1899y / December / 30, 1900y / February / 28, 1900y / March / 1,
                                   2024y / February / 29, 9999y / December / 31, 1y / January / 1}) {
        const auto n =
            static_cast<int64_t>(EncodeDate(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))));
        EXPECT_EQ(DecodeDate(n), d) << n;
    }
}
