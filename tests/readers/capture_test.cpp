// The capture-file readers, the NavCIS save-file reader and the GoldenCompass reader over
// fixtures written line by line (or byte for byte) by the tests.
#include "readers/capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "readers/capturefixtures.h"
#include "readers/cisaddress.h"
#include "readers/fakecontext.h"
#include "readers/goldencompass.h"
#include "readers/navcissave.h"
#include "runtime/datetime.h"

using qvtest::CaptureMessage;
using qvtest::FakeContext;
using qvtest::MemoryLines;

namespace {

// Most fixtures write this date as "17-Dec-96", so a reader has to turn the two-digit year 96 into
// 1996 to match it. The arguments go in as month, day, year.
const std::int32_t kDec17 = qv::makeDate(12, 17, 1996);
// The time the mail fixtures write as "14:05"; with no seconds in the line, the seconds must come
// out as 0.
const std::int32_t k1405 = qv::makeTime(14, 5, 0);

// GoogleTest accepts just letters, digits and underscores in a parameter name, so blanks and dots
// are dropped: "TAPCIS 5.x" becomes "TAPCIS5x". The names within one suite must still differ after
// that, or the suite fails to register. The cast is needed because isalnum is undefined for
// negative char values.
std::string paramName(const std::string& format) {
    std::string name;
    for (char c : format)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

// Runs a text reader over `lines` to the end of its file: the start call, then convert calls;
// gives the number of convert calls.
int runToEnd(qv::TextReader& reader, std::uint8_t kind) {
    // The start call prepares the reader and its result is not looked at; a test that cares about
    // single calls drives read() itself instead of using this helper.
    std::uint8_t status = qv::kStatusStart;
    reader.read(status, kind);
    // The bound turns a reader that never reports its end into a test failure instead of a hang.
    for (int calls = 1; calls < 1000; ++calls) {
        // The status goes in by reference and the reader may change it, for example to
        // kMessageFinished after a batch, so it has to be set again before each call.
        status = qv::kStatusConvert;
        if (reader.read(status, kind)) return calls;
    }
    // ADD_FAILURE does not leave the function, hence the return after it; the caller's own checks
    // still run.
    ADD_FAILURE() << "the reader never ended";
    return 0;
}

// What a text reader works on: the context it stages into and the lines it reads. The context gets
// no file bytes, because the text comes through `lines`. A test declares this before its reader
// and reads the results from `context` after the run.
struct Reading {
    explicit Reading(const std::string& format) : context({}, format) {
        // Defaults that a test may overwrite before it builds its reader. The mailbox name comes
        // back as forDescription of staged mail, and the target database as forDescription of
        // forum messages whose header names no forum.
        auto& s = context.editSelection();
        s.mailboxName = "Jane Doe";
        s.mailboxAddress = "70000,1111";
        s.targetDatabase = "TARGETFORUM";
    }
    FakeContext context;
    MemoryLines lines;
};

// An unknown format adds a failure but does not stop the test; the caller then goes on with the
// zero-initialised style.
qv::CaptureStyle styleOf(const std::string& format) {
    qv::CaptureStyle style{};
    EXPECT_TRUE(qv::CaptureStyleOf(format, style)) << format;
    return style;
}

// ---------------------------------------------------------------------------------------------
// CheckAsciiKind

struct KindCase {
    std::string format;
    std::vector<std::string> lines;
    // The kind of the target the user picked: 1 for a forum, 2 for a mailbox. It matters for
    // formats whose lines look alike for both kinds.
    std::uint8_t targetKind;
    // The expected answer: 1 for forum messages, 2 for mail, 0 when the lines fit neither or the
    // format is not one that is told apart here.
    std::uint8_t kind;
};

class CheckAsciiKindOf : public ::testing::TestWithParam<KindCase> {};

// The format is printed with a failure because many cases share one, and the parameter has no
// printer of its own that would name it.
TEST_P(CheckAsciiKindOf, TellsForumMessagesFromMail) {
    const KindCase& c = GetParam();
    MemoryLines lines(c.lines);
    EXPECT_EQ(qv::CheckAsciiKind(c.format, lines, c.targetKind), c.kind) << c.format;
}

// For the Oz programs the lines decide: the first case has "Sb:" two lines after "#:" and gives 1,
// the fourth has "Fm:" there and gives 0, while "Date:" followed by "From:" or "MgTo:" gives 2.
// For TAPCIS and AUTOSIG a "#:" line is enough and the target decides, so the same "#: 12" gives 2
// for target 2 and 1 for target 1. For NavCIS the fourth line of the header decides: "Date:" means
// mail, "Forum:" means forum.
INSTANTIATE_TEST_SUITE_P(
    Files, CheckAsciiKindOf,
    ::testing::Values(
        KindCase{"OzWin I", {"", "junk", "#: 12 S1/Gen", "    17-Dec-96", "Sb: Hi"}, 1, 1},
        KindCase{"OzWin I", {"Date:  17-Dec-96 14:05", "From:  Jo"}, 1, 2},
        KindCase{"OzCIS", {"Date:  17-Dec-96 14:05", "MgTo:  Jo"}, 1, 2},
        KindCase{"OzWin II", {"#: 12 S1/Gen", "    17-Dec-96", "Fm: Jo"}, 1, 0},
        KindCase{"OzWin II", {"Date:  17-Dec-96", "Subj:  x"}, 2, 0},
        KindCase{"OzCIS", {"nothing of either", "here"}, 2, 0},
        KindCase{"TAPCIS 6.x", {"", "#: 12"}, 2, 2}, KindCase{"TAPCIS 6.x", {"#: 12"}, 1, 1},
        KindCase{"AUTOSIG", {"#: 12"}, 2, 2}, KindCase{"TAPCIS 5.x", {"text only"}, 2, 0},
        KindCase{"NavCIS Save format",
                 {"Subject:  Hi", "   From:  Jo", "     To:  Al", "   Date:  17-Dec-96"},
                 1,
                 2},
        KindCase{"NavCIS Save format",
                 {"x", "Subject:  Hi", "   From:  Jo", "     To:  Al", "  Forum:  CIS:X  Sec: 1-A"},
                 2,
                 1},
        // A sequence that breaks off: the search goes on after it.
        KindCase{
            "NavCIS Save format",
            {"Subject:  Hi", "Subject:  Hi", "   From:  Jo", "     To:  Al", "   Date:  17-Dec-96"},
            1,
            2},
        KindCase{"NavCIS Save format", {"Subject:  Hi", "   From:  Jo", "text"}, 1, 0},
        KindCase{"Unix Mail", {"#: 12", "", "Sb: x"}, 1, 0}));

// ---------------------------------------------------------------------------------------------
// ReadCapture: forum messages of every program

class CaptureForum : public ::testing::TestWithParam<std::string> {};

// One thread of two messages, written out in each program's own layout, must stage the same fields
// whichever program wrote it. The one difference allowed is the forum's name.
TEST_P(CaptureForum, StagesEachMessageWithItsHeaderAndText) {
    const std::string format = GetParam();
    Reading setup(format);
    setup.lines.setLines(qvtest::captureFile(format, false, qvtest::forumThread()));
    qv::ReadCapture reader(setup.context, setup.lines, styleOf(format));
    runToEnd(reader, qv::kKindForum);
    const auto& staged = setup.context.staged;
    // An ASSERT, not an EXPECT, because the checks below index the vector and would read past its
    // end if a message were lost.
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(setup.context.counters().skipped, 0u);
    // The OzCIS family names the forum; the others go to the run's forum database.
    const std::string forum = qvtest::ozStyle(format) ? "TESTFORUM" : "TARGETFORUM";
    // The heading is the same for both messages although the second answers 4700: the number
    // answered goes to refNumber and leaves no trace in the subject.
    for (const auto& m : staged) {
        EXPECT_EQ(m.forDescription, forum);
        EXPECT_EQ(m.sectionNumber, 5);
        EXPECT_EQ(m.secDescription, "General Help");
        EXPECT_EQ(m.date, kDec17);
        EXPECT_EQ(m.time, 0);
        EXPECT_EQ(m.heading, "Printing");
    }
    EXPECT_EQ(staged[0].msgNumber, 4700u);
    // A message that answers nothing has 0 here, which is why 0 cannot serve as a message number.
    EXPECT_EQ(staged[0].refNumber, 0u);
    EXPECT_EQ(staged[0].sCisAdress, "70000,1234");
    EXPECT_EQ(staged[0].sName, "Jane Doe");
    EXPECT_EQ(staged[0].rName, "All");
    // The text ends in two line breaks: one closes "Thanks", the other is the blank line the file
    // puts after each message, which the reader keeps as text.
    EXPECT_EQ(staged[0].msgText, "How do I print?\r\n\r\nThanks\r\n\r\n");
    EXPECT_EQ(staged[1].msgNumber, 4711u);
    EXPECT_EQ(staged[1].refNumber, 4700u);
    EXPECT_EQ(staged[1].sCisAdress, "70000,5678");
    EXPECT_EQ(staged[1].sName, "John Smith");
    EXPECT_EQ(staged[1].rCisAdress, "70000,1234");
    EXPECT_EQ(staged[1].rName, "Jane Doe");
    EXPECT_EQ(staged[1].msgText, "Use the menu.\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, CaptureForum,
                         ::testing::Values("OzWin I", "OzWin II", "OzCIS", "TAPCIS 5.x",
                                           "TAPCIS 6.x", "AUTOSIG"),
                         [](const auto& info) { return paramName(info.param); });

// ---------------------------------------------------------------------------------------------
// ReadCapture: mail of every program

class CaptureMail : public ::testing::TestWithParam<std::string> {};

// Mail carries no number of its own that could be staged, so the numbers come from the context's
// counter. Each mail takes one and uses it for both msgNumber and refNumber.
TEST_P(CaptureMail, StagesReceivedAndSentMailForTheMailbox) {
    const std::string format = GetParam();
    Reading setup(format);
    // The same address as the mailbox's in Reading, so that the user's own mail can be told from
    // mail of others.
    setup.context.ownAddresses = {"70000,1111"};
    // Any start value other than the default would do; it shows that the reader goes on from the
    // counter instead of counting from its own start.
    setup.context.nextId() = 500;
    setup.lines.setLines(qvtest::captureFile(format, true, qvtest::twoMails()));
    qv::ReadCapture reader(setup.context, setup.lines, styleOf(format));
    runToEnd(reader, qv::kKindMail);
    const auto& staged = setup.context.staged;
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(setup.context.counters().skipped, 0u);
    // With the counter at 500 the two mails get 500 and 501, in the order of the file.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(staged[i].forDescription, "Jane Doe");
        EXPECT_EQ(staged[i].msgNumber, 500 + i);
        EXPECT_EQ(staged[i].refNumber, 500 + i);
        EXPECT_EQ(staged[i].recipType, "TO");
        EXPECT_EQ(staged[i].date, kDec17);
        EXPECT_EQ(staged[i].time, k1405);
    }
    // mailType 1 is received mail and 2 is sent mail: the first comes from Alice, the second goes
    // to her.
    EXPECT_EQ(staged[0].mailType, 1);
    EXPECT_EQ(staged[0].heading, "Lunch");
    EXPECT_EQ(staged[0].sName, "Alice Smith");
    EXPECT_EQ(staged[0].sCisAdress, "alice@example.com");
    EXPECT_EQ(staged[0].rName, "Jane Doe");
    EXPECT_EQ(staged[0].msgText, "Shall we meet?\r\n\r\n");
    EXPECT_EQ(staged[1].mailType, 2);
    EXPECT_EQ(staged[1].heading, "Re: Lunch");
    EXPECT_EQ(staged[1].sName, "Jane Doe");
    EXPECT_EQ(staged[1].rName, "Alice Smith");
    EXPECT_EQ(staged[1].rCisAdress, "alice@example.com");
    EXPECT_EQ(staged[1].msgText, "Yes.\r\n\r\n");
    // Two mails were staged, so the counter must stand at 500 + 2, ready for the next mail of the
    // run.
    EXPECT_EQ(setup.context.nextId(), 502u);
}

INSTANTIATE_TEST_SUITE_P(Programs, CaptureMail,
                         ::testing::Values("OzWin I", "OzWin II", "OzCIS", "TAPCIS 5.x",
                                           "TAPCIS 6.x", "AUTOSIG"),
                         [](const auto& info) { return paramName(info.param); });

// ---------------------------------------------------------------------------------------------
// ReadCapture: header rules and damaged files

// One "TAPCIS 6.x" forum message with the start line and subject line given.
std::vector<std::string> oneForum(const std::string& start, const std::string& subject,
                                  const std::string& body = "Text") {
    // Tests change single lines by index: 0 start, 1 date, 2 subject, 3 sender, 4 recipient, 5 the
    // blank line that ends the header, 6 the text. No blank line follows the text, so a staged
    // text ends in one line break here, not two as with captureFile.
    return {start, "    17-Dec-96", "Sb: " + subject, "Fm: Jane Doe 70000,1234", "To: All", "",
            body};
}

std::vector<qv::StagedMessage> readForum(const std::vector<std::string>& lines,
                                         std::uint32_t* skipped = nullptr,
                                         const std::string& format = "TAPCIS 6.x",
                                         const std::string& target = "TARGETFORUM") {
    // The setup lives only as long as this call, so the staged messages are returned as a copy.
    Reading setup(format);
    // Overwrites the default of Reading; an empty target is allowed and stands for a run without a
    // forum database.
    setup.context.editSelection().targetDatabase = target;
    setup.lines.setLines(lines);
    qv::ReadCapture reader(setup.context, setup.lines, styleOf(format));
    runToEnd(reader, qv::kKindForum);
    // The count is optional: callers that pass null do not check how many messages were skipped.
    if (skipped != nullptr) *skipped = setup.context.counters().skipped;
    return setup.context.staged;
}

// 8999999 is the highest number accepted and 9000000 the first refused, so the pair pins the limit
// exactly. The good message comes second in the file to show that the reader finds its way back
// after a refused header.
TEST(CaptureHeader, AMessageNumberOutOfRangeOrWithLettersIsSkippedAndCounted) {
    // The loop variable is a std::string because the list holds plain C strings, and "#: " +
    // number would not compile with two of those.
    for (const std::string number : {"9000000", "12a4", "0"}) {
        std::vector<std::string> lines = oneForum("#: " + number + " S1/Gen", "Hi");
        const std::vector<std::string> good = oneForum("#: 8999999 S1/Gen", "Hi");
        lines.insert(lines.end(), good.begin(), good.end());
        std::uint32_t skipped = 0;
        const auto staged = readForum(lines, &skipped);
        ASSERT_EQ(staged.size(), 1u) << number;
        EXPECT_EQ(staged[0].msgNumber, 8999999u);
        EXPECT_EQ(skipped, 1u) << number;
    }
}

struct AnsweredCase {
    // The message's own number, against which the number in the subject is measured.
    std::uint32_t number;
    std::string subject;
    // The expected refNumber; 0 when the number in the subject does not count as an answer.
    std::uint32_t answered;
    std::string heading;
};

class CaptureAnswered : public ::testing::TestWithParam<AnsweredCase> {};

// The number in the subject may not lie above the message's own, nor too far below it. 1234 counts
// for message 5000, a distance of 3766, but not for message 40000, a distance of 38766.
TEST_P(CaptureAnswered, CountsOnlyWhenNotAboveAndWithinRange) {
    const AnsweredCase& c = GetParam();
    const auto staged =
        readForum(oneForum("#: " + std::to_string(c.number) + " S1/Gen", c.subject));
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].refNumber, c.answered);
    EXPECT_EQ(staged[0].heading, c.heading);
}

