// The Standard Search window of the forum browse, driven offscreen over a small forum: the
// events it posts to the browse, each hit in turn, the end of the range (said once, nothing
// shown moves) and the restart after it, the text kept in upper case, and closing.
#include "browse/findwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <vector>

#include "browse/browseservices.h"
#include "browse/browsestandin.h"
#include "browse/forumfixture.h"
#include "core/browsecontext.h"
#include "core/filelayer.h"
#include "core/installation.h"
#include "frame/commands.h"
#include "support/recorder.h"

namespace {

class FindTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, {3, 4, 7, 32});  // created on first open
        qvtest::addForum();
        ASSERT_EQ(qv::TmGetId(qv::kBrowseMsgNmbrName), browse.context.id());
        qv::MsgBrowseContext context;
        context.ViewCode = 1;
        context.ViewCount = 6;
        context.CurrentId = 106;
        qv::StoreMsgBrowseContext(context);
        qv::StartFindText();
        window =
            qobject_cast<qv::FindWindow*>(qv::TmContext(qv::TmGetId(qv::kFindTextName))->window());
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window != nullptr) window->close();
        QApplication::processEvents();
        qv::OP_CLOSE(qv::kClose, {3, 4, 7, 32});
    }

    // Presses Next and lets the timer run to a hit or the end; the events the browse got.
    std::vector<int> next() {
        events.clear();
        window->pressNext();
        for (int i = 0; i < 500 && window->searching(); ++i) QTest::qWait(10);
        // The events posted at the hit or the end arrive through the queue.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        return events;
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
    qvtest::BrowseStandIn browse;
    std::vector<int>& events = browse.events;
    qv::FindWindow* window = nullptr;
};

TEST_F(FindTextTest, ReportsEachHitThenTheEndWithoutMovingTheBrowse) {
    window->entry()->setText("printer");
    // 106 by its body (its thread is missing), then 102 and 101 by their thread subject.
    EXPECT_EQ(next(), (std::vector<int>{1300, 1302}));
    EXPECT_EQ(qv::ShowMsgId, 106u);
    EXPECT_EQ(window->entry()->text().toStdString(), "PRINTER");
    EXPECT_EQ(next(), (std::vector<int>{1300, 1301}));
    EXPECT_EQ(qv::ShowMsgId, 102u);
    EXPECT_EQ(next(), (std::vector<int>{1300, 1301}));
    EXPECT_EQ(qv::ShowMsgId, 101u);
    EXPECT_TRUE(recorder.boxes.empty());
    // The end: the browse only gets its controls back, and the window says so once.
    EXPECT_EQ(next(), (std::vector<int>{1300, 1303}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastText(), "No more messages in this direction!");
    EXPECT_EQ(recorder.lastCaption(), " End of File!");
    EXPECT_TRUE(window->nextButton()->isEnabled());
    // The next press starts again at the first record.
    EXPECT_EQ(next(), (std::vector<int>{1300, 1302}));
    EXPECT_EQ(qv::ShowMsgId, 106u);
}

TEST_F(FindTextTest, SubjectOnlyAndOldestFirst) {
    window->entry()->setText("printer");
    window->showOptions();
    EXPECT_TRUE(window->optionSheet()->isVisible());
    window->searchChoice(2)->click();
    window->startChoice(2)->click();
    EXPECT_EQ(next(), (std::vector<int>{1300, 1301}));
    EXPECT_FALSE(window->optionSheet()->isVisible());
    EXPECT_EQ(qv::ShowMsgId, 101u);
    EXPECT_EQ(next(), (std::vector<int>{1300, 1301}));
    EXPECT_EQ(qv::ShowMsgId, 102u);
    // 106 holds the text only in its body.
    EXPECT_EQ(next(), (std::vector<int>{1300, 1303}));
}

TEST_F(FindTextTest, ABlankTextDoesNothing) {
    window->entry()->setText("   ");
    EXPECT_EQ(next(), std::vector<int>{});
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(FindTextTest, ClosingGivesTheBrowseItsControlsBack) {
    events.clear();
    window->close();
    window = nullptr;
    QApplication::processEvents();
    EXPECT_EQ(events, std::vector<int>{1303});
    EXPECT_EQ(qv::TmGetId(qv::kFindTextName), 0);
}

}  // namespace
