// The mail-store reader: "IE Mail" and "Outlook Express Mail" stores, "Netscape Mail" folders.
#include "readers/mailstore.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

const std::string kCrLf = "\r\n";
const std::string kLf = "\n";
// An 8-bit word of the subjects (u umlaut and sharp s in Windows-1252).
const std::string kGreeting = "Gr\374\337e";

// ---------------------------------------------------------------------------------------------
// Fixture builders: sources laid out as the formats have them.

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A message of a binary store: the separator 7F 00 7F, a zero, the index data (number and
// sizes, binary) and the message's text.
std::string storeRecord(const std::string& text, std::uint32_t number,
                        const std::string& index = "") {
    return std::string("\x7F\x00\x7F\x00", 4) + le32(number) + le32(text.size() + 16) +
           le32(text.size()) + index + text;
}

// A message of a Netscape folder: its separator line and the program's status lines.
std::string netscapeRecord(const std::string& text, const std::string& eol) {
    return "From - Mon Jan 05 10:05:00 1998" + eol + "X-Mozilla-Status: 0001" + eol +
           "X-Mozilla-Status2: 00000000" + eol + text;
}

std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
    std::string s;
    for (const std::string& l : lines) s += l + eol;
    return s;
}

// The text the reader stages for body lines.
std::string textOf(const std::vector<std::string>& lines) {
    return joined(lines, kCrLf);
}

std::vector<std::string> header(int n, const std::string& from = "") {
    return {"Return-Path: <bounce@x.example>",
            "From: " + (from.empty() ? "Sender " + std::to_string(n) + " <Sender" +
                                           std::to_string(n) + "@X.example>"
                                     : from),
            "To: Jane Doe <jane@home.example>",
            "Subject: Re: " + kGreeting + " " + std::to_string(n),
            "Date: Mon, 5 Jan 1998 10:0" + std::to_string(n % 10) + ":00 +0100"};
}

std::vector<std::string> body(int n) {
    return {"Line one of " + std::to_string(n), "", "Line two \xE9\x80 " + std::to_string(n)};
}

// A whole mail: header, blank line, body.
std::string mail(const std::vector<std::string>& head, const std::vector<std::string>& lines,
                 const std::string& eol) {
    return joined(head, eol) + eol + joined(lines, eol);
}

struct Format {
    std::string name;
    bool store;
    std::string eol;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name << (f.eol == kLf ? " (LF)" : " (CR LF)");
}

// A source of the format holding `texts`, one message each.
std::string sourceOf(const Format& f, const std::vector<std::string>& texts) {
    std::string s;
    std::uint32_t number = 1;
    for (const std::string& t : texts)
        s += f.store ? storeRecord(t, number++) : netscapeRecord(t, f.eol);
    return s;
}

void setOwner(qvtest::FakeContext& c) {
    c.ownAddresses = {"jane@home.example"};
    c.editSelection().mailboxName = "Jane Doe";
    c.editSelection().mailboxAddress = "jane@home.example";
}

struct Calls {
    int converts = 0;
    bool finished = false;
    std::vector<double> positions;
};

