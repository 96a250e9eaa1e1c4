// Internet header lines, addresses and dates (see inetheader.h).
//
// Positions are 1-based, as the header layouts are written. Every character is read through
// charAt and every substring through part, which treat positions beyond a text as blanks (the
// fixed-width fields the layouts were designed for), so that no text is read outside itself.
#include "readers/inetheader.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "core/aisinb.h"
#include "readers/cisaddress.h"
#include "readers/framework.h"
#include "readers/mime.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"

namespace qv {

namespace {

// Field widths of the staged message and of the header values.
constexpr std::size_t kAddressWidth = 60;
constexpr std::size_t kNameWidth = 40;
constexpr std::size_t kHeadingWidth = 50;
constexpr std::size_t kValueWidth = 100;
// IsRfcHeader sees this much of the source window.
constexpr std::size_t kRfcWindow = 50;
// The Eudora separator line "From ???@??? Mon Jan 05 10:05:00 1998" has its date here.
constexpr std::size_t kSeparatorDate = 18;
// "CONTENT-TYPE: MULTIPART" is 23 characters; its parameters follow.
constexpr std::size_t kMultipartParameters = 24;

char charAt(std::string_view s, std::size_t i) {
    return i >= 1 && i <= s.size() ? s[i - 1] : ' ';
}

// Positions a to b, inclusive; empty when b < a or a lies beyond the text.
std::string_view part(std::string_view s, std::size_t a, std::size_t b) {
    if (a < 1 || b < a || a > s.size()) return {};
    return s.substr(a - 1, std::min(b, s.size()) - a + 1);
}

std::string_view from(std::string_view s, std::size_t a) {
    return part(s, a, s.size());
}

bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

std::string_view leftJustified(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

// The first `width` characters, without trailing blanks.
std::string_view cut(std::string_view s, std::size_t width) {
    return clip(s.substr(0, std::min(s.size(), width)));
}

// Sets `field` to `s` in lower case, by the same single-byte table that upper() uses.
void assignLower(std::string& field, std::string_view s) {
    field.assign(s);
    for (char& c : field) c = static_cast<char>(lowerByte(static_cast<unsigned char>(c)));
}

// SkipBlanks as a function of the position: p itself when no character above blank follows.
std::size_t skipBlanks(std::string_view s, std::size_t p) {
    SkipBlanks(s, p, s.size() + 1);
    return p;
}

std::string_view withoutLeadingBlanks(std::string_view s) {
    const std::size_t p = skipBlanks(s, 1);
    return p <= s.size() && static_cast<unsigned char>(s[p - 1]) > 32 ? s.substr(p - 1)
                                                                      : std::string_view{};
}

// The number that the digits of a date field give, blanks before them allowed; -1 when
// the field holds no digit there.
int fieldNumber(std::string_view s) {
    s = leftJustified(s);
    int n = -1;
    for (char c : s) {
        if (c < '0' || c > '9' || n > 99999) break;
        n = (n < 0 ? 0 : n * 10) + (c - '0');
    }
    return n;
}

// A date field without digits is no date: MonthDate would make year 0 into 2000.
std::int32_t dateOf(int day, int year, std::string_view month) {
    if (day < 0 || year < 0) return 0;
    return MonthDate(day, year, month);
}

void noDate(StagedMessage& message) {
    message.date = 0;
    message.time = 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNumber(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), isDigit);
}

// The year of a date field, read as fieldNumber reads it. Mailers that counted the years from
// 1900 wrote 2002 as "0102": more than two digits giving a year below 1000 are such a count.
// Two digits stay as they are, for the century window of the date function.
int yearOf(std::string_view s) {
    s = leftJustified(s);
    const int year = fieldNumber(s);
    const auto digits = std::find_if_not(s.begin(), s.end(), isDigit) - s.begin();
    return year >= 0 && year < 1000 && digits > 2 ? 1900 + year : year;
}

// "10:05" or "10:05:07", anything after it (a zone glued to it) ignored.
bool isTimeWord(std::string_view word) {
    return word.size() >= 4 && isDigit(word[0]) && word.find(':') != std::string_view::npos;
}

// The time that a time word begins with: hours, minutes and seconds of one or two digits each,
// separated by colons, the seconds optional; 0 when it holds no valid time.
std::int32_t timeOfWord(std::string_view word) {
    std::array<int, 3> fields{};
    std::size_t count = 0, i = 0;
    while (count < fields.size()) {
        std::size_t digits = 0;
        for (; i < word.size() && isDigit(word[i]) && digits < 2; ++i, ++digits)
            fields[count] = fields[count] * 10 + (word[i] - '0');
        if (digits == 0) break;
        ++count;
        if (i >= word.size() || word[i] != ':') break;
        ++i;
    }
    if (count < 2) return 0;
    return makeTime(fields[0], fields[1], fields[2]);
}

// A date text cut into its words: the runs of characters between blanks (any byte up to 32)
// and commas. Words beyond the text are empty.
class DateWords {
public:
    explicit DateWords(std::string_view text) {
        std::size_t i = 0;
        while (size_ < kMost) {
            while (i < text.size() && isSeparator(text[i])) ++i;
            if (i >= text.size()) break;
            const std::size_t start = i;
            while (i < text.size() && !isSeparator(text[i])) ++i;
            words_[size_] = text.substr(start, i - start);
            while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
            comma_[size_++] = i < text.size() && text[i] == ',';
        }
    }
    std::size_t size() const { return size_; }
    std::string_view operator[](std::size_t i) const { return i < size_ ? words_[i] : kNone; }
    bool commaAfter(std::size_t i) const { return i < size_ && comma_[i]; }

private:
    static constexpr std::size_t kMost = 8;
    static constexpr std::string_view kNone = " ";  // a blank: no digit, no letter
    static bool isSeparator(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ','; }
    std::array<std::string_view, kMost> words_{};
    std::array<bool, kMost> comma_{};
    std::size_t size_ = 0;
};

// The start of a text in upper case, at most N characters, kept without an allocation: the
// parsers look at every line of every header.
template <std::size_t N>
class UpperStart {
public:
    explicit UpperStart(std::string_view text) : size_(std::min(text.size(), N)) {
        for (std::size_t i = 0; i < size_; ++i)
            buffer_[i] = static_cast<char>(upperByte(static_cast<unsigned char>(text[i])));
    }
    std::string_view view() const { return {buffer_.data(), size_}; }

private:
    std::array<char, N> buffer_{};
    std::size_t size_;
};

// The time that the time picture "T4" reads from a text, 0 when it reads none: the numbers in
// it are the hours, minutes and seconds, and an "AM" or "PM" anywhere in it counts. With
// `zeroSeconds` the text is read as if ":00" followed it. Reads the text in place: the parsers
// read a time from every header.
std::int32_t clockTime(std::string_view text, bool zeroSeconds) {
    if (!zeroSeconds && blank(text)) return 0;
    std::array<int, 4> numbers{};
    std::size_t count = 0;
    int current = -1;
    bool am = false, pm = false;
    const auto isLetter = [](char c, char letter) { return c == letter || c == letter + 32; };
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (isDigit(c)) {
            current = (current < 0 ? 0 : current * 10) + (c - '0');
            if (current > 100000) return 0;
            continue;
        }
        if (current >= 0) {
            if (count == numbers.size()) return 0;
            numbers[count++] = current;
            current = -1;
        }
        if (i + 1 < text.size() && isLetter(text[i + 1], 'M')) {
            am = am || isLetter(c, 'A');
            pm = pm || isLetter(c, 'P');
        }
    }
    if (zeroSeconds) {
        if (count == numbers.size()) return 0;
        numbers[count++] = 0;
    }
    if (count == 0 || count > 3) return 0;
    int hours = numbers[0];
    if (am || pm) {
        if (hours < 1 || hours > 12) return 0;
        hours = hours % 12 + (pm ? 12 : 0);
    }
    return makeTime(hours, numbers[1], numbers[2]);
}

// Whether a value reads as a number: blanks around it, an optional sign, digits with at
// most one decimal point.
bool readsAsNumber(std::string_view s) {
    s = clip(leftJustified(s));
    if (s.empty()) return false;
    std::size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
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

// A name without the marks that enclose it: at least 3 characters, trailing blanks not
// counted, starting with `open` and ending with `close`.
std::string_view unwrapped(std::string_view name, char open, char close) {
    const std::string_view n = clip(name);
    if (n.size() >= 3 && n.front() == open && n.back() == close) return n.substr(1, n.size() - 2);
    return name;
}

// The '>' and blanks that stood between a name and its address.
std::string_view withoutTrailingMarks(std::string_view name) {
    std::size_t n = name.size();
    while (n > 0 && (name[n - 1] == '>' || name[n - 1] == ' ')) --n;
    return name.substr(0, n);
}

// The first address of a list "a@x, Name <b@y>": the value up to the first comma outside
// quotes, angle brackets and parentheses, once an at sign stands before it. A comma in an
// unquoted name ("Doe, John <jd@x>") has no at sign before it and stays.
std::string_view firstOfList(std::string_view v) {
    // Only a comma ends the first address: most values hold one address and no comma.
    if (v.find(',') == std::string_view::npos) return v;
    bool quoted = false, at = false;
    int angle = 0, paren = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '<') {
            ++angle;
        } else if (c == '>') {
            angle = std::max(angle - 1, 0);
        } else if (c == '(') {
            ++paren;
        } else if (c == ')') {
            paren = std::max(paren - 1, 0);
        } else if (c == '@') {
            at = true;
        } else if (c == ',' && angle == 0 && paren == 0 && at) {
            return clip(v.substr(0, i));
        }
    }
    return v;
}