// A number that counts is cut from the heading with the character after it, with or without a
// leading "#". If it does not count it stays, but a leading "#" goes all the same: "#1234-Subject"
// gives "Subject" for message 5000 and "1234-Subject" for 40000. "6000 Subject" has no "#", so it
// stays whole.
INSTANTIATE_TEST_SUITE_P(Subjects, CaptureAnswered,
                         ::testing::Values(AnsweredCase{5000, "#1234-Subject", 1234, "Subject"},
                                           AnsweredCase{40000, "#1234-Subject", 0, "1234-Subject"},
                                           AnsweredCase{5000, "1234 Subject", 1234, "Subject"},
                                           AnsweredCase{5000, "6000 Subject", 0, "6000 Subject"},
                                           AnsweredCase{50, "#12345-Long", 0, "12345-Long"},
                                           AnsweredCase{5000, "#Plain", 0, "Plain"}));

// The prefix is matched without regard to case, as the lower-case "cis:" shows, and is cut off:
// "(cis:OTHERFORUM)" gives "OTHERFORUM". The parentheses must not end up in the section name,
// which stays "Tools".
TEST(CaptureHeader, AForumInParenthesesStartingCisTargetsTheRestAndABlankOneTheRunsDatabase) {
    auto staged = readForum(oneForum("#: 12 S2/Tools (cis:OTHERFORUM)", "Hi"), nullptr, "OzCIS");
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].forDescription, "OTHERFORUM");
    EXPECT_EQ(staged[0].sectionNumber, 2);
    EXPECT_EQ(staged[0].secDescription, "Tools");
    // Parentheses with nothing but blanks in them count as no name, so the message falls back to
    // the run's target instead of going to a forum with an empty name.
    staged = readForum(oneForum("#: 12 S2/Tools (  )", "Hi"), nullptr, "OzCIS");
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].forDescription, "TARGETFORUM");
}

