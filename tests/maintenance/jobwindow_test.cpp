// The purge and count windows driven offscreen: the frame's commands, "S&tart", the question
// for a database marked for deletion, the busy-window count and the close-down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/commandtable.h"
#include "core/settings.h"
#include "import/taskrun.h"
#include "maintenance/jobframe.h"
#include "purgefixture.h"
#include "runtime/threads.h"

namespace qvtest {
namespace {

// The frame's thread: records what the job posts to it.
class FrameEvents {
public:
    // The callback captures this, so the object must not be copied or moved while its context is
    // registered. EXPECT is used because gtest's ASSERT macros cannot stand in a constructor.
    FrameEvents() {
        context.onUserEvent = [this](int e) { events.push_back(e); };
        EXPECT_TRUE(qv::setFrameContext(&context));
    }
    qv::WindowContext context;
    std::vector<int> events;
};

class JobWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The purge tests rely on this split: thread 10 with message 101 is what a purge removes,
        // thread 11 with message 111 is what stays.
        d.build({{1, 0}}, {{10, 1, 2, "Printers"}, {11, 1, 0, "Modems"}},
                {{101, 10, 0, 1, 2, "printer"}, {111, 11, 0, 2, 1, "modem"}},
                {{1, "Adams"}, {2, "Baker"}});
        // The trailing blanks are deliberate: the titles are expected to end in "[Test forum]", so
        // they must have been cut off.
        qv::Mem.Description = "Test forum   ";
        // The display settings, as the program loads them at its start.
        std::int32_t value = 0;
        std::string text;
        qv::Konfig(1, 0, value, text);
        qv::Konfig(6, 0, value, text);
    }
    // NextTask(13) reads the busy count and 14 lowers it by one. The count outlives a test, so one
    // left at 1 would make the next test's check for 0 fail.
    void TearDown() override {
        while (qv::NextTask(13) != 0) qv::NextTask(14);
        qv::Mem.DoTask = 0;
    }

    // Starts the command and returns the job's window.
    qv::JobWindow* open(int command) {
        const qv::CommandEntry* c = qv::FindCommand(command, qv::Mem.ForumType);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return nullptr;
        c->start();
        // Both commands, 11 and 12, run under this one task name, and 0 means that no such task is
        // there. That is also how closes() sees the end.
        const int id = qv::TmGetId("PurgeMess");
        EXPECT_NE(id, 0);
        return id == 0 ? nullptr : static_cast<qv::JobWindow*>(qv::TmContext(id)->window());
    }
    void press(qv::JobWindow* w, const char* button) {
        // The button is found by its object name, not its caption. The click is handled before
        // press() returns, so the tests can check its effects at once.
        auto* b = w->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr);
        b->click();
    }
    // Whether the window has closed within 20 seconds.
    static bool closes() {
        // qWaitFor keeps the event loop running while it waits, which lets the job go on. Once
        // this returns true, the window pointer from open() must not be used again.
        return QTest::qWaitFor([] { return qv::TmGetId("PurgeMess") == 0; }, 20000);
    }

    PurgeDatabase d;
    FrameEvents frame;
};

TEST_F(JobWindowTest, PurgeAndCountAreCommandsOfForumAndNewsgroupDatabases) {
    for (int command : {11, 12}) {
        for (std::uint8_t type : {1, 3}) {
            const qv::CommandEntry* c = qv::FindCommand(command, type);
            ASSERT_NE(c, nullptr) << command;
            EXPECT_EQ(c->name, "PurgeMess");
        }
        // A mailbox has its own purge and count.
        const qv::CommandEntry* mail = qv::FindCommand(command, 2);
        ASSERT_NE(mail, nullptr) << command;
        EXPECT_EQ(mail->name, "PurgeMail");
    }
}

