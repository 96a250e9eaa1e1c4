// The Eudora mailbox reader and its table of contents.
#include "readers/eudora.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

// The EudoraMailbox suite runs under both line ends, so each of its tests takes the line end from
// GetParam() instead of writing one out.
const std::string kCrLf = "\r\n";
const std::string kLf = "\n";

// ---------------------------------------------------------------------------------------------
// Fixture builders: files laid out as the format has them.

// One mailbox message: the separator line with its date, then `lines` (header lines, the
// empty line, body lines), every line ended by `eol`.
std::string eudoraMessage(const std::vector<std::string>& lines, const std::string& eol = kCrLf,
                          const std::string& date = "Mon Jan 05 10:05:00 1998") {
    // The date stands in the separator line itself. The reader falls back on it when a message has
    // no Date header, which is why callers can set it.
    std::string s = "From ???@??? " + date + eol;
    for (const std::string& l : lines) s += l + eol;
    return s;
}

// A received mail with a subject and body lines.
std::vector<std::string> simpleMail(const std::string& subject,
                                    const std::vector<std::string>& body) {
    // The trailing empty string becomes the empty line that ends the headers; without it the body
    // would count as header lines and the message would not be staged. The Date header differs
    // from the separator's default date, so a mix-up of the two shows.
    std::vector<std::string> lines = {"From: Sender <sender@x.example>", "To: me@home.example",
                                      "Subject: " + subject, "Date: Tue, 6 Jan 1998 11:00:00", ""};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

// The text the reader stages for body lines: each line followed by CR LF.
std::string textOf(const std::vector<std::string>& lines) {
    // The line end is CR LF even for a mailbox written with LF alone, because the expected text
    // has the same line ends whatever the file used.
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// Writes n in little-endian order over four bytes that must already exist, so at + 4 may not
// exceed the size. The shift binds tighter than the mask: 500 (hex 1F4) gives F4 01 00 00.
void put32(std::string& s, std::size_t at, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(n >> (8 * i) & 0xFF);
}

// Bytes that never hold a run of FF.
std::string filler(std::size_t size, unsigned seed = 0) {
    std::string s(size, ' ');
    // The remainder keeps every value at 199 or below, so FF (255) cannot occur and filler never
    // forms an entry marker by accident.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed) % 200);
    return s;
}

// A table-of-contents entry as far as it is read: six FF bytes, a byte that is not FF, and 38
// bytes from its start the 0-based offset of its message, in an entry of 218 bytes.
std::string tocEntry(std::uint32_t offset) {
    // Seeding with the offset makes the filler differ between entries. The offset's own bytes may
    // be FF, but there are just four of them between filler bytes, so they cannot make up the six
    // of a marker.
    std::string e = filler(218, offset);
    e.replace(0, 6, std::string(6, '\xFF'));
    e[6] = '\x01';
    put32(e, 38, offset);
    return e;
}

// A table of contents: a header of its own, then one entry per offset.
std::string tableOfContents(const std::vector<std::uint32_t>& offsets,
                            std::size_t headerSize = 104) {
    // With the default header the first marker stands at byte 104 and entry n starts at 104 + 218
    // * n. The layout cases below count on these numbers when they patch or cut the bytes.
    std::string s = filler(headerSize, 3);
    for (const std::uint32_t o : offsets) s += tocEntry(o);
    return s;
}

// The owner of the run's mailbox, as the Import Wizard loads it.
void setOwner(qvtest::FakeContext& c) {
    // These must be lower case with the main address first: the fake's ownAddress() lowers the
    // sender before it looks here, and hands out the front entry as the owner.
    c.ownAddresses = {"me@home.example", "me@work.example"};
    c.editSelection().mailboxName = "My Mailbox";
    // The spelling differs in case from the entry in ownAddresses, so a test can tell that the
    // staged address is the one of the selection and not the one ownAddress() put in.
    c.editSelection().mailboxAddress = "Me@Home.example";
}

// The status and position fields are handed to the reader by reference, so after runReader() they
// hold what the first convert call left in them.
struct Calls {
    bool started = false;  // what the start call answered
    bool done = false;     // what the first convert call answered
    double position = 0;
    std::uint8_t status = 0;
};

// The engine's calls on one file: start, then one convert call (the reader converts the whole
// file in it); a second convert call must find nothing more.
Calls runReader(qvtest::FakeContext& c) {
    qv::ReadEudora reader(c);
    Calls r;
    r.status = qv::kStatusStart;
    r.started = reader.read(r.status, r.position);
    r.status = qv::kStatusConvert;
    r.done = reader.read(r.status, r.position);
    // The count is taken before the second convert call. That call gets a status and a position of
    // its own, so that it cannot overwrite the results returned to the test.
    const std::size_t staged = c.staged.size();
    std::uint8_t again = qv::kStatusConvert;
    double position = 0;
    EXPECT_TRUE(reader.read(again, position));
    EXPECT_EQ(c.staged.size(), staged);
    return r;
}

// Headings in the order of staging, so a comparison checks the order and the number of messages as
// well as their subjects.
std::vector<std::string> subjects(const qvtest::FakeContext& c) {
    std::vector<std::string> s;
    for (const qv::StagedMessage& m : c.staged) s.push_back(m.heading);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Whole mailboxes

class EudoraMailbox : public ::testing::TestWithParam<std::string> {};

// Three messages cover a received mail, a sent mail without a Date header, and a mail whose body
// holds lines that look like headers.
TEST_P(EudoraMailbox, StagesEveryMessageWithItsHeaderFields) {
    const std::string& eol = GetParam();
    const std::string source =
        eudoraMessage({"From: John Doe <JD@X.example>", "To: me@home.example",
                       "Subject: Re: Greetings", "Date: Tue, 6 Jan 1998 11:00:00 +0100", "",
                       "Hello,", "", "> From: quoted@x.example", "> Subject: old", "Bye"},
                      eol) +
        eudoraMessage({"To: A Friend <friend@y.example>", "From: me@home.example", "Subject: Plans",
                       "", "See you."},
                      eol, "Wed Jan 07 09:30:15 1998") +
        eudoraMessage(
            {"Delivered-To: me@home.example", "Reply-To: list@z.example",
             "From: \"List\" <list@z.example>", "Subject: Digest", "Date: 8 Jan 1998 12:00", "",
             "Line one", "From: inside@body.example", "Date: Thu, 8 Jan 1998 10:00:00",
             "Subject: quoted", "", "after the quoted block"},
            eol);
    qvtest::FakeContext c(source, "Eudora");
    setOwner(c);
    const Calls r = runReader(c);
    // The start call answers false because there is still work to do; the convert call answers
    // true once the file is finished.
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.status, qv::kMessageFinished);
    EXPECT_EQ(r.position, static_cast<double>(source.size()));
    EXPECT_EQ(c.counters().skipped, 0u);
    ASSERT_EQ(c.staged.size(), 3u);

    const qv::StagedMessage& a = c.staged[0];
    // The reply prefix is dropped from the heading: "Re: Greetings" is staged as "Greetings".
    EXPECT_EQ(a.heading, "Greetings");
    EXPECT_EQ(a.sCisAdress, "jd@x.example");
    EXPECT_EQ(a.sName, "John Doe");
    EXPECT_EQ(a.rCisAdress, "Me@Home.example");
    EXPECT_EQ(a.rName, "My Mailbox");
    // Types 1 and 2 are the answers of ownAddress(): 1 for a received mail, 2 when the sender is
    // one of the owner's addresses.
    EXPECT_EQ(a.mailType, 1);
    // makeDate() takes month, day, year. The Date header wins over the separator's 5 January
    // 10:05, and its zone is not applied: 11:00 +0100 stays 11:00.
    EXPECT_EQ(a.date, qv::makeDate(1, 6, 1998));
    EXPECT_EQ(a.time, qv::makeTime(11, 0, 0));
    EXPECT_EQ(a.msgText,
              textOf({"Hello,", "", "> From: quoted@x.example", "> Subject: old", "Bye"}));
    EXPECT_EQ(a.forDescription, "My Mailbox");
    EXPECT_EQ(a.recipType, "TO");
    // The fake's nextId() starts at 250000 and each staged message takes one number, so three
    // messages leave the counter at 250003.
    EXPECT_EQ(a.msgNumber, 250000u);
    EXPECT_EQ(a.refNumber, 250000u);

    const qv::StagedMessage& b = c.staged[1];
    EXPECT_EQ(b.mailType, 2);
    EXPECT_EQ(b.sCisAdress, "Me@Home.example");
    EXPECT_EQ(b.sName, "My Mailbox");
    EXPECT_EQ(b.rCisAdress, "friend@y.example");
    EXPECT_EQ(b.rName, "A Friend");
    // This message has no Date header, so date and time come from its separator line, seconds
    // included.
    EXPECT_EQ(b.date, qv::makeDate(1, 7, 1998));
    EXPECT_EQ(b.time, qv::makeTime(9, 30, 15));
    EXPECT_EQ(b.msgText, textOf({"See you."}));
    EXPECT_EQ(b.msgNumber, 250001u);

    // A quoted header block in a body is body text.
    const qv::StagedMessage& d = c.staged[2];
    EXPECT_EQ(d.heading, "Digest");
    EXPECT_EQ(d.sCisAdress, "list@z.example");
    EXPECT_EQ(d.sName, "List");
    // The header has neither a weekday nor seconds; the seconds become 0. The Date line quoted in
    // the body says 10:00 and must not replace the 12:00 of the header.
    EXPECT_EQ(d.date, qv::makeDate(1, 8, 1998));
    EXPECT_EQ(d.time, qv::makeTime(12, 0, 0));
    EXPECT_EQ(d.msgText,
              textOf({"Line one", "From: inside@body.example", "Date: Thu, 8 Jan 1998 10:00:00",
                      "Subject: quoted", "", "after the quoted block"}));
    EXPECT_EQ(c.nextId(), 250003u);
}

TEST_P(EudoraMailbox, KeepsLongAndEightBitLinesWhole) {
    const std::string& eol = GetParam();
    std::string thousand, fourFifty;
    for (int i = 0; i < 1000; ++i) thousand += static_cast<char>('a' + i % 26);
    for (int i = 0; i < 450; ++i) fourFifty += static_cast<char>(i % 2 ? '\xE9' : 'x');
    // The first literal is split in two because a hex escape takes in every hex digit that
    // follows: written in one piece, the "e" after \xDF would become part of the escape.
    const std::vector<std::string> body = {
        "Gr\xFC\xDF"
        "e aus K\xF6ln \x80 5",
        thousand, fourFifty, std::string(400, 'z'), "end"};
    const std::string source = eudoraMessage(simpleMail("\xC4nderung", body), eol) +
                               eudoraMessage(simpleMail("next", {"x"}), eol);
    qvtest::FakeContext c(source, "Eudora");
    setOwner(c);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[0].heading, "\xC4nderung");
    EXPECT_EQ(c.staged[0].msgText, textOf(body));
    EXPECT_EQ(c.staged[1].msgText, textOf({"x"}));
}

TEST_P(EudoraMailbox, ReadsFilesLargerThanTheWindow) {
    const std::string& eol = GetParam();
    std::string source;
    std::vector<std::vector<std::string>> bodies;
    for (int n = 0; n < 50; ++n) {
        std::vector<std::string> body;
        // Line lengths vary from message to message and line to line, so that the block boundaries
        // fall on different parts of the messages.
        for (int l = 0; l < 12; ++l)
            body.push_back("message " + std::to_string(n) + " line " + std::to_string(l) +
                           std::string(30 + (n * 7 + l) % 40, static_cast<char>('a' + n % 26)));
        bodies.push_back(body);
        source += eudoraMessage(simpleMail("Message " + std::to_string(n), body), eol);
    }
    // One body of 60,000 bytes with its line ends, then a last short message.
    std::vector<std::string> big;
    for (int l = 0; l < 600; ++l) {
        std::string line = "big " + std::to_string(l) + " ";
        // Pads each line so that it takes 100 bytes together with its line end, which makes 600
        // lines exactly 60,000 bytes under either line end.
        line += std::string(100 - eol.size() - line.size(), static_cast<char>('A' + l % 26));
        big.push_back(line);
    }
    source += eudoraMessage(simpleMail("Big", big), eol) +
              eudoraMessage(simpleMail("Last", {"the end"}), eol);
    ASSERT_GT(source.size(), 80000u);

    qvtest::FakeContext c(source, "Eudora");
    setOwner(c);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.position, static_cast<double>(source.size()));
    // Fifty numbered messages, the big one and the last one.
    ASSERT_EQ(c.staged.size(), 52u);
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(c.staged[n].heading, "Message " + std::to_string(n));
        EXPECT_EQ(c.staged[n].msgText, textOf(bodies[n])) << n;
    }
    // A line holds 100 - eol.size() characters and is staged with two bytes of line end. From a CR
    // LF file that gives 60,000 bytes, from an LF file 60,600.
    EXPECT_EQ(c.staged[50].msgText.size(), 600 * (102 - eol.size()));
    EXPECT_EQ(c.staged[50].msgText, textOf(big));
    EXPECT_EQ(c.staged[51].msgText, textOf({"the end"}));
}