// The subject and the "Par:" line give different numbers, 4690 and 4700, so the test can tell
// which one was used. The subject loses its "#" but keeps "4690-", unlike in the other formats.
TEST(CaptureHeader, OzWinTwoTakesTheNumberAnsweredFromItsParLineAndTheSubjectWhole) {
    std::vector<std::string> lines = oneForum("#: 4711 S2/Tools (TESTFORUM)", "#4690-Printing");
    // Takes the place of the blank line that otherwise ends the header.
    lines[5] = "Par: 4700";
    const auto staged = readForum(lines, nullptr, "OzWin II");
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].refNumber, 4700u);
    EXPECT_EQ(staged[0].heading, "4690-Printing");
}

// Without a slash there is no "S2/" part to take a number from, so the section number is 0 and the
// word after the message number becomes the name.
TEST(CaptureHeader, ASectionWithoutItsSlashIsNamedWhole) {
    const auto staged = readForum(oneForum("#: 12 General", "Hi"));
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].sectionNumber, 0);
    EXPECT_EQ(staged[0].secDescription, "General");
}

// Neither the start line nor the run gives a forum: there are no parentheses and the target is
// empty. Staging it would leave a message with an empty forDescription, so it has to show up in
// the skipped count instead.
TEST(CaptureHeader, AMessageThatNamesNoDatabaseIsSkippedNeverStagedWithoutAName) {
    std::uint32_t skipped = 0;
    const auto staged = readForum(oneForum("#: 12 S2/Tools", "Hi"), &skipped, "OzWin I", "");
    EXPECT_TRUE(staged.empty());
    EXPECT_EQ(skipped, 1u);
}

// The day has one digit and is padded with blanks, so the date cannot be taken from fixed
// two-digit columns. "@b" at the end of a header line must not reach the section, the subject or
// the address, and "(X)" after an address is cut too: "70000,999(X)" gives "70000,999".
TEST(CaptureHeader, TapcisFiveReadsTheFlexibleDateAndDropsBreakCodes) {
    const std::vector<std::string> lines = {"#: 77 S3/Misc@b",
                                            "     7-Dec-96  9:05",
                                            "Sb: Hello@b",
                                            "Fm: Jane Doe 70000,1234@b",
                                            "To: Bob Roe 70000,999(X)",
                                            "",
                                            "Body"};
    Reading setup("TAPCIS 5.x");
    setup.lines.setLines(lines);
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis5);
    runToEnd(reader, qv::kKindForum);
    ASSERT_EQ(setup.context.staged.size(), 1u);
    const auto& m = setup.context.staged[0];
    EXPECT_EQ(m.date, qv::makeDate(12, 7, 1996));
    EXPECT_EQ(m.secDescription, "Misc");
    EXPECT_EQ(m.heading, "Hello");
    EXPECT_EQ(m.sCisAdress, "70000,1234");
    EXPECT_EQ(m.sName, "Jane Doe");
    EXPECT_EQ(m.rCisAdress, "70000,999");
    EXPECT_EQ(m.rName, "Bob Roe");
}

// The hour may have one digit or two and the seconds may be missing. A missing time gives 0, and
// an empty date line gives 0 for both date and time without costing the message: each case must
// still stage one mail.
TEST(CaptureHeader, TapcisFiveMailTakesTheTimeByItsForm) {
    struct Case {
        std::string line;
        std::int32_t date, time;
    };
    for (const Case& c :
         {Case{"     7-Dec-96  9:05", qv::makeDate(12, 7, 1996), qv::makeTime(9, 5, 0)},
          Case{"    17-Dec-96 14:05:30", kDec17, qv::makeTime(14, 5, 30)},
          Case{"    17-Dec-96  9:05:30", kDec17, qv::makeTime(9, 5, 30)},
          Case{"    17-Dec-96", kDec17, 0}, Case{"", 0, 0}}) {
        Reading setup("TAPCIS 5.x");
        // A "TAPCIS 5.x" mail can come without a "To:" line; the blank line right after "Fm:" ends
        // its header.
        setup.lines.setLines({"#: 1 S1/Mail", c.line, "Sb: x", "Fm: Jo 70000,1", "", "Body"});
        qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis5);
        runToEnd(reader, qv::kKindMail);
        ASSERT_EQ(setup.context.staged.size(), 1u) << c.line;
        EXPECT_EQ(setup.context.staged[0].date, c.date) << c.line;
        EXPECT_EQ(setup.context.staged[0].time, c.time) << c.line;
    }
}

