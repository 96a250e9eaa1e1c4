// The mailbox reader: "Unix Mail", "Becky Mail" and "Agent Mail" files.
#include "readers/mbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

const std::string kCrLf = "\r\n";
const std::string kLf = "\n";
// An 8-bit word of the subjects (u umlaut and sharp s in Windows-1252).
const std::string kGreeting = "Gr\374\337e";

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Fixture builders: mailbox files as mail programs write them.

std::string joined(const Lines& lines, const std::string& eol) {
    std::string s;
    for (const std::string& l : lines) s += l + eol;
    return s;
}

// The text the reader stages for body lines.
std::string textOf(const Lines& lines) {
    return joined(lines, kCrLf);
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The four headers that make a header block, with a blank line after them.
Lines plainHeader(int n, const std::string& from = "") {
    return {"From: " + (from.empty() ? "Sender " + std::to_string(n) + " <Sender" +
                                           std::to_string(n) + "@X.example>"
                                     : from),
            "Date: Mon, 5 Jan 1998 10:0" + std::to_string(n % 10) + ":00 +0100",
            "To: Jane Doe <jane@home.example>",
            "Subject: Re: " + kGreeting + " " + std::to_string(n), ""};
}

// A delivered mail's header: the delivery lines before the four.
Lines deliveredHeader(int n, const std::string& from = "") {
    return Lines{"Return-Path: <bounce@x.example>", "Delivered-To: jane@home.example",
                 "Received: from mx.x.example by pop.home.example",
                 "Message-Id: <" + std::to_string(n) + "@x.example>"} +
           plainHeader(n, from);
}

// A Unix mailbox message: the postmark line, then a delivered mail's header.
Lines unixHeader(int n, const std::string& from = "") {
    return Lines{"From sender" + std::to_string(n) + "@x.example Mon Jan  5 10:05:00 1998"} +
           deliveredHeader(n, from);
}

Lines body(int n) {
    return {"Line one of " + std::to_string(n), "", "Line two \xE9\x80 " + std::to_string(n)};
}

enum class Layout { postmarked, delivered, plain };

struct Format {
    std::string name;
    Layout layout;
    std::string eol;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name << (f.eol == kLf ? " (LF)" : " (CR LF)");
}

Lines headerOf(const Format& f, int n, const std::string& from = "") {
    switch (f.layout) {
        case Layout::postmarked:
            return unixHeader(n, from);
        case Layout::delivered:
            return deliveredHeader(n, from);
        case Layout::plain:
            break;
    }
    return plainHeader(n, from);
}

void setOwner(qvtest::FakeContext& c) {
    c.ownAddresses = {"jane@home.example"};
    c.editSelection().mailboxName = "Jane Doe";
    c.editSelection().mailboxAddress = "jane@home.example";
}

qvtest::FakeContext contextFor(const std::string& name, const std::string& source) {
    qvtest::FakeContext c(source, name);
    setOwner(c);
    return c;
}

struct Calls {
    int converts = 0;
    bool finished = false;
    std::vector<double> positions;
};

// The engine's calls: a start call, then convert calls until the reader is done.
Calls runReader(qvtest::FakeContext& c) {
    qv::ReadMbox reader(c);
    std::uint8_t status = qv::kStatusStart;
    double position = -1;
    reader.read(status, position);
    Calls r;
    while (r.converts < 10000) {
        status = qv::kStatusConvert;
        ++r.converts;
        const bool done = reader.read(status, position);
        EXPECT_EQ(status, qv::kMessageFinished);
        r.positions.push_back(position);
        if (done) {
            r.finished = true;
            break;
        }
    }
    return r;
}

std::vector<std::string> textsOf(const qvtest::FakeContext& c) {
    std::vector<std::string> texts;
    for (const qv::StagedMessage& m : c.staged) texts.push_back(m.msgText);
    return texts;
}

const Format kUnix{"Unix Mail", Layout::postmarked, kLf};
const Format kUnixCrLf{"Unix Mail", Layout::postmarked, kCrLf};
const Format kBecky{"Becky Mail", Layout::delivered, kCrLf};
const Format kAgent{"Agent Mail", Layout::delivered, kLf};
const Format kPlain{"Becky Mail", Layout::plain, kCrLf};
const Format kPlainLf{"Agent Mail", Layout::plain, kLf};

class MboxFormats : public ::testing::TestWithParam<Format> {};

// ---------------------------------------------------------------------------------------------
// Messages and their fields

TEST_P(MboxFormats, StagesOneMailPerConvertCallWithItsFields) {
    const Format& f = GetParam();
    const std::string source =
        joined(headerOf(f, 1) + body(1), f.eol) +
        joined(headerOf(f, 2, "Jane Doe <Jane@Home.example>") + body(2), f.eol) +
        joined(headerOf(f, 3) + body(3), f.eol);
    qvtest::FakeContext c = contextFor(f.name, source);
    const Calls r = runReader(c);

    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.converts, 3);
    EXPECT_EQ(r.positions.back(), static_cast<double>(source.size()));
    EXPECT_EQ(c.counters().skipped, 0u);
    ASSERT_EQ(c.staged.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qv::StagedMessage& m = c.staged[i];
        const int n = i + 1;
        EXPECT_EQ(m.forDescription, "Jane Doe");
        EXPECT_EQ(m.internal, c.dbQueue("Jane Doe", 2).id);
        EXPECT_EQ(m.msgNumber, 250000u + i);
        EXPECT_EQ(m.refNumber, 250000u + i);
        EXPECT_EQ(m.recipType, "TO");
        EXPECT_EQ(m.heading, kGreeting + " " + std::to_string(n));
        EXPECT_EQ(m.date, qv::makeDate(1, 5, 1998));
        EXPECT_EQ(m.time, qv::makeTime(10, n, 0));
        // No header line, no separator line, no line of another message in the text.
        EXPECT_EQ(m.msgText, textOf(body(n)));
        if (n == 2) {
            EXPECT_EQ(m.mailType, 2);
            EXPECT_EQ(m.sCisAdress, "jane@home.example");
            EXPECT_EQ(m.sName, "Jane Doe");
            EXPECT_EQ(m.rCisAdress, "jane@home.example");
        } else {
            EXPECT_EQ(m.mailType, 1);
            EXPECT_EQ(m.sCisAdress, "sender" + std::to_string(n) + "@x.example");
            EXPECT_EQ(m.sName, "Sender " + std::to_string(n));
            EXPECT_EQ(m.rCisAdress, "jane@home.example");
            EXPECT_EQ(m.rName, "Jane Doe");
        }
    }
}

