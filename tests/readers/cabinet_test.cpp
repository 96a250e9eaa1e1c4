// The filing-cabinet reader over cabinet files written byte for byte by the tests: mail with its
// recipients and carbon copies, forum messages, message sets, the save file, and files that are
// no cabinets, damaged or cut short.
#include "readers/cabinet.h"

#include <gtest/gtest.h>

#include "readers/cabinetfixture.h"
#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

using qvtest::FakeContext;
namespace cab = qvtest::cab;

// What one file made the reader do. `refused` is the answer to the start call, `position` the last
// place the reader reported, and `readToEnd` is asked after the convert calls, so it stays false
// for a refused file.
struct Outcome {
    bool refused = false;
    bool readToEnd = false;
    double position = 0;
};

// The engine's calls on one file: the start, then convert until the reader is done; a further
// convert call must stage nothing more.
Outcome readCabinet(FakeContext& c) {
    qv::ReadFilingCabinet reader(c);
    Outcome o;
    std::uint8_t status = qv::kStatusStart;
    // A true result means refusal at the start, but completion at the convert step below, so the
    // same call is judged differently in the two places.
    o.refused = reader.read(status, o.position);
    if (o.refused) return o;
    status = qv::kStatusConvert;
    EXPECT_TRUE(reader.read(status, o.position)) << "one call converts the whole file";
    EXPECT_EQ(status, qv::kMessageFinished);
    // Counted between the two convert calls: a reader that began again on the second one would
    // stage the same messages twice.
    const std::size_t staged = c.staged.size();
    status = qv::kStatusConvert;
    EXPECT_TRUE(reader.read(status, o.position));
    EXPECT_EQ(c.staged.size(), staged);
    o.readToEnd = reader.readToEnd();
    return o;
}

// The context belongs to a mailbox of Jane Doe with two own addresses; a mail whose sender is one
// of them counts as sent, otherwise as received. The context lasts for the whole test, so staged
// messages, the skip counter and the ids add up over several read() calls. A test that wants a
// fresh start clears the fields or assigns a new FakeContext, which also drops the mailbox
// settings made here.
class Cabinet : public ::testing::Test {
protected:
    Cabinet() {
        c.editSelection().mailboxName = "Jane Doe";
        c.editSelection().mailboxAddress = "jane@home.example";
        c.ownAddresses = {"jane@home.example", "jane.doe@work.example"};
    }
    // A new reader is made for each file while the context stays, so whatever carries over from
    // one file to the next is held by the context.
    Outcome read(const std::string& bytes) {
        c.setSource(bytes);
        return readCabinet(c);
    }
    FakeContext c{{}, "WinCIM"};
};

// The sender 70000.123 is none of Jane's addresses, so the mail is a received one: a single
// message with the mailbox as its receiver. The three recipients go to the copies instead, and
// lists[0], [2] and [3] make them TO, CC and BC.
TEST_F(Cabinet, AReceivedMailWithThreeRecipientsIsStagedOnceWithItsCarbonCopies) {
    cab::Mail m;
    m.senderName = "\"Alice Smith\"";
    m.lists[0] = {{"Jane Doe", "jane@home.example"}};
    m.lists[2] = {{"Bob Brown", "[71000.1]"}};
    m.lists[3] = {{"Secret", "INTERNET:s@example.org"}};
    const std::string file = cab::mailFile(m);
    const Outcome o = read(file);
    EXPECT_TRUE(o.readToEnd);
    EXPECT_EQ(o.position, static_cast<double>(file.size()));
    ASSERT_EQ(c.staged.size(), 1u);
    const qv::StagedMessage& s = c.staged[0];
    EXPECT_EQ(s.forDescription, "Jane Doe");
    EXPECT_EQ(s.heading, "Lunch");
    // Staged fields are normalised: the quotes around the name go, the point in 70000.123 becomes
    // a comma, and in the text the "@b" with its line feed becomes CR LF.
    EXPECT_EQ(s.sName, "Alice Smith");
    EXPECT_EQ(s.sCisAdress, "70000,123");
    EXPECT_EQ(s.mailType, 1);
    EXPECT_EQ(s.rName, "Jane Doe");
    EXPECT_EQ(s.rCisAdress, "jane@home.example");
    EXPECT_EQ(s.recipType, "TO");  // the first recipient's type
    EXPECT_EQ(s.msgNumber, 250000u);
    EXPECT_EQ(s.refNumber, 250000u);
    EXPECT_EQ(s.date, qv::makeDate(1, 5, 1998));
    EXPECT_EQ(s.time, qv::makeTime(10, 5, 42));
    EXPECT_EQ(s.msgText, "Shall we meet\r\nat noon?");
    EXPECT_EQ(s.sectionNumber, 0);
    // One id is spent, 250000, although three recipients were recorded; the copies below point
    // back to it through mailId.
    EXPECT_EQ(c.nextId(), 250001u);
    // The recipients as they stand in the file, each with its own type.
    ASSERT_EQ(c.copies.size(), 3u);
    EXPECT_EQ(c.copies[0].rName, "Jane Doe");
    EXPECT_EQ(c.copies[0].recipType, "TO");
    // A copy keeps the address as the file spells it: brackets, point and the INTERNET: prefix
    // stay, unlike in the address of a staged message.
    EXPECT_EQ(c.copies[1].rCisAdress, "[71000.1]");
    EXPECT_EQ(c.copies[1].recipType, "CC");
    EXPECT_EQ(c.copies[2].rCisAdress, "INTERNET:s@example.org");
    EXPECT_EQ(c.copies[2].recipType, "BC");
    for (const qv::StagedCopy& copy : c.copies) EXPECT_EQ(copy.mailId, 250000u);
    EXPECT_EQ(c.counters().skipped, 0u);
}