// The engine's calls: a start call, then convert calls until the reader is done.
Calls runReader(qvtest::FakeContext& c) {
    qv::ReadMailStore reader(c);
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

qvtest::FakeContext contextFor(const Format& f, const std::string& source) {
    qvtest::FakeContext c(source, f.name);
    setOwner(c);
    return c;
}

std::vector<std::string> textsOf(const qvtest::FakeContext& c) {
    std::vector<std::string> texts;
    for (const qv::StagedMessage& m : c.staged) texts.push_back(m.msgText);
    return texts;
}

const Format kIe{"IE Mail", true, kCrLf};
const Format kOutlook{"Outlook Express Mail", true, kCrLf};
const Format kNetscape{"Netscape Mail", false, kCrLf};
const Format kNetscapeLf{"Netscape Mail", false, kLf};

class MailStoreFormats : public ::testing::TestWithParam<Format> {};

// ---------------------------------------------------------------------------------------------
// Messages and their fields

TEST_P(MailStoreFormats, StagesOneMailPerConvertCallWithItsFields) {
    const Format& f = GetParam();
    const std::string source =
        sourceOf(f, {mail(header(1), body(1), f.eol),
                     mail(header(2, "Jane Doe <Jane@Home.example>"), body(2), f.eol),
                     mail(header(3), body(3), f.eol)});
    qvtest::FakeContext c = contextFor(f, source);
    const Calls r = runReader(c);

    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.converts, 3);
    ASSERT_EQ(c.staged.size(), 3u);
    EXPECT_EQ(r.positions.back(), static_cast<double>(source.size()));
    EXPECT_EQ(c.counters().skipped, 0u);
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

TEST_P(MailStoreFormats, KeepsTheLastLineOfTheFileAndOfEveryMessage) {
    const Format& f = GetParam();
    const std::vector<std::string> lines = {"First line", "Last words"};
    // The file ends without a line end, right after the last character of the last line.
    std::string last = mail(header(2), lines, f.eol);
    last.resize(last.size() - f.eol.size());
    std::string first = mail(header(1), lines, f.eol);
    // The store has a message without a line end before the next separator too.
    if (f.store) first.resize(first.size() - f.eol.size());
    const std::string source = sourceOf(f, {first, last});
    qvtest::FakeContext c = contextFor(f, source);
    const Calls r = runReader(c);

    EXPECT_TRUE(r.finished);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(lines), textOf(lines)}));
}

TEST_P(MailStoreFormats, HeaderOnlyMessagesAreStagedWithAnEmptyText) {
    const Format& f = GetParam();
    const std::string source =
        sourceOf(f, {joined(header(1), f.eol) + f.eol,  // the blank line and nothing after it
                     joined(header(2), f.eol),          // no blank line at all
                     mail(header(3), body(3), f.eol), joined(header(4), f.eol)});
    qvtest::FakeContext c = contextFor(f, source);
    runReader(c);

    ASSERT_EQ(c.staged.size(), 4u);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{"", "", textOf(body(3)), ""}));
    EXPECT_EQ(c.staged[1].heading, kGreeting + " 2");
    EXPECT_EQ(c.staged[3].time, qv::makeTime(10, 4, 0));
}

TEST_P(MailStoreFormats, LongLinesReachTheTextWhole) {
    const Format& f = GetParam();
    std::string eightBit(1000, ' ');
    for (std::size_t i = 0; i < eightBit.size(); ++i)
        eightBit[i] = static_cast<char>(0xC0 + i % 64);
    const std::vector<std::string> lines = {std::string(400, 'a'), eightBit, std::string(450, 'b'),
                                            "short"};
    const std::string source = sourceOf(f, {mail(header(1), lines, f.eol)});
    qvtest::FakeContext c = contextFor(f, source);
    runReader(c);

    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].msgText, textOf(lines));
}

// The "To:" of "Delivered-To:" and "Reply-To:" opens no message: a mail without a To line
// has no receiver, and one with it keeps its own.
TEST_P(MailStoreFormats, OpensTheMessageOnlyAtAWholeHeaderName) {
    const Format& f = GetParam();
    const std::vector<std::string> sent = {
        "Delivered-To: list@list.example", "Reply-To: list@list.example",
        "From: Jane Doe <jane@home.example>", "Subject: Without a receiver",
        "Date: Mon, 5 Jan 1998 10:05:00 +0100"};
    const std::vector<std::string> withTo = {
        "In-Reply-To: <1@x.example>", "Reply-To: reply@list.example",
        "From: Jane Doe <jane@home.example>", "To: Bob <Bob@Y.example>", "Subject: To Bob"};
    const std::string source =
        sourceOf(f, {mail(sent, body(1), f.eol), mail(withTo, body(2), f.eol)});
    qvtest::FakeContext c = contextFor(f, source);
    runReader(c);

    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[0].mailType, 2);
    EXPECT_EQ(c.staged[0].rCisAdress, "");
    EXPECT_EQ(c.staged[0].rName, "");
    EXPECT_EQ(c.staged[0].heading, "Without a receiver");
    EXPECT_EQ(c.staged[1].rCisAdress, "bob@y.example");
    EXPECT_EQ(c.staged[1].rName, "Bob");
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(2))}));
}

