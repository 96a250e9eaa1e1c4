// Internet header lines, addresses, dates and the three mail header parsers.
#include "readers/inetheader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

// kept() treats a line that begins with this text as dropped. A parser can therefore leave a
// discarded line in the queue, and the comparison with the expected lines still holds.
const std::string kMark = "!!!Remove this!!!";

// One string makes one record. The false says that the line does not go on in the next record, so
// this helper suits lines that fit a record; pushLine() below builds the longer ones.
qv::LineQueue queueOf(const std::vector<std::string>& lines) {
    qv::LineQueue q;
    for (const std::string& l : lines) q.push_back({l, false});
    return q;
}

// Returns the lines that survived a parser, in queue order. compare() clamps its count to the
// length of the text, so a line shorter than the mark, an empty one included, compares unequal and
// is kept.
std::vector<std::string> kept(const qv::LineQueue& q) {
    std::vector<std::string> out;
    for (const qv::MessageLine& r : q)
        if (r.text.compare(0, kMark.size(), kMark) != 0) out.emplace_back(r.text);
    return out;
}

// The owner of the run's mailbox, as the Import Wizard loads it.
qvtest::FakeContext ownerContext() {
    qvtest::FakeContext c;
    c.ownAddresses = {"me@home.example", "me@work.example"};
    c.editSelection().mailboxName = "My Mailbox";
    c.editSelection().mailboxAddress = "Me@Home.example";
    return c;
}

// ---------------------------------------------------------------------------------------------