// "#:" at the start of a line is not enough to end a message: the lines after it must look like a
// header as well. Here no "Sb:" or "Fm:" follows in its place, so the line is kept as text, while
// the real start line further down does end the message.
TEST(CaptureHeader, AStartLineInsideATextThatOpensNoHeaderStaysText) {
    const std::vector<std::string> lines = {"#: 12 S1/Gen",
                                            "    17-Dec-96",
                                            "Sb: Hi",
                                            "Fm: Jane Doe 70000,1234",
                                            "To: All",
                                            "",
                                            "Quoting:",
                                            "#: this is no header",
                                            "still the same message",
                                            "",
                                            "#: 13 S1/Gen",
                                            "    17-Dec-96",
                                            "Sb: Next",
                                            "Fm: Jane Doe 70000,1234",
                                            "To: All",
                                            "",
                                            "Second"};
    std::uint32_t skipped = 0;
    const auto staged = readForum(lines, &skipped, "OzWin I");
    ASSERT_EQ(staged.size(), 2u);
    // The line that looks like a start is not a damaged message either, so it must not be counted
    // as skipped.
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(staged[0].msgText,
              "Quoting:\r\n#: this is no header\r\nstill the same message\r\n\r\n");
    EXPECT_EQ(staged[1].heading, "Next");
}

// "Sb:" is in its place, so a message does open, but its "Fm:" line is missing. Its text "lost"
// must go with it and not turn up in the message that follows.
TEST(CaptureHeader, AMissingHeaderLineSkipsThatMessageAndTheNextIsStaged) {
    std::vector<std::string> lines = {"#: 12 S1/Gen", "    17-Dec-96", "Sb: Hi", "To: All", "",
                                      "lost"};
    const std::vector<std::string> good = oneForum("#: 13 S1/Gen", "Kept");
    lines.insert(lines.end(), good.begin(), good.end());
    std::uint32_t skipped = 0;
    const auto staged = readForum(lines, &skipped);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].heading, "Kept");
    EXPECT_EQ(skipped, 1u);
}

// The middle message has no valid "Sb:", but its "Fm:" line still stands where a header has it,
// and that is enough to end the message before. If it were taken as text, "First" would swallow
// the whole damaged message and nothing would be counted.
TEST(CaptureHeader, AMessageWhoseSbLineIsDamagedIsSkippedAndCountedNotMergedIntoTheOneBefore) {
    for (const std::string format : {"TAPCIS 6.x", "OzWin I"}) {
        std::vector<std::string> lines = oneForum("#: 12 S1/Gen", "First", "Kept");
        std::vector<std::string> damaged = oneForum("#: 13 S1/Gen", "Second", "not this one");
        // A semicolon in place of the colon; the line count stays the same, so the lines after it
        // keep their places in the header.
        damaged[2] = "Sb; Second";
        const std::vector<std::string> third = oneForum("#: 14 S1/Gen", "Third", "Also kept");
        lines.insert(lines.end(), damaged.begin(), damaged.end());
        lines.insert(lines.end(), third.begin(), third.end());
        std::uint32_t skipped = 0;
        const auto staged = readForum(lines, &skipped, format);
        ASSERT_EQ(staged.size(), 2u) << format;
        EXPECT_EQ(staged[0].msgText, "Kept\r\n") << format;
        EXPECT_EQ(staged[1].heading, "Third") << format;
        EXPECT_EQ(staged[1].msgText, "Also kept\r\n") << format;
        EXPECT_EQ(skipped, 1u) << format;
    }

    // A "TAPCIS 5.x" mail has its "Fm:" line three lines on, and nothing four on.
    Reading setup("TAPCIS 5.x");
    // The second mail's subject line lacks its colon, and with no "To:" line the fourth line after
    // its start is blank. The "Fm:" line is what is left to recognise the header by.
    setup.lines.setLines({"#: 1 S1/Mail", "    17-Dec-96 14:05", "Sb: Hello", "Fm: Ann 70000,1", "",
                          "Kept", "#: 2 S1/Mail", "    17-Dec-96 14:06", "Sb Broken",
                          "Fm: Bob 70000,2", "", "not this one"});
    qv::ReadCapture reader(setup.context, setup.lines, styleOf("TAPCIS 5.x"));
    runToEnd(reader, qv::kKindMail);
    ASSERT_EQ(setup.context.staged.size(), 1u);
    EXPECT_EQ(setup.context.staged[0].msgText, "Kept\r\n");
    EXPECT_EQ(setup.context.counters().skipped, 1u);
}

// Marks every hundredth character with a letter of its own, 'a' at 0 up to 'o' at 1400. If the
// line were put together from pieces, a lost, doubled or swapped piece would change the text and
// not just its length.
TEST(CaptureText, ALongLineKeepsEveryCharacter) {
    std::string line(1500, 'x');
    for (std::size_t i = 0; i < line.size(); i += 100) line[i] = static_cast<char>('a' + i / 100);
    const auto staged = readForum(oneForum("#: 12 S1/Gen", "Hi", line));
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].msgText, line + "\r\n");
}

TEST(CaptureText, MegabytesOfLinesAndALineOfMegabytesReachTheTextsWhole) {
    // More lines than the reader keeps at once, and a line longer than it keeps lines in.
    std::vector<CaptureMessage> messages;
    std::vector<std::string> texts;
    // 59 messages have 600 lines of 60 characters, about 2.2 million bytes with their line breaks.
    // Message 30 is a single line of 1,500,000 characters and sits in the middle, so the messages
    // after it show that reading goes on correctly behind it.
    for (std::uint32_t n = 1; n <= 60; ++n) {
        // Borrows a valid header from the shared thread; the number and the body are replaced.
        CaptureMessage m = qvtest::forumThread()[0];
        m.number = n;
        m.body.clear();
        std::string text;
        if (n == 30) {
            std::string line(1500000, 'x');
            // The step of 997 is odd and shares no factor with 26, so the letters change from mark
            // to mark and a shifted piece of the line is noticed.
            for (std::size_t i = 0; i < line.size(); i += 997)
                line[i] = static_cast<char>('a' + i % 26);
            m.body = {line};
            // A text holds at most kMsgTextSize characters, its last line break included, so the
            // line is cut two characters short of that. The blank line after the message then has
            // no room left, which is why this text lacks the extra break the others get.
            text = line.substr(0, qv::kMsgTextSize - 2) + "\r\n";
        } else {
            for (std::size_t k = 0; k < 600; ++k) {
                std::string line = std::to_string(n) + "/" + std::to_string(k);
                line.resize(60, static_cast<char>('a' + (n + k) % 26));
                m.body.push_back(line);
                text += line + "\r\n";
            }
            text += "\r\n";  // the blank line the file puts after each message
        }
        messages.push_back(m);
        texts.push_back(text);
    }
    Reading setup("TAPCIS 6.x");
    setup.lines.setLines(qvtest::captureFile("TAPCIS 6.x", false, messages));
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis6);
    runToEnd(reader, qv::kKindForum);
    ASSERT_EQ(setup.context.staged.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(setup.context.staged[i].msgNumber, i + 1);
        // Compares with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a
        // failure, and one of them comes from a line of over a million characters.
        EXPECT_TRUE(setup.context.staged[i].msgText == texts[i]) << "message " << i + 1;
    }
}