// A sent mail is split by receiver: one message for each recipient, with ids that follow one
// another, and no copies. The two TO recipients come from lists[1], whose count is two bytes wide,
// and the CC one from lists[4].
TEST_F(Cabinet, ASentMailWithThreeRecipientsGivesEachItsOwnCopyAndId) {
    cab::Mail m;
    m.senderName = "Jane";
    // The second of the own addresses in other letter case: the mail must still be recognised as
    // sent. The staged sender is then the mailbox's name and first address, not "Jane" and the
    // work address from the file.
    m.senderAddress = "Jane.Doe@Work.example";
    m.lists[1] = {{"\"Bob\"", "INTERNET:bob@example.org"}, {"71000, 1", "71000, 1"}};
    m.lists[4] = {{"Carol", "72000.2"}};
    read(cab::mailFile(m));
    ASSERT_EQ(c.staged.size(), 3u);
    // The second recipient's name merely repeats its address, so the name is left empty; the
    // address loses its blank. Bob's address loses the INTERNET: prefix, and 72000.2 gets its
    // comma.
    const std::vector<std::pair<std::string, std::string>> receivers = {
        {"Bob", "bob@example.org"}, {"", "71000,1"}, {"Carol", "72000,2"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qv::StagedMessage& s = c.staged[i];
        EXPECT_EQ(s.mailType, 2);
        EXPECT_EQ(s.sName, "Jane Doe");
        EXPECT_EQ(s.sCisAdress, "jane@home.example");
        EXPECT_EQ(s.rName, receivers[i].first);
        EXPECT_EQ(s.rCisAdress, receivers[i].second);
        EXPECT_EQ(s.msgNumber, 250000u + i);
        EXPECT_EQ(s.refNumber, 250000u + i);
        EXPECT_EQ(s.msgText, "Shall we meet\r\nat noon?");
    }
    EXPECT_EQ(c.staged[2].recipType, "CC");
    EXPECT_EQ(c.nextId(), 250003u);
    EXPECT_TRUE(c.copies.empty());
}

// Without recipients a received mail is still staged, for the mailbox and with the type "NN",
// while a sent one has no receiver to be staged for and is counted as skipped. With one recipient
// a received mail names the mailbox, not Jay, as its receiver; a sent one names the recipient,
// Zed.
TEST_F(Cabinet, AMailWithOneOrNoRecipientIsStagedAsItsKindWants) {
    struct Case {
        const char* name;
        std::string senderAddress;
        std::vector<cab::Recipient> to;
        std::size_t staged, skipped;
        std::string rName, rCisAdress, recipType;
    };
    const std::vector<Case> cases = {
        {"received, nobody", "70000.123", {}, 1, 0, "Jane Doe", "jane@home.example", "NN"},
        {"sent, nobody", "jane@home.example", {}, 0, 1, "", "", ""},
        {"received, one",
         "70000.123",
         {{"Jay", "99999,9"}},
         1,
         0,
         "Jane Doe",
         "jane@home.example",
         "TO"},
        {"sent, one", "jane@home.example", {{"Zed", "12345.678"}}, 1, 0, "Zed", "12345,678", "TO"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new context for each case, so that ids start at 250000 again and the skip counter at
        // zero; the mailbox and own address must therefore be set again.
        c = FakeContext({}, "DOSCIM");
        c.editSelection().mailboxName = "Jane Doe";
        c.editSelection().mailboxAddress = "jane@home.example";
        c.ownAddresses = {"jane@home.example"};
        cab::Mail m;
        m.senderAddress = k.senderAddress;
        m.lists[0] = k.to;
        read(cab::mailFile(m));
        ASSERT_EQ(c.staged.size(), k.staged);
        EXPECT_EQ(c.counters().skipped, k.skipped);
        // One id is spent in all four cases, even for the sent mail that is skipped.
        EXPECT_EQ(c.nextId(), 250001u);
        // The skipped case has no staged[0] to look at.
        if (k.staged == 0) continue;
        EXPECT_EQ(c.staged[0].rName, k.rName);
        EXPECT_EQ(c.staged[0].rCisAdress, k.rCisAdress);
        EXPECT_EQ(c.staged[0].recipType, k.recipType);
    }
}

// Expected results of the cleaning. A subject that begins with "Copy of:" loses nine characters,
// whatever the ninth is: "Copy of: Lunch" gives "Lunch", but "Copy of:Lunch" gives "unch". Without
// the colon it stays whole. A sender name equal to the address becomes empty, and an internet
// address loses its prefix and is put in lower case. The last case shows that empty fields do not
// stop a mail from being staged.
TEST_F(Cabinet, SubjectsAndSendersAreCleanedAsTheRulesSay) {
    struct Case {
        std::string subject, senderName, senderAddress;
        std::string heading, sName, sCisAdress;
    };
    const std::vector<Case> cases = {
        {"Copy of: Lunch", "Alice", "70000.123", "Lunch", "Alice", "70000,123"},
        {"Copy of:Lunch", "\"Al\"", "INTERNET:Al@Example.com", "unch", "Al", "al@example.com"},
        {"Copy ofLunch", "70000,123", "70000,123", "Copy ofLunch", "", "70000,123"},
        {"", "", "", "", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.subject);
        // The context is kept over the cases, so the message of the previous one must go before
        // staged[0] is checked.
        c.staged.clear();
        cab::Mail m;
        m.subject = k.subject;
        m.senderName = k.senderName;
        m.senderAddress = k.senderAddress;
        read(cab::mailFile(m));
        ASSERT_EQ(c.staged.size(), 1u);
        EXPECT_EQ(c.staged[0].heading, k.heading);
        EXPECT_EQ(c.staged[0].sName, k.sName);
        EXPECT_EQ(c.staged[0].sCisAdress, k.sCisAdress);
    }
}

TEST_F(Cabinet, AStringIsKeptToFiftyCharactersAndReadWhole) {
    cab::Mail m;
    // Of the 80 characters the first 50 are kept, 30 a and 20 b. The reader must still step over
    // all 80, or the sender name would begin with the remaining 30.
    m.subject = std::string(30, 'a') + std::string(50, 'b');  // a length byte of 80
    // The literal is split because a hex escape takes in every hex digit that follows: "\xDFe"
    // would be read as one character too large for a byte.
    m.senderName =
        "Gr\xFC\xDF"
        "e aus K\xF6ln";
    read(cab::mailFile(m));
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].heading, std::string(30, 'a') + std::string(20, 'b'));
    // The fields after it are read from their own place: 8-bit letters as they are.
    EXPECT_EQ(c.staged[0].sName,
              "Gr\xFC\xDF"
              "e aus K\xF6ln");
    EXPECT_EQ(c.staged[0].msgText, "Shall we meet\r\nat noon?");
}

