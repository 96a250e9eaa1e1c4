// The CompuServe 3.x cabinet reader over cabinets written byte for byte by the tests: its two
// passes and their batches, mail and forum records, and damaged and cut records.
#include "readers/fcab.h"

#include <gtest/gtest.h>

#include "readers/cabinetfixture.h"
#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

using qvtest::FakeContext;
namespace cab = qvtest::cab;

// A refused file returns right after the start call, so its vectors stay empty and listed stays 0.
// A file that was taken has at least one entry in firstPassPositions, since the loop calls before
// it looks at the answer. The last entry belongs to the call that answered true, when the reader
// has gone back to the file's start.
struct Passes {
    bool refused = false;
    std::vector<double> firstPassPositions;  // after each call of the first pass
    std::vector<std::size_t> stagedPerCall;  // records staged by each conversion call
    std::size_t listed = 0;                  // records listed by the first pass
};

// The engine's calls: start, the first pass until it answers true, the conversion until it
// answers true.
Passes readCabinet(FakeContext& c) {
    qv::ReadFCAB reader(c);
    Passes p;
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    p.refused = reader.read(status, position);
    if (p.refused) return p;
    for (bool done = false; !done;) {
        // The reader takes status and position by reference, so status is set again before each
        // call instead of relying on what the call before left in it.
        status = qv::kStatusFirstPass;
        done = reader.read(status, position);
        p.firstPassPositions.push_back(position);
        // A reader whose pass does not come to an end thus shows as a failure, with the positions
        // so far, and not as a run that hangs.
        if (p.firstPassPositions.size() > 10000) {
            ADD_FAILURE() << "the first pass does not end";
            return p;
        }
    }
    p.listed = reader.listedRecords();
    for (bool done = false; !done;) {
        // The context keeps what earlier calls and runs staged, so the number for one call is the
        // growth of the list over it. 25 records give 9, 9 and 7.
        const std::size_t before = c.staged.size();
        status = qv::kStatusConvert;
        done = reader.read(status, position);
        p.stagedPerCall.push_back(c.staged.size() - before);
        if (p.stagedPerCall.size() > 10000) {
            ADD_FAILURE() << "the conversion does not end";
            return p;
        }
    }
    // One more call after the end must answer true again. It adds no entry to stagedPerCall, but a
    // record it staged would still show in the size of c.staged.
    status = qv::kStatusConvert;
    EXPECT_TRUE(reader.read(status, position));
    return p;
}

class Fcab : public ::testing::Test {
protected:
    // The mailbox is the owner's side of a mail: the tests expect its name and address as
    // recipient of a received mail and as sender of a sent one.
    Fcab() {
        c.editSelection().mailboxName = "Jane Doe";
        c.editSelection().mailboxAddress = "jane@home.example";
        c.ownAddresses = {"jane@home.example"};
    }
    // Replaces the source but not the context: staged records, counters, next id and selection
    // carry over. A test that reads twice therefore clears c.staged itself and expects the skipped
    // count to add up.
    Passes read(const std::string& bytes) {
        c.setSource(bytes);
        return readCabinet(c);
    }
    FakeContext c{{}, "CompuServe 3.x"};
};

