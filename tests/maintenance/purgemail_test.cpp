// The purge and count of mailboxes: time rounding, duplicate mails, partners and mails marked
// for deletion, carbon-copy and alias rows, the recount; and the window driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../core/look.h"
#include "core/commandtable.h"
#include "core/settings.h"
#include "mailboxfixture.h"
#include "runtime/datafile.h"
#include "runtime/threads.h"

namespace qvtest {
namespace {

using Set = std::set<std::uint32_t>;

// Owner 1. Partners marked 2: Adams (2) with a kept mail, Baker (3) without mail, Clark (4).
// Dunn (5) has no mail. Evans (6) and Fox (7) write the duplicates.
void buildMailbox(MailBox& b) {
    b.persons({{1, "Owner", "me@home.org"},
               {2, "Adams", "adams@x.org", 2},
               {3, "Baker", "baker@x.org", 2},
               {4, "Clark", "clark@x.org", 2},
               {5, "Dunn", "dunn@x.org"},
               {6, "Evans", "evans@x.org"},
               {7, "Fox", "fox@x.org"}});
    b.mails({{101, "Kept", at(8, 0), 2, 1, 1, "kept"},
             {102, "Gone", at(8, 1), 2, 1, 0, "gone a"},
             {103, "Gone", at(8, 2), 1, 2, 0, "gone b"},
             {104, "Gone", at(8, 3), 2, 1, 0, "gone c"},
             {111, "Clark", at(8, 4), 4, 1, 0, "clark a"},
             {112, "Clark", at(8, 5), 1, 4, 2, "clark b"},
             {121, "Marked", at(9, 0, 30), 6, 1, 2, "marked"},
             {122, "No body", at(9, 1), 6, 1, 2, nullptr},
             {123, "Stays", at(9, 0), 1, 6, 0, "stays"},
             // Equal but for the case of the subject, the seconds and trailing blanks.
             {201, "Lunch", at(10, 15, 5), 7, 1, 0, "see you at noon"},
             {202, "LUNCH", at(10, 15, 37, 25), 7, 1, 0, "see you at noon   "},
             {203, "lunch", at(10, 15, 59, 50), 7, 1, 0, "see you at noon"},
             // One text the start of the other: not the same mail.
             {211, "Report", at(11, 0), 7, 1, 0, "the report is done"},
             {212, "Report", at(11, 0, 20), 7, 1, 0, "the report is done, see attachment"},
             // A kept mail is never marked, and may be the one that stays.
             {221, "Keep", at(12, 0), 7, 1, 1, "keep me"},
             {222, "Keep", at(12, 0), 7, 1, 0, "keep me"},
             {231, "Keep 2", at(12, 1), 7, 1, 0, "keep me too"},
             {232, "Keep 2", at(12, 1), 7, 1, 1, "keep me too"},
             // Without bodies: duplicates, but a mail without a body is never removed.
             {241, "Empty", at(13, 0), 7, 1, 0, nullptr},
             {242, "Empty", at(13, 0), 7, 1, 0, nullptr},
             // Another sender: not a duplicate.
             {251, "Other", at(14, 0), 7, 1, 0, "same words"},
             {252, "Other", at(14, 0), 6, 1, 0, "same words"},
             // Marked already: removed anyway.
             {261, "Twice", at(15, 0), 7, 1, 2, "twice"},
             {262, "Twice", at(15, 0), 7, 1, 0, "twice"}});
    b.carbonCopy(102, "cc@x.org");
    b.carbonCopy(121, "cc@x.org");
    b.carbonCopy(123, "cc@x.org");
    b.alias("ADAMS", 2);
    b.alias("CLARK", 4);
    b.alias("DUNN", 5);
    b.alias("FOX", 7);
    b.alias("GHOST", 99);
}

TEST(PurgeMail, RemovesTheMarkedAndTheDuplicateMailsAndRecounts) {
    MailBox b(1);
    buildMailbox(b);
    ASSERT_GT(b.purge(1), 0);
    EXPECT_EQ(b.mailIds(),
              (Set{101, 122, 123, 203, 211, 212, 221, 222, 232, 241, 242, 251, 252, 262}));
    EXPECT_EQ(b.counters, (std::array<std::int64_t, 3>{24, 10, 14}));
    EXPECT_EQ(b.marked, 4);  // 201, 202, 231, 241
    const auto headers = b.headers();
    EXPECT_EQ(headers.at(241).hold, 2);
    EXPECT_EQ(headers.at(221).hold, 1);
    EXPECT_EQ(headers.at(222).hold, 0);
    for (const auto& [id, h] : headers) EXPECT_EQ(h.time % 6000, 1) << id;
    EXPECT_EQ(headers.at(203).time, at(10, 15));
    EXPECT_EQ(b.personIds(), (Set{1, 2, 6, 7}));
    b.expectConsistent();
    EXPECT_EQ(b.mailCount(), 14u);
    EXPECT_EQ(b.carbonCopies(), (Set{123}));
    // Dunn went with the recount, and his alias row with him in the same purge.
    EXPECT_EQ(b.aliases(), (std::map<std::string, std::uint32_t>{{"ADAMS", 2}, {"FOX", 7}}));
}

// The owner without mail stays with counts of 0; a person marked 2 with one kept mail keeps it.
TEST(PurgeMail, TheOwnerWithoutMailStays) {
    MailBox b(1);
    b.persons({{1, "Owner", "me@home.org"}, {2, "Adams", "adams@x.org", 2}});
    b.mails({{101, "Kept", at(8, 0), 2, 3, 1, "kept"}, {102, "Gone", at(8, 1), 2, 3, 0, "x"}});
    ASSERT_GT(b.purge(1), 0);
    EXPECT_EQ(b.mailIds(), (Set{101}));
    const auto persons = b.personRows();
    ASSERT_EQ(persons.count(1), 1u);
    EXPECT_EQ(persons.at(1).sent, 0u);
    EXPECT_EQ(persons.at(1).received, 0u);
    EXPECT_EQ(persons.count(2), 1u);
}

TEST(PurgeMail, RoundingCutsToTheMinute) {
    struct Case {
        std::int32_t time, rounded;
    };
    const Case cases[] = {
        {at(10, 15, 37, 25), at(10, 15)},          // 2,974,201-style: seconds and hundredths go
        {at(10, 15), at(10, 15)},                  // the first hundredth of its minute already
        {at(10, 15, 59, 99), at(10, 15, 59, 99)},  // remainder 0: left as it is
        {at(0, 0, 0, 5), at(0, 0)},
    };
    MailBox b(1);
    b.persons({{1, "Owner", "me@home.org"}, {2, "Adams", "adams@x.org"}});
    std::vector<M> mails;
    std::uint32_t id = 100;
    for (const Case& c : cases)
        mails.push_back({++id, "Subject " + std::to_string(id), c.time, 2, 1, 0, "text"});
    b.mails(mails);
    ASSERT_GT(b.purge(1), 0);
    const auto headers = b.headers();
    id = 100;
    for (const Case& c : cases) EXPECT_EQ(headers.at(++id).time, c.rounded) << id;
}

// A second purge finds nothing to do and writes no record: not the mails whose time is cut
// already, not the persons whose counts are right, not the mailbox's count.
TEST(PurgeMail, ASecondPurgeWritesNothing) {
    MailBox b(1);
    buildMailbox(b);
    ASSERT_GT(b.purge(1), 0);
    std::map<std::string, int> writes;
    qv::setWriteFault([&](const qv::DataFile& f) {
        ++writes[f.decl().label()];
        return qv::Error{};
    });
    ASSERT_GT(b.purge(1), 0);
    ASSERT_GT(b.purge(2), 0);
    qv::setWriteFault({});
    EXPECT_EQ(writes, (std::map<std::string, int>{}));
    EXPECT_EQ(b.marked, 0);
}

TEST(PurgeMail, TheCountRecountsOnly) {
    MailBox b(1);
    buildMailbox(b);
    ASSERT_GT(b.purge(2), 0);
    EXPECT_EQ(b.counters, (std::array<std::int64_t, 3>{24, 6, 7}));
    EXPECT_EQ(b.mailIds().size(), 24u);
    // Baker and Dunn have no mail; a count does not look at the hold status.
    EXPECT_EQ(b.personIds(), (Set{1, 2, 4, 6, 7}));
    b.expectConsistent();
    EXPECT_EQ(b.mailCount(), 24u);
}

TEST(PurgeMail, AMailboxWithoutItsListRecordEndsAtOnce) {
    MailBox b(1);
    buildMailbox(b);
    qv::Mem.ForumNumber = 9;
    qv::PurgeMailJob job(1);
    qv::JobCore core(true);
    EXPECT_FALSE(job.open(core));
    job.closeFiles();
    qv::Mem.ForumNumber = 1;
}

// --- the window ---

class PurgeMailWindow : public ::testing::Test {
protected:
    void SetUp() override {
        buildMailbox(b);
        qv::Mem.Description = "Home mail";
        std::int32_t value = 0;
        std::string text;
        qv::Konfig(1, 0, value, text);
        qv::Konfig(6, 0, value, text);
    }
    void TearDown() override {
        while (qv::NextTask(13) != 0) qv::NextTask(14);
        qv::Mem.DoTask = 0;
    }
    qv::JobWindow* open(int command) {
        const qv::CommandEntry* c = qv::FindCommand(command, 2);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return nullptr;
        EXPECT_EQ(c->name, "PurgeMail");
        c->start();
        const int id = qv::TmGetId("PurgeMail");
        EXPECT_NE(id, 0);
        return id == 0 ? nullptr : static_cast<qv::JobWindow*>(qv::TmContext(id)->window());
    }
    static bool closes() {
        return QTest::qWaitFor([] { return qv::TmGetId("PurgeMail") == 0; }, 20000);
    }

