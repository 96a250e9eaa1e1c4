// The importing phase: staged messages landing in their databases, end to end through a reader
// and the real reader context, with its transactions, counts and roll-back.
#include "import/stagedimport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>

#include "import/importinstall.h"
#include "import/importmsg.h"
#include "runtime/child.h"
#include "runtime/transaction.h"

using qvtest::countFaults;
using qvtest::ImportInstallation;
using qvtest::kImportDate;
using qvtest::kImportTime;
using qvtest::Recorder;
using qvtest::Staged;
using qvtest::stageMessage;
using qvtest::TestRun;

namespace {

using Step = qv::StagedImport::Step;

// A Unix mailbox of four mails to and from Jane Doe, whose MailBox has the address
// Jane@Home.example and the alternative jane.doe@work.example.
const std::string kMailbox =
    "From alice@example.com Mon Jan  5 10:05:42 1998\n"
    "From: Alice Smith <Alice@Example.com>\n"
    "Date: Mon, 5 Jan 1998 10:05:42 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Lunch\n"
    "\n"
    "Shall we meet at noon?\n"
    "From jane@home.example Mon Jan  5 11:00:00 1998\n"
    "From: Jane Doe <Jane@Home.example>\n"
    "Date: Mon, 5 Jan 1998 11:00:00 +0100\n"
    "To: Bob Brown <bob@example.org>\n"
    "Subject: Re: Report\n"
    "\n"
    "Here it is.\n"
    "Regards\n"
    "From alice@example.com Tue Jan  6 09:30:15 1998\n"
    "From: Alice Smith <alice@example.com>\n"
    "Date: Tue, 6 Jan 1998 09:30:15 +0100\n"
    "To: jane.doe@work.example\n"
    "Subject: Minutes\n"
    "\n"
    "See you.\n"
    "From carol@example.net Wed Jan  7 08:00:00 1998\n"
    "From: carol@example.net\n"
    "Date: Wed, 7 Jan 1998 08:00:00 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Hello\n"
    "\n"
    "Hi Jane\n";

struct MailRow {
    std::uint32_t id, from, to, pair;
    std::string fromAlpha, toAlpha, pairAlpha, subject, recipType;
    std::int32_t date, time;
    std::uint8_t ccr, hold;
    std::string text;
    std::int32_t textDate, textTime;
};

// Every mail of the open MailBox files, in id order, with its body.
std::vector<MailRow> mails() {
    std::vector<MailRow> rows;
    qv::Mail.set(qv::MAI.IdKey);
    while (qv::Mail.previous()) {
        MailRow r{qv::MAI.MAILID,
                  qv::MAI.FROMID,
                  qv::MAI.TOID,
                  qv::MAI.PAIRID,
                  qv::MAI.FROMALPHA.str(),
                  qv::MAI.TOALPHA.str(),
                  qv::MAI.PAIRALPHA.str(),
                  qv::MAI.SUBJECT.str(),
                  qv::MAI.RECIPTYPE.str(),
                  qv::MAI.DATE,
                  qv::MAI.TIME,
                  qv::MAI.CCR,
                  qv::MAI.DUMMY,
                  "",
                  0,
                  0};
        rows.push_back(r);
    }
    for (MailRow& r : rows) {
        qv::TXT.file.clear();
        qv::TXT.MSGNUMBER = r.id;
        if (qv::MsgText.get(qv::TXT.IdKey)) {
            r.text = qv::TXT.MsgText;
            r.textDate = qv::TXT.DATE;
            r.textTime = qv::TXT.TIME;
        }
    }
    return rows;
}

struct PersonRow {
    std::uint32_t id;
    std::string string, last, first, address;
    std::uint32_t from, to;
    bool operator==(const PersonRow&) const = default;
};

void PrintTo(const PersonRow& p, std::ostream* os) {
    *os << p.id << " '" << p.string << "' '" << p.last << "' '" << p.first << "' '" << p.address
        << "' " << p.from << "/" << p.to;
}

std::vector<PersonRow> persons() {
    std::vector<PersonRow> rows;
    qv::Person.set(qv::PER.PersonKey);
    while (qv::Person.next())
        rows.push_back({qv::PER.PERSONID, qv::PER.PERSONSTRING.str(), qv::PER.LASTNAME.str(),
                        qv::PER.FIRSTNAME.str(), qv::PER.ADDRESS.str(), qv::PER.FROMCOUNT,
                        qv::PER.TOCOUNT});
    return rows;
}

void openMailBoxFiles() {
    ImportInstallation::useDirectory(1);
    qv::OP_CLOSE(qv::kOpen, 13, 4, 5, 17);
}
void closeMailBoxFiles() {
    qv::OP_CLOSE(qv::kClose, 13, 4, 5, 17);
}

class MailImport : public ::testing::Test {
protected:
    void SetUp() override {
        mailBox = inst.addMailBox("Jane Doe", "Jane@Home.example", {"jane.doe@work.example"}, 1);
        source = inst.writeSource("inbox.mbx", kMailbox);
    }