TEST_P(MailStoreFormats, LargeFilesConvertEveryMessage) {
    const Format& f = GetParam();
    std::vector<std::string> texts;
    std::vector<std::string> bodies;
    for (int i = 0; i < 50; ++i) {
        std::vector<std::string> lines;
        for (int k = 0; k < 8; ++k)
            lines.push_back("Message " + std::to_string(i) + " line " + std::to_string(k) + " " +
                            std::string(40 + (i * 7 + k) % 30, static_cast<char>('a' + k)));
        texts.push_back(mail(header(i), lines, f.eol));
        bodies.push_back(textOf(lines));
    }
    // One body of 60,000 bytes in lines of 100.
    std::vector<std::string> big;
    for (int k = 0; k < 600; ++k) big.push_back(std::string(98, static_cast<char>('A' + k % 26)));
    texts.insert(texts.begin() + 20, mail(header(99), big, f.eol));
    bodies.insert(bodies.begin() + 20, textOf(big));
    const std::string source = sourceOf(f, texts);
    ASSERT_GT(source.size(), 80000u);
    qvtest::FakeContext c = contextFor(f, source);
    const Calls r = runReader(c);

    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.converts, 51);
    EXPECT_TRUE(textsOf(c) == bodies);
    for (std::size_t i = 1; i < r.positions.size(); ++i)
        EXPECT_LT(r.positions[i - 1], r.positions[i]);
    EXPECT_EQ(r.positions.back(), static_cast<double>(source.size()));
}

// A message the header parser refuses is counted as skipped; the others are staged.
TEST_P(MailStoreFormats, RefusedMessagesAreCountedAsSkipped) {
    const Format& f = GetParam();
    std::vector<std::string> html = header(2);
    html.push_back("Content-Type: text/html");
    std::vector<std::string> noBoundary = header(3);
    noBoundary.push_back("Content-Type: multipart/mixed");
    const std::string source =
        sourceOf(f, {mail(header(1), body(1), f.eol), mail(html, {"<p>x</p>"}, f.eol),
                     mail(noBoundary, body(3), f.eol), mail(header(4), body(4), f.eol)});
    qvtest::FakeContext c = contextFor(f, source);
    const Calls r = runReader(c);

    EXPECT_EQ(r.converts, 4);
    EXPECT_EQ(c.counters().skipped, 2u);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(4))}));
}

// A separator whose message has no header line yields nothing and leaves the next one whole.
TEST_P(MailStoreFormats, AMessageWithoutHeaderYieldsNothing) {
    const Format& f = GetParam();
    const std::string source =
        sourceOf(f, {mail(header(1), body(1), f.eol), joined({"no header", "in here"}, f.eol),
                     mail(header(3), body(3), f.eol)});
    qvtest::FakeContext c = contextFor(f, source);
    runReader(c);

    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[1].heading, kGreeting + " 3");
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(3))}));
    EXPECT_EQ(c.counters().skipped, 0u);
}

struct Damage {
    std::string name;
    std::size_t cut;  // the source ends after this many bytes (0: none)
    int goodBlocks;   // block reads that succeed (-1: all)
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// 50 messages after `pad` bytes that belong to none, with the offsets of their starts and of
// their bodies.
struct Store {
    std::string source;
    std::vector<std::size_t> starts, bodies;
    std::vector<std::string> texts;
};

Store store(const Format& f, std::size_t pad) {
    Store s;
    if (pad > 0) s.source = std::string(pad, 'x') + f.eol;
    for (int i = 0; i < 50; ++i) {
        std::vector<std::string> lines;
        for (int k = 0; k < 6; ++k)
            lines.push_back("Message " + std::to_string(i) + " line " + std::to_string(k) +
                            std::string(50, '.'));
        const std::string text = mail(header(i), lines, f.eol);
        s.starts.push_back(s.source.size());
        s.source += sourceOf(f, {text});
        s.bodies.push_back(s.source.size() - joined(lines, f.eol).size());
        s.texts.push_back(textOf(lines));
    }
    return s;
}

// The message whose body holds the byte before `end`, or npos.
std::size_t cutBody(const Store& s, std::size_t end) {
    for (std::size_t i = 0; i < s.starts.size(); ++i) {
        const std::size_t next = i + 1 < s.starts.size() ? s.starts[i + 1] : s.source.size();
        if (s.bodies[i] < end && end < next) return i;
    }
    return std::string::npos;
}

class MailStoreDamage : public ::testing::TestWithParam<std::tuple<Format, Damage>> {};

// A file that ends early, by a cut or a block that cannot be read, stages every message up
// to there, the one in progress with the lines it got, and ends the file.
TEST_P(MailStoreDamage, StagesWhatThereIs) {
    const auto& [f, d] = GetParam();
    const std::size_t end = d.cut > 0 ? d.cut : 10000 * d.goodBlocks;
    // Bytes before the first message that put the end into a body line.
    std::size_t pad = 0;
    while (cutBody(store(f, pad), end) == std::string::npos) ++pad;
    Store s = store(f, pad);
    const std::size_t last = cutBody(s, end);
    if (d.cut > 0) s.source.resize(d.cut);
    qvtest::FakeContext c = contextFor(f, s.source);
    c.failBlocksAfter(d.goodBlocks);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.positions.back(), static_cast<double>(end));