// A receiver value as the mail parsers pass it on: left-justified, without a trailing "(X)".
std::string_view receiverValue(std::string_view to) {
    std::string_view v = clip(leftJustified(to));
    if (v.size() > 3 && v.ends_with("(X)")) v = clip(v.substr(0, v.size() - 3));
    return v;
}

// The receiver of a mail from its To value, left-justified and without a trailing "(X)"; an
// empty value leaves the receiver empty.
void splitReceiver(StagedMessage& message, std::string_view to) {
    const std::string_view receiver = receiverValue(to);
    if (receiver.empty()) {
        message.rCisAdress.clear();
        message.rName.clear();
    } else {
        SplitNetAddress(message, kReceiver, receiver);
    }
}

void storeSide(StagedMessage& message, int target, std::string_view address,
               std::string_view name) {
    if (target == kReceiver) {
        assignLower(message.rCisAdress, cut(address, kAddressWidth));
        message.rName = cut(name, kNameWidth);
    } else if (target == kSender) {
        assignLower(message.sCisAdress, cut(address, kAddressWidth));
        message.sName = cut(name, kNameWidth);
    }
}

struct Split {
    std::string address;
    std::string name;
};

// SplitFromLine's reading of a value with an at sign at position `at`.
Split splitInternet(std::string_view s, std::size_t at) {
    std::size_t p = 0;
    for (std::size_t i = at - 1; i >= 1; --i) {
        if (s[i - 1] == '<' || s[i - 1] == ' ') {
            p = i;
            break;
        }
    }
    if (p > 0 && s[p - 1] == '<') {
        std::string_view address = from(s, p + 1);
        // Only a '>' within an address's width ends it.
        const std::size_t gt = address.find('>', 1);
        if (gt != std::string_view::npos && gt < kAddressWidth) address = address.substr(0, gt);
        std::string_view name;
        if (p == 1) {
            name = part(s, 1, at - 1);
        } else if (at == p + 1) {
            name = s;
        } else {
            name = part(s, 1, p - 1);
        }
        return {std::string(address), std::string(name)};
    }
    const std::size_t h = static_cast<std::size_t>(AISINB(0, s, "INTERNET"));
    if (h > 0) {
        const std::size_t after = charAt(s, h + 8) == ':' ? h + 9 : h + 8;
        // "INTERNET: name@host": the blank after the colon is no part of the address.
        const std::string_view address = leftJustified(from(s, after));
        // A blank after the word (a blank after its colon) does not end the name.
        std::string_view name;
        if (h >= 3)
            name = withoutTrailingMarks(p > 0 && p < h ? part(s, 1, p - 1) : part(s, 1, h - 1));
        return {std::string(address), std::string(name)};
    }
    if (p > 0) return {std::string(from(s, p + 1)), std::string(part(s, 1, p - 1))};
    return {std::string(s), std::string(part(s, 1, at - 1))};
}