    // One whole run over the mailbox file; the job's last answer.
    Step importOnce() {
        TestRun t(mailBox);
        EXPECT_TRUE(t.start());
        t.readMailbox(source);
        EXPECT_TRUE(t.endReading());
        const Step s = t.importAll();
        counters = t.run->counters;
        return s;
    }

    Recorder rec;
    ImportInstallation inst;
    std::uint32_t mailBox = 0;
    std::string source;
    qv::ImportCounters counters;
};

TEST_F(MailImport, AMailboxFileLandsInTheMailBoxWithItsPersonsAndCounts) {
    // The MailBox set-up took 250,000 for the owner and 250,001 for the database.
    ASSERT_EQ(mailBox, 250001u);
    ASSERT_EQ(importOnce(), Step::done);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(counters.converted, 4u);
    EXPECT_EQ(counters.imported, 4u);
    EXPECT_EQ(counters.skipped, 0u);

    openMailBoxFiles();
    // The run took the mail ids 250,002 to 250,005; the persons found new after the reading
    // phase follow them.
    const std::uint32_t jane = 250000, alice = 250006, bob = 250007, carol = 250008;
    const std::vector<PersonRow> expectedPersons = {
        {jane, "JANE DOE JANE@HOME.EXAMPLE", "Doe", "Jane", "Jane@Home.example", 1, 3},
        {alice, "ALICE SMITH ALICE@EXAMPLE.COM", "Smith", "Alice", "alice@example.com", 2, 0},
        {bob, "BOB BROWN BOB@EXAMPLE.ORG", "Brown", "Bob", "bob@example.org", 0, 1},
        {carol, "NAME UNKNOWN CAROL@EXAMPLE.NET", "Unknown", "Name", "carol@example.net", 1, 0},
    };
    EXPECT_EQ(persons(), expectedPersons);

    const std::vector<MailRow> rows = mails();
    ASSERT_EQ(rows.size(), 4u);
    struct Expected {
        std::uint32_t id, from, to, pair;
        const char *fromAlpha, *toAlpha, *pairAlpha, *subject;
        std::int32_t date, time;
        const char* text;
    };
    const Expected expected[] = {
        // Received: the partner is the sender; the time is cut to the minute.
        {250002, alice, jane, alice, "Smith", "Doe", "Smith", "Lunch", qv::makeDate(1, 5, 1998),
         qv::makeTime(10, 5, 0), "Shall we meet at noon?\r\n"},
        // Sent: the partner is the receiver.
        {250003, jane, bob, bob, "Doe", "Brown", "Brown", "Report", qv::makeDate(1, 5, 1998),
         qv::makeTime(11, 0, 0), "Here it is.\r\nRegards\r\n"},
        // To the alternative address: received by the owner.
        {250004, alice, jane, alice, "Smith", "Doe", "Smith", "Minutes", qv::makeDate(1, 6, 1998),
         qv::makeTime(9, 30, 0), "See you.\r\n"},
        // A sender without a name.
        {250005, carol, jane, carol, "Unknown", "Doe", "Unknown", "Hello", qv::makeDate(1, 7, 1998),
         qv::makeTime(8, 0, 0), "Hi Jane\r\n"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const MailRow& r = rows[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r.id, e.id);
        EXPECT_EQ(r.from, e.from);
        EXPECT_EQ(r.to, e.to);
        EXPECT_EQ(r.pair, e.pair);
        EXPECT_EQ(r.fromAlpha, e.fromAlpha);
        EXPECT_EQ(r.toAlpha, e.toAlpha);
        EXPECT_EQ(r.pairAlpha, e.pairAlpha);
        EXPECT_EQ(r.subject, e.subject);
        EXPECT_EQ(r.date, e.date);
        EXPECT_EQ(r.time, e.time);
        EXPECT_EQ(r.recipType, "TO");
        EXPECT_EQ(r.ccr, 0);
        EXPECT_EQ(r.hold, 0);
        EXPECT_EQ(r.text, e.text);
        EXPECT_EQ(r.textDate, kImportDate);
        EXPECT_EQ(r.textTime, kImportTime);
    }
    closeMailBoxFiles();

    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.MSGCOUNT, 4u);
    qv::OP_CLOSE(qv::kClose, 2);
    // The counter stands above every id handed out.
    EXPECT_EQ(qvtest::storedCounter(), 250009u);
}

TEST_F(MailImport, ASecondImportOfTheSameFileAddsNoDuplicates) {
    ASSERT_EQ(importOnce(), Step::done);
    openMailBoxFiles();
    const std::vector<MailRow> first = mails();
    const std::vector<PersonRow> firstPersons = persons();
    closeMailBoxFiles();

    ASSERT_EQ(importOnce(), Step::done);
    EXPECT_EQ(counters.converted, 4u);
    EXPECT_EQ(counters.imported, 0u);
    EXPECT_EQ(counters.skipped, 4u);
    openMailBoxFiles();
    const std::vector<MailRow> second = mails();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].id, first[i].id);
    EXPECT_EQ(persons(), firstPersons);  // no person more, no count raised
    closeMailBoxFiles();
}

