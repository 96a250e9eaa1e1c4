// The id lock and the staging files: the run's counter, one run at a time, ids never handed
// out twice, the staging files made afresh.
#include "import/staging.h"

#include <gtest/gtest.h>

#include <set>

#include "../runtime/child.h"
#include "import/importinstall.h"

using qvtest::ImportInstallation;
using qvtest::Recorder;
using qvtest::storedCounter;
using qvtest::TestRun;

namespace {

const char* const kNoControl = "No access to Control File!\r\nImport will not proceed!";

// Two mails to Jane Doe from `sender`.
std::string mailboxOf(const std::string& sender) {
    std::string s;
    for (int i = 1; i <= 2; ++i)
        s += "From " + sender + " Mon Jan  5 10:0" + std::to_string(i) +
             ":00 1998\n"
             "From: " +
             sender + "\nDate: Mon, 5 Jan 1998 10:0" + std::to_string(i) +
             ":00 +0100\nTo: Jane Doe <jane@home.example>\nSubject: Note " + std::to_string(i) +
             "\n\nText " + std::to_string(i) + "\n";
    return s;
}

// A forum message as a reader stages it, naming its database.
void stageForumMessage(TestRun& t, const std::string& forum, std::uint32_t number) {
    qvtest::stageMessage(t,
                         {forum, number, 0, 3, "General", "Welcome", "76543,210", "Ann Author",
                          "12345,678", "Rob Reader", "Hello all"},
                         1);
}

class Staging : public ::testing::Test {
protected:
    void SetUp() override { mailBox = inst.addMailBox("Jane Doe", "Jane@Home.example", {}, 1); }
    Recorder rec;
    ImportInstallation inst;
    std::uint32_t mailBox = 0;
};

TEST_F(Staging, OneImportOrMergeRunsAtATime) {
    EXPECT_EQ(qv::ImportRun::current(), nullptr);
    auto run = qv::ImportRun::claim(qv::RunKind::Merge);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->kind(), qv::RunKind::Merge);
    EXPECT_EQ(qv::ImportRun::current(), run.get());
    EXPECT_EQ(qv::ImportRun::claim(qv::RunKind::Import), nullptr);
    run.reset();
    EXPECT_EQ(qv::ImportRun::current(), nullptr);
    EXPECT_NE(qv::ImportRun::claim(qv::RunKind::Import), nullptr);
}

TEST_F(Staging, TwoRunsNeverHandOutAnIdTwice) {
    std::multiset<std::uint32_t> ids;
    const auto collect = [&](std::uint32_t dirNumber, std::uint8_t type) {
        ImportInstallation::useDirectory(dirNumber);
        const std::vector<int> files =
            type == 2 ? std::vector<int>{13, 5} : std::vector<int>{3, 5, 6, 7};
        for (int f : files) qv::OP_CLOSE(qv::kOpen, f);
        if (type == 2) {
            qv::Mail.set();
            while (qv::Mail.next()) ids.insert(qv::MAI.MAILID);
        } else {
            qv::Threads.set();
            while (qv::Threads.next()) ids.insert(qv::THR.THREADNUMBER);
            qv::Sections.set();
            while (qv::Sections.next()) ids.insert(qv::SEC.SECSYSID);
        }
        qv::Person.set();
        while (qv::Person.next()) ids.insert(qv::PER.PERSONID);
        for (int f : files) qv::OP_CLOSE(qv::kClose, f);
    };
    const std::string forums[] = {"First Forum", "Second Forum"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::string source =
            inst.writeSource("run" + std::to_string(run) + ".mbx",
                             mailboxOf("sender" + std::to_string(run) + "@x.example"));
        TestRun t(mailBox);
        ASSERT_TRUE(t.start());
        // A new database named in the reading phase, while the staged mail take their ids.
        stageForumMessage(t, forums[run], 1);
        t.readMailbox(source);
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), qv::StagedImport::Step::done);
    }
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();

    qv::OP_CLOSE(qv::kOpen, 2);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> databases;
    qv::Forums.set();
    while (qv::Forums.next()) {
        ids.insert(qv::FOR.ID);
        databases.emplace_back(qv::FOR.DIRNUMBER, qv::FOR.TYPE);
    }
    qv::OP_CLOSE(qv::kClose, 2);
    ASSERT_EQ(databases.size(), 3u);
    for (const auto& [dirNumber, type] : databases) collect(dirNumber, type);

    // Four mail, two databases, two threads, two sections, the owner and six other persons
    // (one sender of mail and the two sides of the forum message, in each run).
    EXPECT_EQ(ids.size(), 4u + 3 + 2 + 2 + 7);
    for (std::uint32_t id : ids) EXPECT_EQ(ids.count(id), 1u) << id;
    EXPECT_LT(*ids.rbegin(), storedCounter());
}