struct RfcCase {
    std::string text;
    // 1 to 4 stand for From, Date, To and Subject, 99 for another known header start and 0 for
    // text that starts no header.
    int result;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its type. A failing case then shows its text instead of a dump of the bytes of the struct;
// the other PrintTo functions here work the same way.
void PrintTo(const RfcCase& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class InetIsRfcHeader : public ::testing::TestWithParam<RfcCase> {};

TEST_P(InetIsRfcHeader, ClassifiesTheStartOfTheText) {
    EXPECT_EQ(qv::IsRfcHeader(GetParam().text), GetParam().result);
}

// The two padded separators fix how far the search for the at sign goes. "From " has 5 characters,
// so after 44 fillers the sign is character 50 and counts, while after 45 it is character 51 and
// the result is 0. The spelling "Message-Id" is known here but "Message-ID" is not, which is
// stricter than IsHeaderLine() below.
INSTANTIATE_TEST_SUITE_P(
    Names, InetIsRfcHeader,
    ::testing::Values(RfcCase{"From: John <j@x.example>", 1}, RfcCase{"Date: Mon, 5 Jan 1998", 2},
                      RfcCase{"To: a@b.example", 3}, RfcCase{"Subject: Hi", 4}, RfcCase{"To:", 3},
                      RfcCase{"Comments: x", 99}, RfcCase{"Content-MD5: x", 99},
                      RfcCase{"Content-Type: text/plain", 99}, RfcCase{"Content-Length: 12", 99},
                      RfcCase{"Content-Transfer-Encoding: 7bit", 99},
                      RfcCase{"In-Reply-To: <a@b>", 99}, RfcCase{"Message-Id: <a@b>", 99},
                      RfcCase{"Mime-Version: 1.0", 99}, RfcCase{"Received: from x", 99},
                      RfcCase{"Reply-To: a@b", 99}, RfcCase{"Sender: a@b", 99},
                      RfcCase{"Status: RO", 99}, RfcCase{"URL: http://x", 99},
                      RfcCase{"X-UIDL: 1", 99}, RfcCase{"X-Mailer: y", 99},
                      RfcCase{"X-Sender: a@b", 99}, RfcCase{"X-MIME-Autoconverted: from 8bit", 99},
                      RfcCase{"X-Authentication-Warning: x", 99},
                      // An mbox separator counts when an address stands in it.
                      RfcCase{"From john@x.example Mon Jan  5 10:05:00 1998", 99},
                      RfcCase{"From john Mon Jan  5 10:05:00 1998", 0},
                      RfcCase{"From " + std::string(45, 'x') + "@", 0},
                      RfcCase{"From " + std::string(44, 'x') + "@", 99},
                      // Case matters, and only the names of the table count.
                      RfcCase{"from: x", 0}, RfcCase{"FROM: x", 0}, RfcCase{"Message-ID: <a@b>", 0},
                      RfcCase{"MIME-Version: 1.0", 0}, RfcCase{"Subj: x", 0}, RfcCase{"Cc: x", 0},
                      RfcCase{" From: x", 0}, RfcCase{"", 0}, RfcCase{"D", 0}, RfcCase{"From", 0}));

struct HeaderLineCase {
    std::string line;
    bool header;
};

void PrintTo(const HeaderLineCase& c, std::ostream* os) {
    *os << "'" << c.line << "'";
}

class InetIsHeaderLine : public ::testing::TestWithParam<HeaderLineCase> {};

// Unlike IsRfcHeader(), this check gives a plain yes or no and ignores case, but it knows fewer
// names: "X-Mailer: x" is 99 there and false here.
TEST_P(InetIsHeaderLine, KnowsTheCommonNamesInAnyCase) {
    EXPECT_EQ(qv::IsHeaderLine(GetParam().line), GetParam().header);
}

// The name must stand at the very start and be followed by its colon. That is why " From: x" and
// the separator-like "From x" are refused, while "Subject:" passes with no value after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, InetIsHeaderLine,
    ::testing::Values(HeaderLineCase{"Received: from mx", true},
                      HeaderLineCase{"received: from mx", true},
                      HeaderLineCase{"Message-ID: <a@b>", true}, HeaderLineCase{"Sender: x", true},
                      HeaderLineCase{"From: x", true}, HeaderLineCase{"DATE: x", true},
                      HeaderLineCase{"Subject:", true}, HeaderLineCase{"to: x", true},
                      HeaderLineCase{"X-Mailer: x", false},
                      HeaderLineCase{"Top of the message", false},
                      HeaderLineCase{" From: x", false}, HeaderLineCase{"From x", false},
                      HeaderLineCase{"", false}));

// ---------------------------------------------------------------------------------------------

struct AddressCase {
    std::string value;
    std::string address;
    std::string name;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << "'" << c.value << "'";
}

class InetSplitNetAddress : public ::testing::TestWithParam<AddressCase> {};

// Runs the same value through both targets, each with a fresh message, so a field left over from
// the first split cannot satisfy the second. Besides the two fields asked for, it checks that the
// opposite side stays empty.
TEST_P(InetSplitNetAddress, SplitsIntoAddressAndName) {
    const AddressCase& c = GetParam();
    qv::StagedMessage m;
    qv::SplitNetAddress(m, qv::kSender, c.value);
    EXPECT_EQ(m.sCisAdress, c.address);
    EXPECT_EQ(m.sName, c.name);
    EXPECT_TRUE(m.rCisAdress.empty() && m.rName.empty());

    qv::StagedMessage r;
    qv::SplitNetAddress(r, qv::kReceiver, c.value);
    EXPECT_EQ(r.rCisAdress, c.address);
    EXPECT_EQ(r.rName, c.name);
    EXPECT_TRUE(r.sCisAdress.empty() && r.sName.empty());
}

// Addresses come out in lower case, names keep their case. Quotes around a name go only if
// something stands between them: "\"Q\"" gives Q, but an empty pair stays as it is. A comma inside
// quotes or parentheses, or ahead of the address, belongs to the name and does not end the first
// entry of a list. In the last case 45 letters are cut to 40 and 70 to 60, so the at sign itself
// is lost from the stored address.
INSTANTIATE_TEST_SUITE_P(
    Forms, InetSplitNetAddress,
    ::testing::Values(
        AddressCase{"John Doe <JDoe@Example.COM>", "jdoe@example.com", "John Doe"},
        AddressCase{"\"John Doe\" <jd@x.example>", "jd@x.example", "John Doe"},
        AddressCase{"jd@x.example (John Doe)", "jd@x.example", "John Doe"},
        AddressCase{"jd@x.example", "jd@x.example", ""},
        AddressCase{"<jd@x.example>", "jd@x.example", ""},
        AddressCase{"John Doe jd@x.example", "jd@x.example", "John Doe"},
        AddressCase{"jd@x.example   ", "jd@x.example", ""},
        AddressCase{"\"\" <jd@x.example>", "jd@x.example", "\"\""},
        AddressCase{"\"Q\" <jd@x.example>", "jd@x.example", "Q"},
        // Without an at sign the value is all address.
        AddressCase{"Postmaster", "postmaster", ""}, AddressCase{"", "", ""},
        AddressCase{"John Doe <nowhere>", "john doe <nowhere>", ""},
        // Of a list only the first address counts.
        AddressCase{"a@x.example, b@y.example", "a@x.example", ""},
        AddressCase{"\"Doe, John\" <jd@x.example>, b@y.example", "jd@x.example", "Doe, John"},
        AddressCase{"jd@x.example (Doe, John), b@y.example", "jd@x.example", "Doe, John"},
        AddressCase{"Doe, John <jd@x.example>", "jd@x.example", "Doe, John"},
        // Cut to the fields.
        AddressCase{std::string(45, 'N') + " <" + std::string(70, 'a') + "@x>",
                    std::string(60, 'a'), std::string(40, 'N')}));

// A target other than kSender and kReceiver is ignored and does not fall back to one of the two
// sides, so a wrong constant shows up as empty fields.
TEST(InetSplitNetAddressTarget, AnyOtherTargetWritesNothing) {
    qv::StagedMessage m;
    qv::SplitNetAddress(m, 3, "John <j@x.example>");
    qv::SplitNetAddress(m, 0, "John <j@x.example>");
    EXPECT_TRUE(m.sCisAdress.empty() && m.sName.empty() && m.rCisAdress.empty() && m.rName.empty());
}

struct FromLineCase {
    // Kind 1 is used with the CompuServe forms and kind 3 with the news forms. Kind 2 is mail; it
    // also sets the mail type and brings in the owner, so it has its own fixture further down.
    int kind;
    std::string value;
    std::string address;
    std::string name;
};

void PrintTo(const FromLineCase& c, std::ostream* os) {
    *os << "kind " << c.kind << " '" << c.value << "'";
}

class InetSplitFromLine : public ::testing::TestWithParam<FromLineCase> {};

// The context has no owner set up here, since these two kinds are expected to give the same
// address and name whichever side they are written to.
TEST_P(InetSplitFromLine, SplitsNewsAndCompuServeForms) {
    const FromLineCase& c = GetParam();
    qvtest::FakeContext context;
    qv::StagedMessage m;
    qv::SplitFromLine(context, m, qv::kReceiver, c.kind, c.value);
    EXPECT_EQ(m.rCisAdress, c.address);
    EXPECT_EQ(m.rName, c.name);
    qv::StagedMessage s;
    qv::SplitFromLine(context, s, qv::kSender, c.kind, c.value);
    EXPECT_EQ(s.sCisAdress, c.address);
    EXPECT_EQ(s.sName, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InetSplitFromLine,
    ::testing::Values(
        FromLineCase{3, "John Doe <JD@X.example>", "jd@x.example", "John Doe"},
        FromLineCase{3, "\"John Doe\" <jd@x.example>", "jd@x.example", "John Doe"},
        FromLineCase{3, "jd@x.example", "jd@x.example", "jd"},
        FromLineCase{3, "John Doe jd@x.example", "jd@x.example", "John Doe"},
        FromLineCase{1, "John Doe INTERNET:jd@x.example", "jd@x.example", "John Doe"},
        FromLineCase{1, "John Doe INTERNET: jd@x.example", "jd@x.example", "John Doe"},
        FromLineCase{1, "John Doe > INTERNET:jd@x.example", "jd@x.example", "John Doe"},
        FromLineCase{1, "INTERNET:jd@x.example", "jd@x.example", ""},
        // CompuServe user ids.
        FromLineCase{1, "John Doe [70000,1234]", "70000,1234", "John Doe"},
        FromLineCase{1, "John Doe [70000.1234]", "70000,1234", "John Doe"},
        FromLineCase{1, "John Doe 70000.1234", "70000,1234", "John Doe"},
        FromLineCase{1, "John Doe 70000, 1234", "70000,1234", "John Doe"},
        FromLineCase{1, "\"John Doe\" 70000,1234", "70000,1234", "John Doe"},
        FromLineCase{1, "70000,1234", "70000,1234", ""},
        FromLineCase{1, "[70000,1234]", "70000,1234", ""},
        // Not an id: the value stays as written, all name.
        FromLineCase{1, "J. Smith", "", "J. Smith"},
        FromLineCase{1, "Mr. Smith, Jr.", "", "Mr. Smith, Jr."},
        FromLineCase{1, "John [abc,1234]", "", "John [abc,1234]"},
        FromLineCase{1, "Abc", "", "Abc"}, FromLineCase{3, "John Doe", "", "John Doe"},
        FromLineCase{1, "", "", ""}));

struct MailSideCase {
    const char* name;
    std::string sender;
    std::string receiver;
    // 1 is a received mail, with the owner as receiver; 2 is a sent one, with the owner as sender.
    int mailType;
    std::string sAddress, sName, rAddress, rName;
};

void PrintTo(const MailSideCase& c, std::ostream* os) {
    *os << c.name;
}

class InetSplitFromLineMail : public ::testing::TestWithParam<MailSideCase> {};

// Both splits write to one message, the sender first, and the checks come after the second call.
// The case thus covers the mail type together with both sides, in the order sender, receiver.
TEST_P(InetSplitFromLineMail, PutsTheOwnerOnItsSide) {
    const MailSideCase& c = GetParam();
    qvtest::FakeContext context = ownerContext();
    qv::StagedMessage m;
    qv::SplitFromLine(context, m, qv::kSender, 2, c.sender);
    qv::SplitFromLine(context, m, qv::kReceiver, 2, c.receiver);
    EXPECT_EQ(m.mailType, c.mailType);
    EXPECT_EQ(m.sCisAdress, c.sAddress);
    EXPECT_EQ(m.sName, c.sName);
    EXPECT_EQ(m.rCisAdress, c.rAddress);
    EXPECT_EQ(m.rName, c.rName);
}

INSTANTIATE_TEST_SUITE_P(
    Mail, InetSplitFromLineMail,
    ::testing::Values(MailSideCase{"Received", "Other Person <Other@X.example>",
                                   "Me <me@home.example>", 1, "other@x.example", "Other Person",
                                   "Me@Home.example", "My Mailbox"},
                      MailSideCase{"Sent", "Me <ME@Work.example>", "Friend <Friend@Y.example>", 2,
                                   "me@home.example", "My Mailbox", "friend@y.example", "Friend"},
                      // Without a comma or an at sign a mail value splits at its last blank.
                      MailSideCase{"ReceivedFromGateway", "John Doe > MCI:jdoe", "x", 1, "jdoe",
                                   "John Doe", "Me@Home.example", "My Mailbox"}));

// ---------------------------------------------------------------------------------------------

enum class DateReader { Net, Mail0, Mail1 };

struct DateCase {
    // Chooses the function under test: Net is ParseNetDate(), while Mail0 and Mail1 are
    // ParseMailDate() with 0 or 1 as its last argument.
    DateReader reader;
    std::string text;
    int year, month, day;         // year 0: no date
    int hours, minutes, seconds;  // hours -1: no time
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << (c.reader == DateReader::Net     ? "net"
            : c.reader == DateReader::Mail0 ? "mail 0"
                                            : "mail 1")
        << " '" << c.text << "'";
}

class InetDates : public ::testing::TestWithParam<DateCase> {};

// The readers report a failure through the fields alone, as 0, and date and time fail
// independently of each other. Each row therefore states both.
TEST_P(InetDates, GiveTheStandardDateAndTime) {
    const DateCase& c = GetParam();
    qv::StagedMessage m;
    // Without a stale value in the fields, a reader that returned early and wrote nothing would
    // pass the rows that expect 0.
    m.date = m.time = 12345;  // every reader writes both
    switch (c.reader) {
        case DateReader::Net:
            qv::ParseNetDate(m, c.text);
            break;
        case DateReader::Mail0:
            qv::ParseMailDate(m, c.text, 0);
            break;
        case DateReader::Mail1:
            qv::ParseMailDate(m, c.text, 1);
            break;
    }
    // Year 0 and hours -1 are marks of the table and do not reach makeDate() or makeTime(); they
    // turn straight into the expected 0.
    EXPECT_EQ(m.date, c.year == 0 ? 0 : qv::makeDate(c.month, c.day, c.year));
    EXPECT_EQ(m.time, c.hours < 0 ? 0 : qv::makeTime(c.hours, c.minutes, c.seconds));
}

// These shorthands sit at namespace scope so that all the date tables below can use them; they
// name the same three values as the enum.
constexpr auto Net = DateReader::Net;
constexpr auto Mail0 = DateReader::Mail0;
constexpr auto Mail1 = DateReader::Mail1;

// The zone is read past and not applied: 10:05 with "+0100", "GMT" or "EST" stays 10:05. Missing
// seconds count as 0, and a date without a time still gives its date, with time 0. In "M\xE4r" the
// escape ends before the r, which is no hexadecimal digit, so the month is three single-byte
// characters.
INSTANTIATE_TEST_SUITE_P(NetForms, InetDates,
                         ::testing::Values(
                             // Form C with a short weekday.
                             DateCase{Net, "Mon, 5 Jan 1998 10:05:00 +0100", 1998, 1, 5, 10, 5, 0},
                             DateCase{Net, "Mon, 05 Jan 1998 10:05 GMT", 1998, 1, 5, 10, 5, 0},
                             DateCase{Net, "Mon,  5  Jan  1998  10:05:07", 1998, 1, 5, 10, 5, 7},
                             DateCase{Net, "  mon, 5 jan 98 23:59:59", 1998, 1, 5, 23, 59, 59},
                             DateCase{Net, "Thu, 1 Mar 01 08:00:00", 2001, 3, 1, 8, 0, 0},
                             DateCase{Net, "Mon, 5 Jan 1998", 1998, 1, 5, -1, 0, 0},
                             DateCase{Net, "Fri, 13 M\xE4r 1998 10:00:00", 1998, 3, 13, 10, 0, 0},
                             // Form C with a long weekday, the day after the month.
                             DateCase{Net, "Monday, Jan 05, 1998 10:05:00", 1998, 1, 5, 10, 5, 0},
                             DateCase{Net, "Wednesday, Dec 3, 97 07:30", 1997, 12, 3, 7, 30, 0},
                             // Forms A and B: the day first, "-" or blanks between.
                             DateCase{Net, "05-Jan-98 10:05:00", 1998, 1, 5, 10, 5, 0},
                             DateCase{Net, "05 Jan 1998 10:05:07 +0100", 1998, 1, 5, 10, 5, 7},
                             DateCase{Net, "05-Jan-1998 10:05", 1998, 1, 5, 10, 5, 0},
                             DateCase{Net, "5 Jan 1998 10:05", 1998, 1, 5, 10, 5, 0},
                             DateCase{Net, "5-Jan-02 23:59:59", 2002, 1, 5, 23, 59, 59},
                             DateCase{Net, "5 Jan 98 10:05:00 EST", 1998, 1, 5, 10, 5, 0}));

// 00, 01 and 03 fall into the 2000s, 75 and 99 into the 1900s. These fixed rows rest on the window
// that InetDateWindow checks against the clock: 75 means 1975 as long as the run takes place in
// 2055 or before. The weekday is not compared with the date either, since 5 January 1975 was a
// Sunday and the row says "Mon".
INSTANTIATE_TEST_SUITE_P(
    TwoDigitYears, InetDates,
    ::testing::Values(DateCase{Net, "01 Jan 00 00:00:00", 2000, 1, 1, 0, 0, 0},
                      DateCase{Net, "31 Dec 99 12:00:00", 1999, 12, 31, 12, 0, 0},
                      DateCase{Mail0, "5 Jan 03 10:05", 2003, 1, 5, 10, 5, 0},
                      DateCase{Mail0, "Mon, 5 Jan 75 10:05", 1975, 1, 5, 10, 5, 0}));

// Some mailers counted the years from 1900 and wrote 2002 as "0102".
INSTANTIATE_TEST_SUITE_P(
    YearsCountedFrom1900, InetDates,
    ::testing::Values(DateCase{Net, "Mon, 5 Jan 0102 10:05:00 +0100", 2002, 1, 5, 10, 5, 0},
                      DateCase{Net, "Mon, 5 Jan 102 10:05:00", 2002, 1, 5, 10, 5, 0},
                      DateCase{Net, "Monday, Jan 05, 0102 10:05:00", 2002, 1, 5, 10, 5, 0},
                      DateCase{Net, "05 Jan 0102 10:05:00", 2002, 1, 5, 10, 5, 0},
                      DateCase{Net, "5-Jan-0099 10:05", 1999, 1, 5, 10, 5, 0},
                      DateCase{Mail0, "Mon, 5 Jan 0102 10:05", 2002, 1, 5, 10, 5, 0},
                      DateCase{Mail1, "Jan 05 10:05:00 0102", 2002, 1, 5, 10, 5, 0}));

// Two digits name the year of the hundred around today: up to 80 years back, less than 20 ahead.
TEST(InetDateWindow, TwoDigitYearsLieInTheCenturyAroundToday) {
    // The year comes from the clock, so the expected years move along with the window and the test
    // needs no yearly upkeep.
    const int year = qv::dateYear(qv::today());
    // Builds a date with exactly two year digits. The padding matters for the first ten years of a
    // century: 2007 % 100 is 7, and to_string() alone would give one digit.
    const auto text = [](int y) {
        const std::string digits = std::to_string(y % 100);
        return "Mon, 5 Jan " + (digits.size() == 1 ? "0" + digits : digits) + " 10:05:00";
    };
    // 19 is the furthest year ahead that still counts as the future; 21 and 40 lie beyond the
    // limit and fall back a hundred years; -1 is last year. Seen from 2024, the digits 43 mean
    // 2043, 45 means 1945, 64 means 1964 and 23 means 2023.
    for (const int ahead : {19, 21, 40, -1}) {
        const int expected = ahead < 20 ? year + ahead : year + ahead - 100;
        qv::StagedMessage net, mail;
        // The extra 100 changes nothing in the text, because text() keeps just the last two
        // digits; it is the reader that has to find the century again.
        qv::ParseNetDate(net, text(year + ahead + 100));
        qv::ParseMailDate(mail, text(year + ahead + 100), 0);
        EXPECT_EQ(net.date, qv::makeDate(1, 5, expected)) << text(year + ahead + 100);
        EXPECT_EQ(mail.date, qv::makeDate(1, 5, expected)) << text(year + ahead + 100);
    }
}

// A layout that is not recognised loses the time as well, even where a readable "10:05:00" stands
// in the text. Once the layout is found, the two parts are judged apart, which is why the unknown
// month leaves 10:05:00 in place. "Monday, Jan 05, 1998" is read by the news reader but is no date
// for the mail reader.
INSTANTIATE_TEST_SUITE_P(
    NoDate, InetDates,
    ::testing::Values(DateCase{Net, "", 0, 0, 0, -1, 0, 0},
                      DateCase{Net, "     ", 0, 0, 0, -1, 0, 0},
                      DateCase{Mail0, "", 0, 0, 0, -1, 0, 0},
                      DateCase{Mail1, "  ", 0, 0, 0, -1, 0, 0},
                      // An unknown month is no date; the time still counts.
                      DateCase{Net, "Mon, 5 Xyz 1998 10:05:00", 0, 0, 0, 10, 5, 0},
                      // Layouts without their commas, or without digits where the year is.
                      DateCase{Net, "1998-01-05 10:05:00", 0, 0, 0, -1, 0, 0},
                      DateCase{Net, "Monday, Jan 05 1998 10:05", 0, 0, 0, -1, 0, 0},
                      DateCase{Net, "Mon, 5 Jan", 0, 0, 0, -1, 0, 0},
                      DateCase{Mail0, "Monday, Jan 05, 1998 10:05:00", 0, 0, 0, -1, 0, 0}));

// With 0 the rows put the day before the month and the time last; with 1 they run month, day,
// time, year, the order an mbox separator uses. A day of one digit may be padded with a second
// blank, as in "Jun  7".
INSTANTIATE_TEST_SUITE_P(
    MailForms, InetDates,
    ::testing::Values(DateCase{Mail0, "Mon, 5 Jan 1998 10:05", 1998, 1, 5, 10, 5, 0},
                      DateCase{Mail0, "Tue, 10 Feb 1998 08:00:01 -0500", 1998, 2, 10, 8, 0, 1},
                      DateCase{Mail0, "05 Jan 1998 10:05:30", 1998, 1, 5, 10, 5, 30},
                      DateCase{Mail0, "5 Jan 98 10:05:30", 1998, 1, 5, 10, 5, 30},
                      DateCase{Mail0, "  05 jan 98 10:05", 1998, 1, 5, 10, 5, 0},
                      DateCase{Mail1, "Jan 05 10:05:00 1998", 1998, 1, 5, 10, 5, 0},
                      DateCase{Mail1, "Dec 31 23:59:59 1999", 1999, 12, 31, 23, 59, 59},
                      DateCase{Mail1, "Jun  7 01:02:03 2001", 2001, 6, 7, 1, 2, 3}));

// The words of a mail date, wherever they stand: no blank after the comma, more blanks than
// one, the asctime layout with its weekday, a zone glued to the time.
INSTANTIATE_TEST_SUITE_P(
    MailWords, InetDates,
    ::testing::Values(DateCase{Mail0, "Wed,29 May 2002 17:51:47", 2002, 5, 29, 17, 51, 47},
                      DateCase{Mail0, "Wed,  29  May  2002  17:51", 2002, 5, 29, 17, 51, 0},
                      DateCase{Mail0, "Tue Oct 25 10:49:07 2005", 2005, 10, 25, 10, 49, 7},
                      DateCase{Mail1, "Tue Oct 25 10:49:07 2005", 2005, 10, 25, 10, 49, 7},
                      DateCase{Mail0, "Oct 25 10:49:07 2005", 2005, 10, 25, 10, 49, 7},
                      DateCase{Mail1, "Oct 25 10:49:07 2005", 2005, 10, 25, 10, 49, 7},
                      DateCase{Mail1, "Sat Jun  7 01:02:03 2001", 2001, 6, 7, 1, 2, 3},
                      DateCase{Mail0, "5 Jan 1998 10:05+0100", 1998, 1, 5, 10, 5, 0},
                      DateCase{Mail0, "Thu, 1 Mar 01 8:00:00", 2001, 3, 1, 8, 0, 0},
                      DateCase{Mail0, "Mon, 5 Jan 1998", 1998, 1, 5, -1, 0, 0},
                      DateCase{Mail0, "Mon, 5 Xyz 1998 10:05:00", 0, 0, 0, 10, 5, 0},
                      DateCase{Mail0, "Tue Oct 25 25:49:07 2005", 2005, 10, 25, -1, 0, 0},
                      DateCase{Mail0, "Tue, Oct 25 2005", 0, 0, 0, -1, 0, 0},
                      DateCase{Mail1, "1998-01-05 10:05:00", 0, 0, 0, -1, 0, 0}));

struct TimeCase {
    std::string text;
    // The position counts from 1: in "X 10:05:07+0100" the time starts at 3, which is index 2 of
    // the string.
    std::size_t t;
    int hours, minutes, seconds;  // hours -1: time 0
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << "'" << c.text << "' at " << c.t;
}

class InetSplitTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(InetSplitTime, ReadsFiveOrEightCharacters) {
    const TimeCase& c = GetParam();
    qv::StagedMessage m;
    // A value other than 0 shows that SplitTime() writes the field even if it finds no time.
    m.time = 777;
    qv::SplitTime(m, c.text, c.t);
    EXPECT_EQ(m.time, c.hours < 0 ? 0 : qv::makeTime(c.hours, c.minutes, c.seconds));
}

// Eight characters are used when seconds follow, otherwise five, so "10:05 GMT" gives 10:05:00 and
// the "+0100" glued to 10:05:07 is left alone. Hours out of range, letters, an empty text,
// position 0 and a position behind the end all give time 0.
INSTANTIATE_TEST_SUITE_P(
    Times, InetSplitTime,
    ::testing::Values(TimeCase{"10:05 GMT", 1, 10, 5, 0}, TimeCase{"10:05", 1, 10, 5, 0},
                      TimeCase{"X 10:05:07+0100", 3, 10, 5, 7}, TimeCase{"00:00:00", 1, 0, 0, 0},
                      TimeCase{"25:00:00", 1, -1, 0, 0}, TimeCase{"AB:CD:EF", 1, -1, 0, 0},
                      TimeCase{"10:05", 9, -1, 0, 0}, TimeCase{"", 1, -1, 0, 0},
                      TimeCase{"10:05", 0, -1, 0, 0}));

// ---------------------------------------------------------------------------------------------

const std::vector<std::string> kReceivedMail = {"From: John Doe <JDoe@X.example>",
                                                "To: Me <me@home.example>",
                                                "Subject: Re: Meeting on Monday",
                                                "Date: Mon, 5 Jan 1998 10:05:00 +0100",
                                                "Message-ID: <1@x.example>",
                                                "",
                                                "Hello,",
                                                "see you."};

TEST(InetParseInetHeader, ReadsAReceivedMail) {
    qvtest::FakeContext context = ownerContext();
    qv::LineQueue q = queueOf(kReceivedMail);
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseInetHeader(context, q, m, 1, body));
    // Counted from 1: five header lines, the blank line as the sixth, so the body begins at record
    // 7.
    EXPECT_EQ(body, 7u);
    EXPECT_EQ(m.heading, "Meeting on Monday");
    EXPECT_EQ(m.date, qv::makeDate(1, 5, 1998));
    EXPECT_EQ(m.time, qv::makeTime(10, 5, 0));
    EXPECT_EQ(m.mailType, 1);
    EXPECT_EQ(m.sCisAdress, "jdoe@x.example");
    EXPECT_EQ(m.sName, "John Doe");
    EXPECT_EQ(m.rCisAdress, "me@home.example");
    EXPECT_EQ(m.rName, "My Mailbox");
    // A mail without parts loses no line, the header and the blank line included.
    EXPECT_EQ(kept(q), kReceivedMail);
}

TEST(InetParseInetHeader, ReadsASentMail) {
    qvtest::FakeContext context = ownerContext();
    // The names "from:" and "TO:" are found in any case and in any order. The sender is the second
    // own address, which makes the mail a sent one and is replaced by the mailbox address. The
    // "(X)" after the receiver is ignored because the name already stands before the address.
    qv::LineQueue q = queueOf({"Subject: Plans", "from: Myself <ME@WORK.example>",
                               "TO: \"A Friend\" <Friend@Y.example> (X)", "", "Body"});
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseInetHeader(context, q, m, 1, body));
    EXPECT_EQ(body, 5u);
    EXPECT_EQ(m.mailType, 2);
    EXPECT_EQ(m.sCisAdress, "me@home.example");
    EXPECT_EQ(m.sName, "My Mailbox");
    EXPECT_EQ(m.rCisAdress, "friend@y.example");
    EXPECT_EQ(m.rName, "A Friend");
    EXPECT_EQ(m.heading, "Plans");
    // No Date line was given, and this parser has no other source for a date, so both fields stay
    // 0.
    EXPECT_EQ(m.date, 0);
    EXPECT_EQ(m.time, 0);
}

