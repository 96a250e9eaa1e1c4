// The thread tree window over a small forum, driven offscreen: the rows of a thread with
// replies several levels deep, a reply whose parent is missing and a cycle; following the
// browse (selection within the thread, rebuild for another one); the selection that stays on
// the browse's message; double clicks by view; the keys; closing.
#include "browse/threadtreewindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <utility>
#include <vector>

#include "browse/browseservices.h"
#include "browse/browsestandin.h"
#include "core/browsecontext.h"
#include "core/filelayer.h"
#include "core/installation.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "frame/commands.h"
#include "frame/mainmeny.h"
#include "runtime/datetime.h"
#include "support/recorder.h"

namespace {

using Rows = std::vector<std::pair<std::uint32_t, int>>;  // message, depth in the tree

struct Msg {
    std::uint32_t number, ref, thread, from;
};
// Thread 11: 101 <- 102 <- 103; 104 answers 109, which is not in the thread; 105 and 106
// answer each other. Thread 12: 201 alone. Person 9 does not exist.
const Msg kMsgs[] = {{101, 0, 11, 2},   {102, 101, 11, 3}, {103, 102, 11, 2}, {104, 109, 11, 9},
                     {105, 106, 11, 3}, {106, 105, 11, 2}, {201, 0, 12, 2}};

class ThreadTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, {3, 5, 7});
        for (auto [number, heading] : {std::pair{11u, "Printers"}, {12u, "Modems"}}) {
            qv::Threads.clear();
            qv::THR.THREADNUMBER = number;
            qv::THR.HEADING = heading;
            qv::THR.ALPHA = heading;
            ASSERT_TRUE(qv::Threads.add());
        }
        for (auto [id, first, last] : {std::tuple{2u, "Ann", "Lee"}, {3u, "Bo", "Berg"}}) {
            qv::Person.clear();
            qv::PER.PERSONID = id;
            qv::PER.FIRSTNAME = first;
            qv::PER.LASTNAME = last;
            qv::PER.PERSONSTRING = last;
            ASSERT_TRUE(qv::Person.add());
        }
        for (const Msg& m : kMsgs) {
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = m.number;
            qv::MSG.REFNUMBER = m.ref;
            qv::MSG.THREADNUMBER = m.thread;
            qv::MSG.THREADALPHA = m.thread == 11 ? "Printers" : "Modems";
            qv::MSG.FROMID = m.from;
            qv::MSG.DATE = qv::makeDate(3, 15, 1998);
            ASSERT_TRUE(qv::MsgNmbr.add());
        }
        // Rows show sender, number and date, the date as year-month-day.
        std::int32_t value = 0;
        std::string text;
        qv::Konfig(1, 0, value, text);
        for (auto [item, v] : {std::pair{16, 4}, {10, 10}}) {
            value = v;
            qv::Konfig(2, item, value, text);
        }
        ASSERT_EQ(qv::TmGetId(qv::kBrowseMsgNmbrName), browse.context.id());
        show(1, 103);
        qv::StartThreadTree();
        window = qobject_cast<qv::ThreadTree*>(
            qv::TmContext(qv::TmGetId(qv::kThreadTreeName))->window());
        ASSERT_NE(window, nullptr);
        settle();
    }
    void TearDown() override {
        if (window != nullptr) window->close();
        settle();
        qv::OP_CLOSE(qv::kClose, {3, 5, 7});
    }

    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The browse stores its context showing message `id` in view `view`.
    static void show(std::uint8_t view, std::uint32_t id) {
        qv::MsgBrowseContext c;
        c.ViewCode = view;
        c.CurrentId = id;
        qv::StoreMsgBrowseContext(c);
    }
    void notice() {
        events.clear();
        qv::post(qv::TmGetId(qv::kThreadTreeName), qv::kThreadTreeStart);
        settle();
    }

    Rows rows() const {
        Rows out;
        for (QTreeWidgetItemIterator it(window->list()); *it != nullptr; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) ++depth;
            out.emplace_back(qv::ThreadTree::messageOf(*it), depth);
        }
        return out;
    }
    std::uint32_t selected() const {
        return qv::ThreadTree::messageOf(window->list()->currentItem());
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
    qvtest::BrowseStandIn browse;
    std::vector<int>& events = browse.events;
    qv::ThreadTree* window = nullptr;
};

