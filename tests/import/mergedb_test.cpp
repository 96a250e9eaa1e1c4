// The merge of one database into another: messages, persons, threads, sections and counts in
// the target, a second merge that adds nothing, and a merge stopped halfway.
#include "import/mergedb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "import/importinstall.h"
#include "runtime/transaction.h"

using qvtest::ImportInstallation;
using qvtest::kImportDate;
using qvtest::kImportTime;
using qvtest::Recorder;
using qvtest::Staged;
using qvtest::stageMessage;
using qvtest::TestRun;

namespace {

using Step = qv::DatabaseMerge::Step;

// Person rows as (string, last name, first name, address, from, to), by person string.
using PersonRows =
    std::map<std::string,
             std::tuple<std::string, std::string, std::string, std::uint32_t, std::uint32_t>>;

// Reads whichever Person file is open, so a useDatabase call with that file must come first. Rows
// are keyed by person string; two records with the same string would show as one, the later one
// read.
PersonRows persons() {
    PersonRows rows;
    qv::Person.set(qv::PER.PersonKey);
    while (qv::Person.next())
        rows[qv::PER.PERSONSTRING.str()] = {qv::PER.LASTNAME.str(), qv::PER.FIRSTNAME.str(),
                                            qv::PER.ADDRESS.str(), qv::PER.FROMCOUNT,
                                            qv::PER.TOCOUNT};
    return rows;
}

// Looks a person up by id and overwrites the PER buffer, so it must not be called from inside a
// Person scan such as the one in persons(). An id without a record gives "(none)", which makes a
// dangling reference visible in a comparison.
std::string personString(std::uint32_t id) {
    qv::PER.file.clear();
    qv::PER.PERSONID = id;
    return qv::Person.get(qv::PER.PersonKey) ? qv::PER.PERSONSTRING.str() : "(none)";
}

// (heading or description, count) of the threads or sections, by heading.
std::map<std::string, std::uint32_t> threadCounts() {
    // The heading is the map key, so threads sharing a heading collapse into the last one read.
    // Two threads "Topic" of one message would give {"Topic", 1}, while one thread of two gives
    // {"Topic", 2}; the newsgroup test relies on that difference.
    std::map<std::string, std::uint32_t> rows;
    qv::Threads.set();
    while (qv::Threads.next()) rows[qv::THR.HEADING.str()] = qv::THR.MSGCOUNT;
    return rows;
}
std::map<std::string, std::uint32_t> sectionCounts() {
    std::map<std::string, std::uint32_t> rows;
    qv::Sections.set();
    while (qv::Sections.next()) rows[qv::SEC.DESCRIPTION.str()] = qv::SEC.MSGCOUNT;
    return rows;
}

// Loads the thread into the THR buffer; a number that leads to no thread comes back as "(none)"
// and so fails the comparison in the test instead of passing unnoticed.
std::string heading(std::uint32_t thread) {
    qv::THR.file.clear();
    qv::THR.THREADNUMBER = thread;
    return qv::Threads.get(qv::THR.ThreadKey) ? qv::THR.HEADING.str() : "(none)";
}
std::string section(std::uint32_t id) {
    qv::SEC.file.clear();
    qv::SEC.SECSYSID = id;
    return qv::Sections.get(qv::SEC.SysIdKey) ? qv::SEC.DESCRIPTION.str() : "(none)";
}

// A forum message of the open database as (section, thread heading, ref, from, to, text).
struct Message {
    // Names instead of the stored numbers: the expected values need not know which section or
    // thread number the target gave out.
    std::string section, thread;
    std::uint32_t ref;
    std::string from, to, text;
    // Lets EXPECT_EQ compare whole maps of messages, so a surplus or missing message fails as well
    // as a wrong field.
    bool operator==(const Message&) const = default;
};

// Works in two passes. The headers are copied out first, and the ids are turned into names and
// texts after the scan has ended, so no lookup runs in the middle of it. Needs the files of
// kForumFiles open, apart from Codes.
std::map<std::uint32_t, Message> messages() {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t>>
        headers;
    qv::MsgNmbr.set(qv::MSG.IdKey);
    while (qv::MsgNmbr.next())
        headers.emplace_back(qv::MSG.MSGNUMBER, qv::MSG.SECSYSID, qv::MSG.THREADNUMBER,
                             qv::MSG.REFNUMBER, qv::MSG.FROMID, qv::MSG.TOID);
    std::map<std::uint32_t, Message> rows;
    for (const auto& [number, sec, thread, ref, from, to] : headers) {
        qv::TXT.file.clear();
        qv::TXT.MSGNUMBER = number;
        // A header without its body shows up as the text "(none)".
        const std::string text = qv::MsgText.get(qv::TXT.IdKey) ? qv::TXT.MsgText : "(none)";
        rows[number] = {section(sec),       heading(thread),  ref,
                        personString(from), personString(to), text};
    }
    return rows;
}

// The directory is switched before the files are opened, so that the numbers open the files of
// that database. The caller hands the same list to closeFiles before it moves on to another
// database or starts a merge.
void useDatabase(std::uint32_t dirNumber, std::vector<int> files) {
    ImportInstallation::useDirectory(dirNumber);
    for (int f : files) qv::OP_CLOSE(qv::kOpen, f);
}
void closeFiles(std::vector<int> files) {
    for (int f : files) qv::OP_CLOSE(qv::kClose, f);
}
// Number 1 is Codes, which the first test opens alone to write a record; the other five serve
// messages(), persons() and the two count maps.
const std::vector<int> kForumFiles = {3, 4, 5, 6, 7, 1};
// Number 13 is Mail; 4 and 5 are the texts and persons, which a MailBox shares in kind with a
// forum database.
const std::vector<int> kMailFiles = {13, 4, 5};

// Gives each test a fresh installation to build a source and a target in. Tests fill the source
// through a real import and then merge, either stepwise through Job or in one go through mergeAll,
// and compare the target's files with literal values.
class Merge : public ::testing::Test {
protected:
    // Imports `messages` into the forum database `name`.
    void importInto(const std::string& name, const std::vector<Staged>& messages) {
        // A failing ASSERT in here leaves this helper but not the test that called it, which goes
        // on with a database that is not filled.
        TestRun t;
        ASSERT_TRUE(t.start());
        // Taken by value because the database name is filled in on the copy; that is why the tests
        // leave the first field of their messages empty.
        for (Staged s : messages) {
            s.database = name;
            stageMessage(t, s, 1);
        }
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), qv::StagedImport::Step::done);
    }

    // A merge job over the pair; `def` filled from the database list.
    struct Job {
        Job(std::uint32_t source, std::uint32_t target)
            : run(qv::ImportRun::claim(qv::RunKind::Merge)) {
            // The run is claimed in the initialiser list, before the merge is built on it, and the
            // destructor gives it back.
            def.sourceId = source;
            def.targetId = target;
            qv::OP_CLOSE(qv::kOpen, 2);
            qv::FOR.file.clear();
            qv::FOR.ID = target;
            // A target missing from the list is no error here: name and address stay unset and the
            // merge itself has to notice, which the test with id 999 depends on.
            if (qv::Forums.get(qv::FOR.ForumKey)) {
                def.targetName = qv::FOR.DESCRIPTION.view();
                def.targetAddress = qv::FOR.MAILADDRESS.view();
            }
            qv::OP_CLOSE(qv::kClose, 2);
            job = std::make_unique<qv::DatabaseMerge>(*run, def, kImportDate, kImportTime);
        }
        // The merge works on *run, so it is destroyed before the run is closed. A merge left
        // halfway or cancelled is cleaned up here too, when the Job goes out of scope.
        ~Job() {
            job.reset();
            qv::CloseRun(*run);
        }
        // Steps until the merge reports something other than more, and returns that: done or
        // failed. The open is checked with EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        Step all(int batchSize = 8) {
            EXPECT_TRUE(job->open());
            Step s;
            while ((s = job->step(batchSize)) == Step::more) {
            }
            return s;
        }
        std::unique_ptr<qv::ImportRun> run;
        qv::MergeDef def;
        std::unique_ptr<qv::DatabaseMerge> job;
    };

    // A whole merge of the pair that ends well; its counters as (imported, skipped).
    static std::pair<std::uint32_t, std::uint32_t> mergeAll(std::uint32_t source,
                                                            std::uint32_t target, int batch = 8) {
        // The counters are copied into the returned pair before m is destroyed, so the run is
        // already closed when the caller opens files to look at the result.
        Job m(source, target);
        EXPECT_EQ(m.all(batch), Step::done);
        return {m.run->counters.imported, m.run->counters.skipped};
    }

    // Declared before inst, so it is built first and destroyed last and still records while the
    // installation is taken down.
    Recorder rec;
    ImportInstallation inst;
};

