// The hold-status popups over records written by the test: each entry changes one record and
// nothing else, the database entries and CurrentDbStatus, a missing record, a cancelled menu;
// the copy and print entries and events.
#include "browse/holdpopups.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/program.h"
#include "support/whenshown.h"

namespace {

// The DUMMY values of the six records, in the order the expected rows list them. 0 is normal, 1
// keep and 2 delete; 9 stands for a record that could not be read.
struct Holds {
    std::uint8_t mail, person, database;
    std::uint8_t message, thread, section;
    bool operator==(const Holds&) const = default;
};

// Lets a failed comparison print both sides as digits, such as "000 211". Without the int casts
// the std::uint8_t values would come out as characters.
std::ostream& operator<<(std::ostream& os, const Holds& h) {
    return os << int(h.mail) << int(h.person) << int(h.database) << " " << int(h.message)
              << int(h.thread) << int(h.section);
}

class HoldPopupTest : public ::testing::Test {
protected:
    // The files must be open before records are added. The numbers tie the records together: both
    // mails carry PAIRID 2, the person's id, and message 101 names thread 11 and section 21. No
    // DUMMY is set, as the tests expect untouched records to read 0.
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        std::filesystem::create_directory(program.path("F1"));
        qv::Mem.Dirnamn = "F1";
        // The database entries find their record by this number, so it has to match the FOR.ID
        // added below.
        qv::Mem.ForumNumber = 300;
        qv::OP_CLOSE(qv::kOpen, 2, 13, 5, 3, 6, 7);
        qv::Forums.clear();
        qv::FOR.ID = 300;
        qv::FOR.TYPE = 2;
        ASSERT_TRUE(qv::Forums.add());
        qv::Mail.clear();
        qv::MAI.MAILID = 250001;
        qv::MAI.PAIRID = 2;
        ASSERT_TRUE(qv::Mail.add());
        qv::Mail.clear();
        qv::MAI.MAILID = 250002;  // the partner's other mail
        qv::MAI.PAIRID = 2;
        ASSERT_TRUE(qv::Mail.add());
        qv::Person.clear();
        qv::PER.PERSONID = 2;
        qv::PER.PERSONSTRING = "BERG";
        ASSERT_TRUE(qv::Person.add());
        qv::MsgNmbr.clear();
        qv::MSG.MSGNUMBER = 101;
        qv::MSG.THREADNUMBER = 11;
        qv::MSG.SECSYSID = 21;
        ASSERT_TRUE(qv::MsgNmbr.add());
        qv::Threads.clear();
        qv::THR.THREADNUMBER = 11;
        ASSERT_TRUE(qv::Threads.add());
        qv::Sections.clear();
        qv::SEC.SECSYSID = 21;
        ASSERT_TRUE(qv::Sections.add());
        // A global, so a value left by an earlier test would show up in the checks.
        qv::CurrentDbStatus = 0;
    }
    void TearDown() override { qv::OP_CLOSE(qv::kClose, 2, 13, 5, 3, 6, 7); }

    // Reads the records back from the files through their keys, which overwrites the current
    // record of all six. The database is looked up as 300 and not through Mem.ForumNumber, so the
    // result holds even after a test changes that number.
    static Holds holds() {
        Holds h{};
        qv::MAI.MAILID = 250001;
        h.mail = qv::Mail.get(qv::MAI.IdKey) ? qv::MAI.DUMMY.get() : 9;
        qv::PER.PERSONID = 2;
        h.person = qv::Person.get(qv::PER.PersonKey) ? qv::PER.DUMMY.get() : 9;
        qv::FOR.ID = 300;
        h.database = qv::Forums.get(qv::FOR.ForumKey) ? qv::FOR.DUMMY.get() : 9;
        qv::MSG.MSGNUMBER = 101;
        h.message = qv::MsgNmbr.get(qv::MSG.IdKey) ? qv::MSG.DUMMY.get() : 9;
        qv::THR.THREADNUMBER = 11;
        h.thread = qv::Threads.get(qv::THR.ThreadKey) ? qv::THR.DUMMY.get() : 9;
        qv::SEC.SECSYSID = 21;
        h.section = qv::Sections.get(qv::SEC.SysIdKey) ? qv::SEC.DUMMY.get() : 9;
        return h;
    }

    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
};

