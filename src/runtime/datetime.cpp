// Day-number dates and hundredths-plus-one times (see datetime.h).
#include "runtime/datetime.h"

#include <chrono>
#include <ctime>

namespace qv {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

const std::int64_t kEpoch = daysFromCivil(1800, 12, 28);
const std::int64_t kLastDate = daysFromCivil(9999, 12, 31) - daysFromCivil(1800, 12, 28);

// The day number of month/day/year with DATE's carries, unbounded.
std::int64_t carriedDate(int month, int day, std::int64_t year) {
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;  // month carry, floor division
    year += m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    m0 = ((m0 % 12) + 12) % 12;
    const std::int64_t first = daysFromCivil(year, static_cast<unsigned>(m0 + 1), 1) - kEpoch;
    return first + day - 1;
}

// The window reaches this many years back from its reference day; the rest lies ahead.
constexpr int kCenturyBack = 80;

}  // namespace

int centuryYear(int twoDigitYear, int month, int day, std::int32_t reference) {
    const CivilDate now = civilDate(reference);
    const int earliest = now.year - kCenturyBack;
    int year = earliest + ((twoDigitYear - earliest) % 100 + 100) % 100;
    // In the window's first year only the dates from the reference's day on are within 80
    // years; an earlier one is the same date a hundred years on, less than 20 years ahead.
    if (year == earliest &&
        carriedDate(month, day, year) < carriedDate(now.month, now.day, earliest))
        year += 100;
    return year;
}

std::int32_t makeDate(int month, int day, int year) {
    if (year >= 0 && year < 100) year = centuryYear(year, month, day, today());
    const std::int64_t date = carriedDate(month, day, year);
    if (date < kFirstValidDate || date > kLastDate) return 0;
    return static_cast<std::int32_t>(date);
}

CivilDate civilDate(std::int32_t date) {
    return civilFromDays(kEpoch + date);
}
int dateDay(std::int32_t date) {
    return civilDate(date).day;
}
int dateMonth(std::int32_t date) {
    return civilDate(date).month;
}
int dateYear(std::int32_t date) {
    return civilDate(date).year;
}
int weekday(std::int32_t date) {
    return ((date % 7) + 7) % 7;
}

std::int32_t makeTime(int hours, int minutes, int seconds, int hundredths) {
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
        hundredths < 0 || hundredths > 99)
        return 0;
    return ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths + 1;
}

namespace {
std::tm localNow(int* hundredths) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (hundredths) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
        *hundredths = static_cast<int>(ms.count() / 10);
    }
    return tm;
}
}  // namespace

std::int32_t today() {
    const std::tm tm = localNow(nullptr);
    return makeDate(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

std::int32_t clock() {
    int h = 0;
    const std::tm tm = localNow(&h);
    return makeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, h);
}

}  // namespace qv