const std::string kText1 = "Welcome to the forum\r\n";

// Both databases hold a number 102 with different contents, and the number decides: the target's
// message stays and the source's is skipped. What follows from the skipped reply, in persons,
// threads and sections, is checked along with the messages themselves.
TEST_F(Merge, ForumMessagesGoIntoTheTargetWithPersonsThreadsSectionsAndCounts) {
    const std::uint32_t alpha = inst.addDatabase("Alpha", 1, 2);
    const std::uint32_t beta = inst.addDatabase("Beta", 1, 3);
    importInto("Alpha",
               {
                   {"", 101, 0, 1, "General", "Welcome", "70000,123", "Ann Lee", "", "All", kText1},
                   {"", 102, 101, 1, "General", "Welcome", "john@example.com", "John Doe",
                    "70000,123", "Ann Lee", "Thanks"},
                   {"", 103, 0, 2, "Sales", "Prices", "70000,123", "Ann Lee", "john@example.com",
                    "John Doe", "Cheap"},
               });
    // The target holds a message of number 102 of its own: the source's 102 is not merged.
    importInto("Beta",
               {{"", 102, 0, 1, "General", "Other", "71111,1", "Max Muster", "", "All", "Mine"}});
    useDatabase(3, {1});
    qv::COD.file.clear();
    // A code with a date and time other than zero, placed in the target before the merge. The
    // zeros found afterwards can then come only from the merge having reset them.
    qv::COD.ID = 7;
    qv::COD.INDEX = "PRICES";
    qv::COD.DATE = 80000;
    qv::COD.TIME = 100;
    ASSERT_EQ(qv::UppDat(qv::Codes, qv::kOpAdd, qv::kReport), 1);
    closeFiles({1});

    {
        // Uses Job instead of mergeAll because the stage and all four counters are examined while
        // the run is still there.
        Job m(alpha, beta);
        ASSERT_EQ(m.all(), Step::done);
        EXPECT_EQ(m.job->stage(), qv::DatabaseMerge::kEnd);
        // One message was in Beta beforehand; three were read from Alpha, of which 101 and 103
        // went in and 102 was skipped: 2 + 1 = 3.
        EXPECT_EQ(m.run->counters.existing, 1u);
        EXPECT_EQ(m.run->counters.converted, 3u);
        EXPECT_EQ(m.run->counters.imported, 2u);
        EXPECT_EQ(m.run->counters.skipped, 1u);
    }
    // A merge that ends well puts up no message box, and it leaves no transaction open.
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_FALSE(qv::inTransaction());

    useDatabase(3, kForumFiles);
    // 101 and 103 keep their source numbers. 102 is still Max Muster's message, with nothing of
    // the skipped "Thanks" in it.
    const std::map<std::uint32_t, Message> expected = {
        {101, {"General", "Welcome", 0, "ANN LEE 70000,123", "ALL", kText1}},
        {102, {"General", "Other", 0, "MAX MUSTER 71111,1", "ALL", "Mine"}},
        {103, {"Sales", "Prices", 0, "ANN LEE 70000,123", "JOHN DOE JOHN@EXAMPLE.COM", "Cheap"}},
    };
    EXPECT_EQ(messages(), expected);
    // A person with an Internet address keeps it, and the case of the name.
    const PersonRows expectedPersons = {
        {"ALL", {"All", "", "", 0, 2}},
        {"ANN LEE 70000,123", {"Lee", "Ann", "70000,123", 2, 0}},
        {"JOHN DOE JOHN@EXAMPLE.COM", {"Doe", "John", "john@example.com", 0, 1}},
        {"MAX MUSTER 71111,1", {"Muster", "Max", "71111,1", 1, 0}},
    };
    // Counts follow the messages that went in. "All" received 101 and Beta's own 102, so 2; Ann
    // sent 101 and 103, so 2, and received none because the reply to her was skipped. John has 0
    // sent for the same reason.
    EXPECT_EQ(persons(), expectedPersons);
    const std::map<std::string, std::uint32_t> threads = {
        {"Other", 1}, {"Welcome", 1}, {"Prices", 1}};
    // Welcome has two messages in the source but counts 1 here, since the reply 102 stayed behind.
    EXPECT_EQ(threadCounts(), threads);
    const std::map<std::string, std::uint32_t> sections = {{"General", 2}, {"Sales", 1}};
    // General exists in both databases and is one section in the target: Beta's 102 and the merged
    // 101 make 2.
    EXPECT_EQ(sectionCounts(), sections);
    // Bodies carry the merge's start; the topics are to be looked for again.
    qv::TXT.file.clear();
    qv::TXT.MSGNUMBER = 101;
    ASSERT_TRUE(qv::MsgText.get(qv::TXT.IdKey));
    EXPECT_EQ(qv::TXT.DATE, kImportDate);
    EXPECT_EQ(qv::TXT.TIME, kImportTime);
    qv::Codes.set();
    ASSERT_TRUE(qv::Codes.next());
    // The record written above had 80000 and 100 here.
    EXPECT_EQ(qv::COD.DATE, 0);
    EXPECT_EQ(qv::COD.TIME, 0);
    closeFiles(kForumFiles);
    EXPECT_EQ(qvtest::forumMessageCount(beta), 3u);
    // The save file knows only what came from a source file.
    qv::OP_CLOSE(qv::kOpen, 18);
    // Three messages imported into Alpha and one into Beta make 4; the two merged ones added no
    // record.
    EXPECT_EQ(qv::IMP.file.records(), 4);
    qv::OP_CLOSE(qv::kClose, 18);

    // The source is as it was.
    useDatabase(2, kForumFiles);
    // Still the three imported messages: merging copies and does not move.
    EXPECT_EQ(qv::MsgNmbr.records(), 3);
    closeFiles(kForumFiles);

    // A second merge finds every message there already.
    EXPECT_EQ(mergeAll(alpha, beta), std::make_pair(0u, 3u));
    useDatabase(3, kForumFiles);
    // The three skipped messages must not touch anything. Comparing persons, threads and sections
    // again would show a count raised twice for the same message.
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(persons(), expectedPersons);
    EXPECT_EQ(threadCounts(), threads);
    EXPECT_EQ(sectionCounts(), sections);
    closeFiles(kForumFiles);
}

