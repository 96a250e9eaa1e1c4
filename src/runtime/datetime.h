// The system's dates and times.
//
// A date is a LONG day number: day 0 is 28 December 1800, so 1 January 1801 is day 4 and the
// week day is the day number modulo 7 (0 Sunday). A time is a LONG count of hundredths of a
// second since midnight plus one: 1 is midnight, 8,640,000 the last hundredth of the day.
#pragma once

#include <cstdint>

namespace qv {

constexpr std::int32_t kFirstValidDate = 4;      // 1 January 1801
constexpr std::int32_t kTimeOneDay = 8'640'000;  // hundredths in a day

// DATE(month, day, year): a month outside 1-12 carries into the year and a day outside the
// month carries into the months (day 0 is the last day of the month before). A year of two
// digits (0-99) lies in the century window around today (centuryYear). A result before
// 1 January 1801 or after 31 December 9999 is 0.
std::int32_t makeDate(int month, int day, int year);

// The full year of a date written with a two-digit year (0-99): of the years ending in those
// digits, the one that puts month/day/year at most 80 years before the day `reference` and less
// than 20 years after it, the hundred years a user reading a short date has in mind. Every
// reader of typed or source dates goes through this one rule (makeDate applies it).
int centuryYear(int twoDigitYear, int month, int day, std::int32_t reference);

struct CivilDate {
    int year;
    int month;  // 1-12
    int day;    // 1-31
};
// The calendar date of a day number; day numbers below 4 give 1 January 1801's predecessors
// as the calendar has them (callers test for 0 themselves).
CivilDate civilDate(std::int32_t date);
int dateDay(std::int32_t date);
int dateMonth(std::int32_t date);
int dateYear(std::int32_t date);
int weekday(std::int32_t date);  // 0 Sunday .. 6 Saturday

// TIME from its parts: hours, minutes, seconds, hundredths (no carry; 0 when out of range).
std::int32_t makeTime(int hours, int minutes, int seconds, int hundredths = 0);

std::int32_t today();  // the local date
std::int32_t clock();  // the local time of day

}  // namespace qv