    ASSERT_EQ(c.staged.size(), last + 1);
    for (std::size_t i = 0; i < last; ++i) EXPECT_EQ(c.staged[i].msgText, s.texts[i]);
    // The message in progress: its body lines as far as they came, the cut one too.
    const std::string& cutText = c.staged.back().msgText;
    ASSERT_GE(cutText.size(), 3u);
    EXPECT_TRUE(cutText.ends_with("\r\n"));
    EXPECT_EQ(s.texts[last].substr(0, cutText.size() - 2), cutText.substr(0, cutText.size() - 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, MailStoreDamage,
                         ::testing::Combine(::testing::Values(kIe, kNetscape, kNetscapeLf),
                                            ::testing::Values(Damage{"cut in a body line", 15037,
                                                                     -1},
                                                              Damage{"first block only", 0, 1},
                                                              Damage{"two blocks only", 0, 2})),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name + "_" +
                                                std::get<1>(info.param).name +
                                                (std::get<0>(info.param).eol == kLf ? "_LF" : "");
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Formats, MailStoreFormats,
                         ::testing::Values(kIe, kOutlook, kNetscape, kNetscapeLf));

// ---------------------------------------------------------------------------------------------
// What only one kind of source has

// The stores' bodies lose their quoted-printable soft breaks; their headers, whose encoded
// words end in "?=", and Netscape folders keep everything as it is.
TEST(MailStoreSoftBreaks, AreRemovedFromStoreBodiesOnly) {
    const std::vector<std::string> head = {"From: a@x.example", "Subject: =?ISO-8859-1?Q?Caf=E9?=",
                                           "Date: Mon, 5 Jan 1998 10:05:00 +0100"};
    const std::vector<std::string> lines = {
        "A soft=", "break joins the w=", "ords", "trailing blank=20", "a=20b", "1 = 2"};
    struct Case {
        Format format;
        std::string text;
    };
    for (const Case& k :
         {Case{kIe, textOf({"A softbreak joins the words", "trailing blank", "a b", "1 = 2"})},
          Case{kNetscape, textOf(lines)}}) {
        SCOPED_TRACE(k.format.name);
        qvtest::FakeContext c =
            contextFor(k.format, sourceOf(k.format, {mail(head, lines, kCrLf)}));
        runReader(c);
        ASSERT_EQ(c.staged.size(), 1u);
        EXPECT_EQ(c.staged[0].msgText, k.text);
        EXPECT_EQ(c.staged[0].heading, "=?ISO-8859-1?Q?Caf=E9?=");
        EXPECT_EQ(c.staged[0].date, qv::makeDate(1, 5, 1998));
    }
}

// The index data between the separator and the first header line never reaches a message,
// not even the header names in it; a 7F 00 pair without 7F is text.
TEST(MailStoreIndexData, IsPassedOver) {
    const std::string index = std::string("\x01\xFF") + "Index-To: junk\r\nX" +
                              std::string("\x00\x7F\x00", 3) + "Subject\x02\x7F";
    const std::vector<std::string> lines = {std::string("a\x7F\x00"
                                                        "b",
                                                        4),
                                            "end"};
    const std::string source = storeRecord(mail(header(1), lines, kCrLf), 1, index) +
                               storeRecord(mail(header(2), body(2), kCrLf), 2, index);
    qvtest::FakeContext c = contextFor(kOutlook, source);
    runReader(c);

    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(lines), textOf(body(2))}));
    EXPECT_EQ(c.staged[0].rCisAdress, "jane@home.example");
    EXPECT_EQ(c.staged[0].sCisAdress, "sender1@x.example");
}

