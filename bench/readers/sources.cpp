// The benchmark's source files (see sources.h). Every file is made from one seeded generator,
// so a file made again holds the same bytes; a note beside it (".info") tells a later run that
// it is complete and what it holds.
#include "sources.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

namespace qvbench {

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Raised whenever the generator makes other bytes or counts its messages otherwise, so that
// old files are made again.
constexpr int kGeneratorVersion = 4;
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";

// Words of business and private mail, some with the 8-bit letters of Windows-1252; no 0xFF
// (the table of contents marks its entries with it) and no 0x7F (the store's separator).
// clang-format off
constexpr std::array<std::string_view, 72> kWords = {
    "the", "and", "for", "we", "meeting", "project", "report", "tomorrow", "please", "send",
    "file", "attached", "thanks", "about", "price", "order", "delivery", "week", "server",
    "backup", "invoice", "customer", "question", "answer", "time", "again", "new", "version",
    "list", "forum", "message", "archive", "database", "note", "office", "travel", "budget",
    "review", "draft", "schedule", "weekend", "family", "photos", "letter", "phone", "number",
    "address", "is", "a", "to", "of", "in", "it", "not", "Gr\xFC\xDF" "e", "f\xFCr", "M\xFCller",
    "K\xF6ln", "Stra\xDF" "e", "sch\xF6n", "\xE4hnlich", "caf\xE9", "na\xEFve", "r\xE9sum\xE9",
    "\x80" "100", "fa\xE7" "ade", "se\xF1or", "d\xE9j\xE0", "\x93quoted\x94", "\x96",
    "Z\xFCrich", "\xD6sterreich"};
// body() picks its greeting from this table with a literal 0 to 15, so a change in the number of
// names needs that range changed with it.
constexpr std::array<std::string_view, 16> kFirstNames = {
    "John", "Mary", "Peter", "Anna", "J\xFCrgen", "Ren\xE9", "Fran\xE7ois", "Zo\xEB",
    "Paul", "Eva", "Mike", "Sara", "Bj\xF6rn", "In\xE9s", "Tom", "Lisa"};
// Some names are split into two literals because a hex escape takes in the hex digits that follow
// it: "\xED" followed directly by "a" would be read as one escape.
constexpr std::array<std::string_view, 12> kLastNames = {
    "Smith", "M\xFCller", "Dupont", "Garc\xED" "a", "Jones", "Schr\xF6" "der", "Novak", "Brown",
    "Weber", "Lef\xE8vre", "Andersen", "Rossi"};
constexpr std::array<std::string_view, 6> kHosts = {
    "x.example", "mail.y.example", "z.example.net", "office.example.org", "isp.example",
    "uni.example.edu"};
// Sunday comes first because date() stores the weekday as 0 for Sunday to 6 for Saturday.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri",
                                                   "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// clang-format on
constexpr std::string_view kOwner = "Jane Doe <jane@home.example>";

// Month and day count from 1 and weekday from 0 for Sunday, so kMonths is read at month - 1 but
// kDays at weekday itself.
struct Date {
    int year, month, day, hour, minute, second, weekday;
};

// A mail independent of any mailbox format. Lines carry no line ending; encode() adds the one its
// format uses, and collectedLines() hands the lines on without any.
struct Mail {
    Lines header;  // without the blank line that ends it
    Lines body;
    Date date;
    std::string sender;  // the address of the From line
    std::string subject;
};

// Holds for 0 to 99 only, as a third digit has no place: 7 gives "07". Years therefore go through
// std::to_string or are first cut with % 100.
std::string two(int n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

std::string clock(const Date& d) {
    return two(d.hour) + ":" + two(d.minute) + ":" + two(d.second);
}

// "Mon, 5 Jan 1998 10:05:00 +0100"
std::string rfcDate(const Date& d) {
    return std::string(kDays[d.weekday]) + ", " + std::to_string(d.day) + " " +
           std::string(kMonths[d.month - 1]) + " " + std::to_string(d.year) + " " + clock(d) +
           " +0100";
}

// The postmark's date: "Mon Jan 05 10:05:00 1998", or with the day blank-padded ("Jan  5").
std::string postmarkDate(const Date& d, bool padded) {
    // Only days below 10 differ: the 5th is " 5" when padded and "05" otherwise. Both are two
    // characters wide, so the postmark keeps its length.
    const std::string day = d.day < 10 && padded ? " " + std::to_string(d.day) : two(d.day);
    return std::string(kDays[d.weekday]) + " " + std::string(kMonths[d.month - 1]) + " " + day +
           " " + clock(d) + " " + std::to_string(d.year);
}

// Quoted-printable as mail programs write it: 8-bit bytes, "=" and a trailing blank encoded,
// lines cut to 76 characters by soft breaks.
Lines quotedPrintable(const std::string& line) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // The blank is tested against the end of the whole line, before any cutting. The signature
        // mark "-- " thus becomes "--=20", while blanks inside a line stay as they are.
        if (c >= 128 || c == '=' || (c == ' ' && i + 1 == line.size())) {
            encoded += '=';
            // High half first: 0xFC is written as "=FC".
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        } else {
            encoded += static_cast<char>(c);
        }
    }
    Lines out;
    // The cut leaves 75 characters so that the soft break's "=" makes 76. Each literal "=" was
    // encoded above, so an "=" here opens a three-character code. One at index 74 would be split
    // after its first character, so the cut moves to 74; one at index 73 would lose its last
    // digit, so the cut moves to 73.
    while (encoded.size() > 76) {
        std::size_t cut = 75;
        // An encoded byte stays whole.
        if (encoded[cut - 1] == '=')
            cut -= 1;
        else if (encoded[cut - 2] == '=')
            cut -= 2;
        out.push_back(encoded.substr(0, cut) + "=");
        encoded.erase(0, cut);
    }
    // Pushed even when nothing was encoded, so an empty line yields one empty line and paragraph
    // breaks survive.
    out.push_back(encoded);
    return out;
}