TEST_F(ThreadTreeTest, ShowsEveryMessageOfTheThreadUnderItsParent) {
    EXPECT_EQ(rows(), (Rows{{0, 0}, {101, 0}, {102, 1}, {103, 2}, {104, 0}, {105, 0}, {106, 1}}));
    EXPECT_EQ(selected(), 103u);
    EXPECT_EQ(window->threadShown(), 11u);
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(window->list()); *it != nullptr; ++it)
        texts.push_back((*it)->text(0).toStdString());
    // 104's sender has no Person record.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"", "Ann Lee 101 1998-03-15", "Bo Berg 102 1998-03-15",
                                        "Ann Lee 103 1998-03-15", " 104 1998-03-15",
                                        "Bo Berg 105 1998-03-15", "Ann Lee 106 1998-03-15"}));
}

TEST_F(ThreadTreeTest, FollowsTheBrowseWithinAndAcrossThreads) {
    QTreeWidgetItem* first = window->rowOf(101);
    show(1, 102);
    notice();
    EXPECT_EQ(selected(), 102u);
    EXPECT_EQ(window->rowOf(101), first);  // the same thread is not built again
    show(1, 201);
    notice();
    EXPECT_EQ(rows(), (Rows{{0, 0}, {201, 0}}));
    EXPECT_EQ(selected(), 201u);
    // A message that no longer exists: only the first row.
    show(1, 999);
    notice();
    EXPECT_EQ(rows(), (Rows{{0, 0}}));
}

TEST_F(ThreadTreeTest, AClickElsewhereLeavesTheSelectionOnTheBrowsesMessage) {
    events.clear();
    window->list()->setCurrentItem(window->rowOf(101));
    settle();
    EXPECT_EQ(selected(), 103u);
    EXPECT_EQ(events, std::vector<int>{qv::kBrowseToFront});
}

TEST_F(ThreadTreeTest, ADoubleClickMovesTheBrowseByItsView) {
    events.clear();
    window->activate(104);
    settle();
    EXPECT_EQ(events, std::vector<int>{qv::kThreadTreeShow});
    EXPECT_EQ(qv::ShowMsgId, 104u);
    EXPECT_EQ(qv::FetchMsgBrowseContext().CurrentId, 104u);
    EXPECT_EQ(qv::FetchMsgBrowseContext().ViewCode, 1);
    // In the sender view the browse switches to the thread view at the message.
    show(4, 103);
    notice();
    window->activate(102);
    settle();
    EXPECT_EQ(events, std::vector<int>{qv::kGoToContext});
    EXPECT_EQ(qv::ShowMsgId, 102u);
    EXPECT_EQ(qv::FetchMsgBrowseContext().ViewCode, 2);
    EXPECT_EQ(qv::FetchMsgBrowseContext().CurrentId, 102u);
}

TEST_F(ThreadTreeTest, TheNavigationKeysMoveTheBrowse) {
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Up, Qt::NoModifier},          {Qt::Key_Down, Qt::NoModifier},
        {Qt::Key_PageUp, Qt::NoModifier},      {Qt::Key_PageDown, Qt::NoModifier},
        {Qt::Key_PageUp, Qt::ControlModifier}, {Qt::Key_PageDown, Qt::ControlModifier}};
    events.clear();
    for (auto [key, modifiers] : keys) QTest::keyClick(window->list(), Qt::Key(key), modifiers);
    settle();
    std::vector<int> expected;
    for (int button : {2009, 2008, 2007, 2006, 2005, 2004})
        expected.push_back(qv::kControlEventBase + button);
    EXPECT_EQ(events, expected);
    EXPECT_EQ(selected(), 103u);
}

TEST_F(ThreadTreeTest, ClosingTellsTheBrowse) {
    events.clear();
    window->close();
    window = nullptr;
    settle();
    EXPECT_EQ(events, std::vector<int>{qv::kThreadTreeClosed});
    EXPECT_EQ(qv::TmGetId(qv::kThreadTreeName), 0);
}

}  // namespace