// The bytes of the database files of the MailBox, the Control file and the database list.
std::map<std::string, std::string> databaseBytes(const ImportInstallation& inst) {
    std::map<std::string, std::string> files;
    for (const std::string folder : {"DATA/F1", "CFG"}) {
        for (const auto& e : std::filesystem::directory_iterator(inst.path(folder))) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("IDX") || !name.ends_with(".TPS")) continue;
            if (folder == "CFG" && name != "IDX002.TPS" && name != "IDX008.TPS") continue;
            std::ifstream in(e.path(), std::ios::binary);
            files[folder + "/" + name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// Fails the `n`th add to `file` (counting from 1), as a full disk would.
void failNthAdd(const qv::DataFile& file, int n) {
    auto count = std::make_shared<int>(0);
    qv::setWriteFault([&file, n, count](const qv::DataFile& f) {
        if (&f == &file && ++*count == n) return qv::makeError(qv::err::kFileSystemError);
        return qv::Error{};
    });
}

const std::string kMoreMail =
    "From dave@example.com Thu Jan  8 10:00:00 1998\n"
    "From: Dave Doe <dave@example.com>\n"
    "Date: Thu, 8 Jan 1998 10:00:00 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: One\n"
    "\n"
    "First\n"
    "From erin@example.com Thu Jan  8 11:00:00 1998\n"
    "From: Erin East <erin@example.com>\n"
    "Date: Thu, 8 Jan 1998 11:00:00 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Two\n"
    "\n"
    "Second\n"
    "From fred@example.com Thu Jan  8 12:00:00 1998\n"
    "From: Fred Fox <fred@example.com>\n"
    "Date: Thu, 8 Jan 1998 12:00:00 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Three\n"
    "\n"
    "Third\n";

TEST_F(MailImport, AWriteThatFailsInAMessageRollsTheWholeTransactionBack) {
    ASSERT_EQ(importOnce(), Step::done);
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    t.readMailbox(inst.writeSource("more.mbx", kMoreMail));
    ASSERT_TRUE(t.endReading());
    const auto before = databaseBytes(inst);
    ASSERT_EQ(before.count("DATA/F1/IDX013.TPS"), 1u);
    // The third mail's header and person are written, its body is not; the first two were
    // imported in an earlier batch of the same transaction.
    failNthAdd(qv::MsgText, 3);
    EXPECT_EQ(t.importAll(1), Step::failed);
    EXPECT_EQ(t.run->counters.imported, 0u);  // the two went with the roll-back
    qv::setWriteFault({});
    EXPECT_FALSE(qv::inTransaction());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text.substr(0, 18), "Record add error!\r");
    EXPECT_TRUE(rec.boxes[0].text.ends_with("\r\nThe last transaction is rolled back."));
    t.finish();
    for (int number = 1; number <= 40; ++number)
        if (qv::fileEntry(number) != nullptr) qv::OP_CLOSE(qv::kCloseNow, number);
    EXPECT_EQ(databaseBytes(inst), before);
}

TEST_F(MailImport, AnAliasRemovedForANewPersonComesBackWithTheRollBack) {
    // An alias of Alice's name and address that points at a person who is gone.
    ImportInstallation::useDirectory(1);
    qv::OP_CLOSE(qv::kOpen, 23);
    qv::PLI.file.clear();
    qv::PLI.PERSONSTRING = "ALICE SMITH ALICE@EXAMPLE.COM";
    qv::PLI.PERSONID = 999;
    ASSERT_TRUE(qv::PLINK.add());
    qv::OP_CLOSE(qv::kClose, 23);

    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    t.readMailbox(source);
    ASSERT_TRUE(t.endReading());
    failNthAdd(qv::MsgText, 1);  // after Alice was made anew and her alias removed
    EXPECT_EQ(t.importAll(), Step::failed);
    qv::setWriteFault({});
    t.finish();

    openMailBoxFiles();
    qv::OP_CLOSE(qv::kOpen, 23);
    qv::PLI.file.clear();
    qv::PLI.PERSONSTRING = "ALICE SMITH ALICE@EXAMPLE.COM";
    ASSERT_TRUE(qv::PLINK.get(qv::PLI.StringKey));
    EXPECT_EQ(qv::PLI.PERSONID, 999u);
    EXPECT_EQ(qv::Person.records(), 1);  // the owner alone
    EXPECT_EQ(qv::Mail.records(), 0);
    qv::OP_CLOSE(qv::kClose, 23);
    closeMailBoxFiles();
}

// A mail staged as a reader stages it: sides through OwnAddress, numbered from the run's id.
std::uint32_t stageMail(TestRun& t, const std::string& from, const std::string& name,
                        const std::string& subject, const std::string& text,
                        const std::vector<qv::StagedCopy>& copies = {}) {
    qv::StagingContext& c = *t.context;
    qv::StagedMessage m;
    m.sCisAdress = from;
    m.sName = name;
    m.rCisAdress = "jane@home.example";
    m.mailType = c.ownAddress(m);
    m.rName = c.selection().mailboxName;
    m.forDescription = c.selection().mailboxName;
    const qv::TargetDatabase db = c.dbQueue(m.forDescription, 2);
    EXPECT_TRUE(db.selected);
    m.internal = db.id;
    m.msgNumber = m.refNumber = c.nextId()++;
    m.recipType = "TO";
    m.heading = subject;
    m.date = qv::makeDate(2, 3, 1999);
    m.time = qv::makeTime(9, 0, 0);
    m.msgText = text;
    EXPECT_TRUE(c.stage(m));
    for (qv::StagedCopy copy : copies) {
        copy.mailId = m.refNumber;
        EXPECT_TRUE(c.stageCopy(copy));
    }
    return m.refNumber;
}

TEST_F(MailImport, CarbonCopiesLandWithTheirMailButNotTheOwnersAddresses) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    const std::uint32_t first = stageMail(t, "alice@example.com", "Alice Smith", "Plan", "The plan",
                                          {{0, "Carl Copy", "carl@example.com", "CC"},
                                           {0, "Jane at work", "jane.doe@work.example", "CC"},
                                           {0, "Dora Dot", "dora@example.com", "BC"}});
    const std::uint32_t plain = stageMail(t, "alice@example.com", "Alice Smith", "Other", "Text");
    // The same mail again: passed over, and its copies with it.
    const std::uint32_t again = stageMail(t, "alice@example.com", "Alice Smith", "Plan", "The plan",
                                          {{0, "Eve Else", "eve@example.com", "CC"}});
    ASSERT_TRUE(t.endReading());
    ASSERT_EQ(t.importAll(1), Step::done);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(t.run->counters.imported, 2u);
    EXPECT_EQ(t.run->counters.skipped, 1u);
    t.finish();

    openMailBoxFiles();
    std::vector<std::tuple<std::uint32_t, std::string, std::string, std::string>> copies;
    qv::CCR.file.set(qv::CCR.IdKey);
    while (qv::CCR.file.next())
        copies.emplace_back(qv::CCR.MAILID, qv::CCR.R_NAME.str(), qv::CCR.R_CISADRESS.str(),
                            qv::CCR.RECIPTYPE.str());
    EXPECT_EQ(copies,
              (std::vector<std::tuple<std::uint32_t, std::string, std::string, std::string>>{
                  {first, "Carl Copy", "carl@example.com", "CC"},
                  {first, "Dora Dot", "dora@example.com", "BC"}}));
    std::map<std::uint32_t, int> flags;
    for (const MailRow& r : mails()) flags[r.id] = r.ccr;
    EXPECT_EQ(flags, (std::map<std::uint32_t, int>{{first, 1}, {plain, 0}}));
    EXPECT_EQ(flags.count(again), 0u);
    closeMailBoxFiles();
}

