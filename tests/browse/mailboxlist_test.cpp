// The MailBox list driven through its widgets over a small database list: its rows and title,
// adding MailBoxes in one opening, changing one, and closing back to the frame.
#include "browse/mailboxlist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mailbox.h"
#include "frame/commands.h"
#include "frame/program.h"
#include "runtime/browse.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/whenshown.h"

namespace {

// Serves as the condition for whenShown: it gives null until the active modal window is the
// MailBox form, so another modal dialog is not taken for it.
QWidget* shownForm() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == "UpDateBox" ? w : nullptr;
}

class BrowseBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        ASSERT_TRUE(qv::setFrameContext(&frame));
        frame.onUserEvent = [this](int e) { events.push_back(e); };
        qv::OP_CLOSE(qv::kOpen, 2);
        // The list shows the two records of type 2 and leaves out this one of type 1. Its folder
        // counts all the same: 12 is the highest number in use, so the next free one is 13.
        add(11, "Sailing", 12, 1, "", "");
        add(12, "Olga Owner", 3, 2, "olga@home.example", "olga@work.example");
        add(13, "Bert Brown", 4, 2, "bert@brown.example", "");
        qv::OP_CLOSE(qv::kClose, 2);
    }
    void TearDown() override {
        if (qv::BrowseBox* w = window()) qv::placeCarrier(w)->close();
        settle();
    }
    // The caller must have opened Forums. A failed ASSERT_TRUE ends this function and not the
    // calling test, and the folder is then not made. The folder's name is F and the number, as in
    // F12.
    static void add(std::uint32_t id, const char* name, std::uint32_t dir, std::uint8_t type,
                    const char* address, const char* thirdAlt) {
        qv::Forums.clear();
        qv::FOR.ID = id;
        qv::FOR.DESCRIPTION = name;
        qv::FOR.DIRNUMBER = dir;
        qv::FOR.TYPE = type;
        qv::FOR.MAILADDRESS = address;
        qv::FOR.ALTADDRESS[3] = thirdAlt;
        ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        std::filesystem::create_directory(qv::Mem.FileDir.str() + "/F" + std::to_string(dir));
    }
    // A closed window can stay among the top-level widgets until its deferred deletion, so hidden
    // ones are passed over, and null means that no list is on screen.
    static qv::BrowseBox* window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<qv::BrowseBox*>(w); b != nullptr && b->isVisible()) return b;
        return nullptr;
    }
    // Several passes let events that were posted by other events run too. Widgets given to
    // deleteLater are then destroyed explicitly, since processEvents alone does not do that
    // outside an event loop.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static std::vector<std::vector<std::string>> rows(qv::BrowseBox* w) {
        std::vector<std::vector<std::string>> out;
        qv::BrowseEngine* e = w->view()->engine();
        for (int r = 0; r < e->rows(); ++r) {
            std::vector<std::string> cells;
            for (int c = 0; c < 3; ++c)
                cells.push_back(e->index(r, c).data().toString().toStdString());
            out.push_back(cells);
        }
        return out;
    }
    // Presses `button` and fills the form that it opens.
    static void fillForm(QPushButton* button, const std::string& owner, const std::string& address,
                         const std::string& firstAlt) {
        // The handler is set before the click, because the form is modal and has to be filled in
        // while the click is still being handled.
        qvtest::whenShown(shownForm, [&](QWidget* w) {
            auto* form = static_cast<qv::MailBoxForm*>(w);
            // When the owner field is disabled, owner and address are left alone, so the update
            // test can pass empty strings for both and still find "Bert Brown" stored.
            if (form->ownerName()->isEnabled()) {
                form->ownerName()->setText(QString::fromStdString(owner));
                form->defaultAddress()->setText(QString::fromStdString(address));
            }
            form->altAddress(1)->setText(QString::fromStdString(firstAlt));
            QTest::mouseClick(form->okButton(), Qt::LeftButton);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static std::uint32_t dirOf(const std::string& name) {
        // Reads the number from the file and not from the list. A result of 0 means that no record
        // has the name; of two with the same name, the later one read counts.
        qv::OP_CLOSE(qv::kOpen, 2);
        std::uint32_t dir = 0;
        qv::Forums.set();
        while (qv::Forums.next())
            if (qv::FOR.DESCRIPTION == name) dir = qv::FOR.DIRNUMBER;
        qv::OP_CLOSE(qv::kClose, 2);
        return dir;
    }

    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    qv::WindowContext frame;
    std::vector<int> events;
};

TEST_F(BrowseBoxTest, ShowsTheMailBoxesWithTheirAddresses) {
    qv::StartBrowseBox();
    settle();
    qv::BrowseBox* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " MailBoxes [2]");
    // Only the third alternative address filled is still "Yes".
    EXPECT_EQ(rows(w),
              (std::vector<std::vector<std::string>>{{"Bert Brown", "bert@brown.example", "No"},
                                                     {"Olga Owner", "olga@home.example", "Yes"}}));
    EXPECT_EQ(w->insertButton()->toolTip().toStdString(), "Add a new MailBox");
    EXPECT_EQ(w->nextDirNumber(), 13u);
    EXPECT_NE(qv::TmGetId("BrowseBox"), 0);
}

TEST_F(BrowseBoxTest, TwoMailBoxesOfOneOpeningTakeTheirOwnFolders) {
    qv::StartBrowseBox();
    settle();
    qv::BrowseBox* w = window();
    ASSERT_NE(w, nullptr);
    // An import adds a database after the list has opened.
    qv::OP_CLOSE(qv::kOpen, 2);
    // At opening the next number was 13, which this record now takes. The first new MailBox must
    // therefore get 14 and the second 15, so a number fixed at opening would not do.
    add(14, "comp.lang", 13, 3, "", "");
    qv::OP_CLOSE(qv::kClose, 2);
    fillForm(w->insertButton(), "Anna Berg", "anna@berg.example", "");
    fillForm(w->insertButton(), "Carl Carlsson", "carl@example", "c2@example");
    EXPECT_EQ(dirOf("Anna Berg"), 14u);
    EXPECT_EQ(dirOf("Carl Carlsson"), 15u);
    EXPECT_EQ(w->nextDirNumber(), 16u);
    // The two from the start and the two just added; comp.lang has type 3 and is not among them.
    EXPECT_EQ(rows(w).size(), 4u);
    EXPECT_EQ(w->windowTitle().toStdString(), " MailBoxes [2]");  // counted at opening
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

TEST_F(BrowseBoxTest, UpdateChangesTheHighlightedMailBox) {
    qv::StartBrowseBox();
    settle();
    qv::BrowseBox* w = window();
    ASSERT_NE(w, nullptr);
    w->view()->engine()->setCurrentRow(0);  // Bert Brown
    fillForm(w->updateButton(), "", "", "bert@work.example");
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = 13;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.ALTADDRESS[1].view(), "bert@work.example");
    EXPECT_EQ(qv::FOR.DESCRIPTION.view(), "Bert Brown");
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_EQ(rows(w)[0][2], "Yes");
}

TEST_F(BrowseBoxTest, ClosingTellsTheFrameAndKeepsTheActiveFolder) {
    // The active folder is set before the list opens. Adding a MailBox with folder 13 in between
    // gives this value a chance to change, which the last check rules out.
    qv::Mem.Dirnamn = "F3";
    qv::StartBrowseBox();
    settle();
    qv::BrowseBox* w = window();
    ASSERT_NE(w, nullptr);
    fillForm(w->insertButton(), "Anna Berg", "anna@berg.example", "");
    ASSERT_EQ(dirOf("Anna Berg"), 13u);
    qv::placeCarrier(w)->close();
    settle();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(qv::TmGetId("BrowseBox"), 0);
    EXPECT_EQ(events, std::vector<int>({1331}));
    EXPECT_EQ(qv::GlobalResponse, 2);
    // The frame shows the active database again: its folder, not the new MailBox's.
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F3");
}

TEST_F(BrowseBoxTest, TheCommandOpensTheListOnce) {
    qv::StartCommand(9);
    settle();
    ASSERT_NE(window(), nullptr);
    const int id = qv::TmGetId("BrowseBox");
    // The id is compared because a visible window alone would not show whether the second command
    // had started another list.
    qv::StartCommand(9);
    settle();
    EXPECT_EQ(qv::TmGetId("BrowseBox"), id);
}

TEST_F(BrowseBoxTest, ClosedWithItsGroupItDoesNotTellTheFrame) {
    qv::StartBrowseBox();
    settle();
    ASSERT_NE(window(), nullptr);
    // Closing the list by itself sends the frame 1331; ending it through its group must leave the
    // events empty.
    qv::TmDestroyGroup("NotToolsGroup");
    settle();
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(events.empty());
}

}  // namespace