// SplitFromLine's reading of a value without an at sign: a CompuServe user id after a name.
Split splitUserId(std::string_view s, int kind) {
    const Split byDefault{{}, std::string(s)};
    const std::size_t length = s.size();
    if (length < 5) return byDefault;
    std::size_t c = 0;
    for (std::size_t i = length - 2; i >= 2; --i) {
        if (s[i - 1] == ',' || s[i - 1] == '.') {
            c = i;
            break;
        }
    }
    if (c == 0) {
        if (kind != 2) return byDefault;
        std::size_t p = 0;
        for (std::size_t i = length; i >= 2; --i) {
            if (s[i - 1] == ' ') {
                p = i;
                break;
            }
        }
        if (p == 0) return {std::string(s), {}};
        std::string_view address = from(s, p + 1);
        const std::size_t colon = address.find(':');
        if (colon != std::string_view::npos) address = address.substr(colon + 1);
        return {std::string(address), std::string(withoutTrailingMarks(part(s, 1, p - 1)))};
    }

    // The id is read from a copy: a value that turns out to be no id stays as written.
    std::string t(s);
    t[c - 1] = ',';
    if (c < 58 && charAt(t, c + 1) == ' ') t.erase(c, 1);
    const bool closed = t.back() == ']';
    const std::size_t end = closed ? t.size() - 1 : t.size();
    const char opener = closed ? '[' : ' ';
    if (!readsAsNumber(part(t, c + 1, end))) return byDefault;
    std::size_t o = 0;
    for (std::size_t i = c - 1; i >= 1; --i) {
        if (t[i - 1] == opener) {
            o = i;
            break;
        }
    }
    if (o > 0) {
        if (!readsAsNumber(part(t, o + 1, c - 1))) return byDefault;
        return {std::string(part(t, o + 1, end)), std::string(part(t, 1, o - 1))};
    }
    if (readsAsNumber(part(t, 1, c - 1))) return {std::string(part(t, 1, end)), {}};
    return byDefault;
}

