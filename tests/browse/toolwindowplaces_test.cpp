// The Standard Search and the thread tree of the forum browse inside the frame: where each
// opens (its stored place, counted from the frame's area of child windows, never the screen's
// corner) and keeps its place when it closes, the tree floating on top, F1 opening each
// window's help topic, and the time the Standard Search took told at the end of its range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <cstring>
#include <functional>
#include <string>

#include "browse/browseservices.h"
#include "browse/browsestandin.h"
#include "browse/findwindow.h"
#include "browse/forumfixture.h"
#include "browse/threadtreewindow.h"
#include "core/browsecontext.h"
#include "core/filelayer.h"
#include "core/installation.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "frame/commands.h"
#include "runtime/helpviewer.h"
#include "runtime/windows.h"
#include "support/childframe.h"
#include "support/recorder.h"

namespace {

using Frame = qvtest::ChildFrame;

// Packs the rectangle as four 16-bit numbers in the order x, y, width, height and hands their raw
// bytes to WindowPos, so {30, 20, 191, 84} becomes an eight-byte string. The values are dialog
// units, not pixels, and slotOf must unpack them in the same order.
void setSlot(int slot, QRect units) {
    const std::int16_t v[4] = {
        static_cast<std::int16_t>(units.x()), static_cast<std::int16_t>(units.y()),
        static_cast<std::int16_t>(units.width()), static_cast<std::int16_t>(units.height())};
    std::string buffer(reinterpret_cast<const char*>(v), sizeof v);
    qv::WindowPos(2, slot, buffer);
}

// The counterpart of setSlot: copies the bytes back into four 16-bit numbers. The copy avoids
// reading the string's storage through a pointer of another type.
QRect slotOf(int slot) {
    std::string buffer;
    qv::WindowPos(3, slot, buffer);
    std::int16_t v[4] = {};
    std::memcpy(v, buffer.data(), sizeof v);
    return {v[0], v[1], v[2], v[3]};
}

void setDisplayItem(int item, std::int32_t value) {
    std::string text;
    qv::Konfig(7, item, value, text);
}

// A posted event may post further ones, hence several rounds. Deferred deletions are sent
// explicitly because processEvents called outside an event loop leaves them waiting, and a closed
// window would then still exist when the next check runs.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test starts with default window slots, one forum and a browse context at message 101. Tests
// that want another place or display item set it before opening the window, since the place is
// applied on opening.
class ToolWindowPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text;
        std::int32_t value = 0;
        qv::Konfig(1, 0, value, text);
        qv::Konfig(6, 0, value, text);
        qv::WindowPos(1, 0, text);
        qv::WindowPos(5, 0, text);  // every slot at its built-in default
        qv::OP_CLOSE(qv::kOpen, {3, 4, 5, 7, 32});
        qvtest::addForum();
        qv::MsgBrowseContext context;
        context.ViewCode = 1;
        context.ViewCount = 6;
        context.CurrentId = 101;
        qv::StoreMsgBrowseContext(context);
        // Mem is global and outlives the fixture, so its value is kept for TearDown. With ScrRes 1
        // the thread tree uses slot 3, with 0 slot 4.
        savedScrRes_ = qv::Mem.ScrRes;
        qv::Mem.ScrRes = 1;
    }
    // The windows are closed and settled before the files are, so that nothing still running needs
    // them. This also covers a test that stopped at a failed ASSERT with its window open. Items 32
    // and 37 go back to 0 because tests here set them to 1.
    void TearDown() override {
        for (const char* name : {qv::kFindTextName, qv::kThreadTreeName})
            qv::closeRunningWindow(name);
        settle();
        qv::OP_CLOSE(qv::kClose, {3, 4, 5, 7, 32});
        qv::Mem.ScrRes = savedScrRes_;
        setDisplayItem(32, 0);
        setDisplayItem(37, 0);
    }

    // Finds the window through its registered name after the start has settled; nullptr means that
    // no window of that name is running.
    static qv::FindWindow* openFind() {
        qv::StartFindText();
        settle();
        const int id = qv::TmGetId(qv::kFindTextName);
        return id == 0 ? nullptr : qobject_cast<qv::FindWindow*>(qv::TmContext(id)->window());
    }
    static qv::ThreadTree* openTree() {
        qv::StartThreadTree();
        settle();
        const int id = qv::TmGetId(qv::kThreadTreeName);
        return id == 0 ? nullptr : qobject_cast<qv::ThreadTree*>(qv::TmContext(id)->window());
    }
    // The screen position of the child area's top left corner. The Standard Search is a top-level
    // window with screen coordinates, so its distance from this point is what the slot's x and y
    // describe.
    QPoint areaOrigin() const { return frame.area->mapToGlobal(QPoint(0, 0)); }

    // Members are destroyed in reverse order, so the frame goes first and the installation last.
    qvtest::Installation installation;
    qvtest::Recorder recorder;
    qvtest::BrowseStandIn browse;
    Frame frame;
    std::int32_t savedScrRes_ = 0;
};