// The lines from "Received:" up to the next blank line are dropped together with the blank lines
// around them, so the text starts at "The text" with no empty line before it.
TEST(CaptureText, AMailThatStartsWithAnInternetHeaderLosesIt) {
    Reading setup("TAPCIS 6.x");
    setup.context.ownAddresses = {"70000,1111"};
    setup.lines.setLines({"#: 1 S1/Mail", "    17-Dec-96  14:05", "Sb: x",
                          "Fm: Jo > INTERNET:jo@example.com", "To: Jane Doe 70000,1111", "", "",
                          "Received: from somewhere", "Subject: x", "", "The text"});
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis6);
    runToEnd(reader, qv::kKindMail);
    ASSERT_EQ(setup.context.staged.size(), 1u);
    EXPECT_EQ(setup.context.staged[0].msgText, "The text\r\n");
}

// The messages are still read and recognised, so both show up in the skipped count; the run can
// then report what it left out.
TEST(CaptureText, ANotSelectedKindIsSkippedAndCounted) {
    Reading setup("TAPCIS 6.x");
    setup.context.editSelection().forum = false;
    setup.lines.setLines(qvtest::captureFile("TAPCIS 6.x", false, qvtest::forumThread()));
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis6);
    runToEnd(reader, qv::kKindForum);
    EXPECT_TRUE(setup.context.staged.empty());
    EXPECT_EQ(setup.context.counters().skipped, 2u);
}

TEST(CaptureBatch, ACallStagesTheBatchUntilTheFileIsReadThenAllThatRemains) {
    // 3,000 lines of 30 messages: more than one fill.
    std::vector<CaptureMessage> messages;
    for (std::uint32_t n = 1; n <= 30; ++n) {
        CaptureMessage m = qvtest::forumThread()[0];
        m.number = n;
        // With 93 text lines each message takes 100 lines of the file; the other seven are its
        // header and the blank lines.
        m.body.assign(93, "line of text");
        messages.push_back(m);
    }
    Reading setup("TAPCIS 6.x");
    setup.lines.setLines(qvtest::captureFile("TAPCIS 6.x", false, messages));
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis6);
    reader.setBatchSize(10);
    std::uint8_t status = qv::kStatusStart;
    reader.read(status, qv::kKindForum);
    // This test makes the calls itself, since runToEnd would hide where one call ends and the next
    // begins.
    status = qv::kStatusConvert;
    EXPECT_FALSE(reader.read(status, qv::kKindForum));
    EXPECT_EQ(setup.context.staged.size(), 10u);
    // The reader has replaced the status it was given, so it must be set to convert again for the
    // next call.
    EXPECT_EQ(status, qv::kMessageFinished);
    status = qv::kStatusConvert;
    // The rest of the file is read by now, so this call stages the remaining 20 messages at once
    // although the batch size is 10, and reports the end.
    EXPECT_TRUE(reader.read(status, qv::kKindForum));
    ASSERT_EQ(setup.context.staged.size(), 30u);
    for (std::uint32_t n = 1; n <= 30; ++n) {
        EXPECT_EQ(setup.context.staged[n - 1].msgNumber, n);
        // "line of text" has 12 characters and 14 with its line break; the 2 are the blank line
        // after the message. 93 * 14 + 2 makes 1304, so a line lost or doubled where two fills
        // meet would show.
        EXPECT_EQ(setup.context.staged[n - 1].msgText.size(), 93u * 14 + 2) << n;
    }
}

// A failed read counts as the end of the file: runToEnd must come back without its own failure,
// and the first message, which was complete by then, must not be lost with the second.
TEST(CaptureBatch, AFailedReadEndsTheFileAndWhatWasReadIsStaged) {
    Reading setup("TAPCIS 6.x");
    setup.lines.setLines(qvtest::captureFile("TAPCIS 6.x", false, qvtest::forumThread()));
    setup.lines.failAfter(9);  // the second message is cut after its header
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis6);
    runToEnd(reader, qv::kKindForum);
    ASSERT_EQ(setup.context.staged.size(), 1u);
    EXPECT_EQ(setup.context.staged[0].msgNumber, 4700u);
}

// 0 is neither the start nor the convert status. The reader must return false, leave the status
// alone and not touch the lines at all, even though it was never started.
TEST(CaptureProtocol, AnotherStatusDoesNothing) {
    Reading setup("TAPCIS 6.x");
    setup.lines.setLines(qvtest::captureFile("TAPCIS 6.x", false, qvtest::forumThread()));
    qv::ReadCapture reader(setup.context, setup.lines, qv::CaptureStyle::tapcis6);
    std::uint8_t status = 0;
    EXPECT_FALSE(reader.read(status, qv::kKindForum));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(setup.context.staged.empty());
    EXPECT_EQ(setup.lines.reads, 0u);
}

struct SplitCase {
    std::string value;
    // The expected results; the name is empty when nothing stands before the address.
    std::string address, name;
};

class CaptureMailSplitOf : public ::testing::TestWithParam<SplitCase> {};

// The two output strings start empty, so an empty expected name also passes if the function leaves
// it alone.
TEST_P(CaptureMailSplitOf, GivesAddressAndName) {
    std::string address, name;
    qv::CaptureMailSplit(GetParam().value, address, name);
    EXPECT_EQ(address, GetParam().address);
    EXPECT_EQ(name, GetParam().name);
}

// With "INTERNET:" in the value, what follows is the address and what stands before is the name,
// without its separator ('>' or the byte 0xB3) and without quotes. Otherwise the last word is the
// address: "John Smith 70000,1234" splits at its last blank. "INTERNETS are many" has no colon
// after the word, so it too is split at its last blank.
INSTANTIATE_TEST_SUITE_P(
    Values, CaptureMailSplitOf,
    ::testing::Values(SplitCase{"Alice Smith >INTERNET:alice@example.com", "alice@example.com",
                                "Alice Smith"},
                      SplitCase{"\"Alice Smith\" \xB3INTERNET: a@b.c", "a@b.c", "Alice Smith"},
                      SplitCase{"INTERNET:a@b.c", "a@b.c", ""},
                      SplitCase{"John Smith 70000,1234", "70000,1234", "John Smith"},
                      SplitCase{"INTERNETS are many", "many", "INTERNETS are"}));

// ---------------------------------------------------------------------------------------------
// ReadNavCISSave

std::vector<std::string> navForum(const std::string& subject, const std::string& forum,
                                  const std::string& body = "Text") {
    // `forum` is the whole fourth line, label included, so a test can put a different line there.
    // The text is at index 6 and a blank line ends the message, which is why a staged text ends in
    // two line breaks.
    return {"Subject:  " + subject,
            "   From:  Jane Doe 70000,1234",
            "     To:  All",
            forum,
            "   Date:  17-Dec-96",
            "",
            body,
            ""};
}

// Serves both kinds: `kind` tells the reader how to take the lines, and the mailbox and target are
// the defaults of Reading.
std::vector<qv::StagedMessage> readNav(const std::vector<std::string>& lines, std::uint8_t kind,
                                       std::uint32_t* skipped = nullptr) {
    Reading setup("NavCIS Save format");
    setup.lines.setLines(lines);
    qv::ReadNavCISSave reader(setup.context, setup.lines);
    runToEnd(reader, kind);
    if (skipped != nullptr) *skipped = setup.context.counters().skipped;
    return setup.context.staged;
}

