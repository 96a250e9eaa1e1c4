// The Pegasus folder reader.
#include "readers/pegasus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

const std::string kCrLf = "\r\n";
const std::string kLf = "\n";
// Ctrl-Z ends a message when it stands at the start of a line, which is why the builders put it
// behind the line end of the last line.
const std::string kEnd = "\x1A";

// ---------------------------------------------------------------------------------------------
// Fixture builders: folders laid out as the format has them.

// The folder's own header: its name, padded with NUL bytes.
std::string folderHeader(const std::string& name = "Inbox", std::size_t size = 128) {
    std::string h = name;
    // resize() pads and also cuts: "Inbox" gets 123 NUL bytes to reach 128, while a name longer
    // than the size would lose its end.
    h.resize(size, '\0');
    return h;
}

// One message: its lines, each ended by `eol`, then the Ctrl-Z that ends the message.
std::string pegasusMessage(const std::vector<std::string>& lines, const std::string& eol = kLf) {
    std::string s;
    for (const std::string& l : lines) s += l + eol;
    return s + kEnd;
}

// Gives five header lines, the empty line that closes the header, and then the body. The mail is
// addressed to one of the addresses in setOwner(), so it counts as received.
std::vector<std::string> simpleMail(const std::string& subject,
                                    const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"Received: from mx.x.example by pop.home.example",
                                      "From: Sender <sender@x.example>",
                                      "To: me@home.example",
                                      "Subject: " + subject,
                                      "Date: Tue, 6 Jan 1998 11:00:00",
                                      ""};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