TEST_P(MboxFormats, KeepsTheLastLineOfTheFile) {
    const Format& f = GetParam();
    const Lines lines = {"First line", "Last words"};
    struct Case {
        std::string ending;  // what follows the last line
        std::string name;
    };
    for (const Case& k : {Case{"", "no line end"}, Case{f.eol, "a line end"},
                          Case{"\r", "a cut CR LF"}, Case{f.eol + f.eol, "a blank line"}}) {
        SCOPED_TRACE(k.name);
        std::string source =
            joined(headerOf(f, 1) + body(1), f.eol) + joined(headerOf(f, 2) + lines, f.eol);
        source.resize(source.size() - f.eol.size());
        source += k.ending;
        qvtest::FakeContext c = contextFor(f.name, source);
        const Calls r = runReader(c);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.converts, 2);
        const std::string last =
            k.ending == f.eol + f.eol ? textOf(lines + Lines{""}) : textOf(lines);
        EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), last}));
    }
}

TEST_P(MboxFormats, HeaderOnlyMessagesAreStagedWithAnEmptyText) {
    const Format& f = GetParam();
    Lines lastHeader = headerOf(f, 3);
    lastHeader.pop_back();  // the file ends with the header's last line
    const std::string source = joined(headerOf(f, 1), f.eol) +
                               joined(headerOf(f, 2) + body(2), f.eol) + joined(lastHeader, f.eol);
    qvtest::FakeContext c = contextFor(f.name, source);
    const Calls r = runReader(c);

    EXPECT_EQ(r.converts, 3);
    ASSERT_EQ(c.staged.size(), 3u);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{"", textOf(body(2)), ""}));
    EXPECT_EQ(c.staged[2].heading, kGreeting + " 3");
}

TEST_P(MboxFormats, LongLinesReachTheTextWhole) {
    const Format& f = GetParam();
    std::string eightBit(1000, ' ');
    for (std::size_t i = 0; i < eightBit.size(); ++i)
        eightBit[i] = static_cast<char>(0xC0 + i % 64);
    // A long line with header names in it stays one line of the body.
    std::string named(1200, 'x');
    named.replace(390, 30, " Date: Mon, 5 Jan 1998 To: x ");
    named.replace(800, 16, " From: a@b.c Su");
    const Lines lines = {std::string(400, 'a'), eightBit, std::string(450, 'b'), named, "short"};
    const std::string source =
        joined(headerOf(f, 1) + lines, f.eol) + joined(headerOf(f, 2) + body(2), f.eol);
    qvtest::FakeContext c = contextFor(f.name, source);
    runReader(c);

    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(lines), textOf(body(2))}));
}