TEST(InetParseInetHeader, TakesFoldedHeadersByTheirFirstLineOnly) {
    qvtest::FakeContext context = ownerContext();
    // The From line holds a quoted name and the address waits on the folded line. As the first
    // line has no at sign, SplitNetAddress() rules apply to it as to any such value: it becomes
    // all address, in lower case with its quotes, and the name stays empty.
    qv::LineQueue q = queueOf({"Subject: A subject that goes", "  on in a second line",
                               "To: first@x.example,", "\tsecond@y.example", "From: \"Doe, John\"",
                               " <jd@x.example>", "Subject: Later one", "", "Body"});
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseInetHeader(context, q, m, 1, body));
    EXPECT_EQ(body, 9u);
    EXPECT_EQ(m.heading, "Later one");  // a later line of the same name replaces the value
    EXPECT_EQ(m.sCisAdress, "\"doe, john\"");
    EXPECT_EQ(m.sName, "");
    EXPECT_EQ(m.rName, "My Mailbox");
}

TEST(InetParseInetHeader, CutsTheSubjectAndTakesValuesFromHundredCharacters) {
    qvtest::FakeContext context = ownerContext();
    // "re:" goes in any case together with the blanks behind it, and 50 of the 60 letters are
    // left. The sender is 111 characters long with its at sign at the 91st, so the cut to 60
    // leaves letters only.
    qv::LineQueue q = queueOf({"Subject: re:   " + std::string(60, 's'),
                               "From: " + std::string(90, 'a') + "@" + std::string(20, 'b'),
                               "Date: 05 Jan 98 10:05"});  // no blank line: all header
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseInetHeader(context, q, m, 1, body));
    // Three records without a blank line give 4, one past the end of the queue. A caller has to
    // compare the number with the size of the queue before it reads a body line.
    EXPECT_EQ(body, 4u);
    EXPECT_EQ(m.heading, std::string(50, 's'));
    EXPECT_EQ(m.sCisAdress, std::string(60, 'a'));
    EXPECT_EQ(m.date, qv::makeDate(1, 5, 1998));
}