    MailBox b{1};
    FrameEvents frame;
};

TEST_F(PurgeMailWindow, AnInteractivePurgeRunsToItsEnd) {
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Message Purging [Home mail]");
    EXPECT_EQ(w->findChild<QLineEdit*>("First")->text(), "24");
    look(w, "purgemail");
    w->findChild<QPushButton*>("Start")->click();
    EXPECT_EQ(w->windowTitle().toStdString(), " Purging Messages .. Please Wait!");
    ASSERT_TRUE(closes());
    EXPECT_EQ(b.mailIds().size(), 14u);
    QTRY_VERIFY(!frame.events.empty());
    EXPECT_EQ(frame.events, (std::vector<int>{1330}));
}

TEST_F(PurgeMailWindow, TheCountWindowShowsPartnersAndPersons) {
    qv::JobWindow* w = open(11);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Message Counting [Home mail]");
    EXPECT_EQ(w->findChild<QLineEdit*>("Second")->text(), "6");
    EXPECT_EQ(w->findChild<QLineEdit*>("Third")->text(), "7");
    look(w, "countmail");
    w->findChild<QPushButton*>("Start")->click();
    ASSERT_TRUE(closes());
    EXPECT_EQ(b.personIds(), (Set{1, 2, 4, 6, 7}));
}

TEST_F(PurgeMailWindow, AMarkedMailboxIsOfferedForRemovalInstead) {
    b.markMailbox(2);
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    b.db.boxes.answers.push_back(qv::kButtonOk);
    w->findChild<QPushButton*>("Start")->click();
    ASSERT_EQ(b.db.boxes.boxes.size(), 1u);
    EXPECT_EQ(b.db.boxes.lastCaption(), " MailBox marked for deletion!");
    ASSERT_TRUE(closes());
    QTRY_VERIFY(!frame.events.empty());
    EXPECT_EQ(frame.events, (std::vector<int>{1318}));
    EXPECT_EQ(b.mailIds().size(), 24u);
}

// A scheduled purge of a mailbox marked 2 purges it as usual, without a question.
TEST_F(PurgeMailWindow, AScheduledPurgeIgnoresTheMailboxMark) {
    b.markMailbox(2);
    qv::Mem.DoTask = 2;
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->started());
    ASSERT_TRUE(closes());
    EXPECT_TRUE(b.db.boxes.boxes.empty());
    EXPECT_EQ(b.mailIds().size(), 14u);
}

}  // namespace
}  // namespace qvtest