// The generator names the cases, because the parameters themselves are line ends and unfit for a
// test name, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(LineEnds, EudoraMailbox, ::testing::Values(kCrLf, kLf),
                         [](const auto& info) { return info.param == kCrLf ? "CrLf" : "Lf"; });

TEST(EudoraMailboxEnds, ASeparatorInsideALineEndsTheMessageThere) {
    const std::string source =
        eudoraMessage(simpleMail("one", {"first line", "no line end here"})) +
        "text before From ???@??? Tue Jan 06 08:00:00 1998\r\nFrom: b@c.example\r\n"
        "Subject: two\r\n\r\nsecond body\r\n";
    // The separator glued onto the line is the next message's start.
    qvtest::FakeContext c(source, "Eudora");
    setOwner(c);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 2u);
    // The piece before the separator becomes the last line of message one. It keeps its trailing
    // space and gains a line end that the file does not have there.
    EXPECT_EQ(c.staged[0].msgText, textOf({"first line", "no line end here", "text before "}));
    EXPECT_EQ(c.staged[1].heading, "two");
    EXPECT_EQ(c.staged[1].sCisAdress, "b@c.example");
    EXPECT_EQ(c.staged[1].msgText, textOf({"second body"}));
}

TEST(EudoraMailboxEnds, TheLastLineOfTheFileStaysWithOrWithoutItsLineEnd) {
    // All three endings must give the same text, since a last line without a line end gets one
    // when staged. The position still counts the real bytes of the file.
    for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string()}) {
        const std::string source =
            eudoraMessage(simpleMail("one", {"a"})) + eudoraMessage(simpleMail("two", {"b"})) +
            "From ???@??? Mon Jan 05 10:05:00 1998\r\nSubject: three\r\n\r\nbody\r\nlast line" +
            end;
        qvtest::FakeContext c(source, "Eudora");
        setOwner(c);
        const Calls r = runReader(c);
        EXPECT_EQ(r.position, static_cast<double>(source.size()));
        ASSERT_EQ(c.staged.size(), 3u);
        EXPECT_EQ(c.staged[2].msgText, textOf({"body", "last line"})) << end.size();
    }
}