// Draws everything random in a mail from one stream, so the mails depend on the seed and on the
// order and number of draws. A draw added, dropped or moved in any of these methods changes what
// follows it in the stream, and kGeneratorVersion must then be raised so that stored files are
// made again.
class MailMaker {
public:
    explicit MailMaker(std::uint32_t seed) : rng_(seed) {}

    // The caller passes the running number, counted from 1. It only marks the mail (host, ids,
    // boundary, mailer) and has no influence on the random draws, so a mail's text depends on how
    // many calls came before, not on `n`.
    Mail next(std::uint64_t n) {
        Mail m;
        m.date = date();
        // For a sent mail the owner and the other person swap places in From and To. The person is
        // drawn in both cases.
        const bool sent = chance(0.15);
        const std::string person = name();
        const std::string address = addressOf(person);
        m.sender = sent ? "jane@home.example" : address;
        const std::string other = "\"" + person + "\" <" + address + ">";
        // The "Re: " put here is also what articleHeader() looks for when it decides whether an
        // article gets a reference.
        m.subject = (chance(0.4) ? "Re: " : "") + line(uniform(8, 60));
        const bool multipart = chance(0.06);
        // Never both: the parts of a multipart body declare themselves 8bit, so their lines must
        // stay unencoded. For a multipart mail the second draw is skipped altogether.
        const bool qp = !multipart && chance(0.15);
        const std::string charset = "Content-Type: text/plain; charset=\"iso-8859-1\"";
        const std::string encoding =
            std::string("Content-Transfer-Encoding: ") + (qp ? "quoted-printable" : "8bit");
        const std::string host(kHosts[n % kHosts.size()]);
        // Year, month and day fill eight digits, so the number after them keeps the ids of one run
        // apart: mail 12 dated 5 Jan 1998 begins with 1998010512.
        const std::string id = std::to_string(m.date.year) + two(m.date.month) + two(m.date.day) +
                               std::to_string(n) + "@" + host;

        // The entries starting with a tab continue the Received header above them. The last part
        // of the IP number stays within 1 to 250.
        m.header = {"Return-Path: <" + m.sender + ">",
                    "Received: from mail." + host + " (mail." + host + " [192.0.2." +
                        std::to_string(n % 250 + 1) + "])",
                    "\tby pop.home.example (8.9.3/8.9.3) with ESMTP id A" + std::to_string(n),
                    "\tfor <jane@home.example>; " + rfcDate(m.date),
                    "Message-ID: <" + id + ">",
                    "From: " + (sent ? std::string(kOwner) : other),
                    "To: " + (sent ? other : std::string(kOwner))};
        if (chance(0.3)) m.header.push_back("Cc: \"" + name() + "\" <" + addressOf(name()) + ">");
        // From, To, Subject and Date each stay on one line, which lets articleHeader() and
        // collectedLines() find or drop a header by how its line starts.
        m.header.push_back("Subject: " + m.subject);
        m.header.push_back("Date: " + rfcDate(m.date));
        m.header.push_back("MIME-Version: 1.0");
        // Carries the mail's number, so it differs from mail to mail. It is built for plain mails
        // too but used only by multipart ones.
        const std::string boundary = "----=_NextPart_000_" + std::to_string(n) + "_01BD1A2B";
        if (multipart) {
            m.header.push_back("Content-Type: multipart/alternative;");
            m.header.push_back("\tboundary=\"" + boundary + "\"");
        } else {
            m.header.push_back(charset);
            m.header.push_back(encoding);
        }
        m.header.push_back("X-Mailer: Mail Client 4." + std::to_string(n % 10));

        const Lines text = body(person);
        if (multipart) {
            m.body = {"This is a multi-part message in MIME format.",
                      "",
                      "--" + boundary,
                      charset,
                      "Content-Transfer-Encoding: 8bit",
                      ""};
            m.body.insert(m.body.end(), text.begin(), text.end());
            m.body.insert(m.body.end(), {"", "--" + boundary, "Content-Type: text/html;",
                                         "\tcharset=\"iso-8859-1\"", "", "<HTML><BODY>"});
            // The HTML part repeats at most the first 20 lines, so a very long text is not stored
            // twice. The "<P>" in front also keeps a quoted header in it from being counted again
            // by quotedMessages().
            for (std::size_t i = 0; i < text.size() && i < 20; ++i)
                m.body.push_back("<P>" + text[i] + "</P>");
            // The two dashes after the boundary mark the end of the last part.
            m.body.insert(m.body.end(), {"</BODY></HTML>", "", "--" + boundary + "--", ""});
        } else if (qp) {
            // One text line can become several here, so the body's line count is settled only
            // after this step.
            for (const std::string& l : text) {
                const Lines encoded = quotedPrintable(l);
                m.body.insert(m.body.end(), encoded.begin(), encoded.end());
            }
        } else {
            m.body = text;
        }
        return m;
    }

private:
    // Both ends are included. The distribution is made anew for each call, so nothing but the
    // generator itself carries over from one draw to the next.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <typename T, std::size_t N>
    std::string pick(const std::array<T, N>& items) {
        // The upper end is N - 1 because uniform() includes it.
        return std::string(items[static_cast<std::size_t>(uniform(0, N - 1))]);
    }