// A received mail gives one message for the mailbox, however many recipients the file names. Each
// of the three recipients, the owner too, becomes a carbon copy tied to the message by its id
// 250000. The copies take no ids of their own, so the next id is 250001.
TEST_F(Fcab, AReceivedMailWithThreeRecipientsIsStagedForTheMailboxWithCarbonCopies) {
    cab::FcabMail m;
    m.head.senderName = "\"Alice Smith\"";
    m.recipients = {{"Jane Doe", "jane@home.example"},
                    {"Bob Brown", "71000.1"},
                    {"Carol", "INTERNET:carol@example.net"}};
    const Passes p = read(cab::fcabFile({cab::fcabMail(m)}));
    EXPECT_FALSE(p.refused);
    EXPECT_EQ(c.rewinds, 1);
    ASSERT_EQ(c.staged.size(), 1u);
    const qv::StagedMessage& s = c.staged[0];
    EXPECT_EQ(s.forDescription, "Jane Doe");
    EXPECT_EQ(s.heading, "Budget");
    EXPECT_EQ(s.sName, "Alice Smith");
    EXPECT_EQ(s.sCisAdress, "alice@example.com");
    EXPECT_EQ(s.mailType, 1);
    EXPECT_EQ(s.rName, "Jane Doe");
    EXPECT_EQ(s.rCisAdress, "jane@home.example");
    EXPECT_EQ(s.recipType, "TO");
    EXPECT_EQ(s.msgNumber, 250000u);
    EXPECT_EQ(s.refNumber, 250000u);
    EXPECT_EQ(s.date, qv::makeDate(12, 24, 1998));
    EXPECT_EQ(s.time, qv::makeTime(14, 30, 20));
    EXPECT_EQ(s.msgText, "The budget for next year\r\nis attached.");
    EXPECT_EQ(s.sectionNumber, 0);
    EXPECT_EQ(s.secDescription, "");
    ASSERT_EQ(c.copies.size(), 3u);
    EXPECT_EQ(c.copies[1].rName, "Bob Brown");
    EXPECT_EQ(c.copies[1].rCisAdress, "71000.1");  // as the file has it
    for (const qv::StagedCopy& copy : c.copies) {
        EXPECT_EQ(copy.mailId, 250000u);
        EXPECT_EQ(copy.recipType, "CC");
    }
    EXPECT_EQ(c.nextId(), 250001u);
}

TEST_F(Fcab, AMailIsStagedByItsSenderAndRecipients) {
    struct Case {
        const char* name;
        std::string senderAddress;
        std::vector<cab::Recipient> to;
        std::size_t staged;
        std::uint8_t mailType;
        std::string sName, sCisAdress, rName, rCisAdress, recipType;
    };
    // A blank sender or one of the owner's own addresses makes a sent mail, type 2; another sender
    // makes a received one, type 1. The own address is recognised behind the prefix and in other
    // letter case. In staged messages 12345.678 becomes 12345,678, unlike in carbon copies. A
    // received mail to nobody is staged with the recipient type NN, a sent one to nobody is not
    // staged.
    const std::vector<Case> cases = {
        {"blank sender, one",
         "",
         {{"\"Zed\"", "12345.678"}},
         1,
         2,
         "Jane Doe",
         "jane@home.example",
         "Zed",
         "12345,678",
         "TO"},
        {"own sender, one",
         "INTERNET:Jane@Home.example",
         {{"Yves", "yves@example.org"}},
         1,
         2,
         "Jane Doe",
         "jane@home.example",
         "Yves",
         "yves@example.org",
         "TO"},
        {"received, nobody",
         "70000.1",
         {},
         1,
         1,
         "Alice Smith",
         "70000,1",
         "Jane Doe",
         "jane@home.example",
         "NN"},
        {"sent, nobody", "", {}, 0, 0, "", "", "", "", ""},
        {"received, one",
         "70000.1",
         {{"Yves", "yves@example.org"}},
         1,
         1,
         "Alice Smith",
         "70000,1",
         "Jane Doe",
         "jane@home.example",
         "TO"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The context lives through all cases, so the list and the next id go back to their start
        // values; else the checks below would depend on the case before.
        c.staged.clear();
        c.nextId() = 250000;
        cab::FcabMail m;
        m.head.senderAddress = k.senderAddress;
        m.recipients = k.to;
        read(cab::fcabFile({cab::fcabMail(m)}));
        ASSERT_EQ(c.staged.size(), k.staged);
        // Each case uses up one id, also the sent mail to nobody, which stages nothing and is not
        // counted as skipped either.
        EXPECT_EQ(c.nextId(), 250001u);
        EXPECT_EQ(c.counters().skipped, 0u);
        if (k.staged == 0) continue;
        const qv::StagedMessage& s = c.staged[0];
        EXPECT_EQ(s.mailType, k.mailType);
        EXPECT_EQ(s.sName, k.sName);
        EXPECT_EQ(s.sCisAdress, k.sCisAdress);
        EXPECT_EQ(s.rName, k.rName);
        EXPECT_EQ(s.rCisAdress, k.rCisAdress);
        EXPECT_EQ(s.recipType, k.recipType);
    }
}

// Unlike a received mail, a sent one is staged once per recipient, each time with the full text
// and an id of its own: 250000 to 250002 here, which leaves 250003 as the next. No carbon copies
// are made.
TEST_F(Fcab, ASentMailWithSeveralRecipientsGivesEachItsOwnCopyAndId) {
    cab::FcabMail m;
    m.head.senderAddress = "";
    m.head.subject = "Copy of: Budget";
    m.recipients = {{"A", "1.1"}, {"B", "2,2"}, {"C", "c@example.org"}};
    read(cab::fcabFile({cab::fcabMail(m)}));
    ASSERT_EQ(c.staged.size(), 3u);
    const char* addresses[] = {"1,1", "2,2", "c@example.org"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.staged[i].heading, "Budget");
        EXPECT_EQ(c.staged[i].rCisAdress, addresses[i]);
        EXPECT_EQ(c.staged[i].msgNumber, 250000u + i);
        EXPECT_EQ(c.staged[i].msgText, "The budget for next year\r\nis attached.");
    }
    EXPECT_EQ(c.nextId(), 250003u);
    EXPECT_TRUE(c.copies.empty());
}