// Commits come in batches, so a cancel can lose only what came after the last one. The steps are
// sized to stop with 402 messages committed and 201 more written in an open transaction.
TEST_F(Merge, AStopHalfwayKeepsTheCommittedMessagesAndNothingOfTheOpenBatch) {
    const std::uint32_t alpha = inst.addDatabase("Alpha", 1, 2);
    const std::uint32_t beta = inst.addDatabase("Beta", 1, 3);
    std::vector<Staged> many;
    // Each message has a sender of its own, so the number of persons in the target tells how many
    // messages brought theirs along.
    for (std::uint32_t n = 1; n <= 620; ++n)
        many.push_back({"", n, 0, 1, "General", "Topic", "s" + std::to_string(n) + "@example.com",
                        "Sender " + std::to_string(n), "", "All", "Text"});
    importInto("Alpha", many);
    {
        Job m(alpha, beta);
        ASSERT_TRUE(m.job->open());
        // Runs the preparing stages to their end and stops as soon as the merge stage is reached,
        // before a message has gone in; the numbers below count from there.
        while (m.job->stage() != qv::DatabaseMerge::kMerge)
            ASSERT_EQ(m.job->step(1000), Step::more);
        ASSERT_EQ(m.job->step(200), Step::more);  // 201 merged, not yet committed
        ASSERT_EQ(m.job->step(200), Step::more);  // 402: committed
        ASSERT_EQ(m.job->step(200), Step::more);  // 603 in an open transaction
        // Makes sure the cancel really meets open work; without it the test could pass with
        // nothing to roll back.
        EXPECT_TRUE(m.job->begun());
        EXPECT_TRUE(qv::inTransaction());
        m.job->cancel();
        EXPECT_FALSE(qv::inTransaction());
        // 603 had been counted; the 201 of the open batch are taken off again, so the counter
        // agrees with what the files hold.
        EXPECT_EQ(m.run->counters.imported, 402u);  // the open batch went with the roll-back
    }
    EXPECT_FALSE(qv::inTransaction());
    useDatabase(3, kForumFiles);
    // Headers and texts are rolled back together, so both files end at the same number.
    EXPECT_EQ(qv::MsgNmbr.records(), 402);
    EXPECT_EQ(qv::MsgText.records(), 402);
    // The counts came in with the messages they count.
    EXPECT_EQ(qvtest::countFaults(false), std::vector<std::string>{});
    // The senders of the messages that went in, and the one receiver: no one of the rest.
    EXPECT_EQ(qv::Person.records(), 403);
    qv::MSG.file.clear();
    // 402 is the last message committed and 403 the first one rolled back, so these two lookups
    // pin the edge exactly.
    qv::MSG.MSGNUMBER = 402;
    EXPECT_TRUE(qv::MsgNmbr.get(qv::MSG.IdKey));
    qv::MSG.MSGNUMBER = 403;
    EXPECT_FALSE(qv::MsgNmbr.get(qv::MSG.IdKey));
    qv::PER.file.clear();
    // The sender of the first lost message: persons are written in the same transaction as their
    // messages and vanish with them.
    qv::PER.PERSONSTRING = "SENDER 403 S403@EXAMPLE.COM";
    EXPECT_FALSE(qv::Person.get(qv::PER.StringKey));
    closeFiles(kForumFiles);
    // The next merge brings the rest.
    EXPECT_EQ(mergeAll(alpha, beta, 100), std::make_pair(218u, 402u));
    useDatabase(3, kForumFiles);
    // The second merge skipped the 402 already there and added 620 - 402 = 218.
    EXPECT_EQ(qv::MsgNmbr.records(), 620);
    EXPECT_EQ(qvtest::countFaults(false), std::vector<std::string>{});
    closeFiles(kForumFiles);
}

