// Day-number dates and hundredths-plus-one times.
#include "runtime/datetime.h"

#include <gtest/gtest.h>

namespace {

TEST(Dates, DayNumbersAndCarries) {
    struct Case {
        int m, d, y;
        std::int32_t day;
    } cases[] = {
        {1, 1, 1801, 4},  // the first valid date
        {12, 31, 1801, 368},  {1, 1, 1900, 36163},  {1, 1, 2000, 72687}, {2, 29, 2000, 72746},
        {3, 1, 2000, 72747},  {13, 1, 1999, 72687},  // month 13 carries into the year
        {0, 1, 2000, 72656},                         // month 0 is December before
        {2, 30, 2000, 72747},                        // day 30 of February 2000 is 1 March
        {3, 0, 2000, 72746},                         // day 0 is the last of the month before
        {1, 1, 99, 72322},                           // 99 is 1999 up to 1 January 2079
        {12, 27, 1800, 0},                           // before the first valid date
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::makeDate(c.m, c.d, c.y), c.day) << c.m << "/" << c.d << "/" << c.y;
    }
    const qv::CivilDate cd = qv::civilDate(72746);
    EXPECT_EQ(cd.year, 2000);
    EXPECT_EQ(cd.month, 2);
    EXPECT_EQ(cd.day, 29);
    EXPECT_EQ(qv::weekday(qv::makeDate(12, 19, 2026)), 6);  // a Saturday
    EXPECT_EQ(qv::weekday(qv::makeDate(1, 1, 2000)), 6);
}

TEST(Dates, TwoDigitYearsLieAtMostEightyYearsBackAndLessThanTwentyAhead) {
    const std::int32_t dec27 = qv::makeDate(12, 27, 2026);
    const std::int32_t jan1 = qv::makeDate(1, 1, 2000);
    struct Case {
        int yy, m, d;
        std::int32_t reference;
        int year;
    } cases[] = {
        {26, 12, 28, dec27, 2026},  // tomorrow, not a hundred years ago
        {45, 12, 31, dec27, 2045}, {46, 12, 26, dec27, 2046},
        {46, 12, 27, dec27, 1946},  // twenty years ahead to the day is eighty back
        {46, 12, 28, dec27, 1946}, {47, 1, 1, dec27, 1947},
        {0, 1, 1, dec27, 2000},    {99, 12, 31, dec27, 1999},
        {99, 12, 31, jan1, 1999},  {19, 12, 31, jan1, 2019},
        {20, 1, 1, jan1, 1920},    {20, 1, 2, jan1, 1920},
        {19, 1, 1, jan1, 2019},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::centuryYear(c.yy, c.m, c.d, c.reference), c.year)
            << c.m << "/" << c.d << "/" << c.yy << " seen from " << qv::dateYear(c.reference);
    }

    // makeDate takes them so, seen from today.
    const int year = qv::dateYear(qv::today());
    EXPECT_EQ(qv::makeDate(6, 15, (year + 1) % 100), qv::makeDate(6, 15, year + 1));
    EXPECT_EQ(qv::makeDate(6, 15, (year + 19) % 100), qv::makeDate(6, 15, year + 19));
    EXPECT_EQ(qv::makeDate(6, 15, (year + 21) % 100), qv::makeDate(6, 15, year - 79));
    EXPECT_EQ(qv::makeDate(6, 15, (year - 60) % 100), qv::makeDate(6, 15, year - 60));
    // Years written with more digits are taken as written.
    EXPECT_EQ(qv::makeDate(6, 15, 100), 0);
    EXPECT_EQ(qv::dateYear(qv::makeDate(6, 15, 1926)), 1926);
}

TEST(Times, HundredthsPlusOne) {
    EXPECT_EQ(qv::makeTime(0, 0, 0, 0), 1);
    EXPECT_EQ(qv::makeTime(23, 59, 59, 99), qv::kTimeOneDay);
    EXPECT_EQ(qv::makeTime(12, 0, 0), 4'320'001);
    EXPECT_EQ(qv::makeTime(24, 0, 0), 0);
    const std::int32_t now = qv::clock();
    EXPECT_GE(now, 1);
    EXPECT_LE(now, qv::kTimeOneDay);
    EXPECT_GT(qv::today(), qv::makeDate(1, 1, 2020));
}

}  // namespace