    Date date() {
        using namespace std::chrono;
        // Days stop at 28 so that the date exists in any month, February included. The braces also
        // fix the order of the draws, left to right, which a function call's arguments would not.
        Date d{uniform(1997, 2004),
               uniform(1, 12),
               uniform(1, 28),
               uniform(0, 23),
               uniform(0, 59),
               uniform(0, 59),
               0};
        const year_month_day ymd{year(d.year), month(static_cast<unsigned>(d.month)),
                                 day(static_cast<unsigned>(d.day))};
        // c_encoding() counts from 0 for Sunday, as kDays does: 5 Jan 1998 was a Monday and gives
        // 1.
        d.weekday = static_cast<int>(weekday(sys_days(ymd)).c_encoding());
        return d;
    }

    std::string name() { return pick(kFirstNames) + " " + pick(kLastNames); }

    // A plain ASCII address for a name: its letters, lower case.
    static std::string addressOf(const std::string& person) {
        // Letters outside A to Z are dropped, not replaced: "Zo\xEB M\xFCller" becomes "zo.mller".
        // The host follows from the length, here 8 % 6 = 2, so it needs no draw and a name gets
        // the same address wherever it turns up.
        std::string local;
        for (const char c : person) {
            if (c == ' ')
                local += '.';
            else if (c >= 'A' && c <= 'Z')
                local += static_cast<char>(c - 'A' + 'a');
            else if (c >= 'a' && c <= 'z')
                local += c;
        }
        return local + "@" + std::string(kHosts[local.size() % kHosts.size()]);
    }

    // Words up to about `length` characters.
    std::string line(int length) {
        std::string s;
        // The length is checked before a word is added, so the result has at least `length`
        // characters and can run past it. At 73 of 74, a comma, a blank and a ten-letter word make
        // 85, and the full stop may add one more.
        while (static_cast<int>(s.size()) < length) {
            if (!s.empty()) s += chance(0.08) ? ", " : " ";
            s += pick(kWords);
        }
        if (chance(0.5)) s += '.';
        return s;
    }

    // Ends with an empty line in both cases, so whatever body() appends next starts a block of its
    // own, as quotedMessages() expects of a forwarded header.
    void paragraph(Lines& out) {
        if (chance(0.03)) {
            // A mail program that does not wrap: one line of a whole paragraph.
            out.push_back(line(uniform(400, 3000)));
        } else {
            // The number of lines is drawn once, when the loop starts; each line then draws its
            // own length.
            for (int i = uniform(1, 8); i > 0; --i) out.push_back(line(uniform(20, 74)));
        }
        out.push_back("");
    }

    Lines body(const std::string& person) {
        // The range 0 to 15 stands for the whole of kFirstNames.
        Lines out = {"Hello " + std::string(kFirstNames[uniform(0, 15)]) + ",", ""};
        // Now and then a long text (a report pasted in): more than a staged text holds.
        const int paragraphs = chance(0.015) ? uniform(300, 500) : uniform(1, 6);
        for (int i = 0; i < paragraphs; ++i) paragraph(out);
        // A reply's quote and a forwarded mail exclude each other. The second chance is drawn only
        // when the first fails, so about 0.6 * 0.07 = 4.2% of bodies hold a forwarded mail.
        if (chance(0.4)) {
            const Date d = date();
            out.push_back("On " + rfcDate(d) + ", " + person + " wrote:");
            for (int i = uniform(3, 30); i > 0; --i)
                out.push_back(chance(0.2) ? ">" : "> " + line(uniform(20, 72)));
            out.push_back("");
        } else if (chance(0.07)) {
            const Date d = date();
            // From, To and Subject are three of the kinds quotedMessages() looks for ("Sent:" is
            // not one), just enough for this block to count as a message. The empty string at the
            // end closes the block before the text begins.
            out.insert(out.end(),
                       {"-----Original Message-----", "From: " + name(), "Sent: " + rfcDate(d),
                        "To: " + std::string(kOwner), "Subject: " + line(uniform(8, 40)), ""});
            for (int i = uniform(5, 20); i > 0; --i) out.push_back(line(uniform(20, 74)));
            out.push_back("");
        }
        if (chance(0.6))
            out.insert(out.end(),
                       {"-- ", person, "phone +49 221 " + std::to_string(uniform(100000, 999999))});
        return out;
    }