TEST_F(ToolWindowPlaces, TheStandardSearchOpensOverTheFrameAtTheStoredPlaceOfSlot14) {
    setSlot(14, {30, 20, 191, 84});
    qv::FindWindow* w = openFind();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(frame.area->subWindowList().isEmpty());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), &frame.window);
    EXPECT_EQ(w->geometry().topLeft() - areaOrigin(),
              qv::dialogUnitsToPixels(QRect(30, 20, 0, 0)).topLeft());
    // Measured before showOptions, because the stored size is later compared with this one.
    const QSize own = w->size();

    w->move(areaOrigin() + qv::dialogUnitsToPixels(QRect(50, 60, 0, 0)).topLeft());
    w->showOptions();  // the place is kept at the small size all the same
    w->close();
    settle();
    const QRect stored = slotOf(14);
    // Converting from pixels back to dialog units may round, so one unit of difference is
    // accepted.
    EXPECT_NEAR(stored.x(), 50, 1);
    EXPECT_NEAR(stored.y(), 60, 1);
    EXPECT_EQ(stored.size(), qv::pixelsToDialogUnits(QRect(QPoint(0, 0), own)).size());

    // Opened again, it stands where it was left.
    w = openFind();
    ASSERT_NE(w, nullptr);
    // Compared with the stored values instead of 50 and 60, since rounding may have shifted them
    // by a unit.
    EXPECT_EQ(w->geometry().topLeft() - areaOrigin(),
              qv::dialogUnitsToPixels(QRect(stored.x(), stored.y(), 0, 0)).topLeft());
}

TEST_F(ToolWindowPlaces, WithoutAChosenPlaceTheStandardSearchStandsOverTheFrame) {
    qv::FindWindow* w = openFind();  // slot 14 holds its default, 0, 0
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &frame.window);
    EXPECT_TRUE(frame.window.geometry().contains(w->geometry()));
    EXPECT_NE(w->geometry().topLeft(), QPoint(0, 0));
}

TEST_F(ToolWindowPlaces, TheThreadTreeIsAChildWindowAtItsSlotAndKeepsItsPlace) {
    struct Case {
        std::int32_t scrRes;
        int slot;
        QRect chosen;  // empty: the slot's default
        QRect expected;
    };
    // An empty chosen rectangle leaves the slot alone. The default trees start just right of the
    // browse: 408 is 403 plus 5, and 304 is 300 plus 4.
    const Case cases[] = {
        // By default beside the browse, whose slots 5 and 6 end at 403 and 300.
        {1, 3, {}, {408, 0, 120, 282}},
        {0, 4, {}, {304, 0, 116, 209}},
        {1, 3, {200, 10, 130, 150}, {200, 10, 130, 150}},
        {0, 4, {150, 20, 110, 140}, {150, 20, 110, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scrRes) + " slot " + std::to_string(c.slot));
        qv::Mem.ScrRes = c.scrRes;
        if (!c.chosen.isEmpty()) setSlot(c.slot, c.chosen);
        qv::ThreadTree* w = openTree();
        ASSERT_NE(w, nullptr);
        auto* sub = qobject_cast<QMdiSubWindow*>(qv::placeCarrier(w));
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(frame.area->subWindowList().contains(sub));
        EXPECT_EQ(sub->geometry(), qv::dialogUnitsToPixels(c.expected));

        // This rectangle differs from every expected one above, so finding it in the slot proves
        // that closing stored the moved place and not the opening one.
        const QRect moved = qv::dialogUnitsToPixels(QRect(60, 30, 140, 160));
        sub->setGeometry(moved);
        sub->close();
        settle();
        EXPECT_EQ(qv::TmGetId(qv::kThreadTreeName), 0);
        EXPECT_EQ(slotOf(c.slot), qv::pixelsToDialogUnits(moved));
        std::string unused;
        qv::WindowPos(5, 0, unused);  // back to the defaults for the next case
    }
}