// Adds a line to the queue as the readers cut it: records of 400 characters, all but the last
// continued.
void pushLine(qv::LineQueue& q, std::string_view line) {
    // The test stands at the end of the loop so that an empty line still adds one record; without
    // it the blank line that closes the header would be missing.
    do {
        // The flag is set only if something is left over. A line of exactly 400 characters makes
        // one record that is not continued, one of 453 makes a continued record of 400 and a last
        // one of 53.
        q.push_back({std::string(line.substr(0, 400)), line.size() > 400});
        line.remove_prefix(std::min<std::size_t>(line.size(), 400));
    } while (!line.empty());
}

// A long From or To value is split whole; only then are the address and the name cut to their
// fields. A line longer than a line record goes on in the next one.
TEST(InetParseInetHeader, SplitsLongAddressValuesWhole) {
    const std::string quoted(80, 'Q');
    // The phrase has 20 characters with its closing blank, so the loop ends after six copies, at
    // 120, well beyond the 40 characters of a name field.
    std::string spaced;
    while (spaced.size() < 120) spaced += "Department of Names ";
    // Two copies fill the 40 characters of the field exactly, but the last of them is a blank.
    // Trimming it leaves 39.
    const std::string twice = "Department of Names Department of Names";  // 40, clipped
    // Longer than a record of 400, so the closing quote and the address lie in the second record.
    // A parser that looked at the first record alone would find no address.
    const std::string huge(430, 'H');
    struct Case {
        std::string name;
        std::string value;
        std::string displayName;
    };
    const std::string separator = "From ???@??? Mon Jan 05 10:05:00 1998";
    for (const Case& k :
         {Case{"quoted", "\"" + quoted + "\" <JD@X.example>", quoted.substr(0, 40)},
          Case{"spaced", spaced + "<jd@x.example>", twice},
          Case{"parenthesised", "jd@x.example (" + spaced + ")", twice},
          Case{"beyond a record", "\"" + huge + "\" <jd@x.example>", huge.substr(0, 40)}}) {
        for (int parser = 0; parser < 3; ++parser) {
            SCOPED_TRACE(k.name + " " + std::to_string(parser));
            // Hides which of the three parsers runs. Each call gets a new owner context, so
            // nothing the first parse leaves in it can affect the second, and the body position is
            // not needed here.
            const auto parse = [&](qv::LineQueue& q, qv::StagedMessage& m) {
                qvtest::FakeContext context = ownerContext();
                std::size_t body = 0;
                if (parser == 0) return qv::ParseInetHeader(context, q, m, 1, body);
                if (parser == 1) return qv::ParsePegasusHeader(context, q, m, 1, body);
                return qv::ParseMailHeader(context, q, m, 1, body);
            };
            // A received mail from the long sender.
            qv::LineQueue received;
            // ParseMailHeader() expects the separator as its first line. From then follows
            // directly and To comes later, which makes the mail a received one.
            if (parser == 2) pushLine(received, separator);
            for (const std::string& line : {"From: " + k.value, std::string("To: me@home.example"),
                                            std::string(), std::string("Body")})
                pushLine(received, line);
            qv::StagedMessage m;
            ASSERT_TRUE(parse(received, m));
            EXPECT_EQ(m.mailType, 1);
            EXPECT_EQ(m.sCisAdress, "jd@x.example");
            EXPECT_EQ(m.sName, k.displayName);
            // A sent one to the long receiver.
            qv::LineQueue sent;
            // The parsers learn in different ways that a mail was sent. The first two need a From
            // line with an own address; ParseMailHeader() goes by the To line standing right after
            // the separator. The line chosen here gives each what it needs.
            pushLine(sent, parser == 2 ? separator : "From: me@home.example");
            pushLine(sent, "To: " + k.value);
            pushLine(sent, "");
            qv::StagedMessage n;
            ASSERT_TRUE(parse(sent, n));
            EXPECT_EQ(n.mailType, 2);
            EXPECT_EQ(n.rCisAdress, "jd@x.example");
            EXPECT_EQ(n.rName, k.displayName);
        }
    }
}

