// The export header layouts by format code and database kind, and the line wrap (exportformats.h).
#include "core/exportformats.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "runtime/datetime.h"

namespace qv {
namespace {

// Builds the header texts of exported messages and cuts body text into lines, working on its
// arguments alone with no state between calls. Each header function passes stored texts through
// HeaderValue and people through AddressText, formats dates and times with the small helpers, and
// collects the lines in a Lines object whose text it returns. As values are cleaned before they
// are joined, the only line ends in a header are those Lines adds. TextLines and WrapLine stand
// apart from this: one splits a stored text, the other shortens a single line.
constexpr const char* kCrLf = "\r\n";
constexpr char kOzWinMark = '\xB3';
constexpr std::size_t kAddressMax = 100;

// Pads but never shortens: 7 becomes "07" or " 7", while 123 stays "123". ShortDate therefore
// reduces the year before it calls this.
std::string twoDigits(int n, char pad) {
    std::string s = std::to_string(n);
    if (s.size() < 2) s.insert(s.begin(), pad);
    return s;
}

bool hasAt(const std::string& address) {
    return address.find('@') != std::string::npos;
}

// Last, first and address fit for a header line.
ExportPerson clean(const ExportPerson& p) {
    // Cleaning comes before assembly, so a part that held only blanks or control characters counts
    // as empty in the later tests.
    return {HeaderValue(p.last), HeaderValue(p.first), HeaderValue(p.address)};
}

// "first last", "last" or the empty text, the name part most forms share.
std::string firstLast(const ExportPerson& p) {
    // With a first name but no last name the result would end in a blank, so callers test p.last
    // before they come here.
    return p.first.empty() ? p.last : p.first + " " + p.last;
}

// The Internet forms: the address in angle brackets behind the name.
std::string internetForm(const ExportPerson& p, bool commaToStop) {
    std::string address = p.address;
    // An address without "@" is taken as a user id and gets the service's domain. With commaToStop
    // its first comma becomes a stop, so "12345,678" turns into "12345.678" before the domain is
    // added; otherwise the comma stays.
    if (!hasAt(address)) {
        if (const auto comma = address.find(','); commaToStop && comma != std::string::npos)
            address[comma] = '.';
        address += std::string("@") + ServiceMailDomain;
    }
    const std::string bracketed = "<" + address + ">";
    return p.last.empty() ? bracketed : firstLast(p) + " " + bracketed;
}

// Gives "Lee,Ann 12345,678", or "Lee 12345,678" without a first name. Without a last name only the
// address is left, and a first name on its own is dropped.
std::string forumForm(const ExportPerson& p) {
    if (p.last.empty()) return p.address;
    if (p.first.empty()) return p.last + " " + p.address;
    return p.last + "," + p.first + " " + p.address;
}

std::string yearOf(std::int32_t date) {
    return std::to_string(dateYear(date));
}

// Hours, minutes and seconds of a time of day; 0 (no time) reads as midnight.
std::array<int, 3> clockOf(std::int32_t time) {
    // The stored time is one too high, so that 0 can mean no time. For 9:05:00 it is 3270001: less
    // one and divided by 100 gives 32700 seconds, hence 9, 5 and 0. Hundredths are cut off, not
    // rounded.
    const std::int32_t t = time > 0 ? (time - 1) / 100 : 0;
    return {static_cast<int>(t / 3600 % 24), static_cast<int>(t / 60 % 60),
            static_cast<int>(t % 60)};
}

std::string timeText(std::int32_t time, char hourPad) {
    const auto [h, m, s] = clockOf(time);
    return twoDigits(h, hourPad) + ":" + twoDigits(m, '0') + ":" + twoDigits(s, '0');
}

// The first line of a Unix mailbox entry up to the day: "From ???@??? Sun Oct ".
std::string postmark(std::int32_t date) {
    return "From ???@??? " + WeekdayName(date) + " " + MonthName(date) + " ";
}

// The date line of the Internet headers: "Sun,  5 Oct 1997  9:05:00".
std::string internetDate(std::int32_t date, std::int32_t time) {
    return WeekdayName(date) + ", " + BlankDay(date) + " " + MonthName(date) + " " + yearOf(date) +
           " " + BlankTime(time);
}

// Collects header lines: each call appends one line with its CR LF and returns the object, so
// calls can be chained as l(a)(b).
class Lines {
public:
    Lines& operator()(const std::string& line) {
        text += line;
        text += kCrLf;
        return *this;
    }
    std::string text;
};

}  // namespace

std::string ShortDate(std::int32_t date) {
    // The year keeps its last two digits, zero-filled: 1997 gives "97" and 2005 gives "05".
    return ZeroDay(date) + "-" + MonthName(date) + "-" + twoDigits(dateYear(date) % 100, '0');
}

std::string LongDate(std::int32_t date) {
    return BlankDay(date) + "-" + MonthName(date) + "-" + yearOf(date);
}

std::string BlankDay(std::int32_t date) {
    return twoDigits(dateDay(date), ' ');
}
std::string ZeroDay(std::int32_t date) {
    return twoDigits(dateDay(date), '0');
}

std::string MonthName(std::int32_t date) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Adding 11 maps month 1 to index 0 and month 12 to index 11; a month of 0 also stays inside
    // the table.
    return kMonths[(dateMonth(date) + 11) % 12];
}