TEST_F(HoldPopupTest, EachMailEntrySetsOneRecord) {
    struct Case {
        int entry;
        Holds after;
        std::uint8_t dbStatus;
    };
    // The rows run on the same records without a reset, so their order matters: 3, 2, 1 brings the
    // mail back to 0 before the person entries start. (entry - 1) / 3 picks mail, person or
    // database.
    const Case cases[] = {
        {3, {2, 0, 0, 0, 0, 0}, 0}, {2, {1, 0, 0, 0, 0, 0}, 0}, {1, {0, 0, 0, 0, 0, 0}, 0},
        {6, {0, 2, 0, 0, 0, 0}, 0}, {5, {0, 1, 0, 0, 0, 0}, 0}, {4, {0, 0, 0, 0, 0, 0}, 0},
        {9, {0, 0, 2, 0, 0, 0}, 2}, {8, {0, 0, 1, 0, 0, 0}, 1}, {7, {0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // 7 is no hold status, so the check below shows that the popup wrote it. For entry 9 it
        // expects (9 - 1) % 3 = 2.
        std::uint8_t status = 7;
        EXPECT_EQ(qv::MailHoldPopup(c.entry, 250001, 2, status), c.entry);
        EXPECT_EQ(status, (c.entry - 1) % 3);
        EXPECT_EQ(holds(), c.after);
        EXPECT_EQ(qv::CurrentDbStatus, c.dbStatus);
    }
    // The partner's other mail keeps its own status.
    qv::MAI.MAILID = 250002;
    // Mail 250002 shares the partner with 250001, so this shows that neither the mail entries nor
    // the person entries spread to the partner's other mail.
    ASSERT_TRUE(qv::Mail.get(qv::MAI.IdKey));
    EXPECT_EQ(qv::MAI.DUMMY, 0);
}

TEST_F(HoldPopupTest, EachMessageEntrySetsOneRecord) {
    struct Case {
        int entry;
        Holds after;
    };
    // The changes add up from row to row: entry 5 gives {0, 0, 0, 2, 1, 0} because entry 3 has
    // already set the message to 2. Entry 10 puts the database back to 0 after entry 12.
    const Case cases[] = {
        {3, {0, 0, 0, 2, 0, 0}},  {5, {0, 0, 0, 2, 1, 0}},   // keep thread: the message stays
        {8, {0, 0, 0, 2, 1, 1}},  {12, {0, 0, 2, 2, 1, 1}},  // a preset 8 marks the section
        {10, {0, 0, 0, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::uint8_t status = 7;
        EXPECT_EQ(qv::MsgHoldPopup(c.entry, 101, 11, 21, status), c.entry);
        EXPECT_EQ(holds(), c.after);
    }
}

TEST_F(HoldPopupTest, AMissingRecordChangesNothing) {
    std::uint8_t status = 0;
    qv::Mem.ForumNumber = 999;  // no such database record
    EXPECT_EQ(qv::MailHoldPopup(9, 250001, 2, status), 0);
    EXPECT_EQ(qv::CurrentDbStatus, 0);  // only after the record was written
    EXPECT_EQ(qv::MailHoldPopup(2, 777777, 2, status), 0);
    // Message 101 and section 21 exist; the missing thread 99 alone makes entry 5 return 0.
    EXPECT_EQ(qv::MsgHoldPopup(5, 101, 99, 21, status), 0);
    EXPECT_EQ(holds(), (Holds{0, 0, 0, 0, 0, 0}));
}

TEST_F(HoldPopupTest, TheMenuShowsItsEntriesAndCancelDoesNothing) {
    std::vector<std::string> shown;
    // The handler is set up before the call because entry 0 opens the menu, and the list is
    // compared as soon as the call returns.
    qvtest::whenShown(qvtest::shownPopup, [&](QWidget* w) {
        for (QAction* a : static_cast<QMenu*>(w)->actions())
            shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        // Closing without a choice is the cancel: the call returns 0 and leaves the caller's
        // status at 5.
        w->close();
    });
    std::uint8_t status = 5;
    EXPECT_EQ(qv::MsgHoldPopup(0, 101, 11, 21, status), 0);
    EXPECT_EQ(shown,
              std::vector<std::string>({"Normal Message", "Keep Message", "Delete Message", "-",
                                        "Normal Thread", "Keep Thread", "Delete Thread", "-",
                                        "Normal Section", "Keep Section", "Delete Section", "-",
                                        "Normal Database", "Keep Database", "Delete Database"}));
    EXPECT_EQ(status, 5);
    EXPECT_EQ(holds(), (Holds{0, 0, 0, 0, 0, 0}));
}

TEST(CopyPrint, EventsMapToTheirServiceAndMode) {
    using A = qv::CopyPrintAction;
    // Copy modes follow the events in a row, 1332 - 1331 = 1 up to 1336 - 1331 = 5, but the second
    // print event is 1344, not 1338. The {} rows check neighbours of both ranges, which must give
    // the default action.
    const std::pair<int, A> cases[] = {
        {1332, {A::Copy, 1}},
        {1333, {A::Copy, 2}},
        {1334, {A::Copy, 3}},
        {1335, {A::Copy, 4}},
        {1336, {A::Copy, 5}},
        {1337, {A::Print, 1}},
        {1344, {A::Print, 2}},
        {1331, {}},
        {1338, {}},
        {1340, {}},
        {1343, {}},
        {1345, {}},
    };
    for (const auto& [event, action] : cases) {
        SCOPED_TRACE(event);
        EXPECT_EQ(qv::CopyPrintActionOf(event), action);
    }
}

TEST(CopyPrint, TheMailMenuNamesMailAndIsGreyedWithoutItsServices) {
    std::vector<std::string> shown;
    bool anyEnabled = false;
    qvtest::whenShown(qvtest::shownPopup, [&](QWidget* w) {
        for (QAction* a : static_cast<QMenu*>(w)->actions()) {
            shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
            if (!a->isSeparator() && a->isEnabled()) anyEnabled = true;
        }
        w->close();
    });
    qv::CopyPrintPopup(250001, 2);
    EXPECT_EQ(shown,
              std::vector<std::string>(
                  {"Copy Mail to Clipboard", "-", "Copy Mail to SaveMsg.Txt",
                   "Append Mail to SaveMsg.Txt", "Copy Partner Mail to SaveMsg.Txt",
                   "Append Partner Mail to SaveMsg.Txt", "-", "Print Mail", "Print Partner Mail"}));
    // Holds with or without the services: if they are missing all entries must be grey, and if
    // they are there at least one must be enabled.
    EXPECT_EQ(anyEnabled, qv::CopyPrintAvailable());
}

// The copy events and entries reach the export: the mail's file in the temporary directory.
TEST_F(HoldPopupTest, CopyEventsAndEntriesExportTheMail) {
    qv::Mem.ForumType = 2;
    const std::string file = qv::Mem.TempDir.str() + "/SaveMail.Txt";
    // Reads the file afresh on each call and takes six characters after "#: ", so "#: 250001"
    // gives 250001. A file that does not exist gives an empty list.
    auto exported = [&file] {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> ids;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("#: ", 0) == 0) ids.push_back(line.substr(3, 6));
        return ids;
    };
    // A file left by an earlier run would make the next check fail.
    std::filesystem::remove(file);
    qv::CopyPrintEvents(2, 250001, 1338);  // not a copy event
    EXPECT_FALSE(std::filesystem::exists(file));
    qv::CopyPrintEvents(2, 250001, 1333);
    EXPECT_EQ(exported(), std::vector<std::string>{"250001"});
    // The list has two ids and not three, so this event replaces what 1333 wrote.
    qv::CopyPrintEvents(2, 250001, 1335);  // the partner's mail, oldest first
    // Both are undated: the oldest first is the lower id first.
    EXPECT_EQ(exported(), (std::vector<std::string>{"250001", "250002"}));
    // Picks the entry by its text and presses Return on it, as a user would. Appending keeps the
    // two ids already in the file and adds 250001 as the third.
    qvtest::whenShown(qvtest::shownPopup, [](QWidget* w) {
        auto* menu = static_cast<QMenu*>(w);
        for (QAction* a : menu->actions())
            if (a->text() == "Append Mail to SaveMsg.Txt") menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    qv::CopyPrintPopup(250001, 2);
    EXPECT_EQ(exported(), (std::vector<std::string>{"250001", "250002", "250001"}));
}

}  // namespace