struct RefuseCase {
    const char* name;
    std::vector<std::string> lines;
    bool accepted;
};

void PrintTo(const RefuseCase& c, std::ostream* os) {
    *os << c.name;
}

class InetParseInetHeaderContent : public ::testing::TestWithParam<RefuseCase> {};

// Internet and Pegasus headers share these rules, so one table serves both parsers. The owner
// plays no part in the outcome; only the return value is checked.
TEST_P(InetParseInetHeaderContent, RefusesHtmlAndMultipartWithoutBoundary) {
    const RefuseCase& c = GetParam();
    for (bool pegasus : {false, true}) {
        qvtest::FakeContext context = ownerContext();
        // The queue is built again for each parser, because a parser may mark lines in it as
        // dropped and the second one must see the original text.
        qv::LineQueue q = queueOf(c.lines);
        qv::StagedMessage m;
        std::size_t body = 0;
        const bool accepted = pegasus ? qv::ParsePegasusHeader(context, q, m, 1, body)
                                      : qv::ParseInetHeader(context, q, m, 1, body);
        EXPECT_EQ(accepted, c.accepted) << (pegasus ? "Pegasus" : "Internet");
    }
}

// Type, subtype and the word boundary are found in any case. The accepted multipart opens its one
// part and ends without a closing delimiter, so a cut-off mail is still taken. In the last case
// the HTML type stands behind the blank line and has no effect.
INSTANTIATE_TEST_SUITE_P(
    Headers, InetParseInetHeaderContent,
    ::testing::Values(
        RefuseCase{"Html", {"From: a@b.example", "Content-Type: text/html", "", "<p>"}, false},
        RefuseCase{"HtmlAnyCase", {"content-type: TEXT/Html; charset=x", "", "<p>"}, false},
        RefuseCase{"MultipartWithoutBoundary",
                   {"Content-Type: multipart/mixed", "X: y", "", "--b"},
                   false},
        RefuseCase{"MultipartAnyCase",
                   {"CONTENT-TYPE: MULTIPART/MIXED; BOUNDARY=\"b1\"", "", "--b1"},
                   true},
        RefuseCase{"Plain", {"Content-Type: text/plain", "", "x"}, true},
        // The header ends at the blank line: what the body says does not count.
        RefuseCase{"HtmlInTheBody", {"Subject: x", "", "Content-Type: text/html"}, true}));

