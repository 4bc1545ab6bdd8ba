/*
 * Checks the platform number and date formatting against fixed strings: by default a comma is the
 * decimal point and a space groups thousands, while a FormatSettings argument or the shared
 * formatSettings() changes them. Doubles go out in general form or through masks and are parsed
 * back by tryStrToFloat. Dates travel as a day count from 30.12.1899 with the time as the day's
 * fraction, which the pattern tests then print.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform;

// The general form keeps 15 significant digits and switches to an exponent from 1e15 up and below
// 1e-4. For example, 0.1 + 0.2 is stored as 0.30000000000000004 and prints 0,3, and the literal
// 9.9999999999999999e14 is already the double 1e15.
TEST(Format, FloatToStrGeneralForm)
{
    struct Case {
        double v;
        const char *expected;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.5, "1,5"},
        {-2.25, "-2,25"},
        {0.1 + 0.2, "0,3"},
        {100.0, "100"},
        {12345.678, "12345,678"},
        {1.0 / 3.0, "0,333333333333333"},
        {2.0 / 3.0, "0,666666666666667"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.4, "999999999999999"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {-1e100, "-1E100"},
        {1.5e20, "1,5E20"},
        {0.0001, "0,0001"},
        {0.00012345, "0,00012345"},
        {1e-5, "1E-5"},
        {1.5e-7, "1,5E-7"},
        {1.7976931348623157e308, "1,79769313486232E308"},
        {9.9999999999999999e14, "1E15"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(floatToStr(c.v), QString::fromUtf8(c.expected));
    }
}

TEST(Format, FormatFloatMasks)
{
    struct Case {
        const char *mask;
        double v;
        const char *expected;
    };
    const Case cases[] = {
        {"0.00", 2.5, "2,50"},
        {"0.00", 0.125, "0,13"}, // a half rounds away from zero
        {"0.00", -0.125, "-0,13"},
        {"0.00", 1.005, "1,00"},  // 1.005 is 1.00499999... in binary
        {"0.00", -0.001, "0,00"}, // no "-0"
        {"0.00", 1e17, "100000000000000000,00"},
        {"#,##0.00", 123456789012345678.0, "123 456 789 012 345 680,00"},
        {"0.00", 1e20, "1E20"}, // beyond 18 whole digits: general form
        {"0.0000", 1.23456789, "1,2346"},
        {"0", 0.5, "1"},
        {"0", -0.4, "0"},
        {"0.", 2.5, "3"},
        {"0.", 2.4, "2"},
        {"000", 7, "007"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 1, "1"},
        {"0.##", 0.01, "0,01"},
        {"#.##", 0, ""},
        {"#.##", 0.01, ",01"},
        {"#", 100, "100"},
        {"#,##0.00", 1234567.891, "1 234 567,89"},
        {"#,##0.00", -1234.5, "-1 234,50"},
        {"#,##0.00", 0.5, "0,50"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0", 999.5, "1 000"},
        {"#,##0", 999, "999"},
        {"#,##0.##", 1000000, "1 000 000"},
        {"#,##0.00", 123456789012.34, "123 456 789 012,34"},
        {"0.00;(0.00)", -3, "(3,00)"},
        {"0.00;(0.00)", -0.001, "0,00"}, // rounds to zero: the first section
        {"0.00;(0.00);'ноль'", 0, "ноль"},
        {"0.00;(0.00);'ноль'", 0.001, "ноль"},
        {"0.00;(0.00);'ноль'", 7, "7,00"},
        {"0.00;;'-'", -4, "-4,00"},
        {"0.00;;'-'", 0, "-"},
        {"'Итого: '#,##0.00\" руб.\"", 1500, "Итого: 1 500,00 руб."},
        {"0.000E+00", 12345, "1,235E+04"},
        {"0.00E-0", 0.00012, "1,20E-4"},
        {"0.00E+00", -1, "-1,00E+00"},
        {"0.0E+0", 0, "0,0E+0"},
        {"", 0.1, "0,1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.v));
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.mask), c.v), QString::fromUtf8(c.expected));
    }
}

// The runtime's own table of masks over 1234, -1234, 0.5 and 0, with "." as
// the decimal point and "," grouping.
TEST(Format, FormatFloatReferenceTable)
{
    // The dot and comma are set on a local FormatSettings passed to every call, so the shared
    // settings stay as they are. In the last row E- prints the exponent's sign only when it is
    // negative and # digits drop zeros, so 0.5 becomes 5E-1.
    FormatSettings fs;
    fs.decimalSeparator = '.';
    fs.thousandSeparator = ',';
    struct Row {
        const char *mask;
        const char *out[4];
    };
    const Row rows[] = {
        {"", {"1234", "-1234", "0.5", "0"}},
        {"0", {"1234", "-1234", "1", "0"}},
        {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
        {"#.##", {"1234", "-1234", ".5", ""}},
        {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
        {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
        {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
        {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
        {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
    };
    const double values[4] = {1234, -1234, 0.5, 0};
    for (const Row &r : rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(r.mask) + " " + std::to_string(values[i]));
            EXPECT_EQ(formatFloat(QString::fromLatin1(r.mask), values[i], fs), QString::fromLatin1(r.out[i]));
        }
    }
}

TEST(Format, SettingsChangeSeparators)
{
    FormatSettings fs;
    fs.decimalSeparator = '.';
    fs.thousandSeparator = ',';
    EXPECT_EQ(formatFloat("#,##0.00", 1234.5, fs), "1,234.50");
    EXPECT_EQ(floatToStr(0.25, fs), "0.25");

    // formatSettings() returns the shared settings that calls without a settings argument use.
    // They are saved and put back so later tests keep the comma, and the checks in between are
    // EXPECT, which never skip the restore.
    FormatSettings saved = formatSettings();
    formatSettings().decimalSeparator = '.';
    EXPECT_EQ(floatToStr(0.25), "0.25");
    // Only the decimal point was changed, so grouping still uses the shared space.
    EXPECT_EQ(floatToStrFixed(1234.5, 2, true), "1 234.50");
    formatSettings() = saved;
    // With zero decimals the half rounds away from zero, so 1234.5 becomes 1235.
    EXPECT_EQ(floatToStrFixed(1234.5, 0), "1235");
}

TEST(Format, StrToFloat)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Either a comma or a dot is accepted as the decimal point, but only one of them, and
    // surrounding spaces and a sign are allowed. Grouping spaces, inf, nan, hex and an overflowing
    // exponent are refused.
    const Case cases[] = {
        {"1,5", true, 1.5},
        {"1.5", true, 1.5},
        {" -2 ", true, -2},
        {"+3", true, 3},
        {"1E3", true, 1000},
        {"1,5e-2", true, 0.015},
        {",5", true, 0.5},
        {"5.", true, 5},
        {"", false, 0},
        {"-", false, 0},
        {"1e", false, 0},
        {"1 000", false, 0},
        {"abc", false, 0},
        {"1,5,5", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"0x10", false, 0},
        {"1e999", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // v starts at -99, so a successful parse that stored no value fails EXPECT_DOUBLE_EQ;
        // after a refused parse v is not checked.
        double v = -99;
        EXPECT_EQ(tryStrToFloat(QString::fromUtf8(c.text), &v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

TEST(Format, EncodeAndDecodeDates)
{
    // Day 0 is 30.12.1899, so 1.1.1900 is day 2. An impossible date such as 30 February encodes as
    // 0, while tryEncodeDate reports it as false.
    EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(encodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(encodeDate(2024, 3, 5), 45356.0);
    EXPECT_EQ(encodeDate(2024, 2, 30), 0.0);
    double v = 0;
    EXPECT_FALSE(tryEncodeDate(2023, 2, 29, &v));
    EXPECT_TRUE(tryEncodeDate(2024, 2, 29, &v));
    EXPECT_FALSE(tryEncodeTime(24, 0, 0, 0, &v));
    EXPECT_DOUBLE_EQ(encodeTime(6, 0, 0, 0), 0.25);

    int y, m, d, h, n, s, ms;
    const double dt = encodeDate(2024, 3, 5) + encodeTime(23, 59, 59, 999);
    decodeDate(dt, &y, &m, &d);
    decodeTime(dt, &h, &n, &s, &ms);
    EXPECT_EQ(QList<int>({y, m, d, h, n, s, ms}), QList<int>({2024, 3, 5, 23, 59, 59, 999}));

    // before the zero day the time still counts forward from midnight
    decodeDate(-1.25, &y, &m, &d);
    decodeTime(-1.25, &h, &n, &s, &ms);
    EXPECT_EQ(QList<int>({y, m, d, h, n}), QList<int>({1899, 12, 29, 6, 0}));

    // a value a hair below midnight rounds into the next day, not to 24:00
    decodeDate(45356.9999999999, &y, &m, &d);
    decodeTime(45356.9999999999, &h, &n, &s, &ms);
    EXPECT_EQ(QList<int>({y, m, d, h, n, s}), QList<int>({2024, 3, 6, 0, 0, 0}));

    // The numbering gives Tuesday 3 and Saturday 7, so Sunday is 1.
    EXPECT_EQ(dayOfWeek(encodeDate(2024, 3, 5)), 3); // Tuesday
    EXPECT_EQ(dayOfWeek(0), 7);                      // 30.12.1899, Saturday

    const QDateTime qdt(QDate(2024, 3, 5), QTime(9, 5, 7, 250));
    EXPECT_DOUBLE_EQ(fromQDateTime(qdt), encodeDate(2024, 3, 5) + encodeTime(9, 5, 7, 250));
    EXPECT_EQ(toQDateTime(fromQDateTime(qdt)), qdt);
    EXPECT_NEAR(nowDateTime(), fromQDateTime(QDateTime::currentDateTime()), 1.0 / 86400);
}

// In patterns, n and an m that follows h are minutes, and z is milliseconds. A run longer than the
// longest form prints that form, and quoted text is copied. The separator '/' prints as the date
// separator '.', and am/pm turns the clock to 12 hours, so 15:30 prints 03:30 pm.
TEST(Format, FormatDateTimePatterns)
{
    const double dt = encodeDate(2024, 3, 5) + encodeTime(9, 5, 7, 42);
    struct Case {
        const char *pattern;
        const char *expected;
    };
    const Case cases[] = {
        {"dd.mm.yyyy", "05.03.2024"},
        {"dd-mm-yyyy", "05-03-2024"},
        {"yyyymmdd", "20240305"},
        {"d/m/yy", "5.3.24"},
        {"hh:nn:ss", "09:05:07"},
        {"h:n:s", "9:5:7"},
        {"hh:mm", "09:05"}, // m after h is minutes
        {"hh:nn:ss.zzz", "09:05:07.042"},
        {"dd mmm yyyy", "05 мар 2024"},
        {"d mmmm yyyy", "5 Март 2024"},
        {"ddd, dddd", "Вт, вторник"},
        {"ddddd", "05.03.2024"},
        {"c", "05.03.2024 09:05:07"},
        {"tt", "09:05:07"},
        {"'Дата:' dd \"г.\"", "Дата: 05 г."},
        {"h:nn am/pm", "9:05 am"},
        {"", "05.03.2024 09:05:07"},
        {"hhh:nnn", "09:05"}, // a longer run is the longest form
        {"mmmmm", "Март"},
        {"zzzz", "042"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.pattern), dt), QString::fromUtf8(c.expected));
    }
    // c leaves out the time when the value has no fraction of a day.
    EXPECT_EQ(formatDateTime("c", encodeDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(formatDateTime("hh:nn am/pm", encodeDate(2024, 3, 5) + encodeTime(15, 30, 0, 0)), "03:30 pm");
    EXPECT_EQ(dateToStr(dt), "05.03.2024");
    EXPECT_EQ(timeToStr(dt), "09:05:07");
    EXPECT_EQ(dateTimeToStr(dt), "05.03.2024 09:05:07");
}
