// The engine's reader context: the source and companion files, the run's choices, and the
// appends to the staging files.
#include "import/readercontextimpl.h"

#include <gtest/gtest.h>

#include "import/importinstall.h"

using qvtest::ImportInstallation;
using qvtest::Recorder;
using qvtest::TestRun;

namespace {

// Tests the context through which readers get source bytes and the run's choices and hand over
// what they have read. Each test makes a TestRun for the fixture's MailBox, changes its choices if
// needed, calls start() and only then uses t.context. Reading is checked block by block, staging
// by the records that land in the NHR, CCT and TID files and by the run's counters. The Recorder
// collects message boxes, so a test can also prove that none came up.
class Context : public ::testing::Test {
protected:
    void SetUp() override {
        mailBox = inst.addMailBox("Jane Doe", "Jane@Home.example", {}, 1);
        forum = inst.addDatabase("Computing Forum", 1, 2);
    }
    Recorder rec;
    ImportInstallation inst;
    std::uint32_t mailBox = 0, forum = 0;
};

// The 25000 bytes arrive as blocks of 10000, 10000 and 5000. The 'b' is the first byte of the
// second block and the 'z' the last of the file, so a block shifted or cut by one byte shows.
TEST_F(Context, ReadsTheSourceInRawBlocks) {
    std::string bytes(25000, 'a');
    bytes[10000] = 'b';
    bytes[24999] = 'z';
    const std::string path = inst.writeSource("source.mbx", bytes);
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    qv::StagingContext& c = *t.context;
    // A failed open returns false without a message box and leaves the context ready for the next
    // file.
    EXPECT_FALSE(c.openSource(inst.path("missing.mbx")));
    ASSERT_TRUE(c.openSource(path));
    EXPECT_EQ(c.sourceFileSize(), 25000u);
    EXPECT_EQ(t.run->SourceFileSize, 25000u);
    EXPECT_EQ(c.sourceFileName(), path);
    std::string block;
    ASSERT_TRUE(c.readBlock(block));
    EXPECT_EQ(block, bytes.substr(0, 10000));
    ASSERT_TRUE(c.readBlock(block));
    EXPECT_EQ(block, bytes.substr(10000, 10000));
    ASSERT_TRUE(c.readBlock(block));
    EXPECT_EQ(block, bytes.substr(20000));
    // The end of the source is reported by false, not by an empty block; a closed source answers
    // the same way.
    EXPECT_FALSE(c.readBlock(block));
    c.closeSource();
    EXPECT_FALSE(c.readBlock(block));
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(Context, OpensOneCompanionByItsNameInAnyCase) {
    inst.writeSource("INBOX.TOC", std::string(12000, 't'));
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    qv::StagingContext& c = *t.context;
    // A companion that does not exist gives null, which is no error for the reader.
    EXPECT_EQ(c.openCompanion(inst.path("other.toc")), nullptr);
    {
        // The block limits the companion's life: its end must close the TOC file, as checked
        // below, so that another can be opened.
        auto toc = c.openCompanion(inst.path("inbox.toc"));
        ASSERT_NE(toc, nullptr);
        EXPECT_EQ(toc->size(), 12000u);
        // The file exists, so this null can only come from the companion still held.
        EXPECT_EQ(c.openCompanion(inst.path("INBOX.TOC")), nullptr);  // one at a time
        std::string block;
        ASSERT_TRUE(toc->readBlock(block));
        EXPECT_EQ(block.size(), 10000u);
        ASSERT_TRUE(toc->readBlock(block));
        EXPECT_EQ(block.size(), 2000u);
        EXPECT_FALSE(toc->readBlock(block));
    }
    EXPECT_FALSE(qv::TOC.file.isOpen());
    EXPECT_NE(c.openCompanion(inst.path("Inbox.Toc")), nullptr);
}

TEST_F(Context, GivesTheRunsChoicesToTheReaders) {
    TestRun t(mailBox);
    // The choices are set before start() and read back through the context afterwards.
    t.run->ImportTypeName = "Eudora";
    t.run->ForumMsg = false;
    t.run->MsgFilter = 2;
    t.run->AllowReimp = true;
    t.run->ImportTargetKind = 2;
    t.run->ImportTargetName = "Jane Doe";
    ASSERT_TRUE(t.start());
    const qv::ImportSelection& s = t.context->selection();
    EXPECT_EQ(t.context->importTypeName(), "Eudora");
    EXPECT_TRUE(s.mail);
    EXPECT_FALSE(s.forum);
    EXPECT_TRUE(s.newsgroup);
    EXPECT_EQ(s.filter, 2);
    EXPECT_TRUE(s.allowReimport);
    EXPECT_EQ(s.targetKind, 2);
    EXPECT_EQ(s.targetDatabase, "Jane Doe");
    EXPECT_EQ(s.mailboxName, "Jane Doe");
    EXPECT_EQ(s.mailboxAddress, "Jane@Home.example");
    // Addresses are compared because the context must share the run's own objects: a copy would
    // leave the run's numbers and counters behind.
    EXPECT_EQ(&t.context->nextId(), &t.run->nextId);
    EXPECT_EQ(&t.context->counters(), &t.run->counters);
    // From the list of groups the one that is a known database is picked, although it is not the
    // first.
    EXPECT_EQ(t.context->pickNewsgroup("misc.none, Computing Forum"), "Computing Forum");
}

TEST_F(Context, StagesEachRecordOnceAndCountsTheSecondCopyAsPassedOver) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    qv::StagingContext& c = *t.context;
    qv::StagedMessage m;
    m.internal = forum;
    m.msgNumber = 42;
    m.refNumber = 41;
    m.forDescription = "Computing Forum";
    m.sectionNumber = 3;
    m.secDescription = "General";
    m.heading = "Subject";
    m.sCisAdress = "76543,210";
    m.sName = "Ann Author";
    m.rCisAdress = "12345,678";
    m.rName = "Rob Reader";
    m.date = 70000;
    m.time = 100;
    m.mailType = 0;
    m.msgText = std::string(64100, 'x');  // longer than a body
    ASSERT_TRUE(c.stage(m));
    m.msgText = "Another copy";
    // A repeated message is no failure: the call returns true and only the skipped counter rises,
    // so a reader carries on.
    ASSERT_TRUE(c.stage(m));  // the same message of the same database
    EXPECT_EQ(t.run->counters.converted, 1u);
    EXPECT_EQ(t.run->counters.skipped, 1u);
    ASSERT_EQ(qv::NHR.file.records(), 1);
    qv::NHR.file.set();
    ASSERT_TRUE(qv::NHR.file.next());
    EXPECT_EQ(qv::NHR.INTERNAL, forum);
    EXPECT_EQ(qv::NHR.MSGNUMBER, 42u);
    EXPECT_EQ(qv::NHR.REFNUMBER, 41u);
    EXPECT_EQ(qv::NHR.FOR_DESCRIPTION, "Computing Forum");
    EXPECT_EQ(qv::NHR.SECTIONNUMBER, 3);
    EXPECT_EQ(qv::NHR.SEC_DESCRIPTION, "General");
    EXPECT_EQ(qv::NHR.HEADING, "Subject");
    EXPECT_EQ(qv::NHR.S_NAME, "Ann Author");
    EXPECT_EQ(qv::NHR.R_CISADRESS, "12345,678");
    EXPECT_EQ(qv::NHR.DATE, 70000);
    EXPECT_EQ(qv::NHR.TIME, 100);
    // The 64100 letters are cut to 64000. The letters also prove that the first copy was kept and
    // not replaced by "Another copy".
    EXPECT_EQ(qv::NHR.MSGTEXT, std::string(64000, 'x'));

    qv::StagedCopy copy{250010, "Carl Copy", "carl@x.example", "CC"};
    ASSERT_TRUE(c.stageCopy(copy));
    ASSERT_TRUE(c.stageCopy(copy));
    copy.recipType = "BC";
    // Changing CC to BC does not make a new recipient, so all three calls leave one record.
    ASSERT_TRUE(c.stageCopy(copy));  // the same recipient again
    EXPECT_EQ(qv::CCT.file.records(), 1);
    ASSERT_TRUE(c.stageId({"<a@x>", 250011}));
    // The same id text with another number is a record of its own; ids are not reduced to one as
    // recipients are.
    ASSERT_TRUE(c.stageId({"<a@x>", 250012}));
    EXPECT_EQ(qv::TID.file.records(), 2);
    // Still 1 from the second message: repeated recipients are dropped without being counted as
    // skipped.
    EXPECT_EQ(t.run->counters.skipped, 1u);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

}  // namespace