// Mails to and from Jane Doe, whose first MailBox has the address jane@home.example.
const std::string kMailbox =
    "From alice@example.com Mon Jan  5 10:05:42 1998\n"
    "From: Alice Smith <alice@example.com>\n"
    "Date: Mon, 5 Jan 1998 10:05:42 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Lunch\n"
    "\n"
    "Shall we meet at noon?\n"
    "From jane@home.example Mon Jan  5 11:00:00 1998\n"
    "From: Jane Doe <jane@home.example>\n"
    "Date: Mon, 5 Jan 1998 11:00:00 +0100\n"
    "To: Bob Brown <bob@example.org>\n"
    "Subject: Report\n"
    "\n"
    "Here it is.\n";

// (id, from, to, partner, from alpha, to alpha, partner alpha, subject, time, text) by mail id.
using MailRow = std::tuple<std::uint32_t, std::string, std::string, std::string, std::string,
                           std::string, std::string, std::string, std::int32_t, std::string>;

// Like messages(), copies the Mail records first and looks up persons and texts afterwards. The
// alpha fields are taken as stored, not derived from the persons, so a mismatch between the two
// would show.
std::vector<MailRow> mails() {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::string,
                           std::string, std::string, std::string, std::int32_t>>
        headers;
    qv::Mail.set(qv::MAI.IdKey);
    while (qv::Mail.next())
        headers.emplace_back(qv::MAI.MAILID, qv::MAI.FROMID, qv::MAI.TOID, qv::MAI.PAIRID,
                             qv::MAI.FROMALPHA.str(), qv::MAI.TOALPHA.str(),
                             qv::MAI.PAIRALPHA.str(), qv::MAI.SUBJECT.str(), qv::MAI.TIME);
    std::vector<MailRow> rows;
    for (const auto& [id, from, to, pair, fa, ta, pa, subject, time] : headers) {
        qv::TXT.file.clear();
        qv::TXT.MSGNUMBER = id;
        const std::string text = qv::MsgText.get(qv::TXT.IdKey) ? qv::TXT.MsgText : "(none)";
        rows.emplace_back(id, personString(from), personString(to), personString(pair), fa, ta, pa,
                          subject, time, text);
    }
    // Tuples compare by their first field, here the mail id, so the rows stand in id order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The source holds one mail to its owner and one from her. In the target the owner of that MailBox
// must take her place, as receiver of the first and sender of the second, while the partner stays
// the same person.
TEST_F(Merge, MailsGoIntoTheTargetMailBoxWithItsOwnerOnTheOwnersSide) {
    const std::uint32_t home = inst.addMailBox("Jane Doe", "jane@home.example", {}, 1);
    const std::uint32_t work = inst.addMailBox("Jane Work", "jane@work.example", {}, 2);
    {
        // The import lives in a block of its own so that it has ended before mergeAll claims a
        // run.
        TestRun t(home);
        ASSERT_TRUE(t.start());
        t.readMailbox(inst.writeSource("inbox.mbx", kMailbox));
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), qv::StagedImport::Step::done);
    }
    EXPECT_EQ(mergeAll(home, work), std::make_pair(2u, 0u));
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    useDatabase(2, kMailFiles);
    // The owners took 250,000 and 250,002, the MailBoxes 250,001 and 250,003, the import's mails
    // 250,004 and 250,005 and its persons 250,006 and 250,007; the merge's mails follow.
    const std::string owner = "JANE WORK JANE@WORK.EXAMPLE",
                      alice = "ALICE SMITH ALICE@EXAMPLE.COM", bob = "BOB BROWN BOB@EXAMPLE.ORG";
    // The first mail is dated 10:05:42 and is expected at 10:05:00: the seconds are not kept. The
    // pair is Alice in one mail and Bob in the other, whichever side the owner is on.
    const std::vector<MailRow> expected = {
        {250008, alice, owner, alice, "Smith", "Work", "Smith", "Lunch", qv::makeTime(10, 5, 0),
         "Shall we meet at noon?\r\n"},
        {250009, owner, bob, bob, "Work", "Brown", "Brown", "Report", qv::makeTime(11, 0, 0),
         "Here it is.\r\n"},
    };
    EXPECT_EQ(mails(), expected);
    // The partners keep their Internet addresses as they were written.
    const PersonRows expectedPersons = {
        {alice, {"Smith", "Alice", "alice@example.com", 1, 0}},
        {bob, {"Brown", "Bob", "bob@example.org", 0, 1}},
        {owner, {"Work", "Jane", "jane@work.example", 1, 1}},
    };
    // Jane Doe is not among the persons: she was replaced, not added. Jane Work has one mail sent
    // and one received.
    EXPECT_EQ(persons(), expectedPersons);
    closeFiles(kMailFiles);
    EXPECT_EQ(qvtest::forumMessageCount(work), 2u);

    // The target holds these mails under 250,008 and 250,009 while the source has 250,004 and
    // 250,005, so the id cannot be what recognises them.
    EXPECT_EQ(mergeAll(home, work), std::make_pair(0u, 2u));  // the same mails
    useDatabase(2, kMailFiles);
    EXPECT_EQ(mails(), expected);
    EXPECT_EQ(persons(), expectedPersons);
    closeFiles(kMailFiles);
}