// The text the reader stages for body lines: each line followed by CR LF.
std::string textOf(const std::vector<std::string>& lines) {
    // The expected text has CR LF whatever line end the folder uses, so one expectation serves
    // both the LF and the CR LF runs.
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// Must run before runReader(). The own addresses decide the direction of a mail: one sent from
// them is staged with mail type 2, the others here with 1. The mailbox address is written in mixed
// case on purpose, while the staged addresses are expected in lower case.
void setOwner(qvtest::FakeContext& c) {
    c.ownAddresses = {"me@home.example", "me@work.example"};
    c.editSelection().mailboxName = "My Mailbox";
    c.editSelection().mailboxAddress = "Me@Home.example";
}

// Keeps what the first convert call gave back; the second call in runReader() uses variables of
// its own.
struct Calls {
    bool done = false;
    double position = 0;
    std::uint8_t status = 0;
};

// The engine's calls on one file: start, then one convert call (the reader converts the whole
// file in it); a second convert call must find nothing more.
Calls runReader(qvtest::FakeContext& c) {
    qv::ReadPegasus reader(c);
    Calls r;
    r.status = qv::kStatusStart;
    // The start call must report that the work is not yet done. It also comes first because the
    // convert call relies on the reader having been started.
    EXPECT_FALSE(reader.read(r.status, r.position));
    r.status = qv::kStatusConvert;
    r.done = reader.read(r.status, r.position);
    const std::size_t staged = c.staged.size();
    std::uint8_t again = qv::kStatusConvert;
    double position = 0;
    // A finished reader has to say so again and must stage nothing twice, so the number of staged
    // messages is compared before and after.
    EXPECT_TRUE(reader.read(again, position));
    EXPECT_EQ(c.staged.size(), staged);
    return r;
}

// The headings in the order of staging, so that one comparison checks the number of messages,
// their order and that none is missing.
std::vector<std::string> subjects(const qvtest::FakeContext& c) {
    std::vector<std::string> s;
    for (const qv::StagedMessage& m : c.staged) s.push_back(m.heading);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Whole folders, with LF and with CR LF line ends

class PegasusFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(PegasusFolder, StagesEveryMessageWithItsHeaderFields) {
    const std::string& eol = GetParam();
    // Three messages with different tasks: a received one with an empty line at the start of its
    // body, one sent by the owner, and one whose body quotes the header of another mail.
    const std::string source =
        folderHeader() +
        pegasusMessage(
            {"From: John Doe <JD@X.example>", "To: me@home.example", "Subject: Re: Greetings",
             "Date: Mon, 5 Jan 1998 10:05:00 +0100", "", "", "Hello,", "", "Bye"},
            eol) +
        pegasusMessage({"From: me@home.example", "To: A Friend <Friend@Y.example>",
                        "Subject: Plans", "Date: 7 Jan 1998 09:30", "", "See you."},
                       eol) +
        pegasusMessage({"Delivered-To: me@home.example", "Reply-To: list@z.example",
                        "From: \"List\" <list@z.example>", "Subject: Digest", "", "Line one",
                        "---- Forwarded message ----", "From: inside@body.example",
                        "Date: Thu, 8 Jan 1998 10:00:00", "Subject: quoted", "", "after it"},
                       eol);
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.status, qv::kMessageFinished);
    // The position counts bytes of the source, so at the end it equals the source's full size.
    EXPECT_EQ(r.position, static_cast<double>(source.size()));
    EXPECT_EQ(c.counters().skipped, 0u);
    ASSERT_EQ(c.staged.size(), 3u);

    const qv::StagedMessage& a = c.staged[0];
    EXPECT_EQ(a.heading, "Greetings");
    EXPECT_EQ(a.sCisAdress, "jd@x.example");
    EXPECT_EQ(a.sName, "John Doe");
    EXPECT_EQ(a.rCisAdress, "me@home.example");
    // The "To:" line gives an address without a name, so the name comes from the mailbox.
    EXPECT_EQ(a.rName, "My Mailbox");
    EXPECT_EQ(a.mailType, 1);
    EXPECT_EQ(a.date, qv::makeDate(1, 5, 1998));
    // The hour is taken as written: 10:05 with the zone +0100 stays 10:05.
    EXPECT_EQ(a.time, qv::makeTime(10, 5, 0));
    // Two empty lines follow the header. The first closes it, the second is left out of the text,
    // and the empty line between "Hello," and "Bye" is kept.
    EXPECT_EQ(a.msgText, textOf({"Hello,", "", "Bye"}));
    EXPECT_EQ(a.forDescription, "My Mailbox");
    EXPECT_EQ(a.recipType, "TO");
    EXPECT_EQ(a.msgNumber, 250000u);

    const qv::StagedMessage& b = c.staged[1];
    EXPECT_EQ(b.mailType, 2);
    EXPECT_EQ(b.sCisAdress, "me@home.example");
    EXPECT_EQ(b.sName, "My Mailbox");
    EXPECT_EQ(b.rCisAdress, "friend@y.example");
    EXPECT_EQ(b.rName, "A Friend");
    EXPECT_EQ(b.date, qv::makeDate(1, 7, 1998));
    // The date line of this message has neither a weekday nor seconds. The seconds are then zero.
    EXPECT_EQ(b.time, qv::makeTime(9, 30, 0));
    EXPECT_EQ(b.msgText, textOf({"See you."}));
    EXPECT_EQ(b.msgNumber, 250001u);

    const qv::StagedMessage& d = c.staged[2];
    EXPECT_EQ(d.heading, "Digest");
    EXPECT_EQ(d.sCisAdress, "list@z.example");
    EXPECT_EQ(d.sName, "List");
    // The header has no date. The "Date:" line quoted in the body must not fill in for it, so date
    // and time stay 0.
    EXPECT_EQ(d.date, 0);
    EXPECT_EQ(d.time, 0);
    EXPECT_EQ(d.msgText,
              textOf({"Line one", "---- Forwarded message ----", "From: inside@body.example",
                      "Date: Thu, 8 Jan 1998 10:00:00", "Subject: quoted", "", "after it"}));
    for (const qv::StagedMessage& m : c.staged) {
        EXPECT_EQ(m.msgText.find("Inbox"), std::string::npos);
        EXPECT_EQ(m.msgText.find('\0'), std::string::npos);
        EXPECT_EQ(m.msgText.find('\x1A'), std::string::npos);
        // A double CR would mean that the CR of a CR LF file was kept and another CR LF added
        // behind it.
        EXPECT_EQ(m.msgText.find("\r\r"), std::string::npos);
    }
}

TEST_P(PegasusFolder, JoinsSoftLineBreaks) {
    const std::string& eol = GetParam();
    const std::string source =
        folderHeader() +
        pegasusMessage(simpleMail("soft", {"joined =", "here", "kept ==", "own line", "=",
                                           "after empty", "a=b", "twice=", "broken=", "end"}),
                       eol);
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 1u);
    // A single "=" at the end of a line joins the next line to it: "joined =" and "here" give
    // "joined here", and "twice=", "broken=", "end" give one word. A line ending in "==" stays as
    // it is, a line of "=" alone becomes an empty line, and an "=" within a line is plain text.
    EXPECT_EQ(c.staged[0].msgText, textOf({"joined here", "kept ==", "own line", "", "after empty",
                                           "a=b", "twicebrokenend"}));
}