TEST(EudoraMailboxEnds, AMessageWithoutAnEmptyLineIsNotWrittenNorCounted) {
    // The next separator comes before any empty line, so the first message never reaches a body.
    // It is dropped without raising the skipped counter.
    const std::string source = eudoraMessage({"From: a@b.example", "Subject: header only"}) +
                               eudoraMessage(simpleMail("kept", {"body"}));
    qvtest::FakeContext c(source, "Eudora");
    setOwner(c);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].heading, "kept");
    EXPECT_EQ(c.counters().skipped, 0u);
}

TEST(EudoraMailboxEnds, FilesWithoutMessages) {
    // In order: no bytes at all, text without a separator, a separator with neither date nor
    // message, and 30,000 bytes without a single line end.
    for (const std::string& source :
         {std::string(), std::string("no separator\r\nin this file\r\n"),
          std::string("From ???@???\r\n"), std::string(30000, 'x')}) {
        qvtest::FakeContext c(source, "Eudora");
        setOwner(c);
        const Calls r = runReader(c);
        EXPECT_TRUE(r.done);
        // An empty file reports position 1, not 0; the other files report their size.
        EXPECT_EQ(r.position, static_cast<double>(std::max<std::size_t>(source.size(), 1)));
        EXPECT_TRUE(c.staged.empty()) << source.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged mailboxes

struct Damaged {
    std::string source;
    std::vector<std::size_t> starts;  // the offsets of the messages' separators
    std::vector<std::vector<std::string>> bodies;
};

// Each start is noted before its message is appended, so it is the 0-based offset of the
// separator. The message and line numbers in the body text let a test find one particular line.
Damaged fiftyMessages() {
    Damaged d;
    for (int n = 0; n < 50; ++n) {
        std::vector<std::string> body;
        for (int l = 0; l < 10; ++l)
            body.push_back("body " + std::to_string(n) + "." + std::to_string(l) + " " +
                           std::string(50, static_cast<char>('a' + l)));
        d.starts.push_back(d.source.size());
        d.bodies.push_back(body);
        d.source += eudoraMessage(simpleMail("Message " + std::to_string(n), body));
    }
    return d;
}

TEST(EudoraDamaged, ATruncatedFileStagesWhatItHolds) {
    const Damaged d = fiftyMessages();
    // Cut in the middle of a body line of message 29.
    const std::size_t cut = d.source.find("body 29.4 ") + 20;
    qvtest::FakeContext c(d.source.substr(0, cut), "Eudora");
    setOwner(c);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.position, static_cast<double>(cut));
    // Messages 0 to 29, the last of them incomplete.
    ASSERT_EQ(c.staged.size(), 30u);
    EXPECT_EQ(c.staged[28].msgText, textOf(d.bodies[28]));
    std::vector<std::string> partial(d.bodies[29].begin(), d.bodies[29].begin() + 4);
    partial.push_back(d.bodies[29][4].substr(0, 20));
    EXPECT_EQ(c.staged[29].msgText, textOf(partial));
}

TEST(EudoraDamaged, AFailingBlockReadEndsTheFileWhereTheReadingStopped) {
    const Damaged d = fiftyMessages();
    // Three blocks of 10,000 bytes are read before the failure. The file must be longer than that,
    // or the fourth read would meet the end of the file instead of the error.
    ASSERT_GT(d.source.size(), 30000u);
    qvtest::FakeContext c(d.source, "Eudora");
    setOwner(c);
    c.failBlocksAfter(3);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.position, 30000.0);
    // The message in progress at byte 30,000 is staged with what was read of it.
    std::size_t inProgress = 0;
    while (inProgress + 1 < d.starts.size() && d.starts[inProgress + 1] < 30000) ++inProgress;
    // The cut must lie beyond the empty line of the message in progress, as a message still in its
    // headers would not be staged and the count below would be one less.
    ASSERT_LT(d.source.find("\r\n\r\n", d.starts[inProgress]), 30000u) << "cut in a body";
    ASSERT_EQ(c.staged.size(), inProgress + 1);
    for (std::size_t n = 0; n < inProgress; ++n)
        EXPECT_EQ(c.staged[n].msgText, textOf(d.bodies[n])) << n;
    const std::string& last = c.staged[inProgress].msgText;
    const std::string full = textOf(d.bodies[inProgress]);
    EXPECT_LT(last.size(), full.size());
    // The staged text ends with a line end that the cut line did not have. Without those two bytes
    // it must be a prefix of the full body.
    EXPECT_EQ(full.substr(0, last.size() - 2) + "\r\n", last);
}