std::string WeekdayName(std::int32_t date) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // The remainder of a negative day number can be negative, so 7 is added and the remainder
    // taken again: -1 becomes 6, "Sat".
    return kDays[((date % 7) + 7) % 7];
}

std::string ZeroTime(std::int32_t time) {
    return timeText(time, '0');
}
std::string BlankTime(std::int32_t time) {
    return timeText(time, ' ');
}

bool IsServiceUserId(std::string_view address) {
    const auto comma = address.find(',');
    // The comma needs something on both sides: ",678" and "12345," fail here.
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == address.size()) return false;
    // Only the first comma is exempt from the digit test, so "1,2,3" fails. The cast is needed
    // because isdigit is undefined for negative char values.
    for (std::size_t i = 0; i < address.size(); ++i)
        if (i != comma && !std::isdigit(static_cast<unsigned char>(address[i]))) return false;
    return true;
}

std::string HeaderValue(std::string_view text) {
    std::string out(text);
    // The cast keeps bytes from 0x80 up, which would be negative and so below 0x20 where char is
    // signed. Blanks replace control characters before the tail is trimmed, so a CR LF at the end
    // vanishes altogether.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string AddressText(AddressForm form, const ExportPerson& person, bool outgoing) {
    const ExportPerson p = clean(person);
    const bool at = hasAt(p.address);
    std::string text;
    switch (form) {
        case AddressForm::Forum:
            text = forumForm(p);
            break;
        case AddressForm::CompuServe:
            // An address with "@" is written behind "INTERNET:", after the name and " > " when
            // there is a last name; a user id looks as it does in a forum.
            if (!at)
                text = forumForm(p);
            else
                text = (p.last.empty() ? "" : firstLast(p) + " > ") + "INTERNET:" + p.address;
            break;
        case AddressForm::Internet:
            text = internetForm(p, true);
            break;
        case AddressForm::Newsgroup:
            text = internetForm(p, false);
            break;
        case AddressForm::OzWinSender:
            // With outgoing set this form stays empty; MailHeader asks for it on received mail
            // only.
            if (!outgoing)
                text = (p.last.empty() ? "" : firstLast(p)) + kOzWinMark +
                       (at ? ">INTERNET:" : "") + p.address;
            break;
        case AddressForm::OzWinReceiver:
            if (!outgoing)
                text = p.address;
            else if (p.last.empty())
                text = (at ? ">INTERNET:" : "") + p.address;
            else
                text = firstLast(p) + (at ? " >INTERNET:" : " ") + p.address;
            break;
    }
    // The limit counts bytes of the composed text, so a long name leaves less room for the
    // address. The test matters because resize would pad a shorter text.
    if (text.size() > kAddressMax) text.resize(kAddressMax);
    return text;
}

