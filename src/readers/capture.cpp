// The capture-file readers and their header parsers (see capture.h).
#include "readers/capture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

#include "readers/cisaddress.h"
#include "readers/framework.h"
#include "readers/inetheader.h"
#include "readers/mime.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"

namespace qv {
namespace {

// These are the widths that cutTo and the address splitters cut the staged fields to; kValueWidth
// also caps a header value before it is split and the forum name.
constexpr std::size_t kNameWidth = 40;
constexpr std::size_t kAddressWidth = 60;
constexpr std::size_t kSubjectWidth = 50;
constexpr std::size_t kSectionWidth = 30;
constexpr std::size_t kValueWidth = 100;
// With this filter value both routing functions refuse the message, but only after dbQueue has
// been called for its database.
constexpr std::uint8_t kFilterNoMessages = 2;
// Forum numbers the text readers accept, and how far below its own an answered one may lie.
constexpr std::uint32_t kNumberLimit = 9'000'000;
constexpr std::uint32_t kAnsweredRange = 30'000;

constexpr std::string_view kStart = "#:";
// The two blanks belong to the prefix, so the date that follows starts at column 8.
constexpr std::string_view kOzDate = "Date:  ";

struct StyleName {
    std::string_view name;
    CaptureStyle style;
};
// GoldenCompass has no entry, so CaptureStyleOf never yields that style; a caller that wants it
// must set it directly.
constexpr std::array<StyleName, 6> kStyles = {{
    {"OzWin I", CaptureStyle::ozWin1},
    {"OzWin II", CaptureStyle::ozWin2},
    {"OzCIS", CaptureStyle::ozCis},
    {"TAPCIS 5.x", CaptureStyle::tapcis5},
    {"TAPCIS 6.x", CaptureStyle::tapcis6},
    {"AUTOSIG", CaptureStyle::autosig},
}};

// The first byte decides for almost every line, before any compare is called.
bool begins(std::string_view text, std::string_view prefix) {
    return prefix.empty() || (!text.empty() && text[0] == prefix[0] && text.starts_with(prefix));
}
// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool ends(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
// Columns `from` (1-based) on, at most `count` of them; empty beyond the line.
std::string_view columns(std::string_view line, std::size_t from, std::size_t count = 1u << 20) {
    // The test keeps substr from throwing when the column lies beyond the line. For "Date:
    // 12-Jan-95", from 8 and count 9 give "12-Jan-95".
    return from - 1 < line.size() ? line.substr(from - 1, count) : std::string_view{};
}
// The character at column `column`; a blank beyond the line, as in a blank-padded record.
char at(std::string_view line, std::size_t column) {
    return column - 1 < line.size() ? line[column - 1] : ' ';
}
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : clip(text.substr(first));
}
// Cutting comes before clipping, so a cut that lands just after a blank leaves no blank at the end
// of the field.
std::string cutTo(std::string_view text, std::size_t width) {
    return std::string(clip(text.substr(0, width)));
}
// `text` less a final "@b" when it has at least `least` characters.
std::string_view lessBreak(std::string_view text, std::size_t least = 2) {
    // `least` counts the "@b" itself: with 2 a text that is only "@b" becomes empty, with 3 it
    // stays as it is.
    text = clip(text);
    return text.size() >= least && ends(text, "@b") ? clip(text.substr(0, text.size() - 2)) : text;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordByte(char c) {
    // The cast is needed because std::isalnum is undefined for negative values, which characters
    // above 127 have where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
// The column of the whole word "INTERNET" (upper case as written) in `value`, or npos.
std::size_t internetWord(std::string_view value) {
    // The result is an offset from 0. In "XINTERNET INTERNET:xyz" the match at 1 is refused for
    // the "X" before it, and the search goes on to the one at 10.
    constexpr std::string_view kWord = "INTERNET";
    for (std::size_t p = value.find(kWord); p != std::string_view::npos;
         p = value.find(kWord, p + 1)) {
        const bool before = p > 0 && isWordByte(value[p - 1]);
        const bool after = p + kWord.size() < value.size() && isWordByte(value[p + kWord.size()]);
        if (!before && !after) return p;
    }
    return std::string_view::npos;
}
// The "INTERNET" rule: the address after the word (and its colon), the name before it.
bool internetSplit(std::string_view value, std::string& address, std::string& name,
                   bool goldenCompass) {
    // `"AB" > INTERNET:xyz` gives the address "xyz" and the name "AB". When the word is missing,
    // both outputs stay untouched and the caller can try another rule.
    const std::size_t p = internetWord(value);
    if (p == std::string_view::npos) return false;
    // 8 is the length of "INTERNET"; one colon after it is dropped, if there is one.
    std::string_view rest = value.substr(p + 8);
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    address = cutTo(trimmed(rest), kAddressWidth);
    std::string_view before = value.substr(0, p);
    // Outside GoldenCompass the byte 0xB3 counts as a separator between name and address too.
    const std::string_view strip =
        goldenCompass ? std::string_view("> ") : std::string_view("> \xB3");
    while (!before.empty() && strip.find(before.back()) != std::string_view::npos)
        before.remove_suffix(1);
    before = trimmed(before);
    // Three characters are the least that hold something between the quotes, so a bare pair of
    // quotes is not reduced to an empty name.
    if (!goldenCompass && before.size() >= 3 && before.front() == '"' && before.back() == '"')
        before = before.substr(1, before.size() - 2);
    name = cutTo(before, kNameWidth);
    return true;
}

// The number answered written at the start of a subject (columns `from` on), as wide as the
// message's own number at most, and where the subject then begins.
bool answeredAt(std::string_view line, std::size_t from, std::uint32_t msgNumber,
                std::uint32_t& answered, std::size_t& subjectFrom) {
    // An answered number cannot have more digits than the message's own. In message 500, "1994
    // budget" has no blank or '-' within the first four columns, so 1994 stays part of the
    // subject.
    const std::size_t digits = std::to_string(msgNumber).size();
    for (std::size_t c = from; c <= from + digits; ++c) {
        // Columns past the end read as blanks, so a number that ends the line is closed like any
        // other.
        const char ch = at(line, c);
        if (ch != ' ' && ch != '-') continue;
        std::uint32_t n = 0;
        // The c == from test must come first: when `from` lies beyond the line the loop stops
        // right there, and substr would throw.
        if (c == from || !CaptureNumber(line.substr(from - 1, c - from), n)) return false;
        // The order of the two tests matters: the subtraction is unsigned and is only meaningful
        // once n is known not to exceed msgNumber. Message 100000 can answer 70000 but not 69999.
        if (n > msgNumber || msgNumber - n > kAnsweredRange) return false;
        answered = n;
        subjectFrom = c + 1;
        return true;
    }
    return false;
}

// The date and time of a "TAPCIS 5.x" date line: D-MMM-YY or DD-MMM-YY from column 5 (or 6),
// then a time a few columns on whose form the blank after it tells.
void flexibleDate(std::string_view line, StagedMessage& message, bool withTime) {
    // With no day in either column the message keeps the date and time it came with, which are
    // cleared values in both parsers.
    if (at(line, 5) == ' ' && at(line, 6) == ' ') return;
    const std::size_t start = at(line, 5) == ' ' ? 6 : 5;
    std::string date(columns(line, start, 9));
    // A one-digit day is padded to the fixed form CaptureDate needs: "5-Jan-95 " becomes
    // "05-Jan-95".
    if (at(line, start + 1) == '-') date = "0" + date.substr(0, 8);
    // `e` is the date's last column: 12 for "5-Jan-95" starting at column 5, 13 for "15-Jan-95".
    const std::size_t e = at(line, start + 1) == '-' ? start + 7 : start + 8;
    message.date = CaptureDate(date);
    if (!withTime) return;
    // The time may start two to six columns after the date's end. The first nonblank column
    // settles it: if no width fits there, the time stays unset.
    for (std::size_t t = e + 2; t <= e + 6; ++t) {
        if (at(line, t) == ' ') continue;
        // The widths are those of H:MM, HH:MM, H:MM:SS and HH:MM:SS. For "14:30:00" the columns
        // after 4, 5 and 7 characters hold '0', ':' and '0', so 8 is taken.
        for (const std::size_t width : {4u, 5u, 7u, 8u})
            if (at(line, t + width) == ' ') {
                message.time = CaptureTime(columns(line, t, width));
                return;
            }
        return;
    }
}

// The line records a line makes.
std::size_t recordsOf(std::string_view line) {
    // Rounds up, and an empty line counts as one record, just as addBodyLine cuts it. readTo adds
    // this count and consume subtracts it, so both must use the same rule.
    return std::max<std::size_t>(1, (line.size() + MessageLine::kWidth - 1) / MessageLine::kWidth);
}

bool isTapcis(CaptureStyle style) {
    return style == CaptureStyle::tapcis5 || style == CaptureStyle::tapcis6 ||
           style == CaptureStyle::autosig || style == CaptureStyle::goldenCompass;
}
bool isOz(CaptureStyle style) {
    return style == CaptureStyle::ozWin1 || style == CaptureStyle::ozWin2 ||
           style == CaptureStyle::ozCis;
}
// These two styles write days of one or two digits and may end header values with "@b"; they are
// also TAPCIS styles for isTapcis.
bool flexible(CaptureStyle style) {
    return style == CaptureStyle::tapcis5 || style == CaptureStyle::goldenCompass;
}

}  // namespace

// The name must match in case and in full; `style` is left alone when the result is false.
bool CaptureStyleOf(std::string_view typeName, CaptureStyle& style) {
    const std::string_view name = clip(typeName);
    for (const StyleName& s : kStyles)
        if (s.name == name) {
            style = s.style;
            return true;
        }
    return false;
}

// Returns 1 for forum messages, 2 for mail and 0 when the type is not handled here or nothing in
// the text tells. It rewinds the source and stops wherever the answer is found, so the source must
// be rewound again before it is converted.
std::uint8_t CheckAsciiKind(std::string_view typeName, TextLines& source, std::uint8_t targetKind) {
    const std::string_view name = clip(typeName);
    CaptureStyle style{};
    const bool capture = CaptureStyleOf(name, style);
    const bool navcis = name == "NavCIS Save format";
    if (!capture && !navcis) return 0;
    std::string_view line, next;
    if (!source.rewind()) return 0;
    if (navcis) {
        // "Subject:  ", "   From:  ", "     To:  ", then "   Date:  " (mail) or "  Forum:  ".
        constexpr std::array<std::string_view, 3> kSequence = {
            "Subject:  ", "   From:  ", "     To:  "};
        // Counts how many lines of kSequence have come directly one after another; the line after
        // the third one decides the kind.
        std::size_t matched = 0;
        while (source.nextLine(line)) {
            if (matched == kSequence.size()) {
                if (begins(line, "   Date:  ")) return 2;
                if (begins(line, "  Forum:  ")) return 1;
                matched = 0;
            } else if (begins(line, kSequence[matched])) {
                ++matched;
                continue;
            } else {
                matched = 0;
            }
            // The line that breaks a sequence may start the next one. After two "Subject:  " lines
            // in a row the count is 1, not 0, so the "   From:  " line that follows still matches.
            if (begins(line, kSequence[0])) matched = 1;
        }
        return 0;
    }
    while (source.nextLine(line)) {
        if (isTapcis(style)) {
            // In these styles mail and forum messages both start with "#:", so the text cannot
            // tell them apart and the kind of the target decides.
            if (begins(line, kStart)) return targetKind == 2 ? 2 : 1;
            continue;
        }
        if (begins(line, kStart)) {
            // Two reads step over the date line to the third line, where "Sb:" must stand. The
            // first "#:" line settles the answer; the search does not go on after it.
            if (!source.nextLine(next) || !source.nextLine(next)) return 0;
            return begins(next, "Sb:") ? 1 : 0;
        }
        if (begins(line, kOzDate)) {
            if (!source.nextLine(next)) return 0;
            return begins(next, "MgTo:") || begins(next, "From:") ? 2 : 0;
        }
    }
    return 0;
}

void CaptureForumSplit(std::string_view value, std::string& address, std::string& name) {
    value = clip(value.substr(0, kValueWidth));
    // The mark goes only when something stands before it, so a value that is just "(X)" is passed
    // on whole.
    if (value.size() >= 4 && ends(value, "(X)")) value = clip(value.substr(0, value.size() - 3));
    FindCISAdress(1, kAddressWidth, address, kNameWidth, name, value);
}

void CaptureMailSplit(std::string_view value, std::string& address, std::string& name,
                      bool goldenCompass) {
    // The "INTERNET" rule is tried first, and FindCISAdress sees the value only when the word is
    // not there.
    value = clip(value.substr(0, kValueWidth));
    if (!internetSplit(value, address, name, goldenCompass))
        FindCISAdress(2, kAddressWidth, address, kNameWidth, name, value);
    // Without a name the address may still carry the word: "INTERNET:INTERNET:xyz" first gives the
    // address "INTERNET:xyz", and the second split gives "xyz".
    if (!goldenCompass && name.empty()) {
        // The result goes into a string of its own because internetSplit reads from a view of
        // `address` while it writes its output.
        std::string again, unused;
        if (internetSplit(address, again, unused, false)) address = again;
    }
}

// Takes only the form DD-MMM-YY, with the month in any case, and gives 0 for anything else.
// "12-Jan-95" calls MonthDate with 12, 95 and "JAN". A day with a leading blank fails, which is
// why flexibleDate pads it with a zero.
std::int32_t CaptureDate(std::string_view text) {
    const std::string d = upper(text.substr(0, 9));
    std::uint32_t day = 0, year = 0;
    if (d.size() < 9 || d[2] != '-' || d[6] != '-') return 0;
    if (!CaptureNumber(std::string_view(d).substr(0, 2), day) ||
        !CaptureNumber(std::string_view(d).substr(7, 2), year))
        return 0;
    return MonthDate(static_cast<std::int32_t>(day), static_cast<std::int32_t>(year),
                     std::string_view(d).substr(3, 3));
}

// Takes hours and minutes with or without seconds: "9:05" gives the parts 9, 5 and 0. A text
// without a colon, a part that is no number or a part out of range gives 0.
std::int32_t CaptureTime(std::string_view text) {
    text = trimmed(text);
    std::uint32_t part[3] = {0, 0, 0};
    std::size_t n = 0;
    while (n < 3) {
        const std::size_t colon = text.find(':');
        // With no colon left, `colon` is npos and substr takes the whole rest as the last part.
        if (!CaptureNumber(text.substr(0, colon), part[n++])) return 0;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    if (n < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return 0;
    return makeTime(static_cast<int>(part[0]), static_cast<int>(part[1]),
                    static_cast<int>(part[2]));
}

bool CaptureNumber(std::string_view text, std::uint32_t& number) {
    // Nine digits are at most 999,999,999, which fits 32 bits, so the loop needs no overflow test.
    // On failure `number` keeps its value, and callers rely on that for their zero defaults.
    if (text.empty() || text.size() > 9) return false;
    std::uint32_t n = 0;
    for (const char c : text) {
        if (!isDigit(c)) return false;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    number = n;
    return true;
}

bool CaptureRouteForum(ReaderContext& context, StagedMessage& message) {
    const ImportSelection& selection = context.selection();
    // A message that names no database would create one without a name.
    if (clip(message.forDescription).empty()) return false;
    // The database is queued before the filter is tested, because the save file lookup below needs
    // its id. That lookup also needs msgNumber, so the caller must set the number first.
    const TargetDatabase target = context.dbQueue(message.forDescription, 1);
    message.internal = target.id;
    if (!target.selected || selection.filter == kFilterNoMessages) return false;
    return selection.allowReimport || !context.inSaveFile(message.internal, message.msgNumber);
}

// A mail is routed by the mailbox name from the selection, not by anything in the file. There is
// no save file test, as the mail gets a fresh number only later, in CaptureNumberMail.
bool CaptureRouteMail(ReaderContext& context, StagedMessage& message) {
    const ImportSelection& selection = context.selection();
    message.forDescription = cutTo(selection.mailboxName, kNameWidth);
    const TargetDatabase target = context.dbQueue(message.forDescription, 2);
    message.internal = target.id;
    message.recipType = "TO";
    return target.selected && selection.filter != kFilterNoMessages;
}

// The capture names only the other party, so the mailbox's own name and address fill the opposite
// side: the sender of a sent mail (type 2), the receiver of a received one (type 1).
void CapturePartner(ReaderContext& context, StagedMessage& message, bool sent,
                    const std::string& partnerAddress, const std::string& partnerName) {
    const ImportSelection& selection = context.selection();
    const std::string mailbox = cutTo(selection.mailboxName, kNameWidth);
    const std::string address = cutTo(selection.mailboxAddress, kAddressWidth);
    message.mailType = sent ? 2 : 1;
    message.sName = sent ? mailbox : partnerName;
    message.sCisAdress = sent ? address : partnerAddress;
    message.rName = sent ? partnerName : mailbox;
    message.rCisAdress = sent ? partnerAddress : address;
}

void CaptureNumberMail(ReaderContext& context, StagedMessage& message) {
    // This must stay a reference: the increment has to reach the run's own counter, or the next
    // mail would get the same number.
    std::uint32_t& nextId = context.nextId();
    message.msgNumber = nextId;
    message.refNumber = nextId;
    ++nextId;
}

// Works on the lines of one message and returns false as soon as a needed part is missing or the
// forum is refused; `message` may then be half filled and must not be staged. `bodyStart` counts
// from the message's first line and is set only on success.
bool ParseCaptureForum(ReaderContext& context, CaptureStyle style,
                       const std::vector<std::string_view>& lines, StagedMessage& message,
                       std::size_t& bodyStart) {
    message = {};
    // A line the message does not have reads as empty, so the checks below fail in an orderly way
    // instead of indexing past the end.
    const auto line = [&](std::size_t k) {
        return k < lines.size() ? lines[k] : std::string_view{};
    };
    const std::string_view s = line(0);
    // The number: column 4 up to the first blank, columns 4 to 15 at most.
    std::size_t blank = s.find(' ', 3);
    // For "#: 12345 S5/General" the blank is at offset 8, so 8 - 3 = 5 characters from column 4
    // are read. A first line too short to hold a number gives a count of 0, which CaptureNumber
    // refuses.
    const std::size_t numberEnd = std::min<std::size_t>(blank, 15);
    std::uint32_t number = 0;
    if (!CaptureNumber(columns(s, 4, numberEnd > 3 ? numberEnd - 3 : 0), number) || number < 1 ||
        number >= kNumberLimit)
        return false;
    message.msgNumber = number;
    // A number that ends the line has no blank after it; the line's end then stands in for it.
    if (blank == std::string_view::npos) blank = s.size();
    const std::size_t k = blank + 1;  // the blank's column

    // The forum in parentheses, except where the file names none.
    std::size_t open = std::string_view::npos;
    std::string forum;
    if (!isTapcis(style)) {
        // The last '(' is used, so parentheses within the section name stay with the section.
        const std::size_t p = s.rfind('(');
        const std::size_t q = p == std::string_view::npos || p < 2 ? p : s.find(')', p);
        if (p != std::string_view::npos && p >= 2 && q != std::string_view::npos) {
            open = p;
            std::string_view name = trimmed(s.substr(p + 1, q - p - 1));
            if (upper(name.substr(0, 4)) == "CIS:") name = trimmed(name.substr(4));
            forum = std::string(name);
        }
    }
    // TAPCIS styles name no forum in this line, and the parentheses may be missing or empty in the
    // others; the selected target database then takes the message.
    if (forum.empty()) forum = context.selection().targetDatabase;
    message.forDescription = cutTo(forum, kValueWidth);
    // Number and forum must both be set by now. Routing here saves reading the rest of a header
    // whose message is not wanted.
    if (!CaptureRouteForum(context, message)) return false;

    // The section: "S5/General" gives number 5 and the name after the '/'.
    std::string_view section;
    if (open != std::string_view::npos) {
        // The comparison guards the unsigned subtraction. In "#: 12345 S5/General (CIS:Forum)" k
        // is 9 and the parenthesis is at offset 20, which leaves "S5/General".
        section = open > k ? trimmed(s.substr(k, open - k)) : std::string_view{};
    } else {
        section = columns(s, k + 1);
        if (flexible(style)) section = lessBreak(section);
        section = trimmed(section);
        // A group of two characters in parentheses at the front, such as "(05)", is not part of
        // the section name and is dropped.
        if (style != CaptureStyle::goldenCompass && at(section, 1) == '(' && at(section, 4) == ')')
            section = trimmed(section.substr(4));
    }
    if (section.empty()) section = s;
    section = section.substr(0, kSectionWidth);
    const std::size_t slash = section.find('/');
    std::uint32_t sectionNumber = 0;
    // The slash must leave room for a letter and at least one character of the number: in
    // "S5/General" it is at offset 2 and the number is "5".
    if (slash != std::string_view::npos && slash >= 2) {
        std::string_view digits = trimmed(section.substr(1, slash - 1));
        // The field holds one byte, so a larger number becomes 0; a plain cast would turn 260 into
        // section 4.
        if (CaptureNumber(digits, sectionNumber) && sectionNumber > 255) sectionNumber = 0;
    }
    message.sectionNumber = static_cast<std::uint8_t>(sectionNumber);
    message.secDescription =
        cutTo(slash != std::string_view::npos ? section.substr(slash + 1) : section, kSectionWidth);

    // "OzWin II" may name the number answered in a "Par:" line.
    bool par = false;
    if (style == CaptureStyle::ozWin2) {
        const std::size_t p = line(5).substr(0, 40).find("Par:");
        if (p != std::string_view::npos) {
            par = true;
            // When the text is no number, refNumber keeps the 0 of the cleared message; `par` is
            // set all the same, and the subject is not searched for a number.
            CaptureNumber(trimmed(line(5).substr(p + 4, 8)), message.refNumber);
        }
    }
    // Only the date is taken for a forum message; its time stays as cleared.
    if (flexible(style))
        flexibleDate(line(1), message, false);
    else
        message.date = CaptureDate(columns(line(1), 5, 9));

    const std::string_view sb = line(2);
    if (!begins(sb, "Sb:") || lines.size() < 5) return false;
    std::size_t subjectFrom = 5;
    if (!par) {
        // In "Sb: #12340-Subject" the number starts at column 6 and the subject at column 12;
        // without the '#' both move one column to the left.
        const std::size_t from = at(sb, 5) == '#' ? 6 : 5;
        if (!isDigit(at(sb, from)) || !answeredAt(sb, from, number, message.refNumber, subjectFrom))
            message.refNumber = 0, subjectFrom = 5;
    }
    std::string_view subject = trimmed(columns(sb, subjectFrom));
    // A '#' with no usable number after it is still in the subject here and is dropped.
    if (!subject.empty() && subject[0] == '#') subject.remove_prefix(1);
    if (flexible(style)) subject = lessBreak(subject, style == CaptureStyle::goldenCompass ? 3 : 2);
    message.heading = cutTo(subject, kSubjectWidth);

    if (!begins(line(3), "Fm:") || !begins(line(4), "To:")) return false;
    // With a least size of 3, a value that is only "@b" is not emptied.
    const auto value = [&](std::string_view l) {
        std::string_view v = columns(l, 5);
        return flexible(style) ? lessBreak(v, 3) : clip(v);
    };
    CaptureForumSplit(value(line(3)), message.sCisAdress, message.sName);
    CaptureForumSplit(value(line(4)), message.rCisAdress, message.rName);
    // Five header lines and the line after them, where "OzWin II" may have its "Par:", are not
    // text.
    bodyStart = 6;
    return true;
}

bool ParseCaptureMail(ReaderContext& context, CaptureStyle style,
                      const std::vector<std::string_view>& lines, StagedMessage& message,
                      std::size_t& bodyStart) {
    message = {};
    const auto line = [&](std::size_t k) {
        return k < lines.size() ? lines[k] : std::string_view{};
    };
    // Routing comes first and fills the database and the recipient type; what follows must add to
    // `message` without clearing it again.
    if (!CaptureRouteMail(context, message)) return false;
    const ImportSelection& selection = context.selection();
    const std::string mailbox = cutTo(selection.mailboxName, kNameWidth);
    const std::string address = cutTo(selection.mailboxAddress, kAddressWidth);
    const bool goldenCompass = style == CaptureStyle::goldenCompass;
    std::string partnerAddress, partnerName;

    if (isOz(style)) {
        message.date = CaptureDate(columns(line(0), 8, 9));
        message.time =
            CaptureTime(at(line(0), 18) == ':' ? columns(line(0), 18, 8) : columns(line(0), 18, 5));
        // "MgTo:" marks a mail the mailbox's owner sent and "From:" a received one. In both, the
        // value starts at column 8.
        const bool sent = begins(line(1), "MgTo:");
        if (!sent && !begins(line(1), "From:")) return false;
        if (!begins(line(2), "Subj:")) return false;
        CaptureMailSplit(columns(line(1), 8), partnerAddress, partnerName);
        CapturePartner(context, message, sent, partnerAddress, partnerName);
        message.heading = cutTo(trimmed(columns(line(2), 8)), kSubjectWidth);
        bodyStart = !sent && style == CaptureStyle::ozWin2 ? 5 : 4;
    } else if (!flexible(style)) {  // "TAPCIS 6.x", "AUTOSIG"
        message.date = CaptureDate(columns(line(1), 5, 9));
        // A character at column 21 is the colon before the seconds: "14:30" fills columns 16 to
        // 20, "14:30:00" columns 16 to 23.
        message.time = CaptureTime(columns(line(1), 16, at(line(1), 21) != ' ' ? 8 : 5));
        if (!begins(line(2), "Sb:") || !begins(line(3), "Fm:") || !begins(line(4), "To:"))
            return false;
        message.heading = cutTo(trimmed(columns(line(2), 5)), kSubjectWidth);
        CaptureMailSplit(columns(line(3), 5), message.sCisAdress, partnerName);
        // ownAddress is asked once the sender's address is in the message; its answer 2 means a
        // sent mail. Only then is the "To:" line read for the receiver, otherwise the mailbox is
        // the receiver.
        message.mailType = context.ownAddress(message);
        message.sName = message.mailType == 2 ? mailbox : partnerName;
        if (message.mailType == 2) {
            CaptureMailSplit(columns(line(4), 5), message.rCisAdress, message.rName);
        } else {
            message.rName = mailbox, message.rCisAdress = address;
        }
        bodyStart = 6;
    } else {  // "TAPCIS 5.x" and GoldenCompass: "/Outbox" marks a sent mail
        const bool sent = line(0).find("/Outbox") != std::string_view::npos;
        flexibleDate(line(1), message, true);
        if (!begins(line(2), "Sb:")) return false;
        std::string_view subject = trimmed(columns(line(2), 5));
        message.heading = cutTo(subject, kSubjectWidth);
        // Only the line that names the other party is checked and read; the mailbox's own side
        // comes from the selection.
        const std::string_view partner = sent ? line(4) : line(3);
        if (!begins(partner, sent ? "To:" : "Fm:")) return false;
        CaptureMailSplit(columns(partner, 5), partnerAddress, partnerName, goldenCompass);
        CapturePartner(context, message, sent, partnerAddress, partnerName);
        bodyStart = sent ? 6 : 5;
    }
    // Numbering comes last, so a mail whose header is refused above uses up no id.
    CaptureNumberMail(context, message);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The call protocol and the walk

void TextReader::nextChunk(std::size_t room) {
    // A spare chunk large enough, else a new one; a line never spans two chunks.
    auto fit = std::find_if(spare_.begin(), spare_.end(),
                            [room](const Chunk& c) { return c.size >= room; });
    if (fit != spare_.end()) {
        chunks_.push_back(std::move(*fit));
        spare_.erase(fit);
    } else {
        // A line longer than a standard chunk gets a chunk of its own size. The bytes are left
        // uninitialised, so only those below `used` have a meaning.
        const std::size_t size = std::max(kChunkSize, room);
        chunks_.push_back({std::make_unique_for_overwrite<char[]>(size), size, 0});
    }
}

// Makes sure line `i`, counted from the first held line, is in memory, reading on as needed; the
// result is empty when the source ends before it. The characters lie in chunks whose arrays do not
// move, so a view stays good until consume() frees its chunk, even when lines_ grows.
std::optional<std::string_view> TextReader::readTo(std::size_t i) {
    std::string_view line;
    while (held_ <= i && !ended_) {
        if (!source_.nextLine(line)) {
            ended_ = true;
            break;
        }
        const std::string_view text = keep(line);
        // Entries past the held ones are left from earlier lines and are reused; the vector grows
        // only when none is left.
        const std::size_t slot = head_ + held_;
        if (slot == lines_.size()) lines_.emplace_back();
        // Field by field: a whole entry copied in overlapping pieces would stall the reads
        // of it that follow.
        Held& entry = lines_[slot];
        entry.text = text;
        // Chunks are numbered from the start of the walk, not by their place in chunks_, so the
        // number stays right when consume() removes chunks from the front.
        entry.chunk = firstChunk_ + chunks_.size() - 1;
        // Most lines are known to start nothing by their first byte: they are never asked.
        const bool mayStart =
            !text.empty() && startBytes_[static_cast<unsigned char>(text.front())];
        // -1 means not asked yet, 0 no start and 1 a start; askStart replaces the -1 with its
        // answer.
        entry.start = mayStart ? -1 : 0;
        records_ += recordsOf(text);
        ++held_;
        if (held_ > i) return text;
    }
    if (i < held_) return lines_[head_ + i].text;
    return std::nullopt;
}

// The answer is kept with the line but without the kind, so the same kind must be passed for as
// long as the line is held.
bool TextReader::askStart(std::size_t i, std::uint8_t kind) {
    const std::optional<std::string_view> line = lineAt(i);
    if (!line) return false;
    if (lines_[head_ + i].start < 0) {
        // Asked first: startsMessage() may read on, which may move lines_.
        const bool starts = !line->empty() &&
                            startBytes_[static_cast<unsigned char>(line->front())] &&
                            startsMessage(i, kind);
        lines_[head_ + i].start = starts ? 1 : 0;
    }
    return lines_[head_ + i].start != 0;
}

// Drops the first `count` held lines, which must not exceed held_. Line indexes count from the
// first held line, so they all shift, and views into freed chunks are no longer valid.
void TextReader::consume(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) records_ -= recordsOf(held(k));
    head_ += count;
    held_ -= count;
    // Once as many lines are done with as are held, the held ones move to the front: each
    // line moves once at most, on average.
    if (head_ >= held_) {
        // As head_ is at least held_ here, source and target do not overlap. With 100 lines held
        // and 60 consumed, the 40 that remain are copied to the front.
        std::copy(lines_.begin() + static_cast<std::ptrdiff_t>(head_),
                  lines_.begin() + static_cast<std::ptrdiff_t>(head_ + held_), lines_.begin());
        head_ = 0;
    }
    // The chunks before the first held line's are free; with no line held, all are.
    const std::uint64_t firstUsed =
        held_ > 0 ? lines_[head_].chunk : firstChunk_ + chunks_.size();
    std::size_t freed = 0;
    while (freed < chunks_.size() && firstChunk_ + freed < firstUsed) ++freed;
    for (std::size_t k = 0; k < freed; ++k) {
        // A spare chunk must be filled from its beginning again, or its room would not match its
        // size.
        chunks_[k].used = 0;
        spare_.push_back(std::move(chunks_[k]));
    }
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(freed));
    firstChunk_ += freed;
}

// The result is a member that the next call overwrites, so a caller must be done with it before
// asking for another span.
const std::vector<std::string_view>& TextReader::span(std::size_t s, std::size_t end) {
    span_.clear();
    for (std::size_t i = s; i < end && i < held_; ++i) span_.push_back(held(i));
    return span_;
}

TextReader::TextReader(ReaderContext& context, TextLines& source, std::uint32_t batch)
    : context_(context), source_(source), batch_(std::max<std::uint32_t>(batch, 1)) {}

bool TextReader::read(std::uint8_t& status, std::uint8_t kind) {
    if (status == kStatusStart) {
        // Consuming what is held moves its chunks to the spare list for the next walk. The source
        // itself is not rewound here.
        consume(held_);
        head_ = held_ = 0;
        records_ = 0;
        walkEnd_ = 0;
        ended_ = false;
        return false;
    }
    if (status != kStatusConvert) return false;
    return convert(status, kind);
}

void TextReader::fill(std::uint8_t kind) {
    // About kReadAhead records, then on to the next message start, which the next call takes.
    if (wholeBatches_) {
        std::size_t starts = 0, i = 0;
        for (; lineAt(i); ++i)
            if (isStart(i, kind) && ++starts > batch_) break;
        walkEnd_ = std::min(i, held_);
        return;
    }
    while (records_ < kReadAhead && lineAt(held_)) continue;
    std::size_t i = std::max<std::size_t>(held_, 1);
    while (lineAt(i) && !isStart(i, kind)) ++i;
    walkEnd_ = std::min(i, held_);
}

// Returns true only when the message was staged. A text with nothing but blank lines stages
// nothing.
bool TextReader::writeMessage(std::size_t bodyStart, std::size_t end, std::uint8_t kind,
                              StagedMessage& message) {
    while (bodyStart < end && isBlankText(held(bodyStart))) ++bodyStart;
    if (bodyStart >= end) return false;
    if (kind != kKindMail) {
        // Nothing to filter: the records go straight into the text.
        std::size_t characters = 0;
        // The two extra characters are each line's CR LF; the sum tells the builder how much text
        // to expect.
        for (std::size_t i = bodyStart; i < end; ++i) characters += held(i).size() + 2;
        struct Text final : RecordSink {
            explicit Text(std::size_t characters) : builder(characters) {}
            void add(std::string_view chars, bool continued) override {
                builder.add(chars, continued);
            }
            MsgTextBuilder builder;
        } text(characters);
        // The first line (never blank) starts the text; after it, lines that lie one after
        // another in a chunk go in together, as their CR LF ends are kept with them.
        addBodyLine(held(bodyStart), text);
        for (std::size_t i = bodyStart + 1; i < end;) {
            std::size_t j = i;
            const char* runEnd = held(i).data();
            // The chunk is compared as well as the address, since two separate chunks may happen
            // to lie side by side in memory, and a run must stay within one array.
            const std::uint64_t chunk = lines_[head_ + i].chunk;
            while (j < end && plainBodyLine(j) && lines_[head_ + j].chunk == chunk &&
                   held(j).data() == runEnd) {
                // The next line continues the run only when it begins right after this one's CR
                // LF: lines of 10 and 0 characters make a run of 12 + 2 = 14 bytes.
                runEnd += held(j).size() + 2;
                ++j;
            }
            const char* runStart = held(i).data();
            // When the run is empty or the builder does not take it, the lines up to j go in
            // singly, at least one of them, so the loop always moves on.
            if (j > i &&
                text.builder.addLines({runStart, static_cast<std::size_t>(runEnd - runStart)})) {
                i = j;
                continue;
            }
            // One at a time: a line to cut or decode, or a text that fills up meanwhile.
            for (const std::size_t last = std::max(j, i + 1); i < last; ++i)
                addBodyLine(held(i), text);
        }
        if (!text.builder.anyCharacters()) return false;
        message.msgText = text.builder.take();
        context_.stage(message);
        return true;
    }
    queue_.clear();
    struct Queue final : RecordSink {
        explicit Queue(LineQueue& queue) : queue(queue) {}
        void add(std::string_view chars, bool continued) override {
            queue.push_back({chars, continued});
        }
        LineQueue& queue;
    } records(queue_);
    for (std::size_t i = bodyStart; i < end; ++i) addBodyLine(held(i), records);
    // `first` counts from 1, as the MIME filter and the text builder are also given it; it skips
    // the empty records at the front.
    std::size_t first = 1;
    while (first <= queue_.size() && queue_[first - 1].text.empty()) ++first;
    if (first > queue_.size()) return false;
    // The filter runs only when the text opens with something that looks like a header line. If
    // nothing is left afterwards, the mail is still staged, with an empty text.
    if (IsHeaderLine(queue_[first - 1].text)) FilterMime(queue_, queue_.size(), first);
    message.msgText = first <= queue_.size() ? BuildMsgText(queue_, queue_.size(), first) : "";
    context_.stage(message);
    return true;
}

// Tells whether a line may join a run that is added as one block: shorter than a record, without
// the mark at its start, and given whole. The rest go through addBodyLine one by one.
bool TextReader::plainBodyLine(std::size_t i) const {
    const std::string_view line = held(i);
    if (line.size() >= MessageLine::kWidth) return false;
    if (!line.empty() && line.front() == kRemoveMark.front() && line.starts_with(kRemoveMark))
        return false;
    return givesWhole(line);
}

void TextReader::addBodyLine(std::string_view line, RecordSink& sink) {
    // The loop body runs at least once, so an empty line still makes one empty record. With a
    // width W, a line of 2W + 1 characters gives pieces of W, W and 1, of which the first two are
    // marked as continued.
    do {
        const std::string_view chunk = line.substr(0, MessageLine::kWidth);
        line.remove_prefix(chunk.size());
        sink.add(chunk, !line.empty());
    } while (!line.empty());
}

// Converts the messages up to walkEnd_ or until the batch is full, and returns true once the
// source has ended and no line is held. A false result asks for another call, even if that one
// only finds the end.
bool TextReader::convert(std::uint8_t& status, std::uint8_t kind) {
    fill(kind);
    const ImportSelection& selection = context_.selection();
    const bool wanted = kind == kKindForum ? selection.forum : selection.mail;
    const std::uint32_t batch = batch_;
    std::uint32_t written = 0;
    std::size_t consumed = walkEnd_;
    std::size_t i = 0;
    while (i < walkEnd_ && !isStart(i, kind)) ++i;  // text before the first message
    while (i < walkEnd_) {
        std::size_t end = i + 1;
        while (end < walkEnd_ && !isStart(end, kind)) ++end;
        StagedMessage message;
        std::size_t bodyStart = 0;
        status = kMessageExamine;
        // An unwanted kind is counted without parsing its header, so no database is queued and no
        // mail id is used for it.
        if (!wanted || !parseHeader(i, end, kind, message, bodyStart)) {
            ++context_.counters().skipped;
        } else {
            status = kMessageAccepted;
            // Only staged messages fill the batch; one without text counts neither as written nor,
            // here, as skipped.
            if (writeMessage(i + bodyStart, end, kind, message)) ++written;
        }
        status = kMessageFinished;
        i = end;
        // A full batch leaves the remaining messages held for the next call. Once the source has
        // ended, they are finished in this call instead, unless whole batches are asked for.
        if (written >= batch && (!ended_ || wholeBatches_) && i < walkEnd_) {
            consumed = i;
            break;
        }
    }
    // Lines are released only after the loop, because the indexes and views used in it would not
    // survive a consume().
    consume(consumed);
    walkEnd_ = 0;
    return ended_ && held_ == 0;
}

ReadCapture::ReadCapture(ReaderContext& context, TextLines& source, CaptureStyle style,
                         std::uint32_t batch)
    : TextReader(context, source, batch), style_(style) {
    // readTo marks a line with any other first byte as no start without asking startsMessage, so a
    // new form of message start must have its first byte added here.
    const char first[] = {kStart.front(), kOzDate.front()};  // forum message, mail
    setStartBytes({first, sizeof first});
}

bool ReadCapture::startsMessage(std::size_t i, std::uint8_t kind) {
    const std::optional<std::string_view> l = lineAt(i);
    if (!l) return false;
    if (kind == kKindMail && isOz(style_)) {
        // A message text can have a line like this too, so the line after it must name a partner
        // before it counts as a start.
        if (!begins(*l, kOzDate)) return false;
        const std::optional<std::string_view> next = lineAt(i + 1);
        return next && (begins(*next, "MgTo:") || begins(*next, "From:"));
    }
    if (!begins(*l, kStart)) return false;
    // Any one of the header's fixed lines shows the start: a message whose "Sb:" line is
    // damaged is still a message of its own (skipped and counted), never text of the one
    // before it.
    const std::optional<std::string_view> sb = lineAt(i + 2);
    // Reading ahead may find the end of the file; a missing line is empty here and simply does not
    // confirm the start.
    const std::optional<std::string_view> fm = lineAt(i + 3);
    const std::optional<std::string_view> to = lineAt(i + 4);
    return (sb && begins(*sb, "Sb:")) || (fm && begins(*fm, "Fm:")) || (to && begins(*to, "To:"));
}

bool ReadCapture::parseHeader(std::size_t s, std::size_t end, std::uint8_t kind,
                              StagedMessage& message, std::size_t& bodyStart) {
    // `bodyStart` comes back relative to line `s`, and convert() adds the message's first line to
    // it.
    const std::vector<std::string_view>& lines = header(s, end);
    return kind == kKindForum ? ParseCaptureForum(context(), style_, lines, message, bodyStart)
                              : ParseCaptureMail(context(), style_, lines, message, bodyStart);
}

}  // namespace qv
