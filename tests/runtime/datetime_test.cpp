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
        {1, 1, 99, 72322},                           // two-digit years are the 1900s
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