void ownAddressStep(ReaderContext& context, StagedMessage& message) {
    message.mailType = context.ownAddress(message);
    const std::string_view mailbox = cut(context.selection().mailboxName, kNameWidth);
    if (message.mailType == 1) message.rName = mailbox;
    if (message.mailType == 2) message.sName = mailbox;
}

// A header value: the line's characters from `column` to 100.
std::string_view valueAt(std::string_view line, std::size_t column) {
    return part(line, column, kValueWidth);
}

// The subject as the heading: without its leading blanks and one leading "RE:" (any case) with
// the blanks after it, as StripRe reads it, cut to its field.
std::string_view headingOf(std::string_view subject) {
    std::string_view rest = leftJustified(subject);
    if (rest.size() >= 3 && (rest[0] == 'R' || rest[0] == 'r') &&
        (rest[1] == 'E' || rest[1] == 'e') && rest[2] == ':')
        rest = leftJustified(rest.substr(3));
    return cut(rest, kHeadingWidth);
}

// A From or To value: the line's characters from `column` on, also those of the records that a
// long line goes on in. It is split whole and only then are the address and the name cut to
// their fields, so that a long name cannot push the address out of the value. The view lives
// as long as the queue's lines and this object.
class AddressValue {
public:
    void take(const LineQueue& queue, std::size_t index, std::size_t column) {
        view_ = from(queue[index].text, column);
        if (!queue[index].continued) return;
        joined_.assign(view_);
        for (std::size_t k = index; k + 1 < queue.size() && queue[k].continued; ++k)
            joined_ += queue[k + 1].text;
        view_ = joined_;
    }
    std::string_view view() const { return view_; }

private:
    std::string_view view_;
    std::string joined_;
};

// The start of a header line as long as the names that tell the lines apart, and as long as
// the longest name compared with it: "CONTENT-TYPE: MULTIPART" and a character more. Only
// the few Content-Type lines need the long one.
using HeadName = UpperStart<8>;
using ContentTypeName = UpperStart<24>;

enum class InternetFormat { Mail, Pegasus };