TEST_F(ToolWindowPlaces, TheFloatingThreadTreeStaysAboveTheBrowse) {
    setDisplayItem(37, 1);
    // Both windows must overlap, or the check of what is visible at the tree's centre would prove
    // nothing.
    setSlot(3, {0, 0, 120, 200});  // over the stand-in's window
    auto* other = new QWidget;     // its sub-window's
    qv::WindowContext otherContext(other);
    QWidget* otherSub = qv::openChildWindow(other);
    otherSub->resize(600, 500);
    qv::ThreadTree* w = openTree();
    ASSERT_NE(w, nullptr);
    QWidget* sub = qv::placeCarrier(w);
    EXPECT_TRUE(sub->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(sub->isVisible());
    // The browse comes to the front after every event of the tree.
    otherContext.restoreWindow();
    settle();
    // StackingOrder lists the sub-windows from bottom to top, so the last one is in front.
    const QList<QMdiSubWindow*> order = frame.area->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(order.size(), 2);
    EXPECT_EQ(order.last(), sub);
    // childAt gives the innermost visible widget at that point, usually something inside the
    // tree's sub-window, hence the ancestor test. The list order alone would not show what is
    // really visible there.
    QWidget* shown = frame.area->viewport()->childAt(sub->geometry().center());
    EXPECT_TRUE(shown == sub || sub->isAncestorOf(shown));
    // Closed here because TearDown closes only the search and the tree, and while otherContext is
    // still in scope.
    sub->close();
    otherSub->close();
    settle();
}

TEST_F(ToolWindowPlaces, F1OpensTheHelpTopicOfEachWindow) {
    qv::setHelpFile(std::string(QV_RESOURCES) + "/../help/qvane.html");
    struct Case {
        const char* name;
        std::function<QWidget*()> open;  // the control that has the focus
        const char* anchor;
    };
    const Case cases[] = {
        {qv::kFindTextName, [this] { return static_cast<QWidget*>(openFind()->entry()); },
         "Standard_Search_and_Find"},
        {qv::kThreadTreeName, [this] { return static_cast<QWidget*>(openTree()->list()); },
         "The_Thread_Tree_Window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* focus = c.open();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_F1);
        ASSERT_NE(qv::helpViewer(), nullptr);
        EXPECT_EQ(qv::helpViewer()->browser()->source().fragment().toStdString(), c.anchor);
        EXPECT_TRUE(qv::helpViewer()->notice().isEmpty());
        qv::helpViewer()->close();
        // Opening and closing the help must leave the window itself running.
        EXPECT_NE(qv::TmGetId(c.name), 0);
        qv::closeRunningWindow(c.name);
        settle();
    }
}

TEST_F(ToolWindowPlaces, TheEndOfTheRangeToldWithTheTimeOnlyWhenItemThirtyTwoIsOne) {
    for (const std::int32_t showTime : {0, 1}) {
        SCOPED_TRACE(showTime);
        setDisplayItem(32, showTime);
        qv::FindWindow* w = openFind();
        ASSERT_NE(w, nullptr);
        // Drops anything recorded while the window opened, so the count below covers the search
        // alone.
        recorder.clear();
        w->entry()->setText("nowhere at all");
        w->pressNext();
        // The search runs while events are processed, so qWait lets it proceed; the loop gives up
        // after 500 waits of 10 ms, about five seconds.
        for (int i = 0; i < 500 && w->searching(); ++i) QTest::qWait(10);
        settle();
        ASSERT_EQ(recorder.boxes.size(), showTime == 1 ? 2u : 1u);
        if (showTime == 1) {
            const qv::MessageRequest& time = recorder.boxes.front();
            const std::string head = "The time for completion was: ", tail = " seconds";
            // Strictly greater, so at least one character stands between head and tail; an empty
            // middle would pass the digit check. With 29 and 8 characters around it, "0" gives a
            // text of 38, and substr(29, 1) returns it.
            ASSERT_GT(time.text.size(), head.size() + tail.size());
            EXPECT_EQ(time.text.substr(0, head.size()), head);
            EXPECT_EQ(time.text.substr(time.text.size() - tail.size()), tail);
            const std::string seconds =
                time.text.substr(head.size(), time.text.size() - head.size() - tail.size());
            EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
            EXPECT_EQ(time.caption, " Standard Search  ");
            EXPECT_EQ(time.icon, qv::Icon::Information);
        }
        // The end message comes last in both passes: it is the only box with item 32 at 0, and
        // follows the time with it at 1.
        EXPECT_EQ(recorder.lastText(), "No more messages in this direction!");
        EXPECT_EQ(recorder.lastCaption(), " End of File!");
        qv::closeRunningWindow(qv::kFindTextName);
        settle();
    }
}

}  // namespace