// Header names within a sentence, blocks of fewer than three of the four kinds and a postmark
// without a header after it stay in the body, with every character of their lines.
TEST_P(MboxFormats, HeaderNamesInABodyStayThere) {
    const Format& f = GetParam();
    const Lines lines = {"Please check the Date: field and the Subject: line.",
                         "From: here on, two kinds only",
                         "",
                         "To: someone",
                         "Date: and another",
                         "Received: a third line, not a kind",
                         "",
                         "From sender9@x.example Mon Jan  5 10:05:00 1998",
                         "and a line of text after it",
                         ""};
    const std::string source = joined(headerOf(f, 1) + lines + Lines{"end"}, f.eol) +
                               joined(headerOf(f, 2) + body(2), f.eol);
    qvtest::FakeContext c = contextFor(f.name, source);
    runReader(c);

    EXPECT_EQ(textsOf(c),
              (std::vector<std::string>{textOf(lines + Lines{"end"}), textOf(body(2))}));
}

TEST_P(MboxFormats, LargeFilesConvertEveryMessage) {
    const Format& f = GetParam();
    std::string source;
    std::vector<std::string> bodies;
    for (int i = 0; i < 50; ++i) {
        Lines lines;
        for (int k = 0; k < 8; ++k)
            lines.push_back("Message " + std::to_string(i) + " line " + std::to_string(k) + " " +
                            std::string(40 + (i * 7 + k) % 30, static_cast<char>('a' + k)));
        if (i == 20) {
            // One body of 60,000 bytes in lines of 100.
            lines.clear();
            for (int k = 0; k < 600; ++k)
                lines.push_back(std::string(98, static_cast<char>('A' + k % 26)));
        }
        source += joined(headerOf(f, i) + lines, f.eol);
        bodies.push_back(textOf(lines));
    }
    ASSERT_GT(source.size(), 80000u);
    qvtest::FakeContext c = contextFor(f.name, source);
    const Calls r = runReader(c);

    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.converts, 50);
    EXPECT_TRUE(textsOf(c) == bodies);
    for (std::size_t i = 1; i < r.positions.size(); ++i)
        EXPECT_LT(r.positions[i - 1], r.positions[i]);
    EXPECT_EQ(r.positions.back(), static_cast<double>(source.size()));
}

TEST_P(MboxFormats, RefusedMessagesAreCountedAsSkipped) {
    const Format& f = GetParam();
    Lines html = headerOf(f, 2);
    html.insert(html.end() - 1, "Content-Type: text/html");
    const std::string source = joined(headerOf(f, 1) + body(1), f.eol) +
                               joined(html + Lines{"<p>x</p>"}, f.eol) +
                               joined(headerOf(f, 3) + body(3), f.eol);
    qvtest::FakeContext c = contextFor(f.name, source);
    const Calls r = runReader(c);

    EXPECT_EQ(r.converts, 3);
    EXPECT_EQ(c.counters().skipped, 1u);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(3))}));
}

INSTANTIATE_TEST_SUITE_P(Formats, MboxFormats,
                         ::testing::Values(kUnix, kUnixCrLf, kBecky, kAgent, kPlain, kPlainLf));

// ---------------------------------------------------------------------------------------------
// Where a message starts