TEST(NavCISSave, AForumMessageGivesItsNumbersForumSectionPersonsDateAndText) {
    // The subject line holds three values: "#4711-" is the number answered, "Printing" the heading
    // and 4800 the message's own number. "CIS:" is cut from the forum, and the section is split at
    // its first hyphen, so "5-Help - Misc" gives 5 and "Help - Misc".
    const auto staged = readNav(
        navForum("#4711-Printing  Msg Number: 4800", "  Forum:  CIS:TESTFORUM  Sec: 5-Help - Misc"),
        qv::kKindForum);
    ASSERT_EQ(staged.size(), 1u);
    const auto& m = staged[0];
    EXPECT_EQ(m.msgNumber, 4800u);
    EXPECT_EQ(m.refNumber, 4711u);
    EXPECT_EQ(m.heading, "Printing");
    EXPECT_EQ(m.forDescription, "TESTFORUM");
    EXPECT_EQ(m.sectionNumber, 5);
    EXPECT_EQ(m.secDescription, "Help - Misc");
    EXPECT_EQ(m.sCisAdress, "70000,1234");
    EXPECT_EQ(m.sName, "Jane Doe");
    EXPECT_EQ(m.rName, "All");
    EXPECT_EQ(m.date, kDec17);
    EXPECT_EQ(m.time, 0);
    EXPECT_EQ(m.msgText, "Text\r\n\r\n");
}

// 4711 lies 35289 below 40000, too far to be an answer; with 4800, a distance of 89, the same
// subject counts.
TEST(NavCISSave, TheNumberAnsweredCountsOnlyWithinRange) {
    const auto staged =
        readNav(navForum("#4711-Printing  Msg Number: 40000", "  Forum:  TESTFORUM  Sec: 5-Help"),
                qv::kKindForum);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].msgNumber, 40000u);
    EXPECT_EQ(staged[0].refNumber, 0u);
}

// Three bad messages, each for its own reason: no "Msg Number:" in the subject, a date line where
// the forum should be, and a forum line without "Sec:". A good one comes last to show that reading
// goes on after them.
TEST(NavCISSave, ASubjectWithoutMsgNumberOrAMessageWithoutForumIsSkippedAndCounted) {
    std::vector<std::string> lines = navForum("Printing", "  Forum:  TESTFORUM  Sec: 5-Help");
    for (const std::string& forum : {std::string("   Date:  17-Dec-96"),
                                     std::string("  Forum:  TESTFORUM without a section")}) {
        const auto more = navForum("Hi  Msg Number: 12", forum);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    const auto good = navForum("Kept  Msg Number: 13", "  Forum:  TESTFORUM  Sec: 5-Help");
    lines.insert(lines.end(), good.begin(), good.end());
    std::uint32_t skipped = 0;
    const auto staged = readNav(lines, qv::kKindForum, &skipped);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].heading, "Kept");
    EXPECT_EQ(skipped, 3u);
}

// "Two" ends right after its date line because the next "Subject:" follows at once, so there is no
// place left for a text.
TEST(NavCISSave, AMessageTooShortForItsHeaderIsSkippedAndCountedAndTakesNoMailId) {
    const std::vector<std::string> mail = {"Subject:  One",
                                           "   From:  Alice 70000,2",
                                           "     To:  Jane",
                                           "   Date:  17-Dec-96 14:05",
                                           "",
                                           "First.",
                                           "Subject:  Two",
                                           "   From:  Alice 70000,2",
                                           "     To:  Jane",
                                           "   Date:  17-Dec-96 14:06",
                                           "Subject:  Three",
                                           "   From:  Alice 70000,2",
                                           "     To:  Jane",
                                           "   Date:  17-Dec-96 14:07",
                                           "",
                                           "Third."};
    std::uint32_t skipped = 0;
    const auto staged = readNav(mail, qv::kKindMail, &skipped);
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(staged[1].heading, "Three");
    // The numbers of "One" and "Three" follow each other directly, so the skipped mail between
    // them used none up and left no gap.
    EXPECT_EQ(staged[1].msgNumber, staged[0].msgNumber + 1);

    // A forum message needs one line more: its text begins a line later.
    std::vector<std::string> forum = navForum("Short  Msg Number: 12", "  Forum:  F  Sec: 1-A");
    // Keeps the five header lines and the blank line and drops the text with the blank line after
    // it. The next message's "Subject:" then stands where the text should begin.
    forum.resize(6);
    const auto good = navForum("Kept  Msg Number: 13", "  Forum:  F  Sec: 1-A");
    forum.insert(forum.end(), good.begin(), good.end());
    skipped = 0;
    const auto forumStaged = readNav(forum, qv::kKindForum, &skipped);
    ASSERT_EQ(forumStaged.size(), 1u);
    EXPECT_EQ(forumStaged[0].heading, "Kept");
    EXPECT_EQ(skipped, 1u);
}

TEST(NavCISSave, AMailFromTheMailboxAddressIsSentAndAnyOtherReceived) {
    const std::vector<std::string> lines = {"Subject:  Lunch",
                                            "   From:  Alice > INTERNET:alice@example.com",
                                            "     To:  Jane Doe 70000,1111",
                                            "   Date:  17-Dec-96 14:05",
                                            "",
                                            "Shall we?",
                                            "",
                                            "Subject:  Re: Lunch",
                                            "   From:  Jane Doe 70000,1111",
                                            "     To:  Alice > INTERNET:alice@example.com",
                                            "   Date:  17-Dec-96 4:05",
                                            "",
                                            "Yes."};
    Reading setup("NavCIS Save format");
    // Sent or received is decided by this address: the second mail's "From:" line carries it, the
    // first one's does not. In the first mail it stands under "To:", which must not make the mail
    // a sent one.
    setup.context.editSelection().mailboxAddress = "70000,1111";
    setup.lines.setLines(lines);
    qv::ReadNavCISSave reader(setup.context, setup.lines);
    runToEnd(reader, qv::kKindMail);
    const auto& staged = setup.context.staged;
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0].mailType, 1);
    EXPECT_EQ(staged[0].sName, "Alice");
    EXPECT_EQ(staged[0].sCisAdress, "alice@example.com");
    EXPECT_EQ(staged[0].rName, "Jane Doe");
    EXPECT_EQ(staged[0].rCisAdress, "70000,1111");
    EXPECT_EQ(staged[0].date, kDec17);
    EXPECT_EQ(staged[0].time, k1405);
    EXPECT_EQ(staged[0].msgText, "Shall we?\r\n\r\n");
    EXPECT_EQ(staged[1].mailType, 2);
    EXPECT_EQ(staged[1].sName, "Jane Doe");
    EXPECT_EQ(staged[1].rName, "Alice");
    EXPECT_EQ(staged[1].rCisAdress, "alice@example.com");
    // In "   Date:  17-Dec-96 14:05" the colon of the time is character 23. With "4:05" it moves
    // to 22, so no time is taken and 0 stays.
    EXPECT_EQ(staged[1].time, 0);  // no colon in column 23
    EXPECT_EQ(staged[1].msgText, "Yes.\r\n");
}

