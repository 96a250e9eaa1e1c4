// Small shared services (see utility.h).
#include "core/utility.h"

#include <array>

#include "core/browsecontext.h"
#include "core/settings.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"
#include "runtime/keycodes.h"

namespace qv {

namespace {

// One stopwatch slot. Each end is a day number with a time of day in hundredths of a second, so a
// run may cross midnight.
struct Watch {
    std::int32_t startTime = 0, startDate = 0, stopTime = 0, stopDate = 0;
};

// Twenty-one elements let slots 1 to 20 serve as indexes without an offset; StartStop turns slot 0
// away before it gets here.
std::array<Watch, 21>& watches() {
    static std::array<Watch, 21> w;
    return w;
}

struct Locator {
    std::string text;
    std::int32_t lastTime = 0;
    std::int32_t delay = 0;  // tenths of a second
};

Locator& locatorState() {
    static Locator l;
    return l;
}

// Until a browse stores one, each store holds a new context: zeros and blanks.
std::string& store(std::size_t size) {
    static std::string mail = MailBrowseContext{}.pack(), forum = MsgBrowseContext{}.pack();
    // The size alone picks the store, so the two context sizes must stay different.
    return size == kMailContextSize ? mail : forum;
}

void contextStore(int action, std::string& buffer, std::size_t size) {
    std::string& kept = store(size);
    if (action == 2) {
        // The cut and the zero padding together keep the stored copy at exactly `size` bytes,
        // whatever length the caller hands in.
        kept = buffer.substr(0, size);
        kept.resize(size, '\0');
    } else if (action == 3) {
        buffer = kept;
    }
}

}  // namespace

std::int32_t StartStop(int action, int slot) {
    auto& w = watches();
    if (action == 0) {
        w.fill(Watch{});
        return 0;
    }
    // Action 0 has returned by now, so it needs no valid slot; the other actions do, and a slot
    // outside 1 to 20 gives 0.
    if (slot < 1 || slot > 20) return 0;
    Watch& s = w[static_cast<std::size_t>(slot)];
    if (action == 1) {
        s.startTime = clock();
        s.startDate = today();
        return 0;
    }
    if (action != 2) return 0;
    // The start is left as it was, so a slot can be stopped again and each stop measures from the
    // same start.
    s.stopTime = clock();
    s.stopDate = today();
    return ElapsedSeconds(s.startDate, s.startTime, s.stopDate, s.stopTime);
}

std::int32_t ElapsedSeconds(std::int32_t startDate, std::int32_t startTime, std::int32_t stopDate,
                            std::int32_t stopTime) {
    std::int64_t hundredths = static_cast<std::int64_t>(stopTime) - startTime;
    const std::int64_t days = static_cast<std::int64_t>(stopDate) - startDate;
    // From ten seconds before midnight to ten seconds after it the times alone differ by -8638000;
    // one day of 8640000 hundredths brings that to 2000, which is 20 seconds.
    if (days > 0) hundredths += days * kTimeOneDay;
    return static_cast<std::int32_t>(hundredths / 100);
}

void CalcMax(std::int32_t& divisor, std::int16_t& quotient, double count) {
    // A count of 100000 gives 50000 for 2 and 33333.3 for 3, both too large, and 25000 for 4, so
    // the divisor is 4 and the quotient 25000.
    std::int32_t n = 1;
    while (count / n > 32767.0) ++n;
    divisor = n;
    quotient = static_cast<std::int16_t>(count / n);
}

std::uint8_t IncrementStep(std::string& locator, int key, std::size_t length) {
    // Keypad digits are moved onto the codes of the main row first, so that the range tests and
    // the character below treat both alike.
    if (key >= kKeypad0 && key <= kKeypad9) key -= 48;
    const bool plain = key >= 48 && key <= 90;
    const bool shifted = key >= 48 + kShiftKey && key <= 90 + kShiftKey;
    const bool altShiftDigit = key >= 48 + kShiftKey + kAltKey && key <= 57 + kShiftKey + kAltKey;
    const bool keypadSign =
        key == kKeypadMultiply + kShiftKey || key == kKeypadDivide + kShiftKey ||
        key == kKeypadMultiply + kShiftKey + kAltKey || key == kKeypadDivide + kShiftKey + kAltKey;
    if (!plain && !shifted && !altShiftDigit && !keypadSign && key != kSpaceKey) return 0;
    char c = static_cast<char>(key & 0xFF);
    if (key == kSpaceKey) c = ' ';
    // The keypad's signs stand for themselves, not for the letter of their low byte.
    if (keypadSign) c = (key & 0xFF) == kKeypadMultiply ? '*' : '/';
    Locator& l = locatorState();
    // A delay above 35 tenths falls back to 15 before it is used in the comparison below.
    if (l.delay > 35) l.delay = 15;
    const std::int32_t now = clock();
    // The clock counts hundredths and the delay tenths, hence the factor: a delay of 15 joins keys
    // up to 150 hundredths apart.
    if (now <= l.lastTime + l.delay * 10) {
        // A key that no longer fits is dropped, yet it still counts as a locator key and renews
        // the time.
        if (l.text.size() < length) l.text += c;
    } else {
        l.text = std::string(1, c);
        // The setting is read only when a new text starts, so a changed delay does not disturb a
        // text being typed.
        const std::int32_t d = KonfigValue(3);
        l.delay = d > 0 ? d : 15;
    }
    locator = l.text;
    l.lastTime = now;
    return 1;
}

std::uint8_t IncrementStep(std::string& locator) {
    return IncrementStep(locator, lastKeyCode());
}

void DateFormat(std::int32_t format, std::string& name, std::string& picture) {
    switch (format) {
        case 2:
            name = "mm-dd-yyyy", picture = "@D2-";
            break;
        case 6:
            name = "dd-mm-yyyy", picture = "@D6-";
            break;
        case 10:
            name = "yyyy-mm-dd", picture = "@D10-";
            break;
        case 17:
            name = "Windows setting", picture = "@D17";
            break;
        default:
            name.clear(), picture.clear();
            break;
    }
}

void TimeFormat(std::int32_t format, std::string& name, std::string& picture) {
    switch (format) {
        case 1:
            name = "hh:mm", picture = "@T1";
            break;
        case 3:
            name = "hh:mmXM", picture = "@T3";
            break;
        case 7:
            name = "Windows setting", picture = "@T7";
            break;
        default:
            name.clear(), picture.clear();
            break;
    }
}

std::int32_t SetDate(std::string& name, std::string& picture) {
    const std::int32_t v = KonfigValue(10);
    DateFormat(v, name, picture);
    return v;
}

std::int32_t SetTime(std::string& name, std::string& picture) {
    const std::int32_t v = KonfigValue(13);
    TimeFormat(v, name, picture);
    return v;
}

void ParseName(std::string& lastName, std::string& firstName, const std::string& fullName) {
    const std::string name(clip(fullName));
    // Finds the last blank below index `before`. A blank at index 0 counts as none, so a split
    // never leaves an empty first name.
    auto lastBlankFrom2 = [&](std::size_t before) {
        if (before < 2) return std::string::npos;
        const std::size_t p = name.rfind(' ', before - 1);
        return p == std::string::npos || p < 1 ? std::string::npos : p;
    };
    std::size_t blank = lastBlankFrom2(name.size());
    if (blank == std::string::npos) {
        lastName = name;
        firstName.clear();
        return;
    }
    lastName = name.substr(blank + 1);
    firstName = name.substr(0, blank);
    // Padding to three characters lets short suffixes match the table whole: "V" becomes "V  ",
    // while "Vance" gives "Van" and does not match.
    std::string head = lastName.substr(0, 3);
    head.resize(3, ' ');
    static const char* const kSuffixes[] = {"I  ", "l  ", "II ", "ll ", "III",
                                            "lll", "IV ", "lV ", "V  "};
    for (const char* s : kSuffixes) {
        if (head != s) continue;
        // "John Smith III" was first split at index 10; the search goes on below it, finds index 4
        // and gives "Smith III" and "John".
        blank = lastBlankFrom2(blank);
        // With no earlier blank, as in "Smith III", the whole name becomes the last name.
        if (blank == std::string::npos) {
            lastName = name;
            firstName.clear();
        } else {
            lastName = name.substr(blank + 1);
            firstName = name.substr(0, blank);
        }
        break;
    }
}

void MailContext(int action, std::string& buffer) {
    contextStore(action, buffer, kMailContextSize);
}
void Context(int action, std::string& buffer) {
    contextStore(action, buffer, kContextSize);
}

}  // namespace qv