TEST_F(Fcab, StringsKeep75CharactersBeforeTheirFieldsCutThem) {
    cab::FcabMail m;
    // The prefix has 9 characters, which makes 109 with the letters. Reading ends at 75, so 66
    // letters are left once the prefix is gone.
    m.head.subject = "Copy of: " + std::string(100, 'a');
    m.head.senderName = "K\xF6ln " + std::string(60, 'n');
    m.head.senderAddress = "";
    // These 71 characters pass the reading limit of 75, but the text made from them ends after 60.
    // k is 3 below so that this short text is the one used.
    m.shortText = std::string(70, 's') + "\xE9";
    m.k = 3;
    // A recipient with empty name and address still counts as one: the sent mail is staged with
    // blank fields, where a sent mail without recipients gives nothing.
    m.recipients = {{"", ""}};
    m.text = std::string(40, '.');
    read(cab::fcabFile({cab::fcabMail(m)}));
    ASSERT_EQ(c.staged.size(), 1u);
    // 75 characters are read, "Copy of: " goes, and the subject keeps 50 of the rest.
    EXPECT_EQ(c.staged[0].heading, std::string(50, 'a'));
    EXPECT_EQ(c.staged[0].msgText, std::string(60, 's'));
    EXPECT_EQ(c.staged[0].rName, "");
    EXPECT_EQ(c.staged[0].rCisAdress, "");
}

// The mail's own text is used unless k is 3, the text is absent or its declared length is more
// than the record holds. The first three cases each reach the short text by one of these ways.
TEST_F(Fcab, TheTextOfAMailIsItsOwnOrElseTheShortText) {
    struct Case {
        const char* name;
        std::uint8_t k;
        bool withText;
        int declared;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"k 3", 3, true, -1, "Short text of the mail"},
        {"no length", 0, false, -1, "Short text of the mail"},
        {"too long", 0, true, 5000, "Short text of the mail"},
        {"its own", 0, true, -1, "The budget for next year\r\nis attached."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.staged.clear();
        cab::FcabMail m;
        m.k = k.k;
        m.withText = k.withText;
        m.declared = k.declared;
        m.recipients = {{"Yves", "yves@example.org"}};
        m.text += std::string(30, '.');  // room after the recipient list
        read(cab::fcabFile({cab::fcabMail(m)}));
        ASSERT_EQ(c.staged.size(), 1u);
        // Just the start is compared, since the 30 dots added above follow the expected words when
        // the mail's own text is used.
        EXPECT_EQ(c.staged[0].msgText.substr(0, k.expected.size()), k.expected);
        EXPECT_EQ(c.staged[0].rCisAdress, "jane@home.example");
    }
}

