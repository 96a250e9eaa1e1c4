// The thread manager, user events, window starts and the idle procedure, on real widgets.
#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv::post;
using qv::TmContext;
using qv::TmCreate;
using qv::TmDestroy;
using qv::TmDestroyGroup;
using qv::TmGetId;
using qv::TmQuery;
using qv::WindowContext;

// Dispatches the queued events and then whatever else is pending, without waiting for more, so a
// test sees only what is due now. Deferred deletions are not delivered this way; tests that need
// them send QEvent::DeferredDelete themselves.
void runLoop() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A window with its context; records the user events it receives into a shared log.
struct Window {
    // The handler captures this, so a Window has to stay where it was built. The log is held as a
    // plain pointer and must outlive the events that still come in; without a log only `events` is
    // filled.
    explicit Window(std::vector<std::string>* log = nullptr, const std::string& label = "")
        : context(&widget) {
        context.onUserEvent = [this, log, label](int event) {
            events.push_back(event);
            if (log != nullptr) log->push_back(label + ":" + std::to_string(event));
        };
    }
    // Declared before the context, so the widget exists when the context takes its address and is
    // still there when the context is destroyed.
    QWidget widget;
    WindowContext context;
    std::vector<int> events;
};

// A window that refuses to close, as one does while its job must finish first.
class StubbornWidget : public QWidget {
protected:
    // Ignoring the event makes QWidget::close() return false and leaves the widget visible.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

TEST(ThreadManager, RegistersByNameAndGroupUntilTheContextGoes) {
    int id = 0;
    {
        // The inner scope ends the context's life, while `id` outside it keeps the number for the
        // lookups that must fail afterwards.
        Window browse;
        id = TmCreate(&browse.context, "BrowseMail", "NotToolsGroup");
        EXPECT_EQ(id, browse.context.id());
        EXPECT_GT(id, qv::kFrameThread);
        EXPECT_EQ(TmGetId("BrowseMail"), id);
        // 0 is the answer for a name that is not registered.
        EXPECT_EQ(TmGetId("BrowseMsgNmbr"), 0);
        EXPECT_EQ(TmContext(id), &browse.context);
        EXPECT_TRUE(TmQuery("NotToolsGroup"));
        EXPECT_FALSE(TmQuery("FindGroup"));
    }
    // Nobody called TmDestroy: the end of the context alone clears its name, its group and its id.
    EXPECT_EQ(TmGetId("BrowseMail"), 0);
    EXPECT_FALSE(TmQuery("NotToolsGroup"));
    EXPECT_EQ(TmContext(id), nullptr);
    EXPECT_FALSE(post(id, 1280));
}

TEST(ThreadManager, EachNameRunsOnce) {
    Window first;
    Window second;
    const int id = TmCreate(&first.context, "PurgeMess", "NotToolsGroup");
    ASSERT_NE(id, 0);
    // A taken name gives 0 and leaves the first holder in place, even when the second context asks
    // with the same group.
    EXPECT_EQ(TmCreate(&second.context, "PurgeMess", "NotToolsGroup"), 0);
    EXPECT_EQ(TmGetId("PurgeMess"), id);

    // A context that registers again moves to its new name.
    EXPECT_EQ(TmCreate(&first.context, "PurgeMail", "NotToolsGroup"), id);
    EXPECT_EQ(TmGetId("PurgeMess"), 0);
    EXPECT_EQ(TmGetId("PurgeMail"), id);

    // This frees only the name. The context lives on and keeps its id, as the post below shows.
    TmDestroy("PurgeMail");
    EXPECT_EQ(TmGetId("PurgeMail"), 0);
    EXPECT_EQ(TmCreate(&second.context, "PurgeMail", "NotToolsGroup"), second.context.id());
    // Unregistered, the first context still takes events to its id.
    EXPECT_TRUE(post(first.context.id(), 1330));
    runLoop();
    EXPECT_EQ(first.events, std::vector<int>{1330});
}

TEST(ThreadManager, DestroyedWindowNoLongerRuns) {
    auto widget = std::make_unique<QWidget>();
    WindowContext context(widget.get());
    ASSERT_NE(TmCreate(&context, "ShowLog", "NotToolsGroup"), 0);
    // Here the widget goes before its context, the reverse of the order in Window. The context
    // must notice this, drop its registration and answer a null window.
    widget.reset();
    EXPECT_EQ(TmGetId("ShowLog"), 0);
    EXPECT_EQ(context.window(), nullptr);
}

TEST(ThreadManager, FrameTakesIdOneAndIsNotRegistered) {
    {
        Window frame;
        ASSERT_TRUE(qv::setFrameContext(&frame.context));
        EXPECT_EQ(frame.context.id(), qv::kFrameThread);
        EXPECT_EQ(TmContext(qv::kFrameThread), &frame.context);
        // The frame's context is refused by the register, so its group does not come into being
        // either.
        EXPECT_EQ(TmCreate(&frame.context, "MainMeny", "NotToolsGroup"), 0);
        EXPECT_FALSE(TmQuery("NotToolsGroup"));

        Window other;
        // While one frame context lives a second is turned down, and events to the frame's id
        // still reach the first.
        EXPECT_FALSE(qv::setFrameContext(&other.context));
        EXPECT_TRUE(post(qv::kFrameThread, 1299));
        runLoop();
        EXPECT_EQ(frame.events, std::vector<int>{1299});
        EXPECT_TRUE(other.events.empty());
    }
    // The end of the frame's context frees the id, so posts to it fail until another context takes
    // it.
    EXPECT_EQ(TmContext(qv::kFrameThread), nullptr);
    EXPECT_FALSE(post(qv::kFrameThread, 1299));
    Window next;
    EXPECT_TRUE(qv::setFrameContext(&next.context));
}

TEST(UserEvents, ArriveLaterInTheOrderPosted) {
    std::vector<std::string> log;
    Window a(&log, "a");
    Window b(&log, "b");
    ASSERT_TRUE(post(a.context.id(), 1280));
    ASSERT_TRUE(post(b.context.id(), 1281));
    // Going back to `a` after `b` shows that the order holds across receivers, not just within
    // each one.
    ASSERT_TRUE(post(a.context.id(), 1282));
    EXPECT_TRUE(log.empty()) << "a post must never call the receiver";
    runLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1280", "b:1281", "a:1282"}));
}

TEST(UserEvents, EventsToAContextThatWentAreDropped) {
    std::vector<std::string> log;
    Window kept(&log, "kept");
    int goneId = 0;
    {
        Window gone(&log, "gone");
        goneId = gone.context.id();
        // The post succeeds because the receiver still lives. Its event is lost when the scope
        // ends, without disturbing the one queued behind it for `kept`.
        ASSERT_TRUE(post(goneId, 1365));
        ASSERT_TRUE(post(kept.context.id(), 1366));
    }
    EXPECT_FALSE(post(goneId, 1367));
    EXPECT_FALSE(post(0, 1367));
    runLoop();
    EXPECT_EQ(log, std::vector<std::string>{"kept:1366"});
}

// `shown` tells whether the widget is visible before the event, `state` is what it is given first,
// and `expected` is its state afterwards, leaving activation aside.
struct RestoreCase {
    const char* name;
    bool shown;
    Qt::WindowStates state;
    Qt::WindowStates expected;
};

TEST(RestoreEvent, BringsTheWindowUpAndReachesTheWindow) {
    const RestoreCase cases[] = {
        {"hidden", false, Qt::WindowNoState, Qt::WindowNoState},
        {"minimised", true, Qt::WindowMinimized, Qt::WindowNoState},
        {"minimised from maximised", true, Qt::WindowMinimized | Qt::WindowMaximized,
         Qt::WindowMaximized},
        {"already up", true, Qt::WindowNoState, Qt::WindowNoState},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.widget.setWindowState(c.state);
        if (c.shown) w.widget.show();
        post(w.context.id(), qv::kRestoreEvent);
        // Posting alone must change nothing; the window comes up only when the loop delivers the
        // event.
        EXPECT_EQ(w.widget.isVisible(), c.shown);
        runLoop();
        EXPECT_TRUE(w.widget.isVisible());
        // Whether the window becomes active is masked out, as that is not what is compared. Only
        // the minimised flag may go: Minimized | Maximized must end as Maximized, not as a normal
        // window.
        EXPECT_EQ(w.widget.windowState() & ~Qt::WindowActive, c.expected);
        // The context acts on the event and still passes it to the handler, once.
        EXPECT_EQ(w.events, std::vector<int>{qv::kRestoreEvent});
    }
}

TEST(RestoreEvent, CanBeLeftToTheWindow) {
    Window w;
    w.context.restoreOnEvent = false;
    post(w.context.id(), qv::kRestoreEvent);
    runLoop();
    EXPECT_FALSE(w.widget.isVisible());
    EXPECT_EQ(w.events, std::vector<int>{qv::kRestoreEvent});
}

TEST(RestoreEvent, ActivatesAnMdiSubWindow) {
    QMdiArea area;
    area.resize(800, 600);
    // No delete is needed: the sub-window takes over its content, and the area owns the
    // sub-window.
    auto* browseWidget = new QWidget;
    auto* findWidget = new QWidget;
    QMdiSubWindow* browse = area.addSubWindow(browseWidget);
    QMdiSubWindow* find = area.addSubWindow(findWidget);
    area.show();
    browse->show();
    find->show();
    // The context knows the inner widget, yet it is the enclosing sub-window that has to be
    // restored and activated.
    WindowContext context(browseWidget);
    std::vector<int> events;
    context.onUserEvent = [&](int e) { events.push_back(e); };

    browse->showMinimized();
    area.setActiveSubWindow(find);
    // Both conditions must hold first, or the checks after the loop would pass without the event
    // doing anything.
    ASSERT_TRUE(browse->isMinimized());
    ASSERT_EQ(area.activeSubWindow(), find);

    post(context.id(), qv::kRestoreEvent);
    runLoop();
    EXPECT_FALSE(browse->isMinimized());
    EXPECT_EQ(area.activeSubWindow(), browse);
    EXPECT_EQ(events, std::vector<int>{qv::kRestoreEvent});
}

TEST(DestroyGroup, ClosesTheGroupOnItsOwnTurnAndNothingElse) {
    std::vector<std::string> log;
    Window find(&log, "find");
    Window tree(&log, "tree");
    Window browse(&log, "browse");
    // On the heap because WA_DeleteOnClose makes Qt delete it; the QPointer turns null when that
    // happens.
    auto* deleting = new QWidget;
    deleting->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> deletingAlive(deleting);
    WindowContext deletingContext(deleting);
    TmCreate(&find.context, "FindText", "FindGroup");
    TmCreate(&tree.context, "ThreadTree", "FindGroup");
    TmCreate(&deletingContext, "Classify", "FindGroup");
    TmCreate(&browse.context, "BrowseMsgNmbr", "NotToolsGroup");
    for (QWidget* w : {&find.widget, &tree.widget, &browse.widget, deleting}) w->show();

    // An event posted before the request still finds the window open.
    post(find.context.id(), 1303);
    // Replaced after the post but before the loop runs, so the queued event meets this handler. It
    // logs " open" only while the widget is visible, which proves that delivery came before the
    // close.
    find.context.onUserEvent = [&](int e) {
        log.push_back("find:" + std::to_string(e) + (find.widget.isVisible() ? " open" : ""));
    };
    // The call only queues the request: windows and group stay as they are until the loop runs.
    TmDestroyGroup("FindGroup");
    EXPECT_TRUE(find.widget.isVisible());
    EXPECT_TRUE(tree.widget.isVisible());
    EXPECT_TRUE(TmQuery("FindGroup"));

    runLoop();
    EXPECT_EQ(log, std::vector<std::string>{"find:1303 open"});
    EXPECT_FALSE(find.widget.isVisible());
    EXPECT_FALSE(tree.widget.isVisible());
    // The contexts of `find` and `tree` still exist here, so it is the closing that took them off
    // the register.
    EXPECT_FALSE(TmQuery("FindGroup"));
    EXPECT_EQ(TmGetId("FindText"), 0);
    EXPECT_TRUE(browse.widget.isVisible());
    EXPECT_EQ(TmGetId("BrowseMsgNmbr"), browse.context.id());

    // The close only scheduled the deletion, and runLoop() does not carry it out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(deletingAlive.isNull());
}

TEST(DestroyGroup, WindowsThatRefuseOrDecideForThemselvesStay) {
    StubbornWidget stubborn;
    WindowContext stubbornContext(&stubborn);
    Window own;
    int closeRequests = 0;
    // With this handler set, the request is handed to the window instead of closing it, so the
    // widget stays visible until its owner acts.
    own.context.onCloseRequest = [&] { ++closeRequests; };
    TmCreate(&stubbornContext, "RebuildIt", "ImportGroup");
    TmCreate(&own.context, "ImportIt", "ImportGroup");
    stubborn.show();
    own.widget.show();

    TmDestroyGroup("ImportGroup");
    EXPECT_EQ(closeRequests, 0);
    runLoop();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(own.widget.isVisible());
    EXPECT_TRUE(stubborn.isVisible());
    // A refused close keeps the registration, and so the name stays taken and the group still
    // counts as running.
    EXPECT_EQ(TmGetId("RebuildIt"), stubbornContext.id());
    EXPECT_TRUE(TmQuery("ImportGroup"));
}

TEST(DestroyGroup, ClosesAnMdiChildWithItsSubWindow) {
    QMdiArea area;
    auto* content = new QWidget;
    QPointer<QMdiSubWindow> sub = area.addSubWindow(content);
    area.show();
    sub->show();
    WindowContext context(content);
    TmCreate(&context, "BrowseMail", "NotToolsGroup");
    TmDestroyGroup("NotToolsGroup");
    runLoop();
    // The group is already gone at the close, before the widgets are deleted below.
    EXPECT_FALSE(TmQuery("NotToolsGroup"));
    // A sub-window deletes itself on close, and its content with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sub.isNull());
    EXPECT_TRUE(area.subWindowList().isEmpty());
    EXPECT_EQ(context.window(), nullptr);
}

TEST(StartWindow, RunsAfterTheCallerReturnsToTheLoop) {
    std::vector<std::string> log;
    Window frame(&log, "frame");
    post(frame.context.id(), 1288);
    // The start waits in the same queue as the user events, so 1288, posted earlier, is handled
    // first.
    qv::startWindow([&] { log.push_back("started"); });
    EXPECT_TRUE(log.empty());
    runLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"frame:1288", "started"}));
}

TEST(IdleProcedure, RunsFromTheLoopUntilRemoved) {
    int runs = 0;
    qv::setIdleProcedure([&] { ++runs; }, 0);
    EXPECT_EQ(runs, 0);
    runLoop();
    // At least one run, since the number of runs in a pass is not fixed.
    EXPECT_GE(runs, 1);

    int replaced = 0;
    qv::setIdleProcedure([&] { ++replaced; }, 0);
    // Taken after the replacement, so any further run of the old procedure would show as a
    // difference.
    const int before = runs;
    runLoop();
    EXPECT_EQ(runs, before);
    EXPECT_GE(replaced, 1);

    // An empty function removes the procedure. It must go before the test returns, because the
    // lambda refers to local variables that end with it.
    qv::setIdleProcedure({}, 0);
    replaced = 0;
    runLoop();
    EXPECT_EQ(replaced, 0);
}

TEST(IdleProcedure, WaitsItsMinimumInterval) {
    int runs = 0;
    qv::setIdleProcedure([&] { ++runs; }, 15);
    // Neither pass waits, so both are expected to end before the interval of 15 is over.
    runLoop();
    runLoop();
    EXPECT_EQ(runs, 0);
    qv::setIdleProcedure({}, 0);
}

}  // namespace
