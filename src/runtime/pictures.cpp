// Display pictures (see pictures.h).
#include "runtime/pictures.h"

#include <langinfo.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/datetime.h"

namespace qv {

namespace {

// Turns day numbers, clock times, numbers and strings into text by a short picture code, and reads
// typed dates and times back. The format functions that are given a picture, and parseDate, first
// break it down through parse; formatPicture then picks the formatter by the picture's kind and
// passes the same picture on, so it is parsed again there. parseTime works from the text alone.
// Pictures 17 and 18 for dates and 7 for times follow the process's current locale. Nothing is
// kept between calls, and zero stands for a blank date or time in both directions.
struct Picture {
    char kind = 0;   // D, T, N or S
    int number = 0;  // the format number, or the width
    int places = 0;  // N: decimals
    char separator = 0;
    bool sign = false;
    bool blankGroups = false;  // "_": no thousands separator
};

// Reads left to right and stops at the first character it has no use for, so there is no failure
// result: parts not found keep their defaults. "@d6-" gives kind D, number 6, separator '-';
// "@N_10.2" gives kind N, blankGroups, number 10 and places 2; "@s40@45R(2)" stops at the second
// '@' with number 40.
Picture parse(std::string_view p) {
    Picture pic;
    std::size_t i = 0;
    if (i < p.size() && p[i] == '@') ++i;
    if (i < p.size())
        pic.kind = static_cast<char>(std::toupper(static_cast<unsigned char>(p[i++])));
    // The same marks mean different things by kind: flags for N, a separator character for the
    // others.
    for (; i < p.size() && (p[i] == '-' || p[i] == '_'); ++i) {
        if (pic.kind == 'N' && p[i] == '-')
            pic.sign = true;
        else if (pic.kind == 'N' && p[i] == '_')
            pic.blankGroups = true;
        else
            pic.separator = p[i];
    }
    while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])))
        pic.number = pic.number * 10 + (p[i++] - '0');
    if (pic.kind == 'N' && i < p.size() && p[i] == '.') {
        ++i;
        while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])))
            pic.places = pic.places * 10 + (p[i++] - '0');
    }
    // A separator after the number replaces one read before it.
    if (pic.kind == 'D' && i < p.size() && std::strchr("-./ ,", p[i])) pic.separator = p[i];
    return pic;
}

std::tm tmOfDate(std::int32_t date) {
    const CivilDate c = civilDate(date);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    // strftime takes the name for %A from tm_wday and does not work it out from the date, so it
    // has to be filled in here.
    tm.tm_wday = weekday(date);
    tm.tm_hour = 12;
    return tm;
}

std::string strftimeOf(const char* fmt, const std::tm& tm) {
    char buf[128];
    // strftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified; building the string from n gives an empty one in that case.
    const std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

// The system's time format uses a 12-hour clock when it names AM/PM.
bool systemUsesTwelveHours() {
    const char* fmt = nl_langinfo(T_FMT);
    return fmt && (std::strstr(fmt, "%p") || std::strstr(fmt, "%r") || std::strstr(fmt, "%I"));
}

// Collects the runs of digits; whatever stands between them merely separates, so "2024-03-05"
// gives 2024, 3, 5 and a minus sign is not kept. current is -1 while outside a run, which tells
// "no digits yet" from the number 0.
std::vector<int> numbersIn(std::string_view text) {
    std::vector<int> out;
    int current = -1;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            current = (current < 0 ? 0 : current * 10) + (c - '0');
            // Checked after each digit, so the next multiplication by ten cannot overflow. The
            // empty result makes both parse functions answer -1.
            if (current > 100000) return {};
        } else if (current >= 0) {
            out.push_back(current);
            current = -1;
        }
    }
    if (current >= 0) out.push_back(current);
    return out;
}

bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ') return false;
    return true;
}

std::string grouped(std::string digits, char separator) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Counts the digits still to come, so groups form from the right: with 1234567 a separator
        // goes in when 6 and when 3 digits are left, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string formatDate(std::int32_t date, std::string_view picture) {
    if (date <= 0) return {};
    const Picture p = parse(picture);
    const CivilDate c = civilDate(date);
    const char sep = p.separator ? p.separator : '/';
    char buf[32];
    switch (p.number) {
        case 2:
            std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", c.month, sep, c.day, sep, c.year);
            break;
        case 6:
            std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", c.day, sep, c.month, sep, c.year);
            break;
        case 10:
            std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", c.year, sep, c.month, sep, c.day);
            break;
        case 17:
            return strftimeOf("%x", tmOfDate(date));
        case 18:
            return strftimeOf("%A, %B %d, %Y", tmOfDate(date));
        default:
            std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.month, c.day, c.year);
            break;
    }
    return buf;
}