TEST(NavCISSave, ASubjectLineThatOpensNoHeaderStaysTextAlsoAtTheEndOfAFill) {
    // The first message is long enough to end the fill's read-ahead at its last text line.
    std::vector<std::string> lines = navForum("One  Msg Number: 1", "  Forum:  F  Sec: 1-A");
    // The two calls remove the text and the blank line after it, leaving six lines for the loop to
    // fill up from.
    lines.pop_back();
    lines.pop_back();
    while (lines.size() < qv::TextReader::kReadAhead - 1) lines.push_back("text");
    // The loop stops at kReadAhead - 1 lines, so this becomes line kReadAhead, counted from 1.
    // What follows it decides whether it is a header, so the reader has to look beyond that point
    // before it may end the message here.
    lines.push_back("Subject:  quoted");
    lines.push_back("not a header");
    const auto second = navForum("Two  Msg Number: 2", "  Forum:  F  Sec: 1-A");
    lines.insert(lines.end(), second.begin(), second.end());
    Reading setup("NavCIS Save format");
    setup.lines.setLines(lines);
    qv::ReadNavCISSave reader(setup.context, setup.lines);
    // A batch of one makes the first call return after the first message, so its text can be
    // checked before the second one is staged.
    reader.setBatchSize(1);
    std::uint8_t status = qv::kStatusStart;
    reader.read(status, qv::kKindForum);
    status = qv::kStatusConvert;
    EXPECT_FALSE(reader.read(status, qv::kKindForum));
    ASSERT_EQ(setup.context.staged.size(), 1u);
    const std::string& text = setup.context.staged[0].msgText;
    // The lines before, at and after the edge must join up with nothing lost or doubled. The check
    // is a search because the full text holds a great many equal lines.
    EXPECT_NE(text.find("text\r\nSubject:  quoted\r\nnot a header\r\n"), std::string::npos);
    status = qv::kStatusConvert;
    EXPECT_TRUE(reader.read(status, qv::kKindForum));
    ASSERT_EQ(setup.context.staged.size(), 2u);
    EXPECT_EQ(setup.context.staged[1].heading, "Two");
    // The sender is checked as well as the heading, to show that the second header was read from
    // its own first line and not from a shifted one.
    EXPECT_EQ(setup.context.staged[1].sName, "Jane Doe");
}

// ---------------------------------------------------------------------------------------------
// ReadGoldenCompass

struct CodedCase {
    std::string line;
    std::vector<std::string> lines;
};

class SplitCodedLineOf : public ::testing::TestWithParam<CodedCase> {};

// One line as the file has it may hold several lines of text, so the function gives a list. It is
// never empty here: an empty line gives one empty string.
TEST_P(SplitCodedLineOf, TurnsCodesAndLineFeedsIntoLineBreaks) {
    EXPECT_EQ(qv::SplitCodedLine(GetParam().line), GetParam().lines);
}

// After text, a code and the line feed beside it make one break together: "one@b\n@ltwo" gives two
// lines, not four. At the start "@b\n@lHello" gives two empty lines before "Hello". A carriage
// return alone breaks nothing, "@h" in an address is no code, and a line feed at the very end
// stays in the line unless "@b" stands before it.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCodedLineOf,
    ::testing::Values(CodedCase{"", {""}}, CodedCase{"word\nsecond", {"word", "second"}},
                      CodedCase{"@b\n@lHello", {"", "", "Hello"}}, CodedCase{"ends@b", {"ends"}},
                      CodedCase{"@lstarts", {"starts"}}, CodedCase{"one@b\r\ntwo", {"one", "two"}},
                      CodedCase{"one@b\n@ltwo", {"one", "two"}},
                      CodedCase{"one\n@ltwo@b\n", {"one", "two"}},
                      CodedCase{"\nlead", {"", "lead"}}, CodedCase{"a\rb", {"a\rb"}},
                      // Lines without a code stay whole, however long; a code far in is found.
                      CodedCase{std::string(70, 'x'), {std::string(70, 'x')}},
                      CodedCase{"mail to user@host.example.com and more words here",
                                {"mail to user@host.example.com and more words here"}},
                      CodedCase{std::string(40, 'y') + "@b\r\ntail",
                                {std::string(40, 'y'), "tail"}},
                      CodedCase{std::string(33, 'z') + "\nnext", {std::string(33, 'z'), "next"}},
                      CodedCase{"ends with a line feed\n", {"ends with a line feed\n"}}));

std::string goldenFile(bool mail) {
    // "#:" counts as a start just at the beginning of a line, so this line must not open a message
    // or be counted into one.
    std::vector<std::string> lines = {"Preamble #: not at a line start"};
    if (mail) {
        // The first mail is received and has no "To:" line. The second sits under "/Outbox" and
        // gives its sender as "me", so the reader has to fill in the mailbox's name.
        for (const char* l :
             {"#: 1 S1/Mail", "    17-Dec-96 14:05", "Sb: Lunch",
              "Fm: \"Alice\" > INTERNET:alice@example.com", "", "Shall we@b\n@lmeet?@b",
              "#: 2 /Outbox", "    17-Dec-96 14:05", "Sb: Re: Lunch", "Fm: me",
              "To: Alice >INTERNET:alice@example.com", "", "Yes."})
            lines.push_back(l);
    } else {
        // The codes at the line ends and the "(X)" after an address must all be gone from the
        // staged fields. The "\n" inside the text is a bare line feed within one line of the file.
        for (const char* l :
             {"#: 4700 S5/General Help@b", "    17-Dec-96", "Sb: Printing@b",
              "Fm: Jane Doe 70000,1234@b", "To: All", "", "How do I@b\nprint?\nThanks",
              "#: 4711 S5/General Help", "    17-Dec-96", "Sb: #4700-Printing",
              "Fm: John Smith 70000,5678(X)", "To: Jane Doe 70000,1234", "", "Use the menu."})
            lines.push_back(l);
    }
    // Ends each entry with a carriage return and line feed, the last one too, so a test may append
    // another line directly.
    return qvtest::crLfText(lines);
}

std::vector<qv::StagedMessage> readGolden(const std::string& bytes, std::uint8_t targetKind,
                                          std::uint32_t batch = 0, int* calls = nullptr) {
    // Unlike the text readers, this one takes the file's bytes from the context, so there is no
    // MemoryLines here.
    FakeContext context(bytes, "GoldenCompass");
    context.editSelection().targetKind = targetKind;
    context.editSelection().targetDatabase = "TARGETFORUM";
    context.editSelection().mailboxName = "Jane Doe";
    context.editSelection().mailboxAddress = "70000,1111";
    qv::ReadGoldenCompass reader(context);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    int n = 0;
    // The loop gives up after 100 calls so that a reader without an end cannot hang the test. `n`
    // is raised after the last call too, so it holds the number of convert calls made.
    for (bool done = false; !done && n < 100; ++n) {
        status = qv::kStatusConvert;
        done = reader.read(status, position);
        // With a batch given, the first call must stage exactly that many messages and still
        // report more to come. 0 turns the check off for files that are done in one call.
        if (batch != 0 && n == 0) {
            EXPECT_FALSE(done);
            EXPECT_EQ(context.staged.size(), batch);
        }
    }
    if (calls != nullptr) *calls = n;
    // The reader reports how far it has come in bytes, and at the end that must be the whole file,
    // the last line included.
    EXPECT_EQ(position, static_cast<double>(bytes.size()));
    return context.staged;
}