// Soft breaks belong to the body: a header line that ends in "=" (an encoded word) does not
// swallow the header line after it.
TEST_P(PegasusFolder, LeavesHeaderLinesEndingInAnEqualsSignAlone) {
    const std::string& eol = GetParam();
    const std::string subject = "Subject: =?ISO-8859-1?Q?Caf=E9?=";
    const std::vector<std::string> body = {"Body line"};
    struct Case {
        std::string name;
        std::vector<std::string> header;
    };
    const std::string from = "From: Sender <sender@x.example>";
    const std::string to = "To: Friend <friend@y.example>";
    const std::string date = "Date: Tue, 6 Jan 1998 11:00:00";
    // In each case the encoded subject stands directly before another header line. If it swallowed
    // that line, the date, the receiver, the sender or the content type would be lost, and the
    // checks below would notice it.
    for (const Case& k : {Case{"date", {from, to, subject, date}},
                          Case{"receiver", {"From: me@home.example", subject, to, date}},
                          Case{"sender", {to, subject, from, date}},
                          Case{"html", {from, to, date, subject, "Content-Type: text/html"}}}) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> lines = k.header;
        lines.push_back("");
        lines.insert(lines.end(), body.begin(), body.end());
        const std::string source = folderHeader() + pegasusMessage(lines, eol);
        qvtest::FakeContext c(source, "Pegasus");
        setOwner(c);
        runReader(c);
        // The HTML mail is refused just when its content type was seen, so an empty staging list
        // and one skipped message prove that the line survived.
        if (k.name == "html") {
            EXPECT_TRUE(c.staged.empty());
            EXPECT_EQ(c.counters().skipped, 1u);
            continue;
        }
        ASSERT_EQ(c.staged.size(), 1u);
        const qv::StagedMessage& m = c.staged[0];
        // The encoded word is staged as it stands in the source, without being decoded.
        EXPECT_EQ(m.heading, "=?ISO-8859-1?Q?Caf=E9?=");
        EXPECT_EQ(m.date, qv::makeDate(1, 6, 1998));
        EXPECT_EQ(m.time, qv::makeTime(11, 0, 0));
        EXPECT_EQ(m.msgText, textOf(body));
        if (k.name == "receiver") {
            // This mail comes from an own address, so it counts as sent, and the "To:" line behind
            // the subject supplies the other party.
            EXPECT_EQ(m.mailType, 2);
            EXPECT_EQ(m.rCisAdress, "friend@y.example");
            EXPECT_EQ(m.rName, "Friend");
        } else {
            EXPECT_EQ(m.mailType, 1);
            EXPECT_EQ(m.sCisAdress, "sender@x.example");
            EXPECT_EQ(m.sName, "Sender");
        }
    }
}