    std::mt19937 rng_;
};

// The mails quoted in a body that the mailbox reader stages as messages of their own in a file
// without separators: blocks of lines up to a blank line that hold more than two of the kinds
// From, Date, To and Subject (a forwarded mail's "-----Original Message-----" header).
std::uint64_t quotedMessages(const Lines& body) {
    // A kind's place in this table is its bit in `kinds`: From is bit 0, Subject bit 3.
    static constexpr std::array<std::string_view, 4> kKinds = {"From:", "Date:", "To:", "Subject:"};
    std::uint64_t count = 0;
    unsigned kinds = 0;
    // Runs one step past the last line so that a block ending with the body, without an empty line
    // after it, is still judged. The end must be tested before body[i] is read.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i].empty()) {
            // Counts different kinds, not lines, since a repeated kind sets the same bit again.
            // From, To and Subject give binary 1101, three bits, and count; a block with only From
            // and Date does not.
            if (std::popcount(kinds) > 2) ++count;
            kinds = 0;
            continue;
        }
        for (std::size_t k = 0; k < kKinds.size(); ++k)
            if (body[i].starts_with(kKinds[k])) kinds |= 1u << k;
    }
    return count;
}

// The last line gets its ending too, so a caller that appends `eol` once more after a header
// produces the empty line that closes it.
void putLines(std::string& out, const Lines& lines, std::string_view eol) {
    for (const std::string& l : lines) {
        out += l;
        out += eol;
    }
}