TEST_F(JobWindowTest, AnInteractivePurgeRunsFromStartToItsEnd) {
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Message Purging [Test forum]");
    EXPECT_EQ(w->findChild<QLineEdit*>("First")->text(), "2");
    EXPECT_FALSE(w->findChild<QLineEdit*>("Weeks")->isEnabled());
    w->findChild<QCheckBox*>("AgedThreads")->setChecked(true);
    EXPECT_EQ(w->findChild<QLineEdit*>("Weeks")->text(), "999");
    // Taken back before the start, so the purge runs without the aged-thread choice.
    w->findChild<QCheckBox*>("AgedThreads")->setChecked(false);
    EXPECT_EQ(qv::NextTask(13), 0);
    press(w, "Start");
    EXPECT_EQ(qv::NextTask(13), 1);
    ASSERT_TRUE(closes());
    EXPECT_EQ(qv::NextTask(13), 0);
    EXPECT_EQ(d.messages(), (std::set<std::uint32_t>{111}));
    // The window may be gone before the frame has handled what was posted to it, hence a further
    // wait instead of a direct check.
    QTRY_VERIFY(!frame.events.empty());
    EXPECT_EQ(frame.events, (std::vector<int>{1330}));
}

TEST_F(JobWindowTest, TheCountWindowShowsItsNumbersAndNoAgedThreadChoice) {
    qv::JobWindow* w = open(11);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Message Counting [Test forum]");
    EXPECT_FALSE(w->findChild<QCheckBox*>("AgedThreads")->isVisible());
    EXPECT_EQ(w->findChild<QLineEdit*>("First")->text(), "2");
    EXPECT_EQ(w->findChild<QLineEdit*>("Second")->text(), "2");
    EXPECT_EQ(w->findChild<QLineEdit*>("Third")->text(), "2");
    press(w, "Start");
    ASSERT_TRUE(closes());
    EXPECT_EQ(d.forumCount(), 2u);
}

// A window closed before "S&tart" never counted itself busy: the other busy windows keep their
// count.
TEST_F(JobWindowTest, AWindowClosedUnstartedLeavesTheBusyCountAlone) {
    // Raises the count to 1. If the aborted window lowered a count it had never raised, the last
    // check would find 0.
    qv::NextTask(12);  // another busy window
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    press(w, "Abort");
    ASSERT_TRUE(closes());
    EXPECT_EQ(qv::NextTask(13), 1);
}

TEST_F(JobWindowTest, AMarkedDatabaseIsOfferedForRemovalInstead) {
    d.markDatabase(2);
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    // The question is asked within the click itself, so its answer has to be queued before the
    // press.
    d.db.boxes.answers.push_back(qv::kButtonOk);
    press(w, "Start");
    ASSERT_EQ(d.db.boxes.boxes.size(), 1u);
    EXPECT_EQ(d.db.boxes.lastCaption(), " Forum marked for deletion!");
    ASSERT_TRUE(closes());
    QTRY_VERIFY(!frame.events.empty());
    EXPECT_EQ(frame.events, (std::vector<int>{1318}));
    EXPECT_EQ(d.messages(), (std::set<std::uint32_t>{101, 111}));
}

TEST_F(JobWindowTest, CancelOfTheQuestionLeavesTheWindowIdle) {
    d.markDatabase(2);
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    d.db.boxes.answers.push_back(qv::kButtonCancel);
    press(w, "Start");
    // Gives a close that might have been posted the chance to happen; without it the next check
    // would prove little.
    QApplication::processEvents();
    EXPECT_NE(qv::TmGetId("PurgeMess"), 0);
    EXPECT_FALSE(w->findChild<QPushButton*>("Start")->isEnabled());
    EXPECT_FALSE(w->started());
    press(w, "Abort");
    ASSERT_TRUE(closes());
    EXPECT_EQ(d.messages(), (std::set<std::uint32_t>{101, 111}));
}

// Closing a scheduled purge before its end fails the run: no report to CleanUp.
TEST_F(JobWindowTest, AbortingAScheduledPurgeFailsTheRun) {
    // Must be set before open(): the window then starts by itself, without a press of its button.
    qv::Mem.DoTask = 2;
    qv::JobWindow* w = open(12);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->started());
    EXPECT_EQ(w->windowTitle().toStdString(), " Scheduled Message Purging [Test forum]");
    press(w, "Abort");
    ASSERT_TRUE(closes());
    EXPECT_EQ(qv::Mem.DoTask, 6);
    // Waits for both events, since a wait for the first alone could compare too early.
    QTRY_COMPARE(frame.events.size(), std::size_t{2});
    EXPECT_EQ(frame.events, (std::vector<int>{1393, 1330}));
    EXPECT_EQ(qv::NextTask(13), 0);
}

}  // namespace
}  // namespace qvtest