TEST_F(MailImport, ALongRunIsCommittedAfterEveryFourHundredMessages) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    for (int i = 0; i < 450; ++i)
        stageMail(t, "alice@example.com", "Alice Smith", "Mail " + std::to_string(i), "Text");
    ASSERT_TRUE(t.endReading());
    qv::StagedImport job(*t.run, kImportDate, kImportTime);
    ASSERT_EQ(job.step(100), Step::more);  // the database becomes current
    ASSERT_EQ(job.step(100), Step::more);  // 101 messages: the transaction goes on
    EXPECT_EQ(job.stage(), qv::StagedImport::kRecords);
    EXPECT_TRUE(qv::inTransaction());
    ASSERT_EQ(job.step(300), Step::more);  // 402 in all: committed
    EXPECT_EQ(job.stage(), qv::StagedImport::kRecords);
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_EQ(t.run->counters.imported, 402u);
    ASSERT_EQ(job.step(100), Step::more);  // the rest, and the end of the database
    EXPECT_EQ(job.stage(), qv::StagedImport::kPersonCounts);
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_EQ(t.run->counters.imported, 450u);
}

struct MessageRow {
    std::uint32_t number, section, ref, thread, from, to;
    std::string threadAlpha, fromAlpha, toAlpha;
    bool operator==(const MessageRow&) const = default;
};

void PrintTo(const MessageRow& m, std::ostream* os) {
    *os << m.number << " sec " << m.section << " ref " << m.ref << " thread " << m.thread << " '"
        << m.threadAlpha << "' from " << m.from << " '" << m.fromAlpha << "' to " << m.to << " '"
        << m.toAlpha << "'";
}