bool parseInternetHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                         std::size_t first, std::size_t& bodyStart, InternetFormat format) {
    // The values are views of the queue's lines, which nothing changes before the plain-part
    // filter at the end.
    std::string_view date, subject;
    std::string boundary;
    AddressValue fromValue, to;
    bool boundaryWanted = false, dateSeen = false, blankFound = false;
    const std::size_t count = queue.size();
    std::size_t i = std::max<std::size_t>(first, 1);
    for (; i <= count; ++i) {
        const std::string_view text = queue[i - 1].text;
        if (blank(text)) {
            blankFound = true;
            break;
        }
        const HeadName headName(text);
        const std::string_view head = headName.view();
        if (boundaryWanted && text.size() > 9) GetBoundary(text, 1, boundary);
        if (head.starts_with("FROM:")) {
            fromValue.take(queue, i - 1, 6);
        } else if (head.starts_with("DATE:")) {
            date = valueAt(text, 6);
            dateSeen = true;
        } else if (head.starts_with("SUBJE")) {
            if (head.starts_with("SUBJECT:")) subject = valueAt(text, 9);
        } else if (head.starts_with("CONTE")) {
            const ContentTypeName typeName(text);
            const std::string_view type = typeName.view();
            if (type.starts_with("CONTENT-TYPE: TEXT/HTML")) return false;
            if (type.starts_with("CONTENT-TYPE: MULTIPART")) {
                boundaryWanted = true;
                if (format == InternetFormat::Pegasus) {
                    if (text.size() > 9) GetBoundary(text, 1, boundary);
                } else if (text.size() > 32) {
                    GetBoundary(text, kMultipartParameters, boundary);
                }
            }
        } else if (head.starts_with("TO:")) {
            to.take(queue, i - 1, 4);
        }
    }
    if (boundaryWanted && boundary.empty()) return false;
    bodyStart = blankFound ? i + 1 : count + 1;

    if (!dateSeen) {
        noDate(message);
    } else if (format == InternetFormat::Pegasus) {
        ParseMailDate(message, date, 0);
    } else {
        ParseNetDate(message, date);
    }
    message.heading = headingOf(subject);
    SplitNetAddress(message, kSender, leftJustified(fromValue.view()));
    splitReceiver(message, to.view());
    ownAddressStep(context, message);
    if (!boundary.empty()) KeepPlainPart(queue, count, bodyStart, boundary);
    return true;
}

}  // namespace

std::uint8_t IsRfcHeader(std::string_view text) {
    const std::string_view t = text.substr(0, std::min(text.size(), kRfcWindow));
    if (t.empty()) return kNoRfcHeader;
    const auto any = [t](std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(),
                           [t](std::string_view n) { return t.starts_with(n); });
    };
    switch (t[0]) {
        case 'C':
            if (any({"Comments:", "Content-MD5:", "Content-Type:", "Content-Length:",
                     "Content-Transfer-Encoding:"}))
                return kRfcOtherHeader;
            break;
        case 'D':
            if (t.starts_with("Date:")) return kRfcDate;
            break;
        case 'F':
            if (t.starts_with("From:")) return kRfcFrom;
            // An mbox separator: "From " with the sender's address in it.
            if (t.starts_with("From ") && from(t, 7).find('@') != std::string_view::npos)
                return kRfcOtherHeader;
            break;
        case 'I':
            if (t.starts_with("In-Reply-To:")) return kRfcOtherHeader;
            break;
        case 'M':
            if (any({"Message-Id:", "Mime-Version:"})) return kRfcOtherHeader;
            break;
        case 'R':
            if (any({"Received:", "Reply-To:"})) return kRfcOtherHeader;
            break;
        case 'S':
            if (t.starts_with("Subject:")) return kRfcSubject;
            if (any({"Sender:", "Status:"})) return kRfcOtherHeader;
            break;
        case 'T':
            if (t.starts_with("To:")) return kRfcTo;
            break;
        case 'U':
            if (t.starts_with("URL:")) return kRfcOtherHeader;
            break;
        case 'X':
            if (any({"X-UIDL:", "X-Mailer:", "X-Sender:", "X-MIME-Autoconverted:",
                     "X-Authentication-Warning:"}))
                return kRfcOtherHeader;
            break;
        default:
            break;
    }
    return kNoRfcHeader;
}

bool IsHeaderLine(std::string_view line) {
    const UpperStart<15> head(line);
    for (std::string_view name :
         {"SENDER:", "RECEIVED:", "MESSAGE-ID:", "FROM:", "DATE:", "SUBJECT:", "TO:"})
        if (head.view().starts_with(name)) return true;
    return false;
}