TEST(InetParseInetHeader, KeepsThePlainPartOfAMultipartMail) {
    qvtest::FakeContext context = ownerContext();
    // The boundary is on a folded line and has to be found there, although From, To and Subject
    // are read from their first line. A delimiter line is the boundary with two more hyphens in
    // front, so "----=_Part_7" appears in the body with six.
    qv::LineQueue q = queueOf(
        {"From: a@b.example", "Content-Type: multipart/alternative;", "  boundary=\"----=_Part_7\"",
         "", "This is a multi-part message in MIME format.", "------=_Part_7",
         "Content-Type: text/plain; charset=us-ascii", "", "Plain body.", "------=_Part_7",
         "Content-Type: text/html", "", "<p>Plain body.</p>", "------=_Part_7--"});
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseInetHeader(context, q, m, 1, body));
    // The body starts at the preamble, record 5, and not at the text of the plain part. Lines
    // dropped after that point do not shift the number.
    EXPECT_EQ(body, 5u);
    // The header and the preamble stay, and so does the text of the plain part. The delimiters,
    // the header lines of both parts with their blank lines, and the whole HTML part are dropped.
    EXPECT_EQ(kept(q), (std::vector<std::string>{
                           "From: a@b.example", "Content-Type: multipart/alternative;",
                           "  boundary=\"----=_Part_7\"", "",
                           "This is a multi-part message in MIME format.", "Plain body."}));
}