std::vector<MessageRow> messages() {
    std::vector<MessageRow> rows;
    qv::MsgNmbr.set(qv::MSG.IdKey);
    while (qv::MsgNmbr.previous())
        rows.push_back({qv::MSG.MSGNUMBER, qv::MSG.SECSYSID, qv::MSG.REFNUMBER,
                        qv::MSG.THREADNUMBER, qv::MSG.FROMID, qv::MSG.TOID,
                        qv::MSG.THREADALPHA.str(), qv::MSG.FROMALPHA.str(), qv::MSG.TOALPHA.str()});
    return rows;
}

using CountRows = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>>;

// (id, count, heading or description) of every thread or section, in id order.
CountRows countRows(qv::DataFile& file, int key, const qv::ULongField& id,
                    const qv::ULongField& count, const qv::StrField& text) {
    CountRows rows;
    file.set(key);
    while (file.next()) rows.emplace_back(id, count, text.str());
    return rows;
}
CountRows threadRows() {
    return countRows(qv::Threads, qv::THR.ThreadKey, qv::THR.THREADNUMBER, qv::THR.MSGCOUNT,
                     qv::THR.HEADING);
}
CountRows sectionRows() {
    return countRows(qv::Sections, qv::SEC.SysIdKey, qv::SEC.SECSYSID, qv::SEC.MSGCOUNT,
                     qv::SEC.DESCRIPTION);
}

std::uint32_t messageCount(std::uint32_t database) {
    return qvtest::forumMessageCount(database);
}

TEST_F(MailImport, ForumMessagesLandWithSectionsThreadsCountsAndTheSaveFile) {
    const std::uint32_t forum = inst.addDatabase("Computing Forum", 1, 2);
    std::uint32_t fresh = 0;
    {
        TestRun t(mailBox);
        ASSERT_TRUE(t.start());
        const std::string cf = "Computing Forum";
        stageMessage(t,
                     {cf, 100, 0, 3, "General", "Welcome", "76543,210", "Ann Author", "12345,678",
                      "Rob Reader", "Hello all"},
                     1);
        stageMessage(t,
                     {cf, 101, 100, 3, "General", "Re: Welcome", "12345,678", "Rob Reader",
                      "76543,210", "Ann Author", "Thanks"},
                     1);
        stageMessage(
            t, {cf, 102, 0, 4, "Help", "Question", "76543,210", "Ann Author", "", "All", "How?"},
            1);
        fresh = stageMessage(
            t,
            {"New Forum", 5, 0, 1, "Main", "First", "76543,210", "Ann Author", "", "All", "Begin"},
            1);
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(2), Step::done);
        EXPECT_EQ(t.job->result(), 1);
        EXPECT_EQ(t.run->counters.imported, 4u);
        // Known now: a reader passes them over unless re-import is allowed.
        EXPECT_TRUE(qv::InSaveFile(forum, 100));
        EXPECT_TRUE(qv::InSaveFile(fresh, 5));
        EXPECT_FALSE(qv::InSaveFile(forum, 5));
    }
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(messageCount(forum), 3u);
    EXPECT_EQ(messageCount(fresh), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(inst.path("DATA/F3")));  // the new forum's

    ImportInstallation::useDirectory(2);
    qv::OP_CLOSE(qv::kOpen, 3, 5, 6, 7);
    const std::vector<PersonRow> people = persons();
    ASSERT_EQ(people.size(), 3u);
    std::map<std::string, std::uint32_t> id;
    for (const PersonRow& p : people) id[p.last] = p.id;
    EXPECT_EQ(people[0], (PersonRow{id["Author"], "ANN AUTHOR 76543,210", "Author", "Ann",
                                    "76543,210", 2, 1}));
    EXPECT_EQ(people[1], (PersonRow{id["Reader"], "ROB READER 12345,678", "Reader", "Rob",
                                    "12345,678", 1, 1}));
    EXPECT_EQ(people[2], (PersonRow{id["All"], "ALL", "All", "", "", 0, 1}));
    const auto threads = threadRows();
    const auto sections = sectionRows();
    ASSERT_EQ(threads.size(), 2u);
    ASSERT_EQ(sections.size(), 2u);
    const std::uint32_t welcome = std::get<0>(threads[0]), question = std::get<0>(threads[1]);
    const std::uint32_t general = std::get<0>(sections[0]), help = std::get<0>(sections[1]);
    EXPECT_EQ(threads[0], std::make_tuple(welcome, 2u, std::string("Welcome")));
    EXPECT_EQ(threads[1], std::make_tuple(question, 1u, std::string("Question")));
    EXPECT_EQ(sections[0], std::make_tuple(general, 2u, std::string("General")));
    EXPECT_EQ(sections[1], std::make_tuple(help, 1u, std::string("Help")));
    EXPECT_EQ(
        messages(),
        (std::vector<MessageRow>{
            {100, general, 0, welcome, id["Author"], id["Reader"], "Welcome", "Author", "Reader"},
            {101, general, 100, welcome, id["Reader"], id["Author"], "Welcome", "Reader", "Author"},
            {102, help, 0, question, id["Author"], id["All"], "Question", "Author", "All"},
        }));
    qv::OP_CLOSE(qv::kClose, 3, 5, 6, 7);
}