// Here the message id string decides, not the number. The question is in both groups under
// different numbers, and the reply has to be hung onto the target's copy.
TEST_F(Merge, NewsgroupMessagesTheTargetKnowsByTheirIdAreSkippedAndRepliesFindTheirThread) {
    const std::uint32_t a = inst.addDatabase("comp.a", 3, 2);
    const std::uint32_t b = inst.addDatabase("comp.b", 3, 3);
    std::uint32_t question = 0, reply = 0, answered = 0, known = 0;
    {
        TestRun t;
        ASSERT_TRUE(t.start());
        qv::StagingContext& c = *t.context;
        // A reference, so nextId()++ takes a number and moves the context's own counter on;
        // messages staged later cannot get the same one.
        question = c.nextId()++;
        stageMessage(t,
                     {"comp.a", question, 0, 1, "comp.a", "Topic", "ann@x.example", "Ann Author",
                      "", "", "Question"},
                     3);
        ASSERT_TRUE(c.stageId({"<q@x>", question}));
        reply = c.nextId()++;
        // No message is staged under this number. It stands for what the reply refers to, and the
        // id string <q@x> staged for it below ties it to the question.
        answered = c.nextId()++;
        stageMessage(t,
                     {"comp.a", reply, answered, 1, "comp.a", "Re: Topic", "rob@x.example",
                      "Rob Reader", "", "", "Answer"},
                     3);
        ASSERT_TRUE(c.stageId({"<r@x>", reply}));
        ASSERT_TRUE(c.stageId({"<q@x>", answered}));
        // The target has the question already, under a number of its own.
        known = c.nextId()++;
        stageMessage(t,
                     {"comp.b", known, 0, 1, "comp.b", "Topic", "ann@x.example", "Ann Author", "",
                      "", "Question"},
                     3);
        ASSERT_TRUE(c.stageId({"<q@x>", known}));
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), qv::StagedImport::Step::done);
        // The question, the reply and the target's own copy of the question; the number in
        // answered adds no message.
        ASSERT_EQ(t.run->counters.imported, 3u);
    }
    EXPECT_EQ(mergeAll(a, b), std::make_pair(1u, 1u));  // the question is known
    EXPECT_EQ(mergeAll(a, b), std::make_pair(0u, 2u));
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // Opens 25, the file of message ids read through MST below, in place of Codes.
    useDatabase(3, {3, 4, 5, 6, 7, 25});
    // The reply joins the target's question and names its author as receiver.
    const std::map<std::uint32_t, Message> expected = {
        {known, {"comp.b", "Topic", 0, "ANN AUTHOR ANN@X.EXAMPLE", "", "Question"}},
        {reply,
         {"comp.a", "Topic", known, "ROB READER ROB@X.EXAMPLE", "ANN AUTHOR ANN@X.EXAMPLE",
          "Answer"}},
    };
    // The reply's reference is now known, the target's number, and no longer the source's
    // question. It takes the heading "Topic" from the thread it joins, not its own "Re: Topic".
    EXPECT_EQ(messages(), expected);
    std::map<std::string, std::uint32_t> ids;
    qv::MST.file.set(qv::MST.IDSTRINGKEY);
    while (qv::MST.file.next()) ids[qv::MST.IDSTRING.str()] = qv::MST.MSGNUMBER;
    const std::map<std::string, std::uint32_t> expectedIds = {{"<q@x>", known}, {"<r@x>", reply}};
    // <q@x> still leads to the target's number; the source's number for it was not brought along.
    EXPECT_EQ(ids, expectedIds);
    const std::map<std::string, std::uint32_t> threads = {{"Topic", 2}};
    EXPECT_EQ(threadCounts(), threads);
    closeFiles({3, 4, 5, 6, 7, 25});
}