// Four separate reasons to leave a mail file alone: its own status byte, mail switched off, the
// filter, and a mailbox that is not selected. In each the file adds one to the skip counter and
// the reader does not get to its end. Unlike forum messages that are switched off, a mail under
// switched-off mail is counted.
TEST_F(Cabinet, AMailFileTheRunDoesNotTakeIsCountedAndStagesNothing) {
    struct Case {
        const char* name;
        std::uint8_t status;
        bool mail;
        std::uint8_t filter;
        bool unselected;
    };
    for (const Case& k :
         {Case{"status 4", 4, true, 0, false}, Case{"no mail", 0, false, 0, false},
          Case{"filter 2", 0, true, 2, false}, Case{"not selected", 0, true, 0, true}}) {
        SCOPED_TRACE(k.name);
        c = FakeContext({}, "CSNav");
        c.editSelection().mailboxName = "Jane Doe";
        c.editSelection().mail = k.mail;
        c.editSelection().filter = k.filter;
        if (k.unselected) c.unselect("Jane Doe");
        cab::Mail m;
        m.status = k.status;
        // A recipient is present, so that empty copies prove that the recipient list was dropped
        // too and not merely missing.
        m.lists[0] = {{"Jay", "99999,9"}};
        const Outcome o = read(cab::mailFile(m));
        EXPECT_FALSE(o.readToEnd);
        EXPECT_TRUE(c.staged.empty());
        EXPECT_TRUE(c.copies.empty());
        EXPECT_EQ(c.counters().skipped, 1u);
    }
}