TEST(EudoraDamaged, BinaryJunkInsideABodyStaysInThatMessage) {
    // The fixed seed yields the same junk in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string junk(3000, '\0');
    for (char& ch : junk) ch = static_cast<char>(random() & 0xFF);
    const std::string source = eudoraMessage(simpleMail("one", {"a"})) +
                               eudoraMessage(simpleMail("two", {"before junk"})) + junk + "\r\n" +
                               eudoraMessage(simpleMail("three", {"c"}));
    // Checks the fixture: the first separator after "before junk" is also the last of the file, so
    // the random bytes hold none that would start another message.
    ASSERT_EQ(source.find("From ???@???", source.find("before junk")),
              source.rfind("From ???@???"));
    qvtest::FakeContext c(source, "Eudora");
    setOwner(c);
    runReader(c);
    EXPECT_EQ(subjects(c), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(c.staged[2].msgText, textOf({"c"}));
    // Only the 13 bytes before the junk are compared; the test does not pin down how the junk
    // itself is split into lines.
    EXPECT_EQ(c.staged[1].msgText.substr(0, 13), "before junk\r\n");
}

// ---------------------------------------------------------------------------------------------
// The table of contents

struct TocLayout {
    const char* what;
    std::string bytes;
    // Positions are 1-based while the table's offsets are 0-based: offset 500 is expected as 501.
    std::vector<std::uint64_t> positions;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay beside the
// type. A failing case then shows its description instead of raw bytes.
void PrintTo(const TocLayout& c, std::ostream* os) {
    *os << c.what;
}

class EudoraTocLayout : public ::testing::TestWithParam<TocLayout> {};

TEST_P(EudoraTocLayout, GivesTheListedStartPositions) {
    // The mailbox may be empty here, as the positions come from the table alone.
    qvtest::FakeContext c("", "Eudora");
    c.setSourceFileName("Mail/In.mbx");
    c.addCompanion("Mail/In.toc", GetParam().bytes);
    EXPECT_EQ(qv::ReadEudoraTOC(c), GetParam().positions);
    // The table's name is the mailbox's name with its extension replaced by an upper-case TOC. The
    // companion is still found because the fake compares names without regard to case.
    EXPECT_EQ(c.companionOpens, (std::vector<std::string>{"Mail/In.TOC"}));
    // The fake counts up when a companion is opened and down when it is destroyed, so 0 means the
    // reader has let go of the table.
    EXPECT_EQ(c.companionsOpen, 0);
}

std::vector<TocLayout> tocLayouts() {
    std::vector<TocLayout> cases;
    cases.push_back({"three entries", tableOfContents({0, 500, 1234}), {1, 501, 1235}});
    // The offset in the first entry does not count: it says 777, yet the first position is 1.
    cases.push_back({"the first entry is the file's start", tableOfContents({777, 500}), {1, 501}});
    cases.push_back({"no entry", tableOfContents({}), {}});
    cases.push_back({"an empty file", "", {}});
    {
        // A seventh FF before the marker: the entry starts with the last six of them.
        std::string s = tableOfContents({0}) + "\xFF" + tocEntry(777);
        // Measured from the seventh FF back, the offset field would be read one byte too early and
        // 778 would not come out.
        cases.push_back({"a longer run of FF", s, {1, 778}});
    }
    {
        // Six FF within the 38 bytes after an entry's marker are part of that entry.
        std::string s = tableOfContents({0});
        // The false marker takes bytes 10 to 16 of the first entry, clear of the offset at bytes
        // 38 to 41. Seven bytes replace seven, so nothing behind them moves.
        s.replace(104 + 10, 7, std::string(6, '\xFF') + "\x02");
        s += tocEntry(300);
        cases.push_back({"a marker inside an entry", s, {1, 301}});
    }
    {
        std::string s = tableOfContents({0, 4242});
        // The offset fills bytes 38 to 41 of an entry, so 42 bytes of the last entry are just
        // enough to read it.
        cases.push_back(
            {"an offset in the file's last bytes", s.substr(0, s.size() - 218 + 42), {1, 4243}});
        // One byte less cuts the offset, and the entry is left out rather than read from three
        // bytes.
        cases.push_back({"an offset cut by the file's end", s.substr(0, s.size() - 218 + 41), {1}});
    }
    {
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint64_t> positions;
        // 104 + 150 * 218 makes 32,804 bytes, so the table spans more than three blocks of 10,000.
        for (std::uint32_t n = 0; n < 150; ++n) {
            offsets.push_back(n * 1000);
            positions.push_back(n * 1000 + 1);
        }
        cases.push_back({"entries across the window", tableOfContents(offsets), positions});
    }
    // Each number is where the second entry starts. From 9960 its offset field covers bytes 9998
    // to 10001; from 9996 and 19998 the six FF bytes themselves straddle 10,000 and 20,000.
    for (const std::size_t at : {9960u, 9996u, 19998u}) {
        // The second entry's offset or marker lies across a block boundary.
        std::string s = tableOfContents({0});
        s += filler(at - s.size(), 11) + tocEntry(123456789);
        cases.push_back({"an entry across a block boundary", s, {1, 123456790}});
    }
    return cases;
}

// Without a name generator the cases are numbered in the order of the vector, so inserting one in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Layouts, EudoraTocLayout, ::testing::ValuesIn(tocLayouts()));

struct TocCase {
    const char* what;
    std::string sourceName;
    std::string tocName;  // empty: none beside the mailbox
    std::string toc;
    // A negative number means that companion reads do not fail.
    int failAfter = -1;
    std::vector<std::string> subjects;
    // The names the reader is expected to ask for; empty when it must not look for a table at all.
    std::vector<std::string> opened;
};

void PrintTo(const TocCase& c, std::ostream* os) {
    *os << c.what;
}

class EudoraWithToc : public ::testing::TestWithParam<TocCase> {};

struct ThreeMessages {
    std::string source;
    std::vector<std::uint32_t> offsets;
};

ThreeMessages threeMessages() {
    ThreeMessages t;
    for (const char* s : {"one", "two", "three"}) {
        t.offsets.push_back(static_cast<std::uint32_t>(t.source.size()));
        t.source += eudoraMessage(simpleMail(s, {std::string("body of ") + s}));
    }
    return t;
}

// The mailbox is the same in every case. Only its name, the table beside it and the point of read
// failure vary, so differences in the imported subjects come from the table.
TEST_P(EudoraWithToc, ImportsTheListedMessages) {
    const TocCase& k = GetParam();
    qvtest::FakeContext c(threeMessages().source, "Eudora");
    setOwner(c);
    c.setSourceFileName(k.sourceName);
    if (!k.tocName.empty()) c.addCompanion(k.tocName, k.toc);
    c.failCompanionBlocksAfter(k.failAfter);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(subjects(c), k.subjects);
    EXPECT_EQ(c.counters().skipped, 0u) << "passed over, not skipped";
    EXPECT_EQ(c.companionOpens, k.opened);
    EXPECT_EQ(c.companionsOpen, 0) << "the table is closed after the start call";
}

std::vector<TocCase> tocCases() {
    const ThreeMessages t = threeMessages();
    const std::vector<std::string> all = {"one", "two", "three"};
    std::vector<TocCase> cases;
    // The table is asked for and not found, which means that the whole mailbox is imported.
    cases.push_back(
        {"no table beside the mailbox", "Mail/In.mbx", "", "", -1, all, {"Mail/In.TOC"}});
    cases.push_back({"the first and the third listed",
                     "Mail/In.mbx",
                     "MAIL/IN.toc",
                     tableOfContents({t.offsets[0], t.offsets[2]}),
                     -1,
                     {"one", "three"},
                     {"Mail/In.TOC"}});
    cases.push_back({"every message listed",
                     "In.MBX",
                     "In.Toc",
                     tableOfContents({t.offsets[0], t.offsets[1], t.offsets[2]}),
                     -1,
                     all,
                     {"In.TOC"}});
    // The second entry points five bytes into a separator, where no message starts. It selects
    // nothing, and "two" and "three" are both passed over as unlisted.
    cases.push_back({"an entry that meets no separator",
                     "In.mbx",
                     "In.toc",
                     tableOfContents({t.offsets[0], t.offsets[1] + 5}),
                     -1,
                     {"one"},
                     {"In.TOC"}});
    // A table that lists nothing does not mean that nothing is imported: it is treated like a
    // missing one.
    cases.push_back(
        {"a table without entries", "In.mbx", "In.toc", tableOfContents({}), -1, all, {"In.TOC"}});
    // The table has 25,540 bytes and its third block fails. Both entries lie in the first block,
    // yet they are not used: a table read only in part is dropped and all messages are imported.
    cases.push_back({"a table that cannot be read to its end",
                     "In.mbx",
                     "In.toc",
                     tableOfContents({t.offsets[0], t.offsets[2]}) + filler(25000, 5),
                     2,
                     all,
                     {"In.TOC"}});
    // The companion lists just the first message, so if the reader used it by mistake, "two" and
    // "three" would be missing. The same holds for the next case.
    cases.push_back({"a name without an extension",
                     "Mail/Inbox",
                     "Mail/Inbox.TOC",
                     tableOfContents({t.offsets[0]}),
                     -1,
                     all,
                     {}});
    cases.push_back({"an extension of four letters",
                     "Mail/In.mbox",
                     "Mail/In.TOC",
                     tableOfContents({t.offsets[0]}),
                     -1,
                     all,
                     {}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tables, EudoraWithToc, ::testing::ValuesIn(tocCases()));

TEST(EudoraWithTocLarge, PassesOverUnlistedMessagesAcrossTheWindow) {
    const Damaged d = fiftyMessages();
    std::vector<std::uint32_t> listed;
    std::vector<std::string> expected;
    for (std::size_t n = 0; n < d.starts.size(); ++n) {
        // Leaves out messages 1, 4, 7 and so on up to 49. As the last message is among them, the
        // reader must still go on to the end of the file to report its full size.
        if (n % 3 == 1) continue;
        listed.push_back(static_cast<std::uint32_t>(d.starts[n]));
        expected.push_back("Message " + std::to_string(n));
    }
    qvtest::FakeContext c(d.source, "Eudora");
    setOwner(c);
    c.setSourceFileName("In.mbx");
    c.addCompanion("In.toc", tableOfContents(listed));
    const Calls r = runReader(c);
    EXPECT_EQ(r.position, static_cast<double>(d.source.size()));
    EXPECT_EQ(subjects(c), expected);
    for (const qv::StagedMessage& m : c.staged) {
        // "Message " has eight characters; the number after it leads back to the body that belongs
        // to this heading.
        const std::size_t n = std::stoul(m.heading.substr(8));
        EXPECT_EQ(m.msgText, textOf(d.bodies[n])) << n;
    }
}

}  // namespace