void putLE32(std::string& out, std::uint32_t v) {
    // Lowest byte first, whatever the machine's own order: 0x0102 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Decides in encode() whether the mail's header is first turned into an article's. A news family
// left out here would be written with an empty header.
bool isNews(Family family) {
    return family == Family::textNews || family == Family::unixNews ||
           family == Family::newsStore || family == Family::articleFile;
}

// A mail as a newsgroup article: no receivers, a group, a reference for an answer, and the
// count of its body lines.
Lines articleHeader(const Mail& m, std::uint64_t n) {
    Lines header;
    for (const std::string& l : m.header)
        if (!l.starts_with("To:") && !l.starts_with("Cc:")) header.push_back(l);
    header.push_back("Newsgroups: comp.bench.group" + std::to_string(n % 5));
    // Answers point to the article just before them, so the first article, which has none, gets no
    // reference even if its subject starts with "Re: ".
    if (m.subject.starts_with("Re: ") && n > 1)
        header.push_back("References: <bench" + std::to_string(n - 1) + "@news.example>");
    // The count holds for what encode() writes, since the ">" it may put before a body line adds
    // no line.
    header.push_back("Lines: " + std::to_string(m.body.size()));
    return header;
}

// The index record of a news store before an article.
std::string indexRecord(const Mail& m, std::uint64_t n) {
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one. The same goes for the append near the end.
    std::string r("\xBC\x01\x00\x00", 4);
    r.append(18, '\x11');
    r += "<bench" + std::to_string(n) + "@news.example>";
    // The fields have no length and are told apart by their zero bytes, so their order and the
    // empty field at the end matter.
    r += '\0' + m.subject.substr(0, 60) + '\0' + m.sender + '\0' + '\0';
    r += "news.example comp.bench.group" + std::to_string(n % 5) + ":" + std::to_string(n) + '\0';
    r.append("\x02\x00\x00\x00", 4);
    return r;
}

// Higher bits are dropped without notice, so the caller must stay below 65536.
void putLE16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// A cabinet's string: a length byte and at most 255 characters.
void putString(std::string& out, std::string_view text) {
    // Cutting first keeps the length byte and the text in agreement: 300 characters are stored as
    // 255 and a length of 255. An empty text is a single zero byte.
    text = text.substr(0, 255);
    out += static_cast<char>(text.size());
    out += text;
}

// A cabinet's text: the body's lines with bare line feeds, at most what a word can count.
std::string cabinetText(const Mail& m) {
    std::string text;
    putLines(text, m.body, kLf);
    // The smaller of the two sizes is taken because resize() would otherwise fill a short text up
    // with zeros. 60000 stays under the 65535 that putLE16() can hold; the cut may fall inside a
    // line.
    text.resize(std::min<std::size_t>(text.size(), 60000));
    return text;
}

std::string personOf(const Mail& m) {
    return m.sender.substr(0, m.sender.find('@'));
}

// What comes before the first message of a file of its format.
std::string fileHeader(Family family) {
    // Stays empty for the other families. Pegasus has a header as well, but makeSource() writes
    // that one itself.
    std::string s;
    if (family == Family::filingCabinet) {
        s = std::string("VIS000\x1A", 7);
        putLE16(s, 6);
        s += '\x03';
        s.append(5 + 2, '\0');
        s += '\x05';
        putString(s, "CIS:BENCHFORUM");
        putLE32(s, 0);
        putString(s, "General");
        s += '\0';
        putLE16(s, 0);
        putString(s, "A thread of the bench");
        s.append(4, '\0');
    } else if (family == Family::fcab) {
        s = "FCAB";
        s.append(8, '\0');
    }
    return s;
}

// A CompuServe 3.x record: a forum message for odd `n`, a mail with recipients for even ones.
std::string fcabRecord(const Mail& m, std::uint64_t n) {
    // The two kinds share the start of the record and its text; the type byte and the block in the
    // middle differ and must change together.
    const bool mail = n % 2 == 0;
    std::string s = "~CS~FCR~";
    s.append(10 + 1 + 1 + 32 + 61, '\0');
    s += static_cast<char>(mail ? 9 : 2);
    s.append(4, '\0');
    // Packed into 16 bits: half the seconds in bits 0 to 4, minutes from bit 5, hours from bit 11.
    // 10:05:00 gives 20480 + 160 + 0 = 20640. An odd second is rounded down.
    putLE16(s,
            static_cast<std::uint32_t>(m.date.second / 2 | m.date.minute << 5 | m.date.hour << 11));
    // Day in bits 0 to 4, month from bit 5, years since 1970 from bit 9: 5 Jan 1998 gives 14336 +
    // 32 + 5 = 14373. The latest year drawn, 2004, still fits as 34.
    putLE16(s,
            static_cast<std::uint32_t>(m.date.day | m.date.month << 5 | (m.date.year - 1970) << 9));
    s.append(4, '\0');
    // The two empty strings at the end still take a byte each, their zero length, and so hold
    // their places in the record.
    for (const std::string& field :
         {m.subject, personOf(m), "INTERNET:" + m.sender, std::string("General"),
          std::string("CIS:BENCHFORUM"), std::string(), std::string()})
        putString(s, field);
    s.append(2, '\0');
    putString(s, {});
    if (mail) {
        s += '\x01';
        s.append(6, '\0');
        putString(s, {});
        putString(s, m.subject.substr(0, 60));
        s += '\0';
        putString(s, {});
        s.append(12, '\0');
        putString(s, {});
        putString(s, {});
        s.append(3, '\0');
        // Written before the entries and must match their number. Over the even `n` it runs 3, 2,
        // 1 and starts again: 2 % 3 = 2 gives 3, 4 % 3 = 1 gives 2.
        const int recipients = 1 + static_cast<int>(n % 3);
        s += static_cast<char>(recipients);
        s += '\0';
        for (int i = 0; i < recipients; ++i) {
            putString(s, "Recipient " + std::to_string(i));
            putString(s, "r" + std::to_string(i) + "@example.org");
            s.append(3, '\0');
        }
    } else {
        s += '\x05';
        s.append(4, '\0');
        putString(s, "Jane Doe");
        putString(s, "76543,210");
        s.append(4, '\0');
        putLE32(s, static_cast<std::uint32_t>(n));
        // Two back, not one, because the record before a forum message is a mail. The first forum
        // message refers to 0.
        putLE32(s, static_cast<std::uint32_t>(n > 2 ? n - 2 : 0));
        s.append(10, '\0');
    }
    const std::string text = cabinetText(m);
    // The length is taken from the text after cabinetText() has cut it, so the two agree.
    putLE32(s, static_cast<std::uint32_t>(text.size()));
    return s + text;
}

// One message in the layout of its format.
// "05-Jan-98"
std::string captureDate(const Date& d) {
    return two(d.day) + "-" + std::string(kMonths[d.month - 1]) + "-" + two(d.year % 100);
}

// The header lines of a forum message of a capture family, and the empty line after them.
Lines captureHeader(Family family, const Mail& m, std::uint64_t n) {
    // Keeps the number within 1 to 8,000,000 however long the file gets. The first message of a
    // file is number 2.
    const std::string number = std::to_string(n % 8'000'000 + 1);
    const std::string from = "Bench Writer 70000," + std::to_string(n % 9000 + 100);
    if (family == Family::navcisSave)
        return {"Subject:  " + m.subject + "  Msg Number: " + number,
                "   From:  " + from,
                "     To:  All",
                "  Forum:  CIS:BENCHFORUM  Sec: 3-General help",
                "   Date:  " + captureDate(m.date),
                ""};
    // Only the capture family names the forum on its first line; GoldenCompass shares the rest of
    // the layout without it.
    const std::string forum = family == Family::capture ? " (CIS:BENCHFORUM)" : "";
    return {"#: " + number + " S3/General help" + forum,
            "    " + captureDate(m.date),
            "Sb: " + m.subject,
            "Fm: " + from,
            "To: All",
            ""};
}

// Lays out one message in the bytes of its family. `rng` is apart from the one in MailMaker and is
// used only for Outlook's index bytes, so encoding a mail or not has no effect on the mails that
// follow.
std::string encode(Family family, const Mail& m, std::uint64_t n, std::mt19937& rng) {
    std::string s;
    const Lines newsHeader = isNews(family) ? articleHeader(m, n) : Lines{};
    switch (family) {
        case Family::textNews:
            s = "========\r\n";
            putLines(s, newsHeader, kCrLf);
            s += kCrLf;
            putLines(s, m.body, kCrLf);
            break;
        case Family::unixNews:
            s = "From " + m.sender + " " + postmarkDate(m.date, true) + "\n";
            putLines(s, newsHeader, kLf);
            s += kLf;
            for (const std::string& l : m.body) {
                // A body line that starts like a postmark would look like the start of another
                // article, so it gets a ">" in front.
                if (l.starts_with("From ")) s += '>';
                s += l;
                s += kLf;
            }
            break;
        case Family::newsStore:
        case Family::articleFile:
            // Both families store the same article text; only the store puts an index record
            // before it.
            if (family == Family::newsStore) s = indexRecord(m, n);
            putLines(s, newsHeader, kCrLf);
            s += kCrLf;
            putLines(s, m.body, kCrLf);
            break;
        case Family::filingCabinet: {
            const std::string text = cabinetText(m);
            s.append(2, '\0');
            putLE32(s, static_cast<std::uint32_t>(n));
            // Refers to the message just before; the first one has none and stores 0.
            putLE32(s, static_cast<std::uint32_t>(n > 1 ? n - 1 : 0));
            s.append(9, '\0');
            // One byte each, seconds first, and the year counted from 1970: 5 Jan 1998 10:05:00
            // becomes 0, 5, 10, 5, 1, 28.
            for (const int b : {m.date.second, m.date.minute, m.date.hour, m.date.day, m.date.month,
                                m.date.year - 1970})
                s += static_cast<char>(b);
            s.append(6, '\0');
            putString(s, personOf(m));
            putString(s, m.sender);
            putString(s, "All");
            putString(s, {});
            s += '\0';
            putLE16(s, static_cast<std::uint32_t>(text.size()));
            s += text;
            break;
        }
        case Family::fcab:
            s = fcabRecord(m, n);
            break;
        case Family::eudora:
            s = "From ???@??? " + postmarkDate(m.date, false) + "\r\n";
            putLines(s, m.header, kCrLf);
            s += kCrLf;
            putLines(s, m.body, kCrLf);
            break;
        case Family::pegasus:
            putLines(s, m.header, kLf);
            s += kLf;
            putLines(s, m.body, kLf);
            // Closes the message, as nothing else in this layout marks where the next one starts.
            s += '\x1A';
            break;
        case Family::outlook: {
            std::string text;
            putLines(text, m.header, kCrLf);
            text += kCrLf;
            putLines(text, m.body, kCrLf);
            // Binary index data between the marker and the text: never 7F, never a colon.
            std::string index;
            std::uniform_int_distribution<int> byte(0, 0x7E);
            // 8 to 32 bytes, depending on `n`. The range stops at 0x7E and a drawn colon is stored
            // as 0, which keeps the promise above.
            for (int i = 8 + static_cast<int>(n % 25); i > 0; --i) {
                const int b = byte(rng);
                index += static_cast<char>(b == ':' ? 0 : b);
            }
            // Fills the text up to a multiple of four with zeros: 10 bytes get 2 more, 8 get none
            // thanks to the outer % 4. It must come before the sizes below, which count the
            // padding.
            text.append((4 - text.size() % 4) % 4, '\0');
            s.append("\x7F\x00\x7F\x00", 4);
            putLE32(s, static_cast<std::uint32_t>(n));
            // The whole record: the 16 are the four-byte marker and the three numbers after it,
            // followed by index and text.
            putLE32(s, static_cast<std::uint32_t>(text.size() + index.size() + 16));
            putLE32(s, static_cast<std::uint32_t>(text.size()));
            s += index;
            s += text;
            break;
        }
        case Family::netscape:
            s = "From - " + postmarkDate(m.date, false) + "\r\nX-Mozilla-Status: 0001\r\n" +
                "X-Mozilla-Status2: 00000000\r\n";
            putLines(s, m.header, kCrLf);
            s += kCrLf;
            putLines(s, m.body, kCrLf);
            break;
        case Family::unixMail:
            s = "From " + m.sender + " " + postmarkDate(m.date, true) + "\n";
            putLines(s, m.header, kLf);
            s += kLf;
            for (const std::string& l : m.body) {
                // As mail programs do, a body line never starts like a postmark.
                if (l.starts_with("From ")) s += '>';
                s += l;
                s += kLf;
            }
            // The empty line that parts this mail from the next postmark.
            s += kLf;
            break;
        case Family::becky:
            // Nothing marks the start of a mail here, which is why makeSource() also counts the
            // mails quoted in a body for this family.
            putLines(s, m.header, kCrLf);
            s += kCrLf;
            putLines(s, m.body, kCrLf);
            break;
        case Family::capture:
        case Family::navcisSave:
        case Family::goldenCompass:
            // captureHeader() already ends with the empty line, so none is added here.
            putLines(s, captureHeader(family, m, n), kCrLf);
            // For GoldenCompass the break code depends on the line's length alone: lines of 7 or
            // 14 characters get it, and so do empty ones, since 0 % 7 is 0.
            for (const std::string& l : m.body) {
                s += l;
                // The coded files end some lines with a break code.
                s += family == Family::goldenCompass && l.size() % 7 == 0 ? "@b\r\n" : kCrLf;
            }
            break;
    }
    return s;
}

// The table of contents beside a mailbox: a header of its own, then one entry per listed
// message with its offset 38 bytes after the entry's marker and a summary of the message.
std::string tocHeader() {
    std::string h = "Bench mailbox";
    h.resize(104, '\0');
    return h;
}

std::string tocEntry(std::uint64_t offset, const Mail& m) {
    // Starts at full size and is then overwritten in place. Each replace() takes out as many bytes
    // as it puts in, so the entry stays at 218 bytes and the fields at 38, 42, 74 and 138 do not
    // shift.
    std::string e(218, '\0');
    e.replace(0, 6, std::string(6, '\xFF'));
    e[6] = '\x01';
    std::string offsetBytes;
    putLE32(offsetBytes, static_cast<std::uint32_t>(offset));
    e.replace(38, 4, offsetBytes);
    const std::string date = rfcDate(m.date);
    // A shorter value leaves zeros behind it, a longer one is cut at the start of the next field:
    // 42 + 32 = 74, 74 + 64 = 138.
    e.replace(42, std::min<std::size_t>(date.size(), 32), date, 0, 32);
    e.replace(74, std::min<std::size_t>(m.sender.size(), 64), m.sender, 0, 64);
    e.replace(138, std::min<std::size_t>(m.subject.size(), 64), m.subject, 0, 64);
    return e;
}

fs::path infoPath(const std::string& path) {
    // Added to the full name, unlike the table of contents, which replaces the extension: "a.mbx"
    // has "a.mbx.info" and "a.toc".
    return fs::path(path + ".info");
}

fs::path tocPath(const std::string& path) {
    return fs::path(path).replace_extension(".toc");
}

// Tells whether the file at `path` can be used as it is. `info` may be partly filled even when the
// answer is no, so the caller must clear it before counting afresh.
bool readInfo(const SourceFormat& format, const std::string& path, std::uint64_t minBytes,
              SourceInfo& info) {
    std::ifstream in(infoPath(path));
    int version = 0;
    // Same order as makeSource() writes. A missing or cut-off note fails to parse and counts as no
    // file.
    if (!(in >> version >> info.bytes >> info.messages) || version != kGeneratorVersion)
        return false;
    std::error_code error;
    // A larger file than asked for is accepted. A size other than the noted one means the file was
    // replaced or changed after its note was written, and it is made again.
    if (info.bytes < minBytes || fs::file_size(path, error) != info.bytes || error) return false;
    // A Eudora mailbox is complete only with its table of contents beside it.
    return format.family != Family::eudora || fs::is_regular_file(tocPath(path), error);
}

// Owns the open file and remembers a failed write, so callers can write without checking and ask
// once, at close(). Destroying it without close() still releases the file but reports nothing.
class Output {
public:
    explicit Output(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
        // One megabyte of buffer, as messages are written one by one. It has to be set before
        // anything else is done with the stream.
        if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    ~Output() {
        if (file_ != nullptr) std::fclose(file_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    bool ok() const { return file_ != nullptr && ok_; }
    void write(std::string_view bytes) {
        if (file_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            ok_ = false;
    }
    // Also waits for the disk: pages still being written back would slow the first timings.
    bool close() {
        // The order matters: fflush() hands the stream's own buffer to the system, and only then
        // can fsync() bring all of it to the disk.
        const bool synced =
            file_ != nullptr && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
        // fclose() stands before `synced` so that the file is closed even when flushing failed.
        const bool closed = file_ != nullptr && std::fclose(file_) == 0 && synced;
        // Keeps the destructor from closing the file a second time; a repeated close() returns
        // false.
        file_ = nullptr;
        return closed && ok_;
    }

private:
    std::FILE* file_;
    bool ok_ = true;
};

std::uint32_t seedOf(const SourceFormat& format) {
    // A seed of its own for each family. It follows the family's value in the enum, so reordering
    // the enum changes the files' contents as well.
    return 20240 + static_cast<std::uint32_t>(format.family);
}

// A message as a list of lines without endings, with the postmark in front for the two families
// that have a case for it. Capture families return early, since their header already ends with the
// empty line added further down.
Lines collectedLines(Family family, const Mail& m) {
    Lines lines;
    switch (family) {
        case Family::eudora:
            lines.push_back("From ???@??? " + postmarkDate(m.date, false));
            break;
        case Family::unixMail:
            lines.push_back("From " + m.sender + " " + postmarkDate(m.date, true));
            break;
        case Family::capture:
        case Family::navcisSave:
        case Family::goldenCompass: {
            // The number is fixed at 1, so the samples of these families all carry message number
            // 2.
            Lines lines = captureHeader(family, m, 1);
            lines.insert(lines.end(), m.body.begin(), m.body.end());
            return lines;
        }
        default:
            break;
    }
    // The skipped lines are those before From: Return-Path, Received with its continuations, and
    // Message-ID.
    auto first = m.header.begin();
    // The mail stores' readers start a message at its first opening header.
    if (family == Family::outlook || family == Family::netscape)
        while (first != m.header.end() && !first->starts_with("From:")) ++first;
    lines.insert(lines.end(), first, m.header.end());
    lines.emplace_back();
    lines.insert(lines.end(), m.body.begin(), m.body.end());
    return lines;
}

}  // namespace

void sampleMessages(const SourceFormat& format, std::uint64_t minBytes,
                    const std::function<void(const std::vector<std::string>& lines)>& each) {
    // The same seeds as in makeSource(), so the samples are the mails at the start of the file of
    // that format, in the same order.
    MailMaker maker(seedOf(format));
    std::mt19937 rng(7);
    for (std::uint64_t n = 1, bytes = 0; bytes < minBytes; ++n) {
        const Mail m = maker.next(n);
        // Encoded only for its size, which lets `minBytes` mean the same amount of mail as in a
        // file. With 0 nothing is sampled.
        bytes += encode(format.family, m, n, rng).size();
        each(collectedLines(format.family, m));
    }
}

const std::vector<SourceFormat>& benchFormats() {
    // Built at the first call and kept until the program ends, so references to its entries stay
    // valid.
    static const std::vector<SourceFormat> formats = {
        {Family::eudora, "Eudora", "eudora", ".mbx"},
        {Family::pegasus, "Pegasus", "pegasus", ".pmm"},
        {Family::outlook, "Outlook Express Mail", "outlook", ".dbx"},
        {Family::netscape, "Netscape Mail", "netscape", ""},
        {Family::unixMail, "Unix Mail", "unix", ".mbox"},
        {Family::becky, "Becky Mail", "becky", ".bmf"},
        {Family::textNews, "Agent News", "agentnews", ".txt"},
        {Family::unixNews, "Unix News", "unixnews", ".txt"},
        {Family::newsStore, "Outlook Express News", "outlooknews", ".dbx"},
        {Family::articleFile, "Netscape News", "netscapenews", ""},
        {Family::filingCabinet, "WinCIM", "wincim", ".thd"},
        {Family::fcab, "CompuServe 3.x", "fcabinet", ".dat"},
        {Family::capture, "OzCIS", "ozcis", ".txt"},
        {Family::navcisSave, "NavCIS Save format", "navcis", ".txt"},
        {Family::goldenCompass, "GoldenCompass", "golden", ".msg"},
    };
    return formats;
}

// Makes the file, or keeps one that readInfo() accepts. The work is ordered so that a broken-off
// run is never taken for a finished one: messages go to a ".part" file, then comes the table of
// contents, then the rename, and the note last of all.
bool makeSource(const SourceFormat& format, const std::string& path, std::uint64_t minBytes,
                SourceInfo& info, std::string& error) {
    if (readInfo(format, path, minBytes, info)) return true;
    std::error_code fsError;
    // Its error is not looked at here: a folder that could not be made shows when the part file is
    // opened.
    fs::create_directories(fs::path(path).parent_path(), fsError);
    const fs::path part = path + ".part";
    Output out(part);
    if (!out.ok()) {
        error = "cannot write " + part.string();
        return false;
    }

    // Clears what readInfo() may have left behind; the loop below counts from zero.
    info = {};
    MailMaker maker(seedOf(format));
    std::mt19937 rng(7);
    std::bernoulli_distribution deleted(0.03);
    if (format.family == Family::pegasus) {
        std::string header = "Inbox of the bench mailbox";
        header.resize(128, '\0');
        out.write(header);
        // `info.bytes` has to follow every write, as it is at once the loop's limit, the offset of
        // the next message and the size that readInfo() compares.
        info.bytes += header.size();
    }
    std::string toc = tocHeader();
    const std::string head = fileHeader(format.family);
    out.write(head);
    info.bytes += head.size();
    // Stops only between messages, so the file ends with a whole one and is usually somewhat
    // larger than `minBytes`.
    for (std::uint64_t n = 1; info.bytes < minBytes; ++n) {
        const Mail m = maker.next(n);
        const std::string bytes = encode(format.family, m, n, rng);
        // A message the mail program deleted stays in its mailbox until that is compacted.
        if (format.family != Family::eudora || n == 1 || !deleted(rng)) {
            // Must run before the message's size is added below: up to then `info.bytes` is the
            // offset at which this message starts. A deleted message gets neither an entry nor a
            // count, yet its bytes are written, so later offsets allow for it.
            if (format.family == Family::eudora) toc += tocEntry(info.bytes, m);
            ++info.messages;
        }
        if (format.family == Family::becky) info.messages += quotedMessages(m.body);
        out.write(bytes);
        info.bytes += bytes.size();
    }
    if (!out.close()) {
        error = "cannot write " + part.string();
        return false;
    }
    if (format.family == Family::eudora) {
        // Written before the rename, so the mailbox does not appear under its final name ahead of
        // its table.
        Output tocFile(tocPath(path));
        tocFile.write(toc);
        if (!tocFile.close()) {
            error = "cannot write " + tocPath(path).string();
            return false;
        }
    }
    // Replaces an older file of that name in one step.
    fs::rename(part, path, fsError);
    if (fsError) {
        error = fsError.message();
        return false;
    }
    std::ofstream note(infoPath(path));
    // Version, size and count in the order readInfo() reads them.
    note << kGeneratorVersion << ' ' << info.bytes << ' ' << info.messages << '\n';
    if (!note) {
        error = "cannot write " + infoPath(path).string();
        return false;
    }
    return true;
}

}  // namespace qvbench