// A forwarded mail quoted in a body stays in that body of a Unix mailbox: its postmarks tell
// where messages start.
TEST(MboxForwardedMail, StaysInTheBody) {
    struct Case {
        std::string name;
        Format format;
        Lines quoted;  // in the body of the second message
    };
    const Lines bare = {"From: Alice <alice@a.example>", "Date: Tue, 6 Jan 1998 09:00:00",
                        "Subject: The plan", "To: Bob <bob@b.example>", ""};
    // Forwarded with all its headers: only the postmarks tell it from the next message.
    const Lines full = Lines{"Received: from mx.a.example", "Message-Id: <q@a.example>"} + bare;
    for (const Case& k : {Case{"unix", kUnix, bare}, Case{"unix, CR LF", kUnixCrLf, bare},
                          Case{"unix, full headers", kUnix, full}}) {
        SCOPED_TRACE(k.name);
        const Format& f = k.format;
        const Lines second = Lines{"See below.", ""} + k.quoted + Lines{"The quoted text."};
        const std::string source = joined(headerOf(f, 1) + body(1), f.eol) +
                                   joined(headerOf(f, 2) + second, f.eol) +
                                   joined(headerOf(f, 3) + body(3), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        runReader(c);
        EXPECT_EQ(textsOf(c),
                  (std::vector<std::string>{textOf(body(1)), textOf(second), textOf(body(3))}));
    }
}

// In a file without postmarks nothing tells a quoted mail from the next message: a quoted
// header block with three of the four kinds starts a message of its own, whatever note stands
// before it and whatever headers the file's other mails carry. The note stays in the body.
TEST(MboxForwardedMail, WithoutPostmarksBecomesAMessageOfItsOwn) {
    struct Case {
        std::string name;
        Format format;
        Lines note;    // the end of the second message's body
        Lines quoted;  // the quoted header, the third message's
    };
    const Lines bare = {"From: Alice <alice@a.example>", "Date: Tue, 6 Jan 1998 09:00:00",
                        "Subject: The plan", "To: Bob <bob@b.example>", ""};
    const Lines outlook = {"From: Alice <alice@a.example>", "Sent: Tuesday", "To: Bob",
                           "Subject: The plan", ""};
    for (const Case& k :
         {Case{"delivered", kBecky, {}, bare}, Case{"delivered, LF", kAgent, {}, bare},
          Case{"delivered, Outlook", kBecky, {"-----Original Message-----"}, outlook},
          Case{"plain, Outlook", kPlain, {"-----Original Message-----"}, outlook},
          Case{"plain, Gmail", kPlain, {"---------- Forwarded message ---------"}, bare},
          Case{"plain, Apple", kPlainLf, {"Begin forwarded message:", ""}, bare}}) {
        SCOPED_TRACE(k.name);
        const Format& f = k.format;
        const Lines second = Lines{"See below.", ""} + k.note;
        const Lines quoted = {"The quoted text."};
        const std::string source = joined(headerOf(f, 1) + body(1), f.eol) +
                                   joined(headerOf(f, 2) + second + k.quoted + quoted, f.eol) +
                                   joined(headerOf(f, 3) + body(3), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        const Calls r = runReader(c);
        EXPECT_EQ(r.converts, 4);
        ASSERT_EQ(c.staged.size(), 4u);
        EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(second),
                                                        textOf(quoted), textOf(body(3))}));
        EXPECT_EQ(c.staged[2].sCisAdress, "alice@a.example");
        EXPECT_EQ(c.staged[2].heading, "The plan");
        EXPECT_EQ(c.staged[3].heading, kGreeting + " 3");
    }
}

// Where nothing tells a quoted header from the next message, a header block of three kinds
// after a body starts a message, whatever the words before it.
TEST(MboxForwardedMail, WithoutASignStartsAMessage) {
    const Lines bare = {"From: Alice <alice@a.example>", "Date: Tue, 6 Jan 1998 09:00:00",
                        "Subject: The plan", ""};
    const Lines first = {"Looking forward to it.", ""};
    const std::string source = joined(plainHeader(1) + first + bare + body(2), kCrLf);
    qvtest::FakeContext c = contextFor("Becky Mail", source);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(first), textOf(body(2))}));
    EXPECT_EQ(c.staged[1].sCisAdress, "alice@a.example");
}

// A mailbox of short and delivered mails whose bodies end in notes on forwarded or original
// messages and in a sentence with a header name: every mail is a message of its own, with its
// own fields and all its body lines.
TEST(MboxMixedFile, StagesEveryMail) {
    const Lines first = {"Line one of 1", "", "I kept the original message for you."};
    const Lines second = {"Short one.", "-- forwarded by the list robot"};
    const Lines third = {"Line one of 3", "", "Please check the Date: of the meeting",
                         "and tell me."};
    for (const Format& f : {kBecky, kAgent}) {
        SCOPED_TRACE(f.name);
        const std::string source =
            joined(deliveredHeader(1) + first, f.eol) + joined(plainHeader(2) + second, f.eol) +
            joined(deliveredHeader(3) + third, f.eol) + joined(plainHeader(4) + body(4), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        const Calls r = runReader(c);
        EXPECT_EQ(r.converts, 4);
        ASSERT_EQ(c.staged.size(), 4u);
        EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(first), textOf(second),
                                                        textOf(third), textOf(body(4))}));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.staged[i].sCisAdress, "sender" + std::to_string(i + 1) + "@x.example");
            EXPECT_EQ(c.staged[i].heading, kGreeting + " " + std::to_string(i + 1));
            EXPECT_EQ(c.staged[i].time, qv::makeTime(10, i + 1, 0));
        }
    }
}