TEST_F(Cabinet, AForumMessageGoesToItsForumWithItsOwnNumbers) {
    cab::Forum f;
    // Lengths other than the fixture's usual 12 and 5: a reader that assumed fixed places, instead
    // of following the two lengths in the file, would read filler bytes as fields.
    f.headerLength = 20;
    f.blockExtra = 40;
    // The leading "@l" must go, the single feeds become CR LF, the empty line stays and the feed
    // at the very end is dropped.
    f.text = "@lFirst line\nSecond line\n\nThird\n";
    const Outcome o = read(cab::forumFile(f));
    EXPECT_TRUE(o.readToEnd);
    ASSERT_EQ(c.staged.size(), 1u);
    const qv::StagedMessage& s = c.staged[0];
    EXPECT_EQ(s.forDescription, "WINSUP");
    // The database is asked for once, under the name without its "CIS:" prefix.
    EXPECT_EQ(c.dbQueueCalls, std::vector<std::string>{"WINSUP"});
    // Together with the message number this makes the pair that the save-file tests put into
    // c.saved, there {100, 123456}.
    EXPECT_EQ(s.internal, 100u);
    EXPECT_EQ(s.msgNumber, 123456u);
    EXPECT_EQ(s.refNumber, 123400u);
    EXPECT_EQ(s.sectionNumber, 7);
    EXPECT_EQ(s.secDescription, "Drivers");
    EXPECT_EQ(s.heading, "Printer drivers");
    EXPECT_EQ(s.sName, "Bob Brown");
    EXPECT_EQ(s.sCisAdress, "71000,1");
    EXPECT_EQ(s.rName, "All");
    EXPECT_EQ(s.rCisAdress, "");
    EXPECT_EQ(s.date, qv::makeDate(1, 5, 1998));
    EXPECT_EQ(s.time, 0);  // a forum file's time is not read
    EXPECT_EQ(s.mailType, 0);
    EXPECT_EQ(s.recipType, "");
    EXPECT_EQ(s.msgText, "First line\r\nSecond line\r\n\r\nThird");
    EXPECT_EQ(c.nextId(), 250000u);  // forum messages take no id
}

// The prefix goes in lower, mixed and upper case, and a name without it is left as it is, so the
// four spellings lead to one and the same forum.
TEST_F(Cabinet, AForumNameBeginningWithCisInAnyCaseLosesIt) {
    for (const std::string forum : {"cis:WINSUP", "Cis:WINSUP", "CIS:WINSUP", "WINSUP"}) {
        SCOPED_TRACE(forum);
        c.staged.clear();
        cab::Forum f;
        f.forum = forum;
        read(cab::forumFile(f));
        ASSERT_EQ(c.staged.size(), 1u);
        EXPECT_EQ(c.staged[0].forDescription, "WINSUP");
    }
}

// The save file knows a message by the forum's internal number and the message number. The pair
// here matches the fixture's default forum file, so the first read skips it.
TEST_F(Cabinet, AForumMessageInTheSaveFileIsSkippedUnlessReimportIsAllowed) {
    c.saved = {{100, 123456}};
    read(cab::forumFile({}));
    EXPECT_TRUE(c.staged.empty());
    EXPECT_EQ(c.counters().skipped, 1u);
    c.editSelection().allowReimport = true;
    read(cab::forumFile({}));
    EXPECT_EQ(c.staged.size(), 1u);
    // Still 1 from the first read: with reimport allowed the known message is staged and not
    // counted as skipped as well.
    EXPECT_EQ(c.counters().skipped, 1u);
}

