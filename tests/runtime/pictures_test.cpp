// Display pictures of dates, times and numbers, and reading typed dates and times back.
#include "runtime/pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/datetime.h"

namespace {

TEST(Pictures, DatesTimesAndNumbersShowAsTheirPicturesSay) {
    // Month 3 and day 7 differ, so a swapped order shows: D2 puts the month first, D6 the day and
    // D10 the year. The character after the number is the separator, and without one it is a
    // slash.
    const std::int32_t d = qv::makeDate(3, 7, 2001);
    const std::int32_t t = qv::makeTime(17, 5, 9);
    // A picture may be followed by the rest of a list format: "@N_6@45L(2)" is read up to its
    // closing "@". Numbers are padded on the left to the picture's width, so 12345 in six places
    // gets one blank, and 99999 in three places shows as "###".
    struct Case {
        std::string got, want;
    } cases[] = {
        {qv::formatDate(d, "@D2-"), "03-07-2001"},
        {qv::formatDate(d, "@D6-"), "07-03-2001"},
        {qv::formatDate(d, "@D10-"), "2001-03-07"},
        {qv::formatDate(d, "@d2"), "03/07/2001"},
        {qv::formatDate(d, "@D6."), "07.03.2001"},
        {qv::formatDate(0, "@D2-"), ""},
        {qv::formatTime(t, "@T1"), "17:05"},
        {qv::formatTime(t, "@T3"), "5:05PM"},
        {qv::formatTime(qv::makeTime(0, 30, 0), "@T3"), "12:30AM"},
        {qv::formatTime(t, "@T4@"), "17:05:09"},
        {qv::formatTime(0, "@T1"), ""},
        {qv::formatNumber(1234567, "@N13"), "    1,234,567"},
        {qv::formatNumber(123456, "@n_6"), "123456"},
        {qv::formatNumber(12345, "@N_6@45L(2)"), " 12345"},
        {qv::formatNumber(1.5, "@N4.2"), "1.50"},
        {qv::formatNumber(-7, "@N-4"), "  -7"},
        {qv::formatNumber(0.005, "@N4.2"), "0.01"},
        {qv::formatNumber(99999, "@N3"), "###"},
        {qv::formatPicture("abcdef", "@s3"), "abc"},
        {qv::formatPicture("72687", "@D10-"), "2000-01-01"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // These formats depend on the settings of the machine, so only a text that is not empty can be
    // expected.
    EXPECT_FALSE(qv::formatDate(d, "@D17").empty());  // the system's own formats
    EXPECT_FALSE(qv::formatDate(d, "@D18").empty());
    EXPECT_FALSE(qv::formatTime(t, "@T7").empty());
}

// The readers give three kinds of result: the day or time number, 0 for blank input, and -1 for
// what is refused. Single digits are accepted, but a missing year, a month 13, and an hour 13
// together with PM are not.
TEST(Pictures, TypedDatesAndTimesAreReadBackOrRefused) {
    struct Case {
        const char* text;
        const char* picture;
        std::int32_t want;
    } cases[] = {
        {"03-07-2001", "@D2-", qv::makeDate(3, 7, 2001)},
        {"7.3.2001", "@D6.", qv::makeDate(3, 7, 2001)},
        {"2001/3/7", "@D10", qv::makeDate(3, 7, 2001)},
        {"02-30-2001", "@D2-", -1},  // no such day
        {"13-01-2001", "@D2-", -1},
        {"3-7", "@D2-", -1},
        {"   ", "@D2-", 0},
        {"17:05", "@T1", qv::makeTime(17, 5, 0)},
        {"5:05PM", "@T3", qv::makeTime(17, 5, 0)},
        {"12:00AM", "@T3", qv::makeTime(0, 0, 0)},
        {"25:00", "@T1", -1},
        {"13:00PM", "@T3", -1},
        {"", "@T1", 0},
    };
    for (const Case& c : cases) {
        // The letter after the "@" picks the reader, so date pictures in this table need a capital
        // D.
        const bool date = c.picture[1] == 'D';
        EXPECT_EQ(date ? qv::parseDate(c.text, c.picture) : qv::parseTime(c.text, c.picture),
                  c.want)
            << c.text << " " << c.picture;
    }
}

TEST(Pictures, ATypedTwoDigitYearIsNotAHundredYearsEarly) {
    // The years are counted from today, so the expectations move along with the clock.
    const int year = qv::dateYear(qv::today());
    // Keeps the leading zero, so that 2009 gives "09" and not "9".
    const auto twoDigits = [](int y) {
        const std::string s = std::to_string(y % 100);
        return s.size() == 1 ? "0" + s : s;
    };
    // Next year's last days, and a date of sixty years ago.
    EXPECT_EQ(qv::parseDate("12/28/" + twoDigits(year + 1), "@D2"), qv::makeDate(12, 28, year + 1));
    EXPECT_EQ(qv::parseDate("28.12." + twoDigits(year + 1), "@D6."),
              qv::makeDate(12, 28, year + 1));
    // Run in 2030, "31" above must mean 2031 while "70" here means 1970: two digits reach at least
    // one year ahead and sixty years back.
    EXPECT_EQ(qv::parseDate("03-07-" + twoDigits(year - 60), "@D2-"),
              qv::makeDate(3, 7, year - 60));
}

}  // namespace