std::string formatTime(std::int32_t time, std::string_view picture) {
    if (time <= 0) return {};
    const Picture p = parse(picture);
    // Times count hundredths of a second from 1 at midnight, which leaves 0 free for blank.
    // 4530001 becomes 45300 seconds, shown as 12:35.
    const int t = (time - 1) / 100;
    const int h = (t / 3600) % 24, m = (t / 60) % 60, s = t % 60;
    char buf[32];
    const bool twelve = p.number == 3 || (p.number == 7 && systemUsesTwelveHours());
    if (twelve) {
        std::snprintf(buf, sizeof buf, "%d:%02d%s", h % 12 == 0 ? 12 : h % 12, m,
                      h < 12 ? "AM" : "PM");
    } else if (p.number == 4) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
    }
    return buf;
}

std::string formatNumber(double value, std::string_view picture) {
    const Picture p = parse(picture);
    const double scale = std::pow(10.0, p.places);
    // Rounding comes before the split into whole and fraction, so that a carry reaches the whole
    // part: 2.999 with two places becomes 300, then 3 and 00, not 2 and 100.
    const double rounded = std::round(std::fabs(value) * scale);
    std::string whole = std::to_string(static_cast<long long>(std::floor(rounded / scale)));
    std::string text = p.blankGroups ? whole : grouped(whole, ',');
    if (p.places > 0) {
        std::string frac = std::to_string(static_cast<long long>(std::fmod(rounded, scale)));
        // Restores the leading zeros that to_string drops: 5 hundredths with two places must read
        // "05", or 1.05 would show as 1.5.
        frac.insert(
            0, static_cast<std::size_t>(p.places) - std::min<std::size_t>(frac.size(), p.places),
            '0');
        text += "." + frac;
    }
    // The rounded value is tested too, so -0.004 with two places shows as 0.00 without a minus.
    if (value < 0 && rounded > 0) text = "-" + text;
    // The width covers separators, decimal point and minus sign as well as digits. A picture
    // without a width takes the text as it is.
    const std::size_t width = p.number > 0 ? static_cast<std::size_t>(p.number) : text.size();
    if (text.size() > width) return std::string(width, '#');  // never a number cut short
    return std::string(width - text.size(), ' ') + text;
}

std::string formatPicture(std::string_view value, std::string_view picture) {
    const Picture p = parse(picture);
    switch (p.kind) {
        case 'D':
            // atoi yields 0 for text that does not start with a number, which formatDate shows as
            // blank.
            return formatDate(std::atoi(std::string(value).c_str()), picture);
        case 'T':
            return formatTime(std::atoi(std::string(value).c_str()), picture);
        case 'N':
            return formatNumber(std::atof(std::string(value).c_str()), picture);
        default:
            return std::string(p.number > 0 && value.size() > static_cast<std::size_t>(p.number)
                                   ? value.substr(0, static_cast<std::size_t>(p.number))
                                   : value);
    }
}

std::int32_t parseDate(std::string_view text, std::string_view picture) {
    if (blank(text)) return 0;
    const Picture p = parse(picture);
    const std::vector<int> n = numbersIn(text);
    if (n.size() != 3) return -1;
    int day, month, year;
    switch (p.number) {
        case 6:
            day = n[0], month = n[1], year = n[2];
            break;
        case 10:
            year = n[0], month = n[1], day = n[2];
            break;
        case 17:
        case 18: {
            // The system's order: where the day and the month stand in its short format.
            const char* fmt = nl_langinfo(D_FMT);
            const char* d = fmt ? std::strstr(fmt, "%d") : nullptr;
            const char* m = fmt ? std::strstr(fmt, "%m") : nullptr;
            const char* y = fmt ? std::strpbrk(fmt, "yY") : nullptr;
            // Only the relative positions count: "%d/%m/%Y" selects day, month, year. A format
            // without a literal %d or %m, such as "%D", falls through to month first.
            if (y && d && m && y < d && y < m)
                year = n[0], month = n[1], day = n[2];
            else if (d && m && d < m)
                day = n[0], month = n[1], year = n[2];
            else
                month = n[0], day = n[1], year = n[2];
            break;
        }
        default:
            month = n[0], day = n[1], year = n[2];
            break;
    }
    // The ranges are tested before makeDate, so a month of 13 is refused here instead of being
    // handed on.
    if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
    const std::int32_t date = makeDate(month, day, year);
    // A date that only exists by carrying (30 February) is no date.
    if (date == 0 || dateDay(date) != day) return -1;
    return date;
}

std::int32_t parseTime(std::string_view text, std::string_view /*picture*/) {
    if (blank(text)) return 0;
    const std::vector<int> n = numbersIn(text);
    if (n.empty() || n.size() > 3) return -1;
    int h = n[0];
    const int m = n.size() > 1 ? n[1] : 0, s = n.size() > 2 ? n[2] : 0;
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool pm = upper.find("PM") != std::string::npos;
    const bool am = upper.find("AM") != std::string::npos;
    if (am || pm) {
        if (h < 1 || h > 12) return -1;
        // The remainder maps hour 12 to 0 before the afternoon's 12 is added: 12 AM gives 0, 12 PM
        // gives 12 and 3 PM gives 15.
        h = h % 12 + (pm ? 12 : 0);
    }
    const std::int32_t t = makeTime(h, m, s);
    // 0 already tells the caller that the text was blank, so a 0 from makeTime is reported as -1.
    return t == 0 ? -1 : t;
}

}  // namespace qv