// A missing source is noticed when the merge opens. A missing target passes the open and is
// noticed in a later step, so that half has to run the steps until they report failed.
TEST_F(Merge, ASourceOrTargetMissingFromTheListEndsTheMerge) {
    const std::uint32_t alpha = inst.addDatabase("Alpha", 1, 2);
    {
        Job m(999, alpha);
        EXPECT_FALSE(m.job->open());
    }
    {
        Job m(alpha, 999);
        ASSERT_TRUE(m.job->open());
        Step s;
        while ((s = m.job->step(8)) == Step::more) {
        }
        EXPECT_EQ(s, Step::failed);
    }
    // The counter the run held is back in the Control file and no transaction stays open.
    EXPECT_FALSE(qv::inTransaction());
    // Both Jobs have gone out of scope by now, and a run left claimed would still be current.
    EXPECT_EQ(qv::ImportRun::current(), nullptr);
}

// A sender with a name of 40 characters and an Internet address of 60: the person string (of
// 100 characters) holds only the start of the address. The target's person is the source's, the
// address as the source has it.
TEST_F(Merge, ASenderWhosePersonStringIsCutKeepsItsAddress) {
    const std::string name = "Maximiliane Alexandra Hohenzollern-Sigma";
    const std::string address = "Maximilian.Wilhelm@Department.Of.Physics.Example-Univ.EDU.de";
    // 40 + 1 blank + 60 = 101, one more than the person string holds, so exactly the last
    // character of the address is cut. The two checks keep later edits of the literals from losing
    // that.
    ASSERT_EQ(name.size(), 40u);
    ASSERT_EQ(address.size(), 60u);
    // The two kinds use four different directories, because both passes of the loop share one
    // installation.
    struct Case {
        const char* kind;
        std::uint8_t type;
        std::uint32_t sourceDir, targetDir;
    };
    for (const Case& c : {Case{"forum", 1, 2, 3}, Case{"mail", 2, 4, 5}}) {
        SCOPED_TRACE(c.kind);
        std::uint32_t source = 0, target = 0;
        std::vector<int> files;
        std::string written = address;
        if (c.type == 1) {
            source = inst.addDatabase("Alpha", 1, c.sourceDir);
            target = inst.addDatabase("Beta", 1, c.targetDir);
            importInto("Alpha",
                       {{"", 101, 0, 1, "General", "Welcome", address, name, "", "All", kText1}});
            files = kForumFiles;
        } else {
            source = inst.addMailBox("Jane Doe", "jane@home.example", {}, c.sourceDir);
            target = inst.addMailBox("Jane Work", "jane@work.example", {}, c.targetDir);
            // Ends with this branch, before mergeAll claims a run.
            TestRun t(source);
            ASSERT_TRUE(t.start());
            const std::string from = "From: " + name + " <" + address + ">\n";
            t.readMailbox(inst.writeSource("in.mbx", "From x Mon Jan  5 10:05:42 1998\n" + from +
                                                         "To: Jane Doe <jane@home.example>\n"
                                                         "Date: Mon, 5 Jan 1998 10:05:42 +0100\n"
                                                         "Subject: Lunch\n\nNoon?\n"));
            ASSERT_TRUE(t.endReading());
            ASSERT_EQ(t.importAll(), qv::StagedImport::Step::done);
            files = kMailFiles;
            written = qv::lowerCase(address);  // as a received mail's sender is kept
        }
        useDatabase(c.sourceDir, files);
        const PersonRows before = persons();
        closeFiles(files);
        // The string the import must have built: upper case, a blank between name and address, cut
        // to 100. It serves as the key into both maps.
        const std::string cut = qv::upper(name + " " + written).substr(0, 100);
        // An ASSERT, since at(cut) on the next line would throw if the person were missing.
        ASSERT_EQ(before.count(cut), 1u);
        EXPECT_EQ(std::get<2>(before.at(cut)), written);

        EXPECT_EQ(mergeAll(source, target), std::make_pair(1u, 0u));
        useDatabase(c.targetDir, files);
        const PersonRows after = persons();
        closeFiles(files);
        ASSERT_EQ(after.count(cut), 1u);
        // Compares the whole row, counts included: the sender has one message in the source and
        // the same one in the target.
        EXPECT_EQ(after.at(cut), before.at(cut));
    }
}

}  // namespace