// A header block is judged by all its lines up to its blank line: a header line that a mailer
// wrapped without folding it, or a field name that begins with another character than a
// letter, neither ends the header nor starts the message later.
TEST(MboxHeaderBlocks, RunToTheirBlankLine) {
    const std::string from = "From: Sender 2 <Sender2@X.example>";
    const std::string date = "Date: Mon, 5 Jan 1998 10:02:00 +0100";
    const std::string to = "To: Jane Doe <jane@home.example>";
    const std::string subject = "Subject: Re: " + kGreeting + " 2";
    const std::string wrapped = "mailer wrapped onto a second line";
    struct Case {
        std::string name;
        Lines header;
        std::string heading;
    };
    for (const Case& k :
         {Case{"wrapped subject",
               {from, "Subject: A subject that a careless", wrapped, to, date, ""},
               "A subject that a careless"},
          Case{"wrapped after the sender",
               {from, "X-Note: a header line that a careless", wrapped, date, to, subject, ""},
               kGreeting + " 2"},
          Case{"quoted field name",
               {">Received: by relay.x.example", from, date, to, subject, ""},
               kGreeting + " 2"}}) {
        for (const Format& f : {kPlain, kPlainLf, kBecky}) {
            SCOPED_TRACE(k.name + ", " + f.name);
            const std::string source = joined(headerOf(f, 1) + body(1), f.eol) +
                                       joined(k.header + body(2), f.eol) +
                                       joined(headerOf(f, 3) + body(3), f.eol);
            qvtest::FakeContext c = contextFor(f.name, source);
            runReader(c);
            ASSERT_EQ(c.staged.size(), 3u);
            EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(2)),
                                                            textOf(body(3))}));
            EXPECT_EQ(c.staged[1].sCisAdress, "sender2@x.example");
            EXPECT_EQ(c.staged[1].heading, k.heading);
            EXPECT_EQ(c.staged[1].date, qv::makeDate(1, 5, 1998));
            EXPECT_EQ(c.staged[1].time, qv::makeTime(10, 2, 0));
        }
    }
}

// A postmark's header is judged whole: a quoted field name before its sender, or delivery
// lines longer than the reading window before it, do not glue the mail to the one before.
TEST(MboxPostmarks, JudgeTheWholeHeader) {
    Lines received;
    for (int i = 0; i < 600; ++i)
        received.push_back("Received: from relay" + std::to_string(i) +
                           ".x.example by relay.home.example; Mon, 5 Jan 1998");
    const Lines quoted = {"From sender2@x.example Mon Jan  5 10:02:00 1998",
                          ">Received: by relay.x.example",
                          "From: Sender 2 <Sender2@X.example>",
                          "Subject: Re: " + kGreeting + " 2",
                          "Date: Mon, 5 Jan 1998 10:02:00 +0100",
                          ""};
    Lines longHeader = unixHeader(2);
    longHeader.insert(longHeader.begin() + 1, received.begin(), received.end());
    for (const Format& f : {kUnix, kUnixCrLf}) {
        for (int longOne : {-1, 0, 1}) {
            SCOPED_TRACE(std::to_string(longOne) + (f.eol == kLf ? " LF" : " CR LF"));
            // The first message's header is the long one, or the second's, or the second has
            // the quoted field name.
            Lines one = headerOf(f, 1), two = longOne == 1 ? longHeader : quoted;
            if (longOne == 0) {
                one = unixHeader(1);
                one.insert(one.begin() + 1, received.begin(), received.end());
            }
            const Lines minimal = {"From list@x.example Mon Jan  5 10:03:00 1998",
                                   "From: Sender 3 <sender3@x.example>", "Subject: Minimal", ""};
            const std::string source = joined(one + body(1), f.eol) + joined(two + body(2), f.eol) +
                                       joined(minimal + body(3), f.eol);
            ASSERT_GT(source.size(), longOne >= 0 ? 40000u : 0u);
            qvtest::FakeContext c = contextFor(f.name, source);
            const Calls r = runReader(c);
            EXPECT_EQ(r.converts, 3);
            ASSERT_EQ(c.staged.size(), 3u);
            EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(2)),
                                                            textOf(body(3))}));
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(c.staged[i].sCisAdress, "sender" + std::to_string(i + 1) + "@x.example");
            EXPECT_EQ(c.staged[1].time, qv::makeTime(10, 2, 0));
            EXPECT_EQ(c.staged[2].heading, "Minimal");
        }
    }
}