// A forum message brings its number along, so the next id stays 250000, and the mail type and
// recipient type stay 0 and empty. The forum name loses its prefix also in lower case, and a
// section name of 40 characters is cut to 30.
TEST_F(Fcab, AForumRecordGoesToItsForumUnlessTheSaveFileHoldsIt) {
    cab::FcabForum f;
    f.head.forumName = "cis:Office";
    f.head.sectionName = std::string(40, 's');
    const std::string file = cab::fcabFile({cab::fcabForum(f)});
    read(file);
    ASSERT_EQ(c.staged.size(), 1u);
    const qv::StagedMessage& s = c.staged[0];
    EXPECT_EQ(s.forDescription, "Office");
    EXPECT_EQ(s.internal, 100u);
    EXPECT_EQ(s.msgNumber, 500123u);
    EXPECT_EQ(s.refNumber, 500100u);
    EXPECT_EQ(s.sectionNumber, 4);
    EXPECT_EQ(s.secDescription, std::string(30, 's'));
    EXPECT_EQ(s.heading, "Budget");
    EXPECT_EQ(s.sName, "Alice Smith");
    EXPECT_EQ(s.sCisAdress, "INTERNET:alice@example.com");  // as read
    EXPECT_EQ(s.rName, "Bob Brown");
    EXPECT_EQ(s.rCisAdress, "71000,1");
    EXPECT_EQ(s.mailType, 0);
    EXPECT_EQ(s.recipType, "");
    EXPECT_EQ(s.msgText, "A forum text\r\nwith two lines.");
    EXPECT_EQ(c.nextId(), 250000u);

    c.staged.clear();
    // The pair is the database's internal number and the message number, as staged above. Both
    // match, so the message is counted as skipped until allowReimport lets it through.
    c.saved = {{100, 500123}};
    read(file);
    EXPECT_TRUE(c.staged.empty());
    EXPECT_EQ(c.counters().skipped, 1u);
    c.editSelection().allowReimport = true;
    read(file);
    EXPECT_EQ(c.staged.size(), 1u);
}

// The file holds a mail, a forum message and two records that are neither. Without mail the forum
// message is staged and the mail counted, 1; without forum it is the other way round, 2; with
// filter 2 both are counted, 4. The other two do not enter the count in any run.
TEST_F(Fcab, RecordsOfAKindTheRunDoesNotTakeAreCountedOthersLeftSilently) {
    cab::FcabMail mail;
    cab::FcabForum forum;
    cab::FcabMail other;
    other.head.kind = 5;
    cab::FcabMail nonZero;
    nonZero.head.zero = 1;
    const std::string file = cab::fcabFile(
        {cab::fcabMail(mail), cab::fcabForum(forum), cab::fcabMail(other), cab::fcabMail(nonZero)});
    c.editSelection().mail = false;
    read(file);
    EXPECT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.counters().skipped, 1u);
    c.editSelection().mail = true;
    c.editSelection().forum = false;
    c.staged.clear();
    read(file);
    EXPECT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.counters().skipped, 2u);
    c.editSelection().forum = true;
    c.editSelection().filter = 2;
    c.staged.clear();
    read(file);
    EXPECT_TRUE(c.staged.empty());
    EXPECT_EQ(c.counters().skipped, 4u);
}

TEST_F(Fcab, EachRecordStartsFromAClearedStagingRecord) {
    cab::FcabForum forum;
    cab::FcabMail mail;
    mail.recipients = {{"Yves", "yves@example.org"}};
    // This message has no receiver, so a name or address that the mail before it left in the
    // staging record would show.
    cab::FcabForum second;
    second.number = 500124;
    second.receiverName = "";
    second.receiverAddress = "";
    read(cab::fcabFile({cab::fcabForum(forum), cab::fcabMail(mail), cab::fcabForum(second)}));
    ASSERT_EQ(c.staged.size(), 3u);
    // Nothing of the forum message before reaches the mail, nor of the mail the forum message.
    EXPECT_EQ(c.staged[1].sectionNumber, 0);
    EXPECT_EQ(c.staged[1].secDescription, "");
    EXPECT_EQ(c.staged[1].mailType, 1);
    EXPECT_EQ(c.staged[2].mailType, 0);
    EXPECT_EQ(c.staged[2].recipType, "");
    EXPECT_EQ(c.staged[2].rName, "");
    EXPECT_EQ(c.staged[2].rCisAdress, "");
    EXPECT_EQ(c.staged[2].msgNumber, 500124u);
}