// Two different silences: with forum messages switched off the files are passed over without a
// count, while a forum that is not selected adds one for each file.
TEST_F(Cabinet, AForumFileTheRunDoesNotTakeIsCountedUnlessForumMessagesAreOff) {
    c.editSelection().forum = false;
    read(cab::forumFile({}));
    read(cab::setFile({}));
    EXPECT_EQ(c.counters().skipped, 0u);
    c.editSelection().forum = true;
    // The selection goes by the name without its prefix: the files hold "CIS:WINSUP" and
    // "cis:Graphics".
    c.unselect("WINSUP");
    c.unselect("Graphics");
    read(cab::forumFile({}));
    cab::Set set;
    set.messages = {cab::setMessage(1, 0), cab::setMessage(2, 1)};
    read(cab::setFile(set));
    // The set counts once, however many messages it holds.
    EXPECT_EQ(c.counters().skipped, 2u);
    EXPECT_TRUE(c.staged.empty());
}

// The save file is checked for each message of a set, and a skipped one must not disturb the next:
// of 1001 to 1005, the messages 1002 and 1004 are known, three are staged and two counted.
TEST_F(Cabinet, AMessageSetStagesEveryMessageNotInTheSaveFile) {
    cab::Set set;
    for (std::uint32_t n = 1; n <= 5; ++n) {
        cab::SetMessage m;
        m.number = 1000 + n;
        // Each message answers the one before it and the first has no parent. So 1003 refers to
        // the skipped 1002, and that reference must be kept.
        m.ref = n > 1 ? 1000 + n - 1 : 0;
        // The day, sender and text differ from message to message, so a field taken from a
        // neighbour shows up in the checks; forum, section and subject are stored once for the set
        // and must reach each message.
        m.when.day = static_cast<int>(n);
        m.senderName = "Sender " + std::to_string(n);
        m.text = "Text " + std::to_string(n) + "@b\nline two";
        set.messages.push_back(m);
    }
    c.saved = {{100, 1002}, {100, 1004}};
    read(cab::setFile(set));
    ASSERT_EQ(c.staged.size(), 3u);
    EXPECT_EQ(c.counters().skipped, 2u);
    const std::uint32_t numbers[] = {1001, 1003, 1005};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qv::StagedMessage& s = c.staged[i];
        const std::string n = std::to_string(numbers[i] - 1000);
        EXPECT_EQ(s.msgNumber, numbers[i]);
        EXPECT_EQ(s.refNumber, numbers[i] == 1001 ? 0u : numbers[i] - 1);
        EXPECT_EQ(s.forDescription, "Graphics");
        EXPECT_EQ(s.sectionNumber, 3);
        EXPECT_EQ(s.secDescription, "Fonts");
        EXPECT_EQ(s.heading, "Outline fonts");
        EXPECT_EQ(s.sName, "Sender " + n);
        EXPECT_EQ(s.sCisAdress, "72000,2");
        EXPECT_EQ(s.rName, "Dan");
        EXPECT_EQ(s.rCisAdress, "73000,3");
        EXPECT_EQ(s.date, qv::makeDate(1, std::stoi(n), 1998));
        EXPECT_EQ(s.msgText, "Text " + n + "\r\nline two");
    }
}

// The reader sees the file through blocks, and messages must survive lying across the border of
// two of them. The text lengths change with n, so the borders fall on different parts of a
// message.
TEST_F(Cabinet, ASetFarLargerThanTheWindowStagesAllItsMessagesInOrder) {
    cab::Set set;
    for (std::uint32_t n = 1; n <= 400; ++n) {
        cab::SetMessage m;
        m.number = n;
        // The final dot keeps the text from ending in a blank where n % 200 is 0, as in "Message
        // 200 .".
        m.text = "Message " + std::to_string(n) + " " + std::string(n % 200, 'x') + ".";
        set.messages.push_back(m);
    }
    const std::string file = cab::setFile(set);
    // Guards the test itself: a file that fitted into a few blocks would prove little.
    ASSERT_GT(file.size(), 4 * qv::ReaderContext::kBlockSize);
    read(file);
    ASSERT_EQ(c.staged.size(), 400u);
    for (std::uint32_t n = 1; n <= 400; ++n)
        ASSERT_EQ(c.staged[n - 1].msgText, set.messages[n - 1].text) << n;
}