void SplitNetAddress(StagedMessage& message, int target, std::string_view value) {
    const std::string_view v = firstOfList(clip(value));
    std::string_view address = v, name;
    const std::size_t at = v.find('@');
    if (at != std::string_view::npos) {
        if (v.back() == '>') {
            const std::size_t p = v.rfind('<');
            if (p != std::string_view::npos) {
                address = v.substr(p + 1, v.size() - p - 2);
                name = v.substr(0, p);
            }
        } else if (const std::size_t p = v.find(' ', at); p != std::string_view::npos) {
            address = v.substr(0, p);
            name = v.substr(p + 1);
        } else if (const std::size_t q = v.rfind(' ', at); q != std::string_view::npos) {
            address = v.substr(q + 1);
            name = v.substr(0, q);
        }
        name = unwrapped(unwrapped(name, '"', '"'), '(', ')');
    }
    storeSide(message, target, address, name);
}

void SplitFromLine(ReaderContext& context, StagedMessage& message, int target, int kind,
                   std::string_view value) {
    const std::string_view s = clip(value);
    const std::size_t at = s.find('@');
    Split split = at != std::string_view::npos ? splitInternet(s, at + 1) : splitUserId(s, kind);
    split.name = std::string(unwrapped(split.name, '"', '"'));

    if (kind != 2) {
        storeSide(message, target, split.address, split.name);
        return;
    }
    const ImportSelection& run = context.selection();
    if (target == kSender) {
        message.sCisAdress = cut(split.address, kAddressWidth);
        message.mailType = context.ownAddress(message);
        message.sName =
            message.mailType == 2 ? cut(run.mailboxName, kNameWidth) : cut(split.name, kNameWidth);
    } else if (target == kReceiver) {
        if (message.mailType == 1) {
            message.rCisAdress = cut(run.mailboxAddress, kAddressWidth);
            message.rName = cut(run.mailboxName, kNameWidth);
        } else {
            storeSide(message, kReceiver, split.address, split.name);
        }
    }
}

void SplitTime(StagedMessage& message, std::string_view text, std::size_t t) {
    const std::string_view minutes = part(text, t, t + 4);
    if (blank(minutes)) {
        message.time = 0;
    } else if (charAt(text, t + 5) == ' ') {
        message.time = clockTime(minutes, true);
    } else {
        message.time = clockTime(part(text, t, t + 7), false);
    }
}

void ParseMailDate(StagedMessage& message, std::string_view text, int /*form*/) {
    noDate(message);
    const DateWords words(text);
    if (words.size() == 0) return;
    // A weekday: a word with a comma after it, or a word before the month's.
    std::size_t i =
        !isDigit(words[0].front()) && (words.commaAfter(0) || !isDigit(words[1][0])) ? 1 : 0;
    std::string_view day, month, year, time;
    if (isNumber(words[i])) {
        // The header form: "5 Jan 1998 10:05:00".
        day = words[i];
        month = words[i + 1];
        year = words[i + 2];
        time = words[i + 3];
    } else {
        // The separator line's form, as asctime writes it: "Jan 05 10:05:00 1998".
        month = words[i];
        day = words[i + 1];
        time = words[i + 2];
        year = words[i + 3];
        if (!isTimeWord(time)) return;
    }
    if (!isNumber(day) || month.empty() || isDigit(month.front()) || !isNumber(year)) return;
    // MonthDate knows the first three characters in upper case.
    const UpperStart<3> monthText(month);
    message.date = dateOf(fieldNumber(day), yearOf(year), monthText.view());
    message.time = isTimeWord(time) ? timeOfWord(time) : 0;
}