TEST_F(Fcab, AFileThatIsNoCabinetIsRefusedAndCounted) {
    for (const std::string& bytes : {std::string("FCA"), std::string("VIS000\x1A..........."),
                                     std::string(), std::string("fcab") + std::string(400, ' ')}) {
        SCOPED_TRACE(bytes);
        // A new context for each file sets the skipped count back to 0, so each refusal has to add
        // its own 1.
        c = FakeContext({}, "CompuServe 3.x");
        const Passes p = read(bytes);
        EXPECT_TRUE(p.refused);
        EXPECT_TRUE(c.staged.empty());
        EXPECT_EQ(c.counters().skipped, 1u);
    }
}

TEST_F(Fcab, TheFirstPassTakesATenthOfTheFileAndAtMost50000BytesACall) {
    // A tenth of the larger file is about 100,000 bytes, so the cap of 50,000 decides there. For
    // the smaller one the tenth, about 10,000, is the limit.
    for (const std::size_t size : {1000000, 100000}) {
        SCOPED_TRACE(size);
        cab::FcabForum f;
        // The 200 characters less leave room for the record's other bytes. With just 16 bits of
        // the length counting, 999,800 characters come out as 16,760 and 99,800 as 34,264.
        f.text = std::string(size - 200, 't');
        const std::string file = cab::fcabFile({cab::fcabForum(f)});
        const double budget = std::min<double>(static_cast<double>(file.size() / 10), 50000);
        const Passes p = read(file);
        ASSERT_GE(p.firstPassPositions.size(), 10u);
        double last = 9;  // after the start: past "FCAB" and 8 bytes
        // The last call is left out because it goes back to the start. The others must each stay
        // within the budget.
        for (std::size_t i = 0; i + 1 < p.firstPassPositions.size(); ++i) {
            EXPECT_LE(p.firstPassPositions[i] - last, budget) << i;
            last = p.firstPassPositions[i];
        }
        // The last forward position has to lie within one call's budget of the file's end;
        // otherwise the pass stopped early and could miss records there.
        EXPECT_GT(last, static_cast<double>(file.size()) - budget - 10);
        // The pass ends back at the file's start.
        EXPECT_EQ(p.firstPassPositions.back(), 9);
        ASSERT_EQ(c.staged.size(), 1u);
        // The length's low 16 bits count.
        EXPECT_EQ(c.staged[0].msgText, std::string((size - 200) & 0xFFFF, 't'));
        c.staged.clear();
    }
}

TEST_F(Fcab, ARecordOf120BytesOrFewerIsNotListed) {
    cab::FcabForum f;
    const std::string shortRecord = "~CS~FCR~" + std::string(92, 'x');  // 100 bytes
    // The short record stands first, so the test also shows that passing over it does not keep the
    // next record from being found.
    const Passes p = read(cab::fcabFile({shortRecord, cab::fcabForum(f)}));
    EXPECT_EQ(p.listed, 1u);
    EXPECT_EQ(c.staged.size(), 1u);
}

// The texts grow by 100 characters from record to record, 30,000 in all, so the block boundaries
// fall at different places within the records.
TEST_F(Fcab, TwentyFiveRecordsAreConvertedNineACall) {
    std::vector<std::string> records;
    for (std::uint32_t n = 0; n < 25; ++n) {
        cab::FcabForum f;
        f.number = 1000 + n;
        // The literal is split after the second escaped byte because an e right behind it would be
        // read as another hex digit.
        f.text = "Message " + std::to_string(n) +
                 " Gr\xFC\xDF"
                 "e " +
                 std::string(n * 100, 'z') + ".";
        records.push_back(cab::fcabForum(f));
    }
    const std::string file = cab::fcabFile(records);
    // More than two blocks make the window slide while records are read; a shorter file would not
    // test texts on a boundary.
    ASSERT_GT(file.size(), 2 * qv::ReaderContext::kBlockSize);
    const Passes p = read(file);
    EXPECT_EQ(p.listed, 25u);
    EXPECT_EQ(p.stagedPerCall, (std::vector<std::size_t>{9, 9, 7}));
    ASSERT_EQ(c.staged.size(), 25u);
    for (std::uint32_t n = 0; n < 25; ++n) {
        EXPECT_EQ(c.staged[n].msgNumber, 1000 + n);
        // Texts that cross a slide of the window arrive whole.
        EXPECT_EQ(c.staged[n].msgText, "Message " + std::to_string(n) +
                                           " Gr\xFC\xDF"
                                           "e " +
                                           std::string(n * 100, 'z') + ".");
    }
}