// The last byte of the index data says nothing about the header name after it: a message
// whose first line is its sender keeps it when the index ends in a letter, a digit or a "-".
TEST(MailStoreIndexData, EndingInANameByteKeepsTheFirstHeaderLine) {
    const std::vector<std::string> head = {"From: Sender 1 <Sender1@X.example>",
                                           "Subject: Re: " + kGreeting + " 1",
                                           "Date: Mon, 5 Jan 1998 10:01:00 +0100"};
    for (const std::string last : {"a", "Z", "7", "-"}) {
        SCOPED_TRACE(last);
        const std::string index = std::string("\x01\x00\x9C", 3) + last;
        const std::string source = storeRecord(mail(head, body(1), kCrLf), 1, index) +
                                   storeRecord(mail(header(2), body(2), kCrLf), 2, index);
        qvtest::FakeContext c = contextFor(kOutlook, source);
        runReader(c);
        ASSERT_EQ(c.staged.size(), 2u);
        EXPECT_EQ(c.staged[0].sCisAdress, "sender1@x.example");
        EXPECT_EQ(c.staged[0].sName, "Sender 1");
        EXPECT_EQ(c.staged[0].heading, kGreeting + " 1");
        EXPECT_EQ(c.staged[0].time, qv::makeTime(10, 1, 0));
        EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(body(1)), textOf(body(2))}));
    }
}

// "From - " within a line of a Netscape body is text, not a separator.
TEST(MailStoreNetscape, SplitsOnlyAtSeparatorLines) {
    const std::vector<std::string> lines = {"quoted: From - Mon Jan 05 10:05:00 1998",
                                            ">From - Mon Jan 05 10:05:00 1998", "end"};
    const std::string source =
        sourceOf(kNetscapeLf, {mail(header(1), lines, kLf), mail(header(2), body(2), kLf)});
    qvtest::FakeContext c = contextFor(kNetscapeLf, source);
    runReader(c);
    EXPECT_EQ(textsOf(c), (std::vector<std::string>{textOf(lines), textOf(body(2))}));
}

// Sources without a message: nothing is staged, the first convert call ends the file.
TEST(MailStoreWithoutMessages, EndTheFileAtOnce) {
    struct Case {
        Format format;
        std::string source;
    };
    const std::string text = mail(header(1), body(1), kCrLf);
    for (const Case& k : {Case{kIe, ""}, Case{kIe, text}, Case{kNetscape, text},
                          Case{kIe, storeRecord(joined(body(1), kCrLf), 1)},
                          Case{kNetscape, netscapeRecord(joined(body(1), kCrLf), kCrLf)},
                          Case{kIe, std::string("\x7F\x00\x7F", 3)}}) {
        SCOPED_TRACE(k.format.name + ": " + std::to_string(k.source.size()) + " bytes");
        qvtest::FakeContext c = contextFor(k.format, k.source);
        const Calls r = runReader(c);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.converts, 1);
        EXPECT_TRUE(c.staged.empty());
        EXPECT_EQ(c.counters().skipped, 0u);
    }
    // A file whose first block cannot be read.
    qvtest::FakeContext c = contextFor(kIe, storeRecord(text, 1));
    c.failBlocksAfter(0);
    const Calls r = runReader(c);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.converts, 1);
    EXPECT_TRUE(c.staged.empty());
}

// A block of binary junk after a body belongs to that message; the next one stays whole.
TEST(MailStoreJunk, StaysWithTheMessageBeforeIt) {
    std::string junk;
    for (int i = 0; i < 3000; ++i) junk.push_back(static_cast<char>(0x80 + (i * 37) % 128));
    const std::string source = storeRecord(mail(header(1), body(1), kCrLf) + junk, 1) +
                               storeRecord(mail(header(2), body(2), kCrLf), 2);
    qvtest::FakeContext c = contextFor(kIe, source);
    runReader(c);
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[0].msgText, textOf(body(1)) + junk + "\r\n");
    EXPECT_EQ(c.staged[1].msgText, textOf(body(2)));
}

}  // namespace