void ParseNetDate(StagedMessage& message, std::string_view text) {
    if (blank(text)) return noDate(message);
    // Case matters for the month alone: MonthDate gets it in upper case.
    const std::string_view s = withoutLeadingBlanks(text);
    const auto separated = [&s](std::size_t a, std::size_t b) {
        return (charAt(s, a) == '-' && charAt(s, b) == '-') ||
               (charAt(s, a) == ' ' && charAt(s, b) == ' ');
    };
    int day = -1, year = -1;
    std::string_view month;
    std::size_t t = 0;
    if (separated(3, 7)) {
        // "05-JAN-98 10:05:00", "05 JAN 1998 10:05"
        const bool fourDigits = charAt(s, 10) != ' ';
        t = fourDigits ? 13 : 11;
        day = fieldNumber(part(s, 1, 2));
        month = part(s, 4, 6);
        year = yearOf(part(s, 8, fourDigits ? 11 : 9));
    } else if (separated(2, 6)) {
        // "5-JAN-98 10:05:00", "5 JAN 1998 10:05"
        const bool fourDigits = charAt(s, 9) != ' ';
        t = fourDigits ? 12 : 10;
        day = fieldNumber(part(s, 1, 1));
        month = part(s, 3, 5);
        year = yearOf(part(s, 7, fourDigits ? 10 : 8));
    } else {
        const std::size_t comma = s.find(',');
        // Without its commas the layout names no day.
        if (comma == std::string::npos) return noDate(message);
        std::size_t p = 0;
        if (comma + 1 == 4) {
            // "MON, 5 JAN 1998 10:05:00"
            p = skipBlanks(s, 5);
            const std::size_t digits = charAt(s, p + 1) != ' ' ? 2 : 1;
            day = fieldNumber(part(s, p, p + digits - 1));
            p = skipBlanks(s, p + digits);
            month = part(s, p, p + 2);
            p = skipBlanks(s, p + 3);
        } else {
            // "MONDAY, JAN 05, 1998 10:05:00"
            p = skipBlanks(s, comma + 2);
            month = part(s, p, p + 2);
            const std::size_t second = s.find(',', std::min(p + 2, s.size()));
            if (second == std::string::npos) return noDate(message);
            day = fieldNumber(part(s, second - 1, second));
            p = skipBlanks(s, second + 2);
        }
        const std::size_t yearEnd = s.find(' ', p - 1);  // 0-based: the year ends before it
        year = yearOf(part(s, p, yearEnd == std::string::npos ? s.size() : yearEnd));
        t = yearEnd == std::string::npos ? s.size() + 1 : skipBlanks(s, yearEnd + 2);
    }
    SplitTime(message, s, t);
    message.date = dateOf(day, year, UpperStart<3>(month).view());
}

bool ParseInetHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                     std::size_t first, std::size_t& bodyStart) {
    return parseInternetHeader(context, queue, message, first, bodyStart, InternetFormat::Mail);
}

bool ParsePegasusHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                        std::size_t first, std::size_t& bodyStart) {
    return parseInternetHeader(context, queue, message, first, bodyStart, InternetFormat::Pegasus);
}

bool ParseMailHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                     std::size_t first, std::size_t& bodyStart) {
    message.mailType = 1;
    const std::size_t count = queue.size();
    first = std::max<std::size_t>(first, 1);
    const std::string_view separator =
        first <= count ? std::string_view(queue[first - 1].text) : std::string_view();
    std::string_view date, subject;
    AddressValue fromValue, to;
    bool dateSeen = false, blankFound = false;
    // A "Date:" value is a header date; only the separator line has the other layout.
    int dateForm = 0;
    std::size_t i = first;
    for (; i <= count; ++i) {
        const std::string_view text = queue[i - 1].text;
        if (text.starts_with("From:")) {
            fromValue.take(queue, i - 1, 6);
        } else if (text.starts_with("Date:")) {
            date = valueAt(text, 6);
            dateForm = 0;
            dateSeen = true;
        } else if (text.starts_with("Subje")) {
            if (text.starts_with("Subject:")) subject = valueAt(text, 9);
        } else if (blank(part(text, 1, 5))) {
            if (blank(text)) {
                blankFound = true;
                break;
            }
        } else if (text.starts_with("To:")) {
            to.take(queue, i - 1, 4);
            if (i == first + 1) {
                message.mailType = 2;
                date = from(separator, kSeparatorDate);
                dateForm = 1;
                dateSeen = true;
            } else {
                message.mailType = 1;
            }
        }
    }
    bodyStart = blankFound ? i + 1 : count + 2;

    if (dateSeen) {
        ParseMailDate(message, date, dateForm);
    } else {
        noDate(message);
    }
    message.heading = headingOf(subject);
    const ImportSelection& run = context.selection();
    if (message.mailType == 2) {
        message.sCisAdress = cut(run.mailboxAddress, kAddressWidth);
        message.sName = cut(run.mailboxName, kNameWidth);
        splitReceiver(message, to.view());
    } else {
        message.rCisAdress = cut(run.mailboxAddress, kAddressWidth);
        message.rName = cut(run.mailboxName, kNameWidth);
        SplitNetAddress(message, kSender, leftJustified(fromValue.view()));
    }
    return true;
}

}  // namespace qv