TEST_F(Staging, ACancelledRunLeavesTheCounterAsItWas) {
    const std::uint32_t before = storedCounter();
    {
        TestRun t(mailBox);
        ASSERT_TRUE(t.start());
        stageForumMessage(t, "New Forum", 1);
        t.readMailbox(inst.writeSource("in.mbx", mailboxOf("a@x.example")));
        EXPECT_EQ(t.run->nextId, before + 3);
        // Cancelled: the run goes without the end of its reading phase.
    }
    EXPECT_EQ(storedCounter(), before);
    // The counter is NextNr's again, and the Control file free.
    qv::OP_CLOSE(qv::kOpen, 8);
    EXPECT_EQ(qv::NextNr(), before);
    qv::OP_CLOSE(qv::kClose, 8);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(Staging, IdsTakenElsewhereDuringACancelledRunAreNeverHandedOutAgain) {
    const std::uint32_t before = storedCounter();
    std::uint32_t elsewhere = 0;
    {
        TestRun t(mailBox);
        ASSERT_TRUE(t.start());
        t.readMailbox(inst.writeSource("in.mbx", mailboxOf("a@x.example")));
        // Another window of the program takes an id meanwhile, and keeps it.
        elsewhere = qv::NextNr();
        EXPECT_EQ(elsewhere, before + 2);
        stageForumMessage(t, "New Forum", 1);
    }
    EXPECT_EQ(storedCounter(), elsewhere + 1);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(Staging, TheEndOfReadingWritesTheCounterBackOnceTheRecordIsFree) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    const std::uint32_t before = t.run->nextId;
    t.run->nextId += 5;  // five ids handed out
    qvtest::Child other({QV_HOLD_HELPER, inst.dir.path().string(), "1500"});
    ASSERT_EQ(other.readLine(), "held");
    EXPECT_TRUE(qv::ControlLock(*t.run, 2));
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(storedCounter(), before + 5);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(Staging, ACounterThatCannotBeWrittenBackStopsTheRun) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    const std::uint32_t before = t.run->nextId;
    t.run->nextId += 5;
    qvtest::Child other({QV_HOLD_HELPER, inst.dir.path().string(), "30000"});
    ASSERT_EQ(other.readLine(), "held");
    // The next run would hand out these five ids again: no import may use them.
    EXPECT_FALSE(qv::ControlLock(*t.run, 2));
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, kNoControl);
    EXPECT_EQ(rec.boxes[0].caption, "Warning!");
    other.killNow();
    EXPECT_EQ(storedCounter(), before);
}

TEST_F(Staging, NoCounterNoRun) {
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = 1;
    ASSERT_TRUE(qv::Control.get(qv::CTL.IdKey));
    qv::CTL.NEXTNUMBER = 0;
    ASSERT_TRUE(qv::Control.put());
    qv::OP_CLOSE(qv::kClose, 8);
    for (std::uint8_t task : {0, 2}) {
        SCOPED_TRACE(int(task));
        rec.clear();
        qv::Mem.DoTask = task;
        TestRun t(mailBox);
        EXPECT_FALSE(qv::ControlLock(*t.run, 1));
        EXPECT_FALSE(t.run->holdsCounter());
        EXPECT_EQ(rec.boxes.size(), task == 2 ? 0u : 1u);
        if (task == 0) {
            EXPECT_EQ(rec.lastText(), kNoControl);
        }
    }
    qv::Mem.DoTask = 0;
}

TEST_F(Staging, TheStagingFilesAreMadeAfreshAndLockedForTheRun) {
    // A staged message left by a run that ended without its close-down.
    qv::OP_CLOSE(qv::kOpen, 10);
    qv::NHR.file.clear();
    qv::NHR.INTERNAL = 1;
    ASSERT_TRUE(qv::NHR.file.add());
    qv::OP_CLOSE(qv::kClose, 10);

    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    EXPECT_EQ(qv::NHR.file.records(), 0);
    for (int number : {10, 18, 19, 24}) EXPECT_TRUE(qv::fileEntry(number)->file->isOpen());
    // Another instance cannot write into the run's staged messages.
    qv::DataFile other(qv::NHR.file.decl());
    other.setName(qv::NHR.file.name());
    other.setOwner(qv::NHR.file.owner());
    ASSERT_TRUE(other.open());
    other.clear();
    EXPECT_FALSE(other.append());
    EXPECT_EQ(other.errorCode(), qv::err::kFileLocked);
    other.close();
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();

    // The close-down deletes them, and closes the source file and its companion wherever the
    // run stood.
    const std::string source = inst.writeSource("inbox.mbx", mailboxOf("a@example.com"));
    ASSERT_TRUE(t.context->openSource(source));
    const std::string toc = inst.writeSource("inbox.toc", "table");
    const auto companion = t.context->openCompanion(toc);
    ASSERT_NE(companion, nullptr);
    const std::string staged = qv::NHR.file.name();
    qv::CloseRun(*t.run);  // the reader and its context still stand, as in a run cut short
    EXPECT_FALSE(std::filesystem::exists(staged));
    for (int number : {12, 31}) EXPECT_FALSE(qv::fileEntry(number)->file->isOpen()) << number;
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(Staging, TheMessageCountOfTheDatabaseIsItsHeaders) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(qv::DbQueue(*t.run, 1, "Jane Doe"));
    qv::OP_CLOSE(qv::kOpen, 13);
    for (std::uint32_t id : {7u, 8u, 9u}) {
        qv::MAI.file.clear();
        qv::MAI.MAILID = id;
        ASSERT_TRUE(qv::Mail.add());
    }
    qv::FOR.file.clear();
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    qv::FOR.COUNTFLAG = 1;
    ASSERT_TRUE(qv::Forums.put());
    EXPECT_EQ(qv::TempFiles(25), 1);
    qv::OP_CLOSE(qv::kClose, 13);
    qv::FOR.file.clear();
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.MSGCOUNT, 3u);
    EXPECT_EQ(qv::FOR.COUNTFLAG, 0);
    EXPECT_EQ(qv::TempFiles(99), 1);
}

}  // namespace