TEST(GoldenCompass, WithAForumTargetStagesForumMessagesOfThatDatabase) {
    const auto staged = readGolden(goldenFile(false), 1);
    ASSERT_EQ(staged.size(), 2u);
    for (const auto& m : staged) {
        EXPECT_EQ(m.forDescription, "TARGETFORUM");
        EXPECT_EQ(m.sectionNumber, 5);
        EXPECT_EQ(m.secDescription, "General Help");
        EXPECT_EQ(m.date, kDec17);
        EXPECT_EQ(m.heading, "Printing");
    }
    EXPECT_EQ(staged[0].msgNumber, 4700u);
    EXPECT_EQ(staged[0].sCisAdress, "70000,1234");
    EXPECT_EQ(staged[0].sName, "Jane Doe");
    // "@b" with its line feed and the bare line feed both become a single line break, so one line
    // of the file gives three lines of text.
    EXPECT_EQ(staged[0].msgText, "How do I\r\nprint?\r\nThanks\r\n");
    EXPECT_EQ(staged[1].msgNumber, 4711u);
    EXPECT_EQ(staged[1].refNumber, 4700u);
    EXPECT_EQ(staged[1].sCisAdress, "70000,5678");
    EXPECT_EQ(staged[1].sName, "John Smith");
    EXPECT_EQ(staged[1].rName, "Jane Doe");
    EXPECT_EQ(staged[1].msgText, "Use the menu.\r\n");
}

TEST(GoldenCompass, TheSameFileWithAMailboxTargetStagesMail) {
    // Target kind 2 makes the reader take the "#:" blocks as mail; they open the same way as forum
    // messages. The batch of 2 asks that both mails come from the first call and that this call
    // does not yet report the end.
    const auto staged = readGolden(goldenFile(true), 2);
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0].forDescription, "Jane Doe");
    EXPECT_EQ(staged[0].mailType, 1);
    EXPECT_EQ(staged[0].sName, "\"Alice\"");  // its quotes stay
    EXPECT_EQ(staged[0].sCisAdress, "alice@example.com");
    EXPECT_EQ(staged[0].time, k1405);
    EXPECT_EQ(staged[0].msgText, "Shall we\r\nmeet?\r\n");
    EXPECT_EQ(staged[1].mailType, 2);
    // The file says "Fm: me"; for sent mail the sender is the mailbox's own name instead.
    EXPECT_EQ(staged[1].sName, "Jane Doe");
    EXPECT_EQ(staged[1].rName, "Alice");
    EXPECT_EQ(staged[1].msgText, "Yes.\r\n");
}

TEST(GoldenCompass, TheLastLineIsKeptWithoutItsLineEndAndEvenWhenShort) {
    std::string bytes = goldenFile(false);
    // The first file ends in a line without a line end, the second in such a line of just two
    // characters. Both must reach the text of the last message, and the reader supplies the
    // missing line break.
    for (const std::string& last : {std::string("Bye"), std::string("Bye\r\nok")}) {
        const std::string file = bytes + last;
        const auto staged = readGolden(file, 1);
        ASSERT_EQ(staged.size(), 2u);
        EXPECT_EQ(staged[1].msgText, "Use the menu.\r\n" + last + "\r\n");
    }
}

// The reader must not put breaks of its own into a line, however long: 1000 characters come out as
// one line with a single break at its end.
TEST(GoldenCompass, ALongLineWithoutCodesIsOneLineOfTheText) {
    const std::string line(1000, 'y');
    const std::string bytes = qvtest::crLfText(
        {"#: 1 S1/Gen", "    17-Dec-96", "Sb: x", "Fm: Jo 70000,1", "To: All", "", line});
    const auto staged = readGolden(bytes, 1);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].msgText, line + "\r\n");
}

// A code at either end of a line goes alike whether or not the file holds a line feed of its
// own somewhere (which sends every later line through the whole decoding).
TEST(GoldenCompass, EndCodesGoAlikeWithAndWithoutALineFeedInTheFile) {
    // Each text line tries one place for a code. "@l" goes at the start and "@b" at the end, and
    // so does the "@l" ending "x@l"; "mid@dle" has no code and stays. A line that is just "@b"
    // stays as it is, and "@l@b" loses its "@l" and keeps "@b".
    const std::vector<std::string> message = {"#: 2 S1/Gen", "    17-Dec-96",
                                              "Sb: x",       "Fm: Jo 70000,1",
                                              "To: All",     "",
                                              "@lStarts",    "ends@b",
                                              "mid@dle",     "@b",
                                              "x@l",         "@l@b"};
    // The bare line feed is in the message before, so all lines of the shared message are read
    // after it.
    std::vector<std::string> withLf = {
        "#: 1 S1/Gen", "    17-Dec-96", "Sb: y", "Fm: Jo 70000,1", "To: All", "", "one\ntwo"};
    withLf.insert(withLf.end(), message.begin(), message.end());
    for (const auto& lines : {message, withLf}) {
        SCOPED_TRACE(lines.size() == message.size() ? "no line feed" : "a line feed before");
        const auto staged = readGolden(qvtest::crLfText(lines), 1);
        ASSERT_FALSE(staged.empty());
        // back() picks the shared message in both files, since the extra one stands before it.
        EXPECT_EQ(staged.back().msgText, "Starts\r\nends\r\nmid@dle\r\n@b\r\nx\r\n@b\r\n");
    }
}

// Seven mails in calls of three are staged as 3, 3 and 1, so three calls are needed. Seven is no
// multiple of three, which makes the last call end on an incomplete batch.
TEST(GoldenCompass, AMailCallStagesThreeAndGoesOnWhileTheFileDoes) {
    std::vector<std::string> lines;
    for (int i = 0; i < 7; ++i)
        for (const char* l :
             {"#: 1 S1/Mail", "    17-Dec-96 14:05", "Sb: x", "Fm: Jo 70000,1", "", "Text"})
            lines.push_back(l);
    int calls = 0;
    const auto staged = readGolden(qvtest::crLfText(lines), 2, 3, &calls);
    EXPECT_EQ(staged.size(), 7u);
    EXPECT_EQ(calls, 3);
}

TEST(GoldenCompass, ABlockThatCannotBeReadEndsTheFileWithWhatWasRead) {
    std::string bytes = goldenFile(false);
    // Pushes the second message more than 20,000 bytes into the file, so that it is out of reach
    // once block reads begin to fail.
    bytes.insert(bytes.find("#: 4711"), std::string(20000, 'z') + "\r\n");
    FakeContext context(bytes, "GoldenCompass");
    context.editSelection().targetKind = 1;
    context.editSelection().targetDatabase = "TARGETFORUM";
    context.failBlocksAfter(1);
    qv::ReadGoldenCompass reader(context);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    status = qv::kStatusConvert;
    // The failed block has to report the end at once; returning false would send the caller back
    // to read the same block again.
    EXPECT_TRUE(reader.read(status, position));
    ASSERT_EQ(context.staged.size(), 1u);
    // Only the number is checked: the long line stands before the next "#:" and so belongs to this
    // message's text, and how much of it arrives depends on the block size.
    EXPECT_EQ(context.staged[0].msgNumber, 4700u);
}

}  // namespace