// The free-space warning's Abort (or a full disk in a scheduled run) in the middle of a
// database: what was imported keeps its counts, the later databases are left out, and the run
// ends with errors.
TEST_F(MailImport, AStopInTheMiddleOfADatabaseCountsWhatWasImportedAndEndsWithErrors) {
    const std::uint32_t forum = inst.addDatabase("Zeta Forum", 1, 2);
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    for (int i = 0; i < 30; ++i)
        stageMail(t, "alice@example.com", "Alice Smith", "Mail " + std::to_string(i), "Text");
    stageMessage(t,
                 {"Zeta Forum", 100, 0, 3, "General", "Welcome", "76543,210", "Ann Author",
                  "12345,678", "Rob Reader", "Hello all"},
                 1);
    ASSERT_TRUE(t.endReading());
    qv::StagedImport job(*t.run, kImportDate, kImportTime);
    // The queue is in name order: the MailBox ("JANE DOE") comes before "ZETA FORUM".
    ASSERT_EQ(job.step(10), Step::more);
    ASSERT_EQ(job.database(), mailBox);
    ASSERT_EQ(job.step(10), Step::more);  // 11 mails, the transaction open
    ASSERT_EQ(t.run->counters.imported, 11u);
    job.stopAfterThisDatabase();
    EXPECT_FALSE(qv::inTransaction());
    Step s;
    while ((s = job.step(10)) == Step::more) {
    }
    EXPECT_EQ(s, Step::done);
    EXPECT_EQ(job.stage(), qv::StagedImport::kEnd);
    EXPECT_EQ(job.result(), 2);
    EXPECT_EQ(t.run->counters.imported, 11u);
    t.finish();
    EXPECT_EQ(messageCount(forum), 0u);

    openMailBoxFiles();
    EXPECT_EQ(mails().size(), 11u);
    // Alice's count holds exactly the mails that landed.
    bool alice = false;
    for (const PersonRow& p : persons()) {
        if (p.last != "Smith") continue;
        alice = true;
        EXPECT_EQ(p.from, 11u);
    }
    EXPECT_TRUE(alice);
    closeMailBoxFiles();
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(MailImport, ANewsgroupReplyBeforeItsMessageGivesThatMessageItsNumber) {
    std::uint32_t reply = 0, reserved = 0, original = 0;
    {
        TestRun t(mailBox);
        ASSERT_TRUE(t.start());
        qv::StagingContext& c = *t.context;
        // The reply comes first: its own id, and the id of the message it answers.
        reply = c.nextId()++;
        reserved = c.nextId()++;
        stageMessage(t,
                     {"comp.test", reply, reserved, 1, "comp.test", "Topic", "rob@x.example",
                      "Rob Reader", "", "", "Answer"},
                     3);
        ASSERT_TRUE(c.stageId({"<reply@x>", reply}));
        ASSERT_TRUE(c.stageId({"<original@x>", reserved}));
        original = c.nextId()++;
        stageMessage(t,
                     {"comp.test", original, original, 1, "comp.test", "Topic", "ann@x.example",
                      "Ann Author", "", "", "Question"},
                     3);
        ASSERT_TRUE(c.stageId({"<original@x>", original}));
        // One without a message-id is passed over.
        stageMessage(
            t,
            {"comp.test", c.nextId()++, 0, 1, "comp.test", "Lost", "x@x.example", "X", "", "", "?"},
            3);
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), Step::done);
        EXPECT_EQ(t.run->counters.imported, 2u);
        EXPECT_EQ(t.run->counters.skipped, 1u);
    }
    std::uint32_t second = 0;
    {
        // A later run: a second reply, and the original once more.
        TestRun t(mailBox);
        ASSERT_TRUE(t.start());
        qv::StagingContext& c = *t.context;
        second = c.nextId()++;
        const std::uint32_t answered = c.nextId()++;
        stageMessage(t,
                     {"comp.test", second, answered, 1, "comp.test", "Other subject",
                      "carl@x.example", "Carl Copy", "", "", "Me too"},
                     3);
        ASSERT_TRUE(c.stageId({"<second@x>", second}));
        ASSERT_TRUE(c.stageId({"<original@x>", answered}));
        const std::uint32_t again = c.nextId()++;
        stageMessage(t,
                     {"comp.test", again, 0, 1, "comp.test", "Topic", "ann@x.example", "Ann Author",
                      "", "", "Question"},
                     3);
        ASSERT_TRUE(c.stageId({"<original@x>", again}));
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), Step::done);
        EXPECT_EQ(t.run->counters.imported, 1u);
        EXPECT_EQ(t.run->counters.skipped, 1u);  // the original, known by its id
    }
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();

    ImportInstallation::useDirectory(2);  // the new newsgroup's directory
    qv::OP_CLOSE(qv::kOpen, 3, 5, 6, 7, 25);
    std::map<std::string, std::uint32_t> id;
    for (const PersonRow& p : persons()) id[p.last] = p.id;
    const auto threads = threadRows();
    ASSERT_EQ(threads.size(), 1u);
    const std::uint32_t topic = std::get<0>(threads[0]);
    EXPECT_EQ(threads[0], std::make_tuple(topic, 3u, std::string("Topic")));
    EXPECT_EQ(sectionRows(), (CountRows{{1, 3, "comp.test"}}));
    // The original took the number the reply had reserved; the second reply joined its thread
    // and names its author as receiver.
    EXPECT_EQ(messages(),
              (std::vector<MessageRow>{
                  {reply, 1, reserved, topic, id["Reader"], id[""], "Topic", "Reader", ""},
                  {reserved, 1, 0, topic, id["Author"], id[""], "Topic", "Author", ""},
                  {second, 1, reserved, topic, id["Copy"], id["Author"], "Topic", "Copy", "Author"},
              }));
    std::map<std::string, std::uint32_t> ids;
    qv::MST.file.set(qv::MST.IDSTRINGKEY);
    while (qv::MST.file.next()) ids[qv::MST.IDSTRING.str()] = qv::MST.MSGNUMBER;
    EXPECT_EQ(ids, (std::map<std::string, std::uint32_t>{
                       {"<original@x>", reserved}, {"<reply@x>", reply}, {"<second@x>", second}}));
    qv::OP_CLOSE(qv::kClose, 3, 5, 6, 7, 25);
}