// The lines that open a delivered mail's header ("Return-Path:", "Delivered-To:") belong to
// it, not to the message before; the "To:" of "Delivered-To:" is no receiver.
TEST(MboxDeliveryHeaders, BelongToTheirMessage) {
    for (const Format& f : {kBecky, kAgent}) {
        SCOPED_TRACE(f.name);
        Lines sent = deliveredHeader(2, "Jane Doe <jane@home.example>");
        sent.erase(sent.begin() + 6);  // no To line
        const std::string source = joined(deliveredHeader(1) + body(1), f.eol) +
                                   joined(sent + body(2), f.eol) +
                                   joined(deliveredHeader(3) + body(3), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        runReader(c);
        ASSERT_EQ(c.staged.size(), 3u);
        EXPECT_EQ(textsOf(c),
                  (std::vector<std::string>{textOf(body(1)), textOf(body(2)), textOf(body(3))}));
        EXPECT_EQ(c.staged[1].mailType, 2);
        EXPECT_EQ(c.staged[1].rCisAdress, "");
        EXPECT_EQ(c.staged[1].heading, kGreeting + " 2");
    }
}

// After a postmark one of the four kinds makes a header: a mail with only a sender and a
// subject is a message of its own.
TEST(MboxPostmarks, OpenEveryMessage) {
    for (const Format& f : {kUnix, kUnixCrLf}) {
        SCOPED_TRACE(f.eol.size());
        const Lines minimal = {"From list@x.example Mon Jan  5 10:05:00 1998",
                               "From: list@x.example", "Subject: Minimal", ""};
        const std::string source = joined(headerOf(f, 1) + body(1), f.eol) +
                                   joined(minimal + body(2), f.eol) +
                                   joined(headerOf(f, 3) + body(3), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        const Calls r = runReader(c);
        EXPECT_EQ(r.converts, 3);
        ASSERT_EQ(c.staged.size(), 3u);
        EXPECT_EQ(textsOf(c),
                  (std::vector<std::string>{textOf(body(1)), textOf(body(2)), textOf(body(3))}));
        EXPECT_EQ(c.staged[1].heading, "Minimal");
        EXPECT_EQ(c.staged[1].date, 0);
    }
}

// Sources without a message: nothing is staged, the first convert call ends the file.
TEST(MboxWithoutMessages, EndTheFileAtOnce) {
    for (const std::string& source :
         {std::string(), joined(body(1), kCrLf), std::string("from: x\nDATE: y\nto: z\n\n"),
          std::string(5000, '\xAA')}) {
        SCOPED_TRACE(source.size());
        qvtest::FakeContext c = contextFor("Unix Mail", source);
        const Calls r = runReader(c);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.converts, 1);
        EXPECT_TRUE(c.staged.empty());
        EXPECT_EQ(c.counters().skipped, 0u);
    }
    // A file whose first block cannot be read.
    qvtest::FakeContext c = contextFor("Unix Mail", joined(unixHeader(1) + body(1), kLf));
    c.failBlocksAfter(0);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.converts, 1);
    EXPECT_TRUE(c.staged.empty());
}

