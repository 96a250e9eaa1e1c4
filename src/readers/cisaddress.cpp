// Splitting sender and receiver texts, month abbreviations and line ends (see cisaddress.h).
//
// Positions in FindCISAdress are 1-based, as the rules for the foreign formats are written.
#include "readers/cisaddress.h"

#include <algorithm>

#include "core/aisinb.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"

namespace qv {

namespace {

// The line of the DOS character set that some programs put between a name and its address.
constexpr unsigned char kVerticalLine = 0xB3;
constexpr std::size_t kClipEndWidth = 60;

struct Split {
    std::string address;
    std::string name;
};

bool isSeparator(char c) {
    return c == ' ' || static_cast<unsigned char>(c) == kVerticalLine;
}

// The character at 1-based position i; a blank beyond the end, as in a fixed-width field.
char charAt(std::string_view s, std::size_t i) {
    return i >= 1 && i <= s.size() ? s[i - 1] : ' ';
}

// Positions a to b, 1-based and inclusive; empty when b < a.
std::string_view part(std::string_view s, std::size_t a, std::size_t b) {
    if (a < 1 || b < a || a > s.size()) return {};
    return s.substr(a - 1, std::min(b, s.size()) - a + 1);
}

// The last separator at a position from `from` down to `to` (to >= 1), 0 when none.
std::size_t lastSeparator(std::string_view s, std::size_t from, std::size_t to) {
    for (std::size_t i = std::min(from, s.size()); i >= to && i >= 1; --i)
        if (isSeparator(s[i - 1])) return i;
    return 0;
}

// Whether a part of a user id reads as a number: blanks around it, an optional sign, digits
// with at most one decimal point. A blank after the comma ("700, 123") must pass.
bool readsAsNumber(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    s = clip(s.substr(first));
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') ++i;
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digit = true;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// The '>', blanks and vertical lines that stood between a name and its address.
std::string_view withoutTrailingMarks(std::string_view name) {
    std::size_t n = name.size();
    while (n > 0 && (name[n - 1] == '>' || isSeparator(name[n - 1]))) --n;
    return name.substr(0, n);
}

// No user id found in positions up to `end`.
Split fallback(std::uint8_t mode, std::string_view s, std::size_t end) {
    if (mode != 2) return {{}, std::string(s)};
    const std::size_t j = lastSeparator(s, end, 1);
    if (j > 1) return {std::string(part(s, j + 1, end)), std::string(part(s, 1, j - 1))};
    return {std::string(s), {}};
}

// The gateway form "name CSINET: address" of mail, when the word is there.
bool splitCsinet(std::string_view s, Split& out) {
    const std::size_t p = static_cast<std::size_t>(AISINB(1, s, "CSINET"));
    if (p == 0) return false;
    const std::size_t length = clip(s).size();
    const std::size_t from = charAt(s, p + 6) == ':' ? p + 7 : p + 6;
    std::string_view address = part(s, from, length);
    // The blank after the word or its colon is no part of the address.
    address.remove_prefix(std::min(address.find_first_not_of(' '), address.size()));
    if (clip(address).size() > 4) {
        const std::size_t at = address.find('@', 1);
        if (at != std::string_view::npos) address = address.substr(0, at);
    }
    out = {std::string(address), std::string(part(s, 1, p - 1))};
    return true;
}

// A value that ends in a user id: the comma or point at k is found.
Split splitUserId(std::uint8_t mode, std::string_view value, std::size_t k) {
    const std::size_t length = clip(value).size();
    const bool closed = value[length - 1] == ']';
    const std::size_t end = closed ? length - 1 : length;
    if (end < k + 1 || !readsAsNumber(part(value, k + 1, end))) return fallback(mode, value, end);

    std::string s(value);
    std::size_t idEnd = end;
    s[k - 1] = ',';
    if (k + 2 < idEnd && s[k] == ' ') {
        s.erase(k, 1);
        --idEnd;
    }
    const std::size_t j = lastSeparator(s, k, 1);
    // A closing bracket without an opening one is dropped, but must not cost the id a digit.
    std::size_t first = j + 1;
    if (closed && charAt(s, first) == '[') ++first;
    // A value that is no id after all stays as written: the point is not turned into a comma.
    if (!readsAsNumber(part(s, first, k - 1))) return fallback(mode, value, end);

    Split out{std::string(part(s, first, idEnd)), {}};
    if (j > 0) {
        const std::string_view name = part(s, 1, j - 1);
        const std::string_view bare = withoutTrailingMarks(name);
        out.name = std::string(bare.empty() ? name : bare);
    }
    return out;
}

Split splitValue(std::uint8_t mode, std::string_view s) {
    Split out;
    if (mode == 2 && splitCsinet(s, out)) return out;
    const std::size_t length = clip(s).size();
    if (length >= 4) {
        for (std::size_t k = length - 2; k >= 2; --k)
            if (s[k - 1] == ',' || s[k - 1] == '.') return splitUserId(mode, s, k);
    }
    if (mode != 2) return fallback(mode, s, length);
    const std::size_t j = length >= 3 ? lastSeparator(s, length, 2) : 0;
    if (j == 0) return {std::string(clip(s)), {}};
    std::string_view address = j == length ? clip(s) : part(s, j + 1, length);
    const std::size_t colon = address.find(':');
    if (colon != std::string_view::npos && colon + 1 < clip(address).size())
        address = address.substr(colon + 1);
    return {std::string(address), std::string(withoutTrailingMarks(part(s, 1, j - 1)))};
}

std::string cutClipped(const std::string& s, std::size_t length) {
    return std::string(clip(std::string_view(s).substr(0, length)));
}

struct MonthName {
    std::string_view text;
    int month;
};

constexpr MonthName kMonthNames[] = {
    {"JAN", 1},    {"Jan", 1},  {"FEB", 2},  {"Feb", 2},  {"MAR", 3},  {"Mar", 3},  {"M\xC4R", 3},
    {"M\xE4r", 3}, {"APR", 4},  {"Apr", 4},  {"MAY", 5},  {"May", 5},  {"MAI", 5},  {"Mai", 5},
    {"JUN", 6},    {"Jun", 6},  {"JUL", 7},  {"Jul", 7},  {"AUG", 8},  {"Aug", 8},  {"SEP", 9},
    {"Sep", 9},    {"OCT", 10}, {"Oct", 10}, {"OKT", 10}, {"Okt", 10}, {"NOV", 11}, {"Nov", 11},
    {"DEC", 12},   {"Dec", 12}, {"DEZ", 12}, {"Dez", 12},
};

}  // namespace

void FindCISAdress(std::uint8_t mode, std::size_t addressLength, std::string& address,
                   std::size_t nameLength, std::string& name, std::string_view value) {
    const Split split = splitValue(mode, value);
    address = cutClipped(split.address, addressLength);
    name = cutClipped(split.name, nameLength);
}

std::int32_t MonthDate(std::int32_t day, std::int32_t year, std::string_view month) {
    int number = 0;
    const std::string_view name = clip(month);
    // Every name is three characters, and none is there twice.
    if (name.size() == 3) {
        for (const MonthName& m : kMonthNames) {
            if (name[0] == m.text[0] && name[1] == m.text[1] && name[2] == m.text[2]) {
                number = m.month;
                break;
            }
        }
    }
    // Month 0 would carry into December of the year before: a text no reader recognised is
    // no date at all.
    if (number == 0) return 0;
    // A two-digit year gets its century from makeDate, as every date of the system does.
    return makeDate(number, day, year);
}

std::string ClipEnd(std::uint8_t mode, std::string_view value) {
    std::string_view v = clip(value.substr(0, std::min(value.size(), kClipEndWidth)));
    if (mode == 2 && v.ends_with("\r\n")) v = clip(v.substr(0, v.size() - 2));
    return std::string(v);
}

}  // namespace qv