TEST_F(Fcab, APackedDateCountsItsYearsFrom1970) {
    cab::FcabForum f;
    // The fields are hour, minute, second, day, month and year, while makeDate takes month, day
    // and year. 1997 less 1970 gives the 27.
    f.head.when = {8, 0, 58, 31, 1, 1997};  // year bits 27
    read(cab::fcabFile({cab::fcabForum(f)}));
    ASSERT_EQ(c.staged.size(), 1u);
    EXPECT_EQ(c.staged[0].date, qv::makeDate(1, 31, 1997));
    EXPECT_EQ(c.staged[0].time, qv::makeTime(8, 0, 58));
}

TEST_F(Fcab, AStringRunningPastItsRecordEndsThereAndTheNextRecordIsRead) {
    cab::FcabForum damaged;
    damaged.number = 1;
    // The byte in front of a string holds its length, and that byte is overwritten below. Reading
    // has to stop at the record's end, since 255 characters would reach into record 2.
    std::string record = cab::fcabForum(damaged);
    // The forum name claims 255 characters: it runs into the next record.
    record[record.find("CIS:OFFICE") - 1] = '\xFF';
    cab::FcabForum next;
    next.number = 2;
    cab::FcabMail mail;
    mail.recipients = {{"Yves", "yves@example.org"}};
    read(cab::fcabFile({record, cab::fcabForum(next), cab::fcabMail(mail)}));
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[0].msgNumber, 2u);
    EXPECT_EQ(c.staged[0].msgText, "A forum text\r\nwith two lines.");
    EXPECT_EQ(c.staged[1].heading, "Budget");
    // The damaged record had no forum name left: it is counted, not filed nameless.
    EXPECT_EQ(c.counters().skipped, 1u);
    for (const std::string& name : c.dbQueueCalls) EXPECT_FALSE(name.empty());
}

TEST_F(Fcab, ACutFileStagesWhatItsRecordsHold) {
    cab::FcabForum first;
    first.number = 1;
    cab::FcabForum second;
    second.number = 2;
    // Both cuts start from this intact file. The second one keeps 140 bytes of the second record,
    // more than the 120 a record must exceed to be listed, but not its whole fixed part.
    const std::string whole = cab::fcabFile({cab::fcabForum(first), cab::fcabForum(second)});
    // Cut in the second record's text: its length no longer fits, so it has an empty text.
    read(whole.substr(0, whole.size() - 6));
    ASSERT_EQ(c.staged.size(), 2u);
    EXPECT_EQ(c.staged[0].msgText, "A forum text\r\nwith two lines.");
    EXPECT_EQ(c.staged[1].msgNumber, 2u);
    EXPECT_EQ(c.staged[1].msgText, "");
    // Cut in its fixed part: it is left.
    c.staged.clear();
    read(whole.substr(0, whole.rfind("~CS~FCR~") + 140));
    EXPECT_EQ(c.staged.size(), 1u);
}

TEST_F(Fcab, ABlockThatCannotBeReadEndsTheFileWithWhatWasStaged) {
    std::vector<std::string> records;
    for (std::uint32_t n = 0; n < 40; ++n) {
        cab::FcabForum f;
        f.number = n + 1;
        f.text = std::string(900, 'q');
        records.push_back(cab::fcabForum(f));
    }
    // Three blocks are 30,000 bytes. At more than 900 bytes a record they hold at most 33 of the
    // 40 records, so the skipped count is checked between bounds and not as a fixed number.
    c.failBlocksAfter(3);
    const Passes p = read(cab::fcabFile(records));
    // The first pass lists the records of the blocks it could read. Here the blocks cannot be
    // read again after the rewind: the records are counted, not lost unseen.
    EXPECT_EQ(p.listed, 0u);
    EXPECT_TRUE(c.staged.empty());
    EXPECT_GT(c.counters().skipped, 20u);
    EXPECT_LT(c.counters().skipped, 40u);
}

}  // namespace