// What lies before the first header belongs to no message.
TEST(MboxPreamble, IsDropped) {
    std::string junk;
    for (int i = 0; i < 3000; ++i) junk.push_back(static_cast<char>(0x80 + (i * 37) % 128));
    for (const Format& f : {kUnix, kBecky, kPlain}) {
        SCOPED_TRACE(f.name);
        const std::string source = joined({"This is a mailbox.", "From the desk of Jane"}, f.eol) +
                                   junk + joined(headerOf(f, 1) + body(1), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        runReader(c);
        ASSERT_EQ(c.staged.size(), 1u);
        EXPECT_EQ(c.staged[0].msgText, textOf(body(1)));
        EXPECT_EQ(c.staged[0].sCisAdress, "sender1@x.example");
    }
}

// Binary junk after a body belongs to that message. Without separators a message glued to
// the junk still starts at its "From:"; the junk's line goes with the message before.
TEST(MboxJunk, StaysWithTheMessageBeforeIt) {
    std::string junk;
    for (int i = 0; i < 3000; ++i) junk.push_back(static_cast<char>(0x80 + (i * 37) % 128));
    for (const Format& f : {kUnix, kBecky, kPlain, kPlainLf}) {
        SCOPED_TRACE(f.name);
        const bool glued = f.layout == Layout::plain;
        const std::string source = joined(headerOf(f, 1) + body(1), f.eol) + junk +
                                   (glued ? "" : f.eol) + joined(headerOf(f, 2) + body(2), f.eol);
        qvtest::FakeContext c = contextFor(f.name, source);
        runReader(c);
        ASSERT_EQ(c.staged.size(), 2u);
        EXPECT_EQ(textsOf(c),
                  (std::vector<std::string>{textOf(body(1)) + junk + "\r\n", textOf(body(2))}));
        EXPECT_EQ(c.staged[1].sCisAdress, "sender2@x.example");
    }
}

struct Damage {
    std::string name;
    std::size_t cut;  // the source ends after this many bytes (0: none)
    int goodBlocks;   // block reads that succeed (-1: all)
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// 50 messages after a preamble line of `pad` characters, with the offsets of their starts
// and of their bodies.
struct Mailbox {
    std::string source;
    std::vector<std::size_t> starts, bodies;
    std::vector<std::string> texts;
};

Mailbox mailbox(const Format& f, std::size_t pad) {
    Mailbox b;
    if (pad > 0) b.source = std::string(pad, 'x') + f.eol;
    for (int i = 0; i < 50; ++i) {
        Lines lines;
        for (int k = 0; k < 6; ++k)
            lines.push_back("Message " + std::to_string(i) + " line " + std::to_string(k) +
                            std::string(50, '.'));
        b.starts.push_back(b.source.size());
        b.source += joined(headerOf(f, i), f.eol);
        b.bodies.push_back(b.source.size());
        b.source += joined(lines, f.eol);
        b.texts.push_back(textOf(lines));
    }
    return b;
}

// The message whose body holds the byte before `end`, or npos.
std::size_t cutBody(const Mailbox& b, std::size_t end) {
    for (std::size_t i = 0; i < b.starts.size(); ++i) {
        const std::size_t next = i + 1 < b.starts.size() ? b.starts[i + 1] : b.source.size();
        if (b.bodies[i] < end && end < next) return i;
    }
    return std::string::npos;
}

class MboxDamage : public ::testing::TestWithParam<Damage> {};

// A file that ends early, by a cut or a block that cannot be read, stages every message up
// to there, the one in progress with the lines it got, and ends the file.
TEST_P(MboxDamage, StagesWhatThereIs) {
    const Damage& d = GetParam();
    const std::size_t end = d.cut > 0 ? d.cut : 10000 * d.goodBlocks;
    for (const Format& f : {kUnix, kBecky, kPlainLf}) {
        SCOPED_TRACE(f.name);
        // A preamble that puts the end into a body line.
        std::size_t pad = 0;
        while (cutBody(mailbox(f, pad), end) == std::string::npos) ++pad;
        Mailbox b = mailbox(f, pad);
        const std::size_t last = cutBody(b, end);
        if (d.cut > 0) b.source.resize(d.cut);
        qvtest::FakeContext c = contextFor(f.name, b.source);
        c.failBlocksAfter(d.goodBlocks);
        const Calls r = runReader(c);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.positions.back(), static_cast<double>(end));

        ASSERT_EQ(c.staged.size(), last + 1);
        for (std::size_t i = 0; i < last; ++i) EXPECT_EQ(c.staged[i].msgText, b.texts[i]);
        // The message in progress: its body lines as far as they came, the cut one too.
        const std::string& cutText = c.staged.back().msgText;
        ASSERT_GE(cutText.size(), 3u);
        EXPECT_TRUE(cutText.ends_with("\r\n"));
        EXPECT_EQ(b.texts[last].substr(0, cutText.size() - 2),
                  cutText.substr(0, cutText.size() - 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxDamage,
                         ::testing::Values(Damage{"cut", 15037, -1}, Damage{"oneBlock", 0, 1},
                                           Damage{"twoBlocks", 0, 2}));

}  // namespace