// A forum text has no length of its own and runs to the end of the file. Of the 70000 characters
// 63998 are staged, yet the position must still reach the end of the file.
TEST_F(Cabinet, ALongTextIsReadWholeAndCutToTheBuffer) {
    cab::Forum f;
    // A blank on the block boundary stays like any other character.
    std::string text(70000, 'y');
    const std::size_t boundary = 2 * qv::ReaderContext::kBlockSize;
    f.text = "";
    // The size with an empty text is the offset at which the text begins, so text[boundary -
    // before] is the first byte of the third block and the character before it the last byte of
    // the second. The default text must be cleared first, or the offset would be too large.
    const std::size_t before = cab::forumFile(f).size();
    text[boundary - before] = ' ';
    text[boundary - before - 1] = '\xE9';
    f.text = text;
    const std::string file = cab::forumFile(f);
    const Outcome o = read(file);
    EXPECT_EQ(o.position, static_cast<double>(file.size()));
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].msgText, text.substr(0, 63998));
}

// A refusal comes at the start call, before a message is staged or a database asked for, and
// counts the file once.
TEST_F(Cabinet, AFileThatIsNoCabinetIsRefusedAndCounted) {
    const std::string good = cab::mailFile({});
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string noEof = good;
    // Offset 6 holds the signature's closing 0x1A and offset 9 the kind, of which the fixture
    // writes 1 to 3. The inserted blank moves both by one place, and the nine-byte file ends just
    // before the kind.
    noEof[6] = '\x1B';
    std::string moved = good;
    moved.insert(0, " ");
    std::string kind4 = good;
    kind4[9] = '\x04';
    const std::vector<Case> cases = {{"no 0x1A", noEof},
                                     {"0x1A elsewhere", moved},
                                     {"kind 4", kind4},
                                     {"empty", ""},
                                     {"signature only", good.substr(0, 9)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c = FakeContext({}, "WinCIM");
        const Outcome o = read(k.bytes);
        EXPECT_TRUE(o.refused);
        EXPECT_TRUE(c.staged.empty());
        EXPECT_TRUE(c.dbQueueCalls.empty());
        EXPECT_EQ(c.counters().skipped, 1u);
    }
}

// A cabinet without text is still a valid one: it is read to its end and not refused. The two
// kinds differ in the count, one for the mail and none for the forum message.
TEST_F(Cabinet, AFileThatEndsWithItsHeaderStagesNothingAndOnlyAMailIsCounted) {
    cab::Mail m;
    m.text = "";
    cab::Forum f;
    f.text = "";
    const struct {
        std::string file;
        std::uint32_t skipped;
    } cases[] = {{cab::mailFile(m), 1}, {cab::forumFile(f), 0}};
    for (const auto& k : cases) {
        c = FakeContext({}, "WinCIM");
        c.editSelection().mailboxName = "Jane Doe";
        const Outcome o = read(k.file);
        EXPECT_TRUE(o.readToEnd);
        EXPECT_TRUE(c.staged.empty());
        EXPECT_TRUE(c.copies.empty());
        EXPECT_EQ(c.counters().skipped, k.skipped);
    }
    // One text byte is a text.
    m.text = "x";
    c = FakeContext({}, "WinCIM");
    c.editSelection().mailboxName = "Jane Doe";
    read(cab::mailFile(m));
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].msgText, "x");
}