TEST(InetParsePegasusHeader, ReadsItsDateAsAMailDate) {
    // The long-weekday layout is a news date; the Pegasus header reads dates like Eudora's.
    for (const auto& [date, expected] : std::vector<std::pair<std::string, std::int32_t>>{
             {"Date: Mon, 5 Jan 1998 10:05", qv::makeDate(1, 5, 1998)},
             {"Date: Monday, Jan 05, 1998 10:05:00", 0}}) {
        qvtest::FakeContext context = ownerContext();
        qv::LineQueue q = queueOf({"From: x@y.example", date, "", "b"});
        qv::StagedMessage m, n;
        std::size_t body = 0;
        ASSERT_TRUE(qv::ParsePegasusHeader(context, q, m, 1, body));
        EXPECT_EQ(m.date, expected) << date;
        // The same queue goes through the second parser. A plain mail has no parts to drop, so the
        // first pass leaves the header readable, and a message of its own keeps the two results
        // apart.
        ASSERT_TRUE(qv::ParseInetHeader(context, q, n, 1, body));
        EXPECT_EQ(n.date, qv::makeDate(1, 5, 1998)) << date;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(InetParseMailHeader, ReadsAReceivedEudoraMail) {
    qvtest::FakeContext context = ownerContext();
    qv::LineQueue q =
        queueOf({"From ???@??? Mon Jan 05 10:05:00 1998", "From: John <JD@X.example>",
                 "To: me@home.example", "Subject: Re: Hi", "Date: Tue, 6 Jan 1998 11:00:00 +0100",
                 "subject: ignored, names are case-sensitive", "", "Body"});
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseMailHeader(context, q, m, 1, body));
    EXPECT_EQ(body, 8u);
    EXPECT_EQ(m.mailType, 1);
    EXPECT_EQ(m.date, qv::makeDate(1, 6, 1998));
    EXPECT_EQ(m.time, qv::makeTime(11, 0, 0));
    EXPECT_EQ(m.heading, "Hi");
    EXPECT_EQ(m.sCisAdress, "jd@x.example");
    EXPECT_EQ(m.sName, "John");
    EXPECT_EQ(m.rCisAdress, "Me@Home.example");  // as stored, no own-address step
    EXPECT_EQ(m.rName, "My Mailbox");
}

TEST(InetParseMailHeader, ASecondLineToMakesASentMailDatedBySeparator) {
    qvtest::FakeContext context = ownerContext();
    // The To line in second place decides, not the own address in From. With no Date line the mail
    // takes date and time from the separator, 5 January at 10:05:00.
    qv::LineQueue q =
        queueOf({"From ???@??? Mon Jan 05 10:05:00 1998", "To: A Friend <friend@y.example>",
                 "From: me@home.example", "Subject: Plans", "", "Body"});
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseMailHeader(context, q, m, 1, body));
    EXPECT_EQ(body, 6u);
    EXPECT_EQ(m.mailType, 2);
    EXPECT_EQ(m.date, qv::makeDate(1, 5, 1998));
    EXPECT_EQ(m.time, qv::makeTime(10, 5, 0));
    EXPECT_EQ(m.sCisAdress, "Me@Home.example");
    EXPECT_EQ(m.sName, "My Mailbox");
    EXPECT_EQ(m.rCisAdress, "friend@y.example");
    EXPECT_EQ(m.rName, "A Friend");
}

TEST(InetParseMailHeader, ADateLineOfASentMailIsReadAsAHeaderDate) {
    qvtest::FakeContext context = ownerContext();
    // If a sent mail has a Date line, it wins over the separator: 7 January at 9:30 instead of 5
    // January at 10:05. The "-0500" is again not applied.
    qv::LineQueue q = queueOf({"From ???@??? Mon Jan 05 10:05:00 1998", "To: f@y.example",
                               "Date: Wed, 7 Jan 1998 09:30:00 -0500", "", "Body"});
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseMailHeader(context, q, m, 1, body));
    EXPECT_EQ(m.mailType, 2);
    EXPECT_EQ(m.date, qv::makeDate(1, 7, 1998));
    EXPECT_EQ(m.time, qv::makeTime(9, 30, 0));
}