TEST_P(PegasusFolder, KeepsLongAndEightBitLinesWhole) {
    const std::string& eol = GetParam();
    std::string thousand, fourFifty;
    for (int i = 0; i < 1000; ++i) thousand += static_cast<char>('a' + i % 26);
    for (int i = 0; i < 450; ++i) fourFifty += static_cast<char>(i % 2 ? '\xE9' : 'x');
    // The lines of 1000 and 450 characters are longer than a record of 400 and the third is
    // exactly that long. No line end may slip in where one record passes into the next. The first
    // literal is split because the "e" would otherwise belong to the hex escape.
    const std::vector<std::string> body = {
        "Gr\xFC\xDF"
        "e aus K\xF6ln \x80 5",
        thousand, fourFifty, std::string(400, 'z'), "end"};
    // A long soft-broken line goes on across its records.
    const std::string soft(700, 's');
    const std::string source = folderHeader() +
                               pegasusMessage(simpleMail("\xC4nderung", body), eol) +
                               pegasusMessage(simpleMail("soft", {soft + "=", soft}), eol);
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[0].heading, "\xC4nderung");
    EXPECT_EQ(c.staged[0].msgText, textOf(body));
    // Two halves of 700 characters must come out as a single line of 1400, without the "=" and
    // without a break between them.
    EXPECT_EQ(c.staged[1].msgText, textOf({soft + soft}));
}

TEST_P(PegasusFolder, ReadsFilesLargerThanTheWindow) {
    const std::string& eol = GetParam();
    std::string source = folderHeader();
    std::vector<std::vector<std::string>> bodies;
    for (int n = 0; n < 50; ++n) {
        std::vector<std::string> body;
        for (int l = 0; l < 12; ++l)
            body.push_back("message " + std::to_string(n) + " line " + std::to_string(l) +
                           std::string(30 + (n * 7 + l) % 40, static_cast<char>('a' + n % 26)));
        bodies.push_back(body);
        source += pegasusMessage(simpleMail("Message " + std::to_string(n), body), eol);
    }
    std::vector<std::string> big;
    for (int l = 0; l < 600; ++l) {
        std::string line = "big " + std::to_string(l) + " ";
        // Fills each line so that it takes exactly 100 bytes including its line end, 60000 bytes
        // for the 600 lines. The start of the line must stay shorter than that, as the subtraction
        // is unsigned and would wrap.
        line += std::string(100 - eol.size() - line.size(), static_cast<char>('A' + l % 26));
        big.push_back(line);
    }
    source += pegasusMessage(simpleMail("Big", big), eol) +
              pegasusMessage(simpleMail("Last", {"the end"}), eol);
    ASSERT_GT(source.size(), 80000u);

    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.position, static_cast<double>(source.size()));
    ASSERT_EQ(c.staged.size(), 52u);
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(c.staged[n].heading, "Message " + std::to_string(n));
        EXPECT_EQ(c.staged[n].msgText, textOf(bodies[n])) << n;
    }
    // A staged line has 100 minus the source's line end, plus two for CR LF. That makes 101 bytes
    // per line and 60600 in all for LF, and 100 and 60000 for CR LF.
    EXPECT_EQ(c.staged[50].msgText.size(), 600 * (102 - eol.size()));
    EXPECT_EQ(c.staged[50].msgText, textOf(big));
    EXPECT_EQ(c.staged[51].msgText, textOf({"the end"}));
}