TEST_F(Cabinet, AFileCutInsideItsFieldsStagesWhatItHolds) {
    // Cut inside the forum's name: no database without a name is made.
    const std::string forum = cab::forumFile({});
    // Leaves "CIS" of the name, although the length byte before it still promises ten characters.
    read(forum.substr(0, forum.find("CIS:WINSUP") + 3));
    EXPECT_TRUE(c.staged.empty());
    EXPECT_TRUE(c.dbQueueCalls.empty());
    EXPECT_EQ(c.counters().skipped, 1u);

    // Cut inside a mail's second recipient: no text is left to stage, and the mail is counted.
    cab::Mail m;
    m.lists[0] = {{"Zed", "12345,678"}, {"Yves", "23456,789"}};
    // An own address makes this a sent mail, which would otherwise give one message for each of
    // its two recipients. Cut short, it gives none and counts once, not twice.
    m.senderAddress = "jane@home.example";
    const std::string mail = cab::mailFile(m);
    c.staged.clear();
    c.counters().skipped = 0;
    read(mail.substr(0, mail.find("23456")));
    EXPECT_TRUE(c.staged.empty());
    EXPECT_EQ(c.counters().skipped, 1u);

    // A set whose last message is cut: in its header it is counted, in its text it keeps
    // what there is.
    cab::Set set;
    set.messages = {{1, 0, {}, "A", "1,1", "B", "2,2", "first text"},
                    {2, 1, {}, "C", "3,3", "D", "4,4", "second text"}};
    const std::string file = cab::setFile(set);
    c.staged.clear();
    c.counters().skipped = 0;
    // Five bytes less take " text" from "second text", while the stated length remains 11.
    read(file.substr(0, file.size() - 5));
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[1].msgText, "second");
    c.staged.clear();
    // The cut is now in the second message's sender address. The skip counter was not reset after
    // the read above, so the 1 also shows that the message with the shortened text was not
    // counted.
    read(file.substr(0, file.find("3,3")));
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.counters().skipped, 1u);
}

// A stated length is trusted no further than the file reaches. In a text the bytes that exist are
// kept: 8 of the 60000 claimed. In the forum block the fields behind it, the forum's name among
// them, are lost, so the file can only be counted.
TEST_F(Cabinet, ALengthPointingPastTheFileEndsItsFieldThere) {
    cab::Set set;
    cab::SetMessage last = cab::setMessage(7, 0, "the rest");
    last.declared = 60000;
    set.messages = {last};
    read(cab::setFile(set));
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].msgText, "the rest");

    // A forum block that claims more than the file holds.
    cab::Forum f;
    std::string file = cab::forumFile(f);
    // The header length counts from the kind byte at offset 9, so with the default of 12 the
    // block's length field is at offset 21; both its bytes become 0xFF, a length of 65535.
    const std::size_t blockAt = 9 + f.headerLength;
    file[blockAt] = '\xFF';
    file[blockAt + 1] = '\xFF';
    c.staged.clear();
    c.dbQueueCalls.clear();
    c.counters().skipped = 0;
    read(file);
    EXPECT_TRUE(c.staged.empty());
    EXPECT_TRUE(c.dbQueueCalls.empty());
    EXPECT_EQ(c.counters().skipped, 1u);
}

// A failed block is treated like the end of the file: the messages before it stay staged. Each
// message takes 136 bytes, 46 of fields and 90 of text, so the 300 fill about 40 KB.
TEST_F(Cabinet, ABlockThatCannotBeReadEndsTheFileWithWhatWasRead) {
    cab::Set set;
    for (std::uint32_t n = 1; n <= 300; ++n)
        set.messages.push_back({n, 0, {}, "S", "1,1", "R", "2,2", std::string(90, 'm')});
    c.failBlocksAfter(2);
    read(cab::setFile(set));
    ASSERT_GT(c.staged.size(), 100u);
    ASSERT_LT(c.staged.size(), 300u);
    // The last staged message is left out, since the failure may have cut its text.
    for (std::size_t i = 0; i + 1 < c.staged.size(); ++i)
        ASSERT_EQ(c.staged[i].msgText, std::string(90, 'm')) << i;
}

// The mark in the text decides: a leading "@l" is removed, and "@b" goes together with the blank
// before it. Texts without a mark have their single feeds changed too, but an existing CR LF is
// not doubled. A feed at the end is dropped.
TEST(CabinetHelpers, TheLineEndKindIsTakenFromTheText) {
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"@la\nb\n\nc", "a\r\nb\r\n\r\nc"},   {"x @b\ny", "x\r\ny"},
        {"plain\nlines\n", "plain\r\nlines"}, {"@lno feeds", "no feeds"},
        {"CR LF\r\nkept", "CR LF\r\nkept"},
    };
    for (const Case& k : cases) {
        // convertLineEnds changes its argument in place, so it gets a copy and the case stays
        // intact for the message.
        std::string t = k.text;
        qv::cabinet::convertLineEnds(t, qv::kKindForum, qv::cabinet::kCabTextSize);
        EXPECT_EQ(t, k.expected) << k.text;
    }
}

}  // namespace