// A mailbox file of `n` mails of Jane Doe's MailBox: from six correspondents to her, at either of
// her addresses, and every ninth one sent by her to one of them; each mail at a minute of its own.
std::string busyMailbox(int n) {
    const std::string people[] = {"Alice Smith <alice@example.com>",
                                  "Bob Brown <bob@example.org>",
                                  "carol@example.net",
                                  "Dave Doe <dave@example.com>",
                                  "Erin East <erin@example.com>",
                                  "Fred Fox <fred@example.com>"};
    const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    std::string s;
    for (int i = 0; i < n; ++i) {
        const std::string& other = people[i % 6];
        const bool sent = i % 9 == 0;
        const std::string at = two(i / 60 % 24) + ":" + two(i % 60) + ":00";
        const std::string owner =
            i % 4 == 1 ? "jane.doe@work.example" : "Jane Doe <jane@home.example>";
        s += "From x@example.com Mon Jan  5 " + at + " 1998\n";
        s += "From: " + (sent ? std::string("Jane Doe <jane@home.example>") : other) + "\n";
        s += "Date: Mon, 5 Jan 1998 " + at + " +0100\n";
        s += "To: " + (sent ? other : owner) + "\n";
        s += "Subject: Mail " + std::to_string(i) + "\n\nBody " + std::to_string(i) + "\n";
    }
    return s;
}

// `n` messages of the Computing Forum in threads of three (a message and two replies), the
// threads alternating between two sections, from five writers.
std::vector<Staged> forumMessages(int n) {
    std::vector<Staged> messages;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t number = 1000 + static_cast<std::uint32_t>(i);
        const bool reply = i % 3 != 0;
        const bool help = i / 3 % 2 == 1;
        const std::string writer = std::to_string(i % 5), before = std::to_string((i + 4) % 5);
        messages.push_back({"Computing Forum", number, reply ? number - 1 : 0,
                            static_cast<std::uint8_t>(help ? 4 : 3), help ? "Help" : "General",
                            "Topic " + std::to_string(i / 3), "7000" + writer + ",1",
                            "Writer " + writer, reply ? "7000" + before + ",1" : "",
                            reply ? "Writer " + before : "All", "Text " + std::to_string(i)});
    }
    return messages;
}

// The messages stored in the MailBox (directory 1) or the forum (directory 2), and what disagrees
// between them and the stored counts.
std::size_t storedMessages(bool mail, std::vector<std::string>& faults) {
    const std::vector<int> files =
        mail ? std::vector<int>{13, 4, 5, 17} : std::vector<int>{3, 4, 5, 6, 7};
    ImportInstallation::useDirectory(mail ? 1 : 2);
    for (int f : files) qv::OP_CLOSE(qv::kOpen, f);
    const auto n = static_cast<std::size_t>((mail ? qv::Mail : qv::MsgNmbr).records());
    faults = countFaults(mail);
    for (int f : files) qv::OP_CLOSE(qv::kClose, f);
    return n;
}

constexpr int kBusy = 450;
// Batches of 9 (batch size 8) are committed once more than 400 messages went in: after 405.
constexpr std::uint32_t kFirstCommit = 405;