TEST_P(PegasusFolder, AnEmptyLastLineIsNoPartOfTheMessage) {
    const std::string& eol = GetParam();
    // The first body ends in an empty line, so an extra line end stands directly before the
    // Ctrl-Z. The staged text must stop after "body".
    const std::string source = folderHeader() +
                               pegasusMessage(simpleMail("one", {"body", ""}), eol) +
                               pegasusMessage(simpleMail("two", {"b"}), eol);
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    runReader(c);
    EXPECT_EQ(subjects(c), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(c.staged[0].msgText, textOf({"body"}));
}

// Each test of the suite runs once per line end, and the parameter is the `eol` given to the
// message builder.
INSTANTIATE_TEST_SUITE_P(LineEnds, PegasusFolder, ::testing::Values(kLf, kCrLf),
                         [](const auto& info) { return info.param == kCrLf ? "CrLf" : "Lf"; });

// ---------------------------------------------------------------------------------------------
// The bytes before the first message

struct HeaderCase {
    const char* what;
    std::string header;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of HeaderCase. It prints the short description in place of the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.what;
}

class PegasusFolderHeader : public ::testing::TestWithParam<HeaderCase> {};

// Whatever stands before the first message, both messages must come out with their own sender,
// heading and body. A folder name with a colon is the hard case, because it looks like a header
// field itself.
TEST_P(PegasusFolderHeader, NeverGluesOntoTheFirstMessage) {
    for (const std::string& eol : {kLf, kCrLf}) {
        const std::string source =
            GetParam().header +
            pegasusMessage({"Delivered-To: me@home.example", "Reply-To: r@b.example",
                            "From: a@b.example", "Subject: first", "", "first body"},
                           eol) +
            pegasusMessage({"From: c@d.example", "Subject: second", "", "second body"}, eol);
        qvtest::FakeContext c(source, "Pegasus");
        setOwner(c);
        runReader(c);
        ASSERT_EQ(c.staged.size(), 2u) << eol.size();
        EXPECT_EQ(c.staged[0].sCisAdress, "a@b.example") << eol.size();
        EXPECT_EQ(c.staged[0].heading, "first");
        EXPECT_EQ(c.staged[0].msgText, textOf({"first body"}));
        EXPECT_EQ(c.staged[1].sCisAdress, "c@d.example");
    }
}

// The control bytes are given with their length, 8, because the third is NUL and would end a plain
// literal after two. With the 120 bytes before them they make up the usual 128. They include a
// Ctrl-Z that follows no line end.
INSTANTIATE_TEST_SUITE_P(
    Headers, PegasusFolderHeader,
    ::testing::Values(
        HeaderCase{"none", ""}, HeaderCase{"NUL padding", folderHeader()},
        HeaderCase{"control bytes after the padding",
                   folderHeader("Inbox", 120) + std::string("\x01\x02\x00\x05\x1A\x03\x7F\x04", 8)},
        HeaderCase{"a colon in the folder's name", folderHeader("Folder: Inbox")},
        HeaderCase{"a line end after the padding", folderHeader() + "\r\n"},
        HeaderCase{"a header longer than the window", folderHeader("Inbox: old", 25000) + "\x01"}));

// ---------------------------------------------------------------------------------------------
// The file's end, gaps, refused messages

TEST(PegasusEnds, TheLastMessageIsStagedWithOrWithoutItsEnd) {
    // The last message may end with LF and Ctrl-Z, CR LF and Ctrl-Z, a line end alone, or nothing
    // at all. The staged text is the same each time, so a missing last line end is supplied.
    for (const std::string& end :
         {std::string("\n\x1A"), std::string("\r\n\x1A"), std::string("\n"), std::string()}) {
        const std::string source = folderHeader() + pegasusMessage(simpleMail("one", {"a"})) +
                                   "From: x@y.example\nSubject: two\n\nbody\nlast line" + end;
        qvtest::FakeContext c(source, "Pegasus");
        setOwner(c);
        const Calls r = runReader(c);
        EXPECT_EQ(r.position, static_cast<double>(source.size()));
        ASSERT_EQ(c.staged.size(), 2u) << end.size();
        EXPECT_EQ(c.staged[1].msgText, textOf({"body", "last line"})) << end.size();
    }
}

TEST(PegasusEnds, LineEndsAndPaddingBetweenMessagesAreNoPartOfThem) {
    // Between the messages stand stray line ends, ten NUL bytes and a second Ctrl-Z, and more line
    // ends and NUL bytes follow the last one. The position must still reach the end of the source.
    const std::string source = folderHeader() + pegasusMessage(simpleMail("one", {"a"})) +
                               "\r\n\n" + std::string(10, '\0') + kEnd +
                               pegasusMessage(simpleMail("two", {"b"})) + "\n\n" +
                               std::string(3, '\0');
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    const Calls r = runReader(c);
    EXPECT_EQ(r.position, static_cast<double>(source.size()));
    EXPECT_EQ(subjects(c), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(c.staged[1].sCisAdress, "sender@x.example");
    EXPECT_EQ(c.staged[1].msgText, textOf({"b"}));
    // Ids start at 250000, so two messages leave 250002 as the next one. A higher number would
    // show that the padding had been taken for a message.
    EXPECT_EQ(c.nextId(), 250002u) << "no empty message took an id";
}

TEST(PegasusEnds, FilesWithoutMessages) {
    // The sources are an empty file, a folder header alone, lines without a colon, and one run of
    // 30000 characters without a line end. None of them holds a header field, so nothing is staged
    // and nothing counted as refused.
    for (const std::string& source :
         {std::string(), folderHeader(), std::string("no colon\nanywhere\n\x1A"),
          std::string(30000, 'x')}) {
        qvtest::FakeContext c(source, "Pegasus");
        setOwner(c);
        const Calls r = runReader(c);
        EXPECT_TRUE(r.done);
        // For the empty source the expected position is 1 and not 0; for the others it is their
        // size.
        EXPECT_EQ(r.position, static_cast<double>(std::max<std::size_t>(source.size(), 1)));
        EXPECT_TRUE(c.staged.empty()) << source.size();
        EXPECT_EQ(c.counters().skipped, 0u);
    }
}

TEST(PegasusEnds, RefusedMessagesAreCountedAndHeaderOnlyOnesVanish) {
    const std::string source =
        folderHeader() +
        pegasusMessage(
            {"From: a@b.example", "Subject: html", "Content-Type: text/html", "", "<p>x</p>"}) +
        pegasusMessage({"From: a@b.example", "Subject: header only"}) +
        pegasusMessage({"From: a@b.example", "Subject: parts",
                        "Content-Type: multipart/alternative; boundary=\"b1\"", "", "preamble",
                        "--b1", "Content-Type: text/plain", "", "plain part", "--b1",
                        "Content-Type: text/html", "", "<p>plain part</p>", "--b1--"}) +
        pegasusMessage({"From: a@b.example", "Subject: no boundary",
                        "Content-Type: multipart/mixed", "", "x"});
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    runReader(c);
    EXPECT_EQ(subjects(c), (std::vector<std::string>{"parts"}));
    // The two counted are the HTML mail and the multipart mail without a boundary. The mail with a
    // header and no body is neither staged nor counted.
    EXPECT_EQ(c.counters().skipped, 2u);
    // Of the multipart mail, the preamble and the plain part are kept. The boundary lines, the
    // headers of the parts and the HTML part are left out.
    EXPECT_EQ(c.staged[0].msgText, textOf({"preamble", "plain part"}));
}

// ---------------------------------------------------------------------------------------------
// Damaged folders

struct Folder {
    std::string source;
    // The byte offset in `source` at which each message begins, with the same index as `bodies`.
    std::vector<std::size_t> starts;
    std::vector<std::vector<std::string>> bodies;
};

Folder fiftyMessages() {
    Folder f{folderHeader(), {}, {}};
    for (int n = 0; n < 50; ++n) {
        std::vector<std::string> body;
        // Each line begins with its message and line number, so a test can find a given line in
        // the source by searching for it.
        for (int l = 0; l < 10; ++l)
            body.push_back("body " + std::to_string(n) + "." + std::to_string(l) + " " +
                           std::string(50, static_cast<char>('a' + l)));
        // The offset is taken before the message is appended, while the size of the source is
        // still the place where it will begin.
        f.starts.push_back(f.source.size());
        f.bodies.push_back(body);
        f.source += pegasusMessage(simpleMail("Message " + std::to_string(n), body));
    }
    return f;
}

TEST(PegasusDamaged, ATruncatedFileStagesWhatItHolds) {
    const Folder f = fiftyMessages();
    // "body 29.4 " has ten characters, so the cut leaves these and ten of the fifty filler
    // characters. The file ends within the fifth body line of message 29.
    const std::size_t cut = f.source.find("body 29.4 ") + 20;
    qvtest::FakeContext c(f.source.substr(0, cut), "Pegasus");
    setOwner(c);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.position, static_cast<double>(cut));
    // Messages 0 to 28 are whole and message 29 is staged with what is left of it, which makes 30.
    ASSERT_EQ(c.staged.size(), 30u);
    EXPECT_EQ(c.staged[28].msgText, textOf(f.bodies[28]));
    std::vector<std::string> partial(f.bodies[29].begin(), f.bodies[29].begin() + 4);
    // The four whole lines are followed by the 20 characters that remain of the fifth. textOf()
    // puts CR LF behind them, as the reader is expected to do for a line that was cut.
    partial.push_back(f.bodies[29][4].substr(0, 20));
    EXPECT_EQ(c.staged[29].msgText, textOf(partial));
}

TEST(PegasusDamaged, AFailingBlockReadEndsTheFileWhereTheReadingStopped) {
    const Folder f = fiftyMessages();
    ASSERT_GT(f.source.size(), 30000u);
    qvtest::FakeContext c(f.source, "Pegasus");
    setOwner(c);
    c.failBlocksAfter(3);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    // Three blocks of 10000 bytes are delivered before the reading fails, so the position stays at
    // 30000 and does not jump to the size of the file.
    EXPECT_EQ(r.position, 30000.0);
    // Index of the last message that begins before byte 30000, the one being read when the blocks
    // fail.
    std::size_t inProgress = 0;
    while (inProgress + 1 < f.starts.size() && f.starts[inProgress + 1] < 30000) ++inProgress;
    // The empty line that closes this message's header must lie before the cut. Otherwise the
    // message would have no body and would vanish, and the count below would be one too high.
    ASSERT_LT(f.source.find("\n\n", f.starts[inProgress]), 30000u) << "cut in a body";
    ASSERT_EQ(c.staged.size(), inProgress + 1);
    for (std::size_t n = 0; n < inProgress; ++n)
        EXPECT_EQ(c.staged[n].msgText, textOf(f.bodies[n])) << n;
    const std::string& last = c.staged[inProgress].msgText;
    const std::string full = textOf(f.bodies[inProgress]);
    EXPECT_LT(last.size(), full.size());
    // The last two characters are the CR LF that closes the cut line. Without them the staged text
    // must be the exact beginning of the full one.
    EXPECT_EQ(full.substr(0, last.size() - 2) + "\r\n", last);
}

TEST(PegasusDamaged, BinaryJunkInsideABodyStaysInThatMessage) {
    // The seed is fixed and the standard defines the sequence of mt19937, so each run gets the
    // same junk.
    std::mt19937 random(11);
    std::string junk(3000, '\0');
    for (char& ch : junk) {
        ch = static_cast<char>(random() & 0xFF);
        if (ch == '\x1A') ch = 'x';  // a Ctrl-Z after a LF would end the message
    }
    const std::string source = folderHeader() + pegasusMessage(simpleMail("one", {"a"})) +
                               pegasusMessage(simpleMail("two", {"before junk", junk})) +
                               pegasusMessage(simpleMail("three", {"c"}));
    qvtest::FakeContext c(source, "Pegasus");
    setOwner(c);
    runReader(c);
    EXPECT_EQ(subjects(c), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(c.staged[2].msgText, textOf({"c"}));
    // "before junk" and its CR LF are 13 characters. The junk behind them is not compared, since
    // the bytes in it that act as line ends decide how it is split up.
    EXPECT_EQ(c.staged[1].msgText.substr(0, 13), "before junk\r\n");
}

}  // namespace