std::string MailHeader(int code, const MailHeaderValues& m) {
    const std::string subject = HeaderValue(m.subject);
    Lines l;
    switch (code) {
        case kEudora:
            // A sent mail names the receiver first and has no Date line, and its postmark has a
            // zero-filled day; a received one has a blank-padded day.
            if (m.outgoing) {
                l(postmark(m.date) + ZeroDay(m.date) + " " + BlankTime(m.time) + " " +
                  yearOf(m.date));
                l("To: " + AddressText(AddressForm::Internet, m.to));
                l("From: " + AddressText(AddressForm::Internet, m.from));
                l("Subject: " + subject);
            } else {
                l(postmark(m.date) + BlankDay(m.date) + " " + BlankTime(m.time) + " " +
                  yearOf(m.date));
                l("Date: " + internetDate(m.date, m.time));
                l("From: " + AddressText(AddressForm::Internet, m.from));
                l("To: " + AddressText(AddressForm::Internet, m.to));
                l("Subject: " + subject);
            }
            break;
        case kUnixRfc822:
            l("From: " + AddressText(AddressForm::Internet, m.from));
            l("Date: " + internetDate(m.date, m.time));
            l("Subject: " + subject);
            l("To: " + AddressText(AddressForm::Internet, m.to));
            break;
        // The braces limit the scope of the two constants; without them the jump to default would
        // cross their initialisation, which C++ forbids.
        case kOzWin: {
            const std::string receiver = AddressText(AddressForm::OzWinReceiver, m.to, m.outgoing);
            const std::string dated = "Date:  " + ShortDate(m.date) + " " + ZeroTime(m.time);
            if (m.outgoing) {
                l(dated + "  MsgID: OUTBOX");
                l("MgTo:  " + receiver);
                l("Subj:  " + subject);
            } else {
                l(dated + "  MsgID:             ToID: " + receiver);
                l("From:  " + AddressText(AddressForm::OzWinSender, m.from, false));
                l("Subj:  " + subject);
                l("Chrg:          Imp:        Sens:        Receipt:       Parts:");
            }
            break;
        }
        // Code 1 and any unknown code get this layout, so no code leaves a mail without a header.
        default:
            l("#: " + std::to_string(m.mailId) + " S0/CompuServe Mail  [MAIL]");
            l("    " + ShortDate(m.date) + "  " + ZeroTime(m.time));
            l("Sb: " + subject);
            l("Fm: " + AddressText(AddressForm::CompuServe, m.from));
            l("To: " + AddressText(AddressForm::CompuServe, m.to));
            break;
    }
    return l.text;
}

std::string ForumHeader(bool clipboard, int code, const ForumHeaderValues& m) {
    const std::string subject = HeaderValue(m.subject);
    const std::string description = HeaderValue(m.description);
    const std::string section = HeaderValue(m.sectionDescription);
    const std::string from = AddressText(AddressForm::Forum, m.from);
    const std::string to = AddressText(AddressForm::Forum, m.to);
    const std::string number = std::to_string(m.msgNumber);
    const std::string ref = std::to_string(m.refNumber);
    const bool reply = m.refNumber != 0;
    Lines l;
    // The clipboard layout does not depend on the code, so it is settled before the code is
    // tested.
    if (clipboard) {
        l("Subject: " + subject)("From: " + from)("To: " + to)("Date: " + ShortDate(m.date));
        l("Forum: " + description + "/" + twoDigits(m.sectionNumber, '0') + " " + section);
        l("MsgNo: " + number + (reply ? " (reply to " + ref + ")" : ""));
        return l.text;
    }
    if (code != kTapcis && code != kOzWin) return {};
    const std::string sectionPart = " S" + std::to_string(m.sectionNumber) + "/" + section;
    if (code == kTapcis) {
        l("#: " + number + sectionPart + "  [" + description + "]");
        l("    " + ShortDate(m.date) + " 00:00:00 ");
        // A reply to message 120 reads "Sb: #120-" and then the subject.
        l("Sb: " + (reply ? "#" + ref + "-" : std::string()) + subject);
        l("Fm: " + from)("To: " + to);
    } else {
        l("#: " + number + sectionPart + "  [CIS:" + description + "]");
        l("    " + ShortDate(m.date) + " 00:00:00 ");
        l("Sb: " + subject)("Fm: " + from)("To: " + to);
        std::string parent = reply ? ref : std::string();
        // Keeps "Chd:" in a fixed column. A 32-bit number has at most 10 digits, so 11 never cuts
        // one and leaves a blank behind it.
        parent.resize(11, ' ');
        l("Replies:      TID:           Par:" + parent + "Chd:           Sib:");
    }
    return l.text;
}