struct StopCase {
    const char* name;
    bool mail;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// An import stopped in the middle of a database by a write that fails, as on a full disk, and
// run again over the same source.
class StoppedImport : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        mailBox = inst.addMailBox("Jane Doe", "Jane@Home.example", {"jane.doe@work.example"}, 1);
        forum = inst.addDatabase("Computing Forum", 1, 2);
        source = inst.writeSource("busy.mbx", busyMailbox(kBusy));
    }

    // One run over the source; the forum's messages are staged as a reader stages them, without
    // those that the save file knows.
    Step importOnce(TestRun& t) {
        EXPECT_TRUE(t.start());
        if (GetParam().mail) {
            t.readMailbox(source);
        } else {
            for (const Staged& s : forumMessages(kBusy))
                if (!qv::InSaveFile(forum, s.number)) stageMessage(t, s, 1);
        }
        EXPECT_TRUE(t.endReading());
        return t.importAll();
    }

    Recorder rec;
    ImportInstallation inst;
    std::uint32_t mailBox = 0, forum = 0;
    std::string source;
};

TEST_P(StoppedImport, CountsAndCounterHoldTheCommittedMessagesAndTheNextRunAddsTheRest) {
    const bool mail = GetParam().mail;
    {
        TestRun t(mailBox);
        // The 410th body cannot be written: the four messages before it in the open
        // transaction go with the roll-back.
        failNthAdd(qv::MsgText, 410);
        EXPECT_EQ(importOnce(t), Step::failed);
        qv::setWriteFault({});
        EXPECT_EQ(t.run->counters.imported, kFirstCommit);
    }
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_TRUE(rec.boxes[0].text.ends_with("\r\nThe last transaction is rolled back."));
    std::vector<std::string> faults;
    EXPECT_EQ(storedMessages(mail, faults), kFirstCommit);
    EXPECT_EQ(faults, std::vector<std::string>{});

    {
        TestRun t(mailBox);
        EXPECT_EQ(importOnce(t), Step::done);
        EXPECT_EQ(t.run->counters.imported, kBusy - kFirstCommit);
        // Mail finds the stored ones again as duplicates; the forum's reader never stages them.
        EXPECT_EQ(t.run->counters.skipped, mail ? kFirstCommit : 0u);
    }
    EXPECT_EQ(rec.boxes.size(), 1u) << rec.lastText();
    EXPECT_EQ(storedMessages(mail, faults), static_cast<std::size_t>(kBusy));
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(qvtest::forumMessageCount(mail ? mailBox : forum), static_cast<std::uint32_t>(kBusy));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoppedImport,
                         ::testing::Values(StopCase{"MailBox", true}, StopCase{"Forum", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct KillCase {
    const char* name;
    const char* file;      // the import dies just before its first write to this file
    int bodies;            // once so many bodies were written
    std::uint32_t stored;  // the mails that stay
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

// The import killed at a chosen moment in a process of its own, then run again in this one.
class KilledImport : public ::testing::TestWithParam<KillCase> {
protected:
    Recorder rec;
    ImportInstallation inst;
};

TEST_P(KilledImport, LeavesCountsThatAgreeWithTheMailsAndTheNextRunAddsTheRest) {
    const KillCase& c = GetParam();
    const std::uint32_t mailBox =
        inst.addMailBox("Jane Doe", "Jane@Home.example", {"jane.doe@work.example"}, 1);
    const std::string source = inst.writeSource("busy.mbx", busyMailbox(kBusy));
    {
        qvtest::Child worker({QV_IMPORT_WORKER, inst.dir.path().string(), std::to_string(mailBox),
                              source, c.file, std::to_string(c.bodies)});
        std::string line, last;
        while (!(line = worker.readLine()).empty()) last = line;
        EXPECT_EQ(last, "killing");
        EXPECT_EQ(worker.wait(), -1);  // killed, not ended
    }
    std::vector<std::string> faults;
    EXPECT_EQ(storedMessages(true, faults), c.stored);
    EXPECT_EQ(faults, std::vector<std::string>{});

    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    t.readMailbox(source);
    ASSERT_TRUE(t.endReading());
    EXPECT_EQ(t.importAll(), Step::done);
    EXPECT_EQ(t.run->counters.imported, kBusy - c.stored);
    EXPECT_EQ(t.run->counters.skipped, c.stored);
    t.finish();
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(storedMessages(true, faults), static_cast<std::size_t>(kBusy));
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(qvtest::forumMessageCount(mailBox), static_cast<std::uint32_t>(kBusy));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledImport,
    ::testing::Values(
        KillCase{"AtTheFirstBody", "MsgText", 0, 0},
        KillCase{"InTheSecondTransaction", "MsgText", 409, kFirstCommit},
        // The first write after the first commit's last body: the counts of its persons.
        KillCase{"BetweenTheFirstCommitsMailsAndItsCounts", "Person", 405, 0},
        KillCase{"AtTheDatabaseListsCountAfterTheLastMail", "Forums", kBusy, kBusy}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