TEST(InetParseMailHeader, ToFurtherDownIsReceivedAndBlankPrefixedLinesGoOn) {
    qvtest::FakeContext context = ownerContext();
    // To stands third, so the mail counts as received. The line that begins with blanks does not
    // end the header, and the From line behind it still supplies the sender.
    qv::LineQueue q =
        queueOf({"From ???@??? Mon Jan 05 10:05:00 1998", "Subject: x", "To: me@home.example",
                 "      folded part", "From: Other <o@z.example>"});  // no blank line
    qv::StagedMessage m;
    std::size_t body = 0;
    ASSERT_TRUE(qv::ParseMailHeader(context, q, m, 1, body));
    // Five records without a blank line give 7, two more than the size of the queue.
    // ParseInetHeader() gives one more in that case, so a caller must not take the two numbers as
    // alike.
    EXPECT_EQ(body, 7u);
    EXPECT_EQ(m.mailType, 1);
    EXPECT_EQ(m.sCisAdress, "o@z.example");
    // A received mail does not borrow the date of its separator, as a sent one does; without a
    // Date line date and time stay 0.
    EXPECT_EQ(m.date, 0);
    EXPECT_EQ(m.time, 0);
}

TEST(InetParseMailHeader, AcceptsAnEmptyQueue) {
    qvtest::FakeContext context = ownerContext();
    qv::LineQueue q;
    qv::StagedMessage m;
    std::size_t body = 0;
    EXPECT_TRUE(qv::ParseMailHeader(context, q, m, 1, body));
    // The same count as for a missing blank line: no records, plus two. An empty queue is accepted
    // as a received mail, so the caller has to notice by itself that there is no body.
    EXPECT_EQ(body, 2u);
    EXPECT_EQ(m.mailType, 1);
}

// ---------------------------------------------------------------------------------------------

// Every service over cut-off and scrambled header texts: fields keep their widths and no
// trailing blanks (and, under AddressSanitizer, nothing is read outside its text).
TEST(InetRobustness, CutAndScrambledTextsKeepTheFieldWidths) {
    const std::vector<std::string> samples = {"Mon, 5 Jan 1998 10:05:00 +0100",
                                              "Monday, Jan 05, 1998 10:05:00",
                                              "5-Jan-98 1",
                                              "\"John Doe\" <jd@x.example>",
                                              "John Doe INTERNET: jd@x.example",
                                              "John Doe [70000,1234]",
                                              "<@>",
                                              "\"\"",
                                              "a@",
                                              "@",
                                              ",",
                                              ". ,",
                                              "Content-Type: "
                                              "multipart/mixed; boundary=\"",
                                              "From " + std::string(60, '@')};
    // These are the characters on which the parsers split, together with the digits of dates and
    // user ids. Replacing letters with them hits the searches for quotes, brackets, commas and at
    // signs.
    const std::string_view noise = " ,.<>@\"()[]:-0123456789";
    // The fixed seed makes a failure repeatable. The standard lays down the output of mt19937 but
    // not that of the distributions, so the plain remainder below gives the same texts with any
    // library.
    std::mt19937 random(1998);
    std::vector<std::string> texts;
    for (const std::string& s : samples) {
        // Adds every prefix, from the empty text to the whole sample, so that each search once
        // meets the end of the text at each place.
        for (std::size_t n = 0; n <= s.size(); ++n) texts.push_back(s.substr(0, n));
        // Twenty copies keep the length of the sample while about one character in four is
        // replaced, which breaks the layout but leaves parts of it recognisable.
        for (int k = 0; k < 20; ++k) {
            std::string t = s;
            for (char& c : t)
                if (random() % 4 == 0) c = noise[random() % noise.size()];
            texts.push_back(t);
        }
    }
    // Limits the length and forbids a blank at the end; a leading blank is not checked. The test
    // for an empty field is needed because back() on an empty string is undefined.
    const auto checkField = [](const std::string& f, std::size_t width) {
        EXPECT_LE(f.size(), width);
        if (!f.empty()) {
            EXPECT_NE(f.back(), ' ') << "'" << f << "'";
        }
    };
    qvtest::FakeContext context = ownerContext();
    for (const std::string& t : texts) {
        qv::StagedMessage m;
        // The result does not matter for such texts. The calls are made so that a read outside the
        // text would show up under the sanitizer.
        qv::IsRfcHeader(t);
        qv::IsHeaderLine(t);
        qv::ParseNetDate(m, t);
        qv::ParseMailDate(m, t, 0);
        qv::ParseMailDate(m, t, 1);
        // Runs from position 0, which lies before the first character, to well behind the end. For
        // a text of 5 characters these are the positions 0 to 11, including those where fewer than
        // five or eight characters are left.
        for (std::size_t p = 0; p <= t.size() + 6; ++p) qv::SplitTime(m, t, p);
        qv::SplitNetAddress(m, qv::kSender, t);
        qv::SplitNetAddress(m, qv::kReceiver, t);
        for (int kind : {1, 2, 3}) {
            qv::SplitFromLine(context, m, qv::kSender, kind, t);
            qv::SplitFromLine(context, m, qv::kReceiver, kind, t);
        }
        for (const std::string& f : {m.sCisAdress, m.rCisAdress}) checkField(f, 60);
        for (const std::string& f : {m.sName, m.rName}) checkField(f, 40);
        // An unreadable time has to end as 0; a negative value would mean that a broken part was
        // calculated with.
        EXPECT_GE(m.time, 0);

        // Puts the text into each header value, then uses it as a bare line, as a body line and as
        // a line shaped like a delimiter. If the text is empty, the sixth record is itself blank
        // and ends the header one record earlier.
        qv::LineQueue q = queueOf({"Subject: " + t, "From: " + t, "To: " + t, "Date: " + t,
                                   "Content-Type: " + t, t, "", t, "--" + t});
        std::size_t body = 0;
        for (int parser = 0; parser < 3; ++parser) {
            // The parsers may change the queue, so each works on a copy and starts from the same
            // lines.
            qv::LineQueue copy = q;
            qv::StagedMessage h;
            if (parser == 0) qv::ParseInetHeader(context, copy, h, 1, body);
            if (parser == 1) qv::ParsePegasusHeader(context, copy, h, 1, body);
            if (parser == 2) qv::ParseMailHeader(context, copy, h, 1, body);
            // Checked even if the parser refused the mail: a return of false does not excuse a
            // heading that is too long or ends in a blank.
            checkField(h.heading, 50);
        }
    }
}

}  // namespace