std::string NewsHeader(bool clipboard, const NewsHeaderValues& m) {
    // Clipboard lines are indented by one blank; file lines start at the margin and follow a
    // postmark.
    const std::string lead = clipboard ? " " : "";
    Lines l;
    if (!clipboard) l(postmark(m.date) + BlankDay(m.date) + " 00:00:00 " + yearOf(m.date));
    l(lead + "From: " + AddressText(AddressForm::Newsgroup, m.from));
    if (clipboard) {
        l(lead + "Newsgroups: " + HeaderValue(m.description));
        l(lead + "Date: " + LongDate(m.date) + " 00:00:00 ");
    } else {
        l("Newsgroups: " + HeaderValue(m.description));
        l("Date: " + LongDate(m.date) + " 00:00:00 ");
    }
    l(lead + "Subject: " + HeaderValue(m.subject));
    l(lead + "Message-ID: " + HeaderValue(m.messageId));
    if (m.reply) l(lead + "References: " + HeaderValue(m.referenceId));
    return l.text;
}

std::vector<std::string> WrapLine(std::string_view line, int width) {
    std::vector<std::string> pieces;
    // A hard cut takes w - 2 characters, so w must be at least 3: with 2 nothing would be removed
    // and the loop would never end.
    const std::size_t w = width > 2 ? static_cast<std::size_t>(width) : 3;
    std::string_view rest = line;
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    // Positions below are 1-based as the rule is told: rest[p - 1] is position p.
    while (rest.size() > w) {
        // Finds the last blank up to position w. With width 10, "hello brave world" breaks at 6;
        // "brave world" is still 11 long and breaks again, giving "hello", "brave" and "world".
        std::size_t b = w;
        while (b >= 1 && rest[b - 1] != ' ') --b;
        if (b == 0) {  // no blank: a hard cut, and the rest goes on at position W - 1
            // With width 10 a word of 12 letters gives pieces of 8 and 4.
            pieces.emplace_back(rest.substr(0, w - 2));
            rest.remove_prefix(w - 2);
            continue;
        }
        pieces.emplace_back(rest.substr(0, b - 1));
        // The rest begins behind the blank, or behind a second blank before a word.
        const bool twoBlanks = b + 2 <= rest.size() && rest[b] == ' ' && rest[b + 1] != ' ';
        // A second blank can follow only when b equals w, as the search would otherwise have met
        // it first. Of three or more blanks just one is dropped, and the others begin the next
        // piece.
        rest.remove_prefix(twoBlanks ? b + 1 : b);
    }
    // An empty or all-blank line also arrives here and gives one empty piece, so it keeps its
    // place in the output.
    pieces.emplace_back(rest);
    return pieces;
}

// The views point into the caller's text and are valid only while its storage is. An empty text
// gives no lines, and a line end at the very end adds no empty one.
std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = lf;
        // For an empty line there is no character of its own to look at, and at the start of the
        // text none before it either; hence end > start.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

}  // namespace qv
