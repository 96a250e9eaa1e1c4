// The export header layouts, address forms, dates and the line wrap, from their rules.
#include "core/exportformats.h"

#include <gtest/gtest.h>

#include "runtime/datetime.h"

namespace {

using qv::AddressForm;
using qv::ExportPerson;

// A day of one digit, so that zero filling and blank padding give different results.
const std::int32_t k5Oct1997 = qv::makeDate(10, 5, 1997);

TEST(ExportDates, PiecesOfFiveOctober1997) {
    EXPECT_EQ(qv::ShortDate(k5Oct1997), "05-Oct-97");
    EXPECT_EQ(qv::LongDate(k5Oct1997), " 5-Oct-1997");
    EXPECT_EQ(qv::BlankDay(k5Oct1997), " 5");
    EXPECT_EQ(qv::ZeroDay(k5Oct1997), "05");
    EXPECT_EQ(qv::WeekdayName(k5Oct1997), "Sun");
    // The year is cut to two digits and keeps its zero: 2003 gives 03.
    EXPECT_EQ(qv::ShortDate(qv::makeDate(12, 31, 2003)), "31-Dec-03");
}

TEST(ExportDates, WeekdayIsTheDayNumberModuloSeven) {
    const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // 70000 is a multiple of seven and so a Sunday; the six days after it run through the rest of
    // the week.
    for (int d = 0; d < 7; ++d) EXPECT_EQ(qv::WeekdayName(70000 + d), names[d]) << d;
    EXPECT_EQ(qv::WeekdayName(7 * 10000), "Sun");
}

TEST(ExportDates, TimesZeroFilledAndBlankPadded) {
    EXPECT_EQ(qv::ZeroTime(qv::makeTime(9, 5, 7)), "09:05:07");
    EXPECT_EQ(qv::BlankTime(qv::makeTime(9, 5, 7)), " 9:05:07");
    // The 99 hundredths are dropped, not rounded up into the next second.
    EXPECT_EQ(qv::BlankTime(qv::makeTime(23, 59, 59, 99)), "23:59:59");
    EXPECT_EQ(qv::ZeroTime(qv::makeTime(0, 0, 0)), "00:00:00");
}

TEST(ExportAddresses, FormsByNameAndAddress) {
    // The fields are last name, first name, address. There are two kinds of address, a CompuServe
    // id and an Internet address, each with a full name, a last name only and no name.
    const ExportPerson full{"Baker", "Bob", "76543,210"};
    const ExportPerson lastOnly{"Baker", "", "76543,210"};
    const ExportPerson noName{"", "", "76543,210"};
    const ExportPerson inet{"Cole", "Cy", "cy@example.net"};
    const ExportPerson inetLast{"Cole", "", "cy@example.net"};
    const ExportPerson inetNone{"", "", "cy@example.net"};
    struct Case {
        AddressForm form;
        ExportPerson person;
        // Matters for the two OzWin forms: an outgoing mail has an empty sender, and its receiver
        // is written with the name.
        bool outgoing;
        std::string expected;
    };
    // Internet turns the comma of the user id into a dot, 76543,210 to 76543.210, while Newsgroup
    // keeps the comma. In the OzWin rows the literal is split after \xB3, because the digits that
    // follow would be read as part of the escape.
    const Case cases[] = {
        {AddressForm::Forum, full, false, "Baker,Bob 76543,210"},
        {AddressForm::Forum, lastOnly, false, "Baker 76543,210"},
        {AddressForm::Forum, noName, false, "76543,210"},
        {AddressForm::Forum, inet, false, "Cole,Cy cy@example.net"},
        {AddressForm::CompuServe, lastOnly, false, "Baker 76543,210"},
        {AddressForm::CompuServe, inet, false, "Cy Cole > INTERNET:cy@example.net"},
        {AddressForm::CompuServe, inetLast, false, "Cole > INTERNET:cy@example.net"},
        {AddressForm::CompuServe, inetNone, false, "INTERNET:cy@example.net"},
        {AddressForm::Internet, lastOnly, false, "Baker <76543.210@compuserve.com>"},
        {AddressForm::Internet, full, false, "Bob Baker <76543.210@compuserve.com>"},
        {AddressForm::Internet, inetNone, false, "<cy@example.net>"},
        {AddressForm::Newsgroup, full, false, "Bob Baker <76543,210@compuserve.com>"},
        {AddressForm::Newsgroup, inetLast, false, "Cole <cy@example.net>"},
        {AddressForm::OzWinSender, full, true, ""},
        {AddressForm::OzWinSender, full, false,
         "Bob Baker\xB3"
         "76543,210"},
        {AddressForm::OzWinSender, inetLast, false, "Cole\xB3>INTERNET:cy@example.net"},
        {AddressForm::OzWinSender, inetNone, false, "\xB3>INTERNET:cy@example.net"},
        {AddressForm::OzWinReceiver, inet, false, "cy@example.net"},
        {AddressForm::OzWinReceiver, inet, true, "Cy Cole >INTERNET:cy@example.net"},
        {AddressForm::OzWinReceiver, inetLast, true, "Cole >INTERNET:cy@example.net"},
        {AddressForm::OzWinReceiver, inetNone, true, ">INTERNET:cy@example.net"},
        {AddressForm::OzWinReceiver, full, true, "Bob Baker 76543,210"},
        {AddressForm::OzWinReceiver, noName, true, "76543,210"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(qv::AddressText(c.form, c.person, c.outgoing), c.expected);
    }
}

TEST(ExportAddresses, ControlCharactersNeverMakeLinesOfTheirOwn) {
    // Line ends and a tab in all three fields, as a damaged or hostile message could bring them
    // in.
    const ExportPerson evil{"Baker\r\nBcc: victim@example.org", "Bob\n", "a@b\tc"};
    const std::string text = qv::AddressText(AddressForm::Internet, evil);
    // CR and LF become a blank each, so "Bcc:" stays inside the name after two blanks and cannot
    // start a header line.
    EXPECT_EQ(text, "Bob Baker  Bcc: victim@example.org <a@b c>");
    qv::MailHeaderValues mail;
    mail.subject = "Hi\r\nX-Injected: yes";
    mail.from = evil;
    const std::string header = qv::MailHeader(qv::kUnixRfc822, mail);
    // The count proves that neither the sender nor the subject made a line of its own.
    EXPECT_EQ(qv::TextLines(header).size(), 4u);  // From, Date, Subject, To and nothing else
    EXPECT_NE(header.find("Subject: Hi  X-Injected: yes\r\n"), std::string::npos);
}

TEST(ExportHeaders, OwnMailInOzWinIsOutgoing) {
    // The last value, true, marks the mail as outgoing. The header then shows OUTBOX in place of
    // the message number 7 and names the receiver, not the owner.
    qv::MailHeaderValues mail{7,
                              k5Oct1997,
                              qv::makeTime(14, 30, 0),
                              "Plans",
                              {"Owner", "Anna", "anna@example.org"},
                              {"Baker", "Bob", "76543,210"},
                              true};
    EXPECT_EQ(qv::MailHeader(qv::kOzWin, mail),
              "Date:  05-Oct-97 14:30:00  MsgID: OUTBOX\r\n"
              "MgTo:  Bob Baker 76543,210\r\n"
              "Subj:  Plans\r\n");
}

TEST(ExportHeaders, ForumReplyMarksAndTheirAbsence) {
    // The second value is the number of the message replied to; 0 means none, and no reply mark
    // may appear.
    qv::ForumHeaderValues msg{
        1001,    0, k5Oct1997, "Topic", {"Baker", "Bob", "1,2"}, {"", "", "x@y"},
        "Forum", 3, "General"};
    // The first argument chooses between the file layout (false) and the clipboard layout (true),
    // which spells out "Subject:" where the file has "Sb:".
    const std::string plain = qv::ForumHeader(false, qv::kTapcis, msg);
    EXPECT_NE(plain.find("Sb: Topic\r\n"), std::string::npos);
    EXPECT_EQ(qv::ForumHeader(true, qv::kTapcis, msg),
              "Subject: Topic\r\nFrom: Baker,Bob 1,2\r\nTo: x@y\r\nDate: 05-Oct-97\r\n"
              "Forum: Forum/03 General\r\nMsgNo: 1001\r\n");
    // Without a reply the fields for related messages stay in the line, filled with blanks.
    EXPECT_NE(qv::ForumHeader(false, qv::kOzWin, msg)
                  .find("Replies:      TID:           Par:           Chd:           Sib:\r\n"),
              std::string::npos);
    // The same message becomes a reply: the file layout puts #998- before the topic, the clipboard
    // adds the number after its own.
    msg.refNumber = 998;
    EXPECT_NE(qv::ForumHeader(false, qv::kTapcis, msg).find("Sb: #998-Topic\r\n"),
              std::string::npos);
    EXPECT_NE(qv::ForumHeader(true, qv::kTapcis, msg).find("MsgNo: 1001 (reply to 998)\r\n"),
              std::string::npos);
    // These two formats have no forum header, so the result is empty rather than some other
    // layout.
    EXPECT_EQ(qv::ForumHeader(false, qv::kEudora, msg), "");
    EXPECT_EQ(qv::ForumHeader(false, qv::kUnixRfc822, msg), "");
}

TEST(ExportHeaders, NewsgroupClipboardLinesBeginWithABlank) {
    qv::NewsHeaderValues msg{k5Oct1997, "Topic", {"Cole", "", "c@x"}, "comp.test", "<a@x>",
                             false,     ""};
    // The values hold a date but no time, so midnight is written. A message that is no reply gets
    // no References line.
    EXPECT_EQ(qv::NewsHeader(true, msg),
              " From: Cole <c@x>\r\n Newsgroups: comp.test\r\n Date:  5-Oct-1997 00:00:00 \r\n"
              " Subject: Topic\r\n Message-ID: <a@x>\r\n");
    msg.reply = true;
    msg.referenceId = "<r@x>";
    const std::string file = qv::NewsHeader(false, msg);
    // The file begins with a separator line in the mailbox manner, in which the day is padded with
    // a blank: "Oct  5".
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "From ???@??? Sun Oct  5 00:00:00 1997");
    EXPECT_NE(file.find("\r\nReferences: <r@x>\r\n"), std::string::npos);
}

TEST(ExportWrap, PiecesByTheRule) {
    const std::string noBlanks(200, 'x');
    struct Case {
        std::string line;
        int width;
        std::vector<std::string> pieces;
    };
    const std::string w99 = std::string(99, 'a');
    // The blank stands in column 99 and the b in column 100, so the break falls exactly on the
    // width.
    const std::string blankAt99 = std::string(98, 'a') + " " + "b";
    // A line longer than the width breaks at the last blank up to that column; this blank and
    // those that begin the rest are dropped. At width 10 "aaaa bb   cc" breaks at column 10 and
    // keeps two of its three blanks. Without a blank the cut is at width less 2. Blanks at the end
    // of a line go, and an empty line is still one piece.
    const Case cases[] = {
        {noBlanks, 78, {std::string(76, 'x'), std::string(76, 'x'), std::string(48, 'x')}},
        {std::string(78, 'y'), 78, {std::string(78, 'y')}},
        {std::string(78, 'y') + "   ", 78, {std::string(78, 'y')}},
        {w99, 99, {w99}},
        {blankAt99, 99, {std::string(98, 'a'), "b"}},
        {"aaaa bbbb cccc", 10, {"aaaa bbbb", "cccc"}},
        {"aaaa bbbb  cccc", 10, {"aaaa bbbb", "cccc"}},
        {"aaaa  bbbb cccc", 10, {"aaaa ", "bbbb cccc"}},
        {"aaaa bb   cc", 10, {"aaaa bb  ", "cc"}},
        {"", 78, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(qv::WrapLine(c.line, c.width), c.pieces);
    }
}

// A CR LF ends a line and does not begin another, so "a\r\n\r\n" is two lines, not three. An empty
// text has no lines at all, whereas WrapLine makes one piece of an empty line.
TEST(ExportWrap, TextLinesKeepALastLineWithoutItsEnd) {
    EXPECT_EQ(qv::TextLines("a\r\nb\r\nc"), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_EQ(qv::TextLines("a\r\n\r\n"), (std::vector<std::string_view>{"a", ""}));
    EXPECT_EQ(qv::TextLines(""), std::vector<std::string_view>{});
}

}  // namespace
