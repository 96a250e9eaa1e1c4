// The task start window, driven offscreen on a clock of the test's own: the countdown and its
// end, each processing option with OK, the countdown's end without OK, and Abort.
#include "import/starttask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <vector>

#include "core/guiinstall.h"
#include "import/taskfixture.h"
#include "import/taskrun.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

using qv::makeTime;
using qv::Moment;
using qv::StartTask;

namespace {

// Every task added here gets this one id, so a test that adds a second task has to empty the task
// files first.
constexpr std::uint32_t kTask = 9000;

// Each test adds a task, opens the real window over a hand-moved clock, and then reads the outcome
// from shared program state: Mem.DoTask, GlobalResponse, the postponement, the task record and the
// events caught by the frame. A run that goes ahead leaves DoTask at 2 and sends kNextBatchEvent;
// a window that closes without a run leaves DoTask at 0 and sends 1331. Closing resets DoTask, so
// a test that opens a second window must set it to 1 again.
class StartWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qv::Mem.DoTask = 1;  // as the monitor leaves it
        qv::SetPostponement(Moment{});
    }
    // A test that stopped at a failed assertion can leave its window open. It is closed here,
    // while the fixture's members still exist, because the window's clock reads them through the
    // captured pointer. The state after that belongs to the whole process and would otherwise leak
    // into the next test.
    void TearDown() override {
        if (!window.isNull()) window->close();
        QApplication::processEvents();
        qv::Mem.DoTask = 0;
        qv::SetPostponement(Moment{});
        qv::NextTask(11);
    }
    // A due task with a definition; `task` says how it is due.
    void addDue(qvtest::TaskFields task) {
        task.id = kTask;
        qvtest::addTask(task);
        qvtest::addTaskDefinition(kTask, 1);
    }
    // The window is not owned here: it goes away by itself after closing, and the QPointer then
    // turns null. The raw pointer returned dangles from that moment, so a test must not use it
    // after closed() and has to take a new one from the next open().
    StartTask* open() {
        window = new StartTask([this] {
            // Counting the reads lets pass() tell that a timer tick has seen the new time, without
            // guessing at real delays.
            ++reads;
            return now;
        });
        window->open();
        return window;
    }
    // Moves the clock on and waits until the window's timer has read it, however loaded the
    // machine.
    void pass(std::int32_t hundredths) {
        now.time += hundredths;
        // A sum equal to kTimeOneDay still belongs to the same day; a greater one wraps. The date
        // moves by one day at most, so a single call must not pass more than a day.
        if (now.time > qv::kTimeOneDay) {
            now.time -= qv::kTimeOneDay;
            ++now.date;
        }
        // No tick can run between setting the clock and this line, so any read beyond this count
        // has seen the new time. The wait also ends when the window goes, since a closed window
        // reads no clock.
        const int before = reads;
        qvtest::turnUntil([&] { return reads > before || window.isNull(); });
        QTest::qWait(20);  // and whatever that tick set off
    }
    bool closed() {
        return qvtest::turnUntil([this] { return window.isNull(); });
    }
    std::string title() const { return qv::fromDisplay(window->windowTitle()); }
    // Pending events are delivered first, then the list is swapped out, so each call returns just
    // what arrived since the previous one.
    std::vector<int> sent() {
        QApplication::processEvents();
        std::vector<int> out;
        out.swap(frame.events);
        return out;
    }

    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
    // Taken once, so that a real midnight during the test cannot split its dates. It must stay
    // above now, which is initialised from it.
    const std::int32_t today = qv::today();
    Moment now{today, makeTime(10, 0, 0)};
    int reads = 0;
    QPointer<StartTask> window;
};

TEST_F(StartWindow, ShowsTheTaskAndCountsDownToTheRun) {
    addDue({.description = "Morning mail",
            .runNextDate = today - 1,
            .runNextTime = makeTime(8, 15, 0)});
    StartTask* w = open();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_NE(qv::TmGetId("StartTask"), 0);
    EXPECT_EQ(title(), " Task processing starts in 60 seconds");
    EXPECT_EQ(qv::fromDisplay(w->instruction()->toPlainText()).size(), 309u - 3u);  // CR LF: LF
    ASSERT_EQ(w->taskList()->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = w->taskList()->topLevelItem(0);
    EXPECT_EQ(w->taskList()->headerItem()->text(0).toStdString(), "Task ");
    EXPECT_EQ(w->taskList()->headerItem()->text(1).toStdString(), "Next date");
    EXPECT_EQ(w->taskList()->headerItem()->text(2).toStdString(), "Next time");
    EXPECT_EQ(row->text(0).toStdString(), "Morning mail");
    EXPECT_EQ(row->text(1).toStdString(), qv::formatDate(today - 1, "@D17"));
    EXPECT_EQ(row->text(2).toStdString(), "08:15:00");
    EXPECT_EQ(w->option(), StartTask::kRunNow);
    EXPECT_FALSE(w->hoursBox()->isVisible());

    pass(300);  // 3 s: shown only at multiples of five
    EXPECT_EQ(title(), " Task processing starts in 60 seconds");
    pass(200);
    EXPECT_EQ(title(), " Task processing starts in 55 seconds");
    // 3 + 2 + 50 seconds have gone by, so five remain, padded to two digits.
    pass(5000);
    EXPECT_EQ(title(), " Task processing starts in 05 seconds");
    // 59.9 seconds in all: one step short of the end, the window must still stand and DoTask must
    // be untouched.
    pass(490);
    EXPECT_EQ(qv::Mem.DoTask, 1);
    EXPECT_FALSE(window.isNull());
    pass(10);  // 60 s: the run is decided, and begins at the next tick
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Mem.DoTask, 2);
    EXPECT_EQ(qv::GlobalResponse, 1);
    EXPECT_EQ(sent(), std::vector<int>{qv::kNextBatchEvent});
    qvtest::TaskImage running{};
    // Call 16 fills the buffer with the raw record of the task to be run. Copying it over the TAS
    // record makes its fields readable by name.
    qv::NextTask(16, qv::kTaskRecordBytes, running.data());
    qv::TAS.file.clear();
    std::memcpy(qv::TAS.file.record(), running.data(), running.size());
    EXPECT_EQ(qv::TAS.ID, kTask);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(StartWindow, ACountdownOverMidnightEndsAMinuteAfterItsStart) {
    addDue({.description = "Late", .runNowDate = today, .runNowTime = 100});
    now = Moment{today, makeTime(23, 59, 30)};
    StartTask* w = open();
    // Due by its run-now stamp: the row shows the moment it is offered.
    EXPECT_EQ(w->taskList()->topLevelItem(0)->text(2).toStdString(), "23:59:30");
    // 23:59:30 plus 59.99 seconds is 00:00:29.99 on the next day. The time of day is now smaller
    // than at the start, so the countdown has to take the date into account; one more hundredth
    // completes the minute.
    pass(5999);
    EXPECT_EQ(now.date, today + 1);
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(qv::Mem.DoTask, 1);
    pass(1);
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Mem.DoTask, 2);
}

TEST_F(StartWindow, RunNowWithOkStartsAtOnceUnlessABusyWindowIsOpen) {
    addDue({.description = "Now", .runNextDate = today - 1});
    open()->okButton()->click();
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Mem.DoTask, 2);
    EXPECT_EQ(sent(), std::vector<int>{qv::kNextBatchEvent});

    qv::Mem.DoTask = 1;
    qv::NextTask(11);
    // The task is still due, because the first half merely decided on its run and never carried it
    // out. Call 14 below undoes this one right after the click, so the refusal has to be decided
    // within the click itself.
    qv::NextTask(12);  // a busy window opens meanwhile
    open()->okButton()->click();
    qv::NextTask(14);
    EXPECT_TRUE(closed());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastText(), "Another Task is already active!");
    EXPECT_EQ(rec.lastCaption(), " Task Start Error ");
    EXPECT_EQ(rec.boxes[0].icon, qv::Icon::Information);
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(qv::GlobalResponse, 2);
    EXPECT_EQ(sent(), std::vector<int>{1331});
}

// The refusal is the same as after OK, but the end of the countdown shows no message box.
TEST_F(StartWindow, ABusyWindowAtTheEndOfTheCountdownMeansNoRunAndNoMessage) {
    addDue({.description = "Busy", .runNextDate = today - 1});
    open();
    qv::NextTask(12);
    pass(6000);
    qv::NextTask(14);
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(sent(), std::vector<int>{1331});
}

TEST_F(StartWindow, PostponeHoldsTheMonitorBackAndTheCountdownEndsWithoutARun) {
    addDue({.description = "Later", .runNextDate = today - 1});
    now = Moment{today, makeTime(22, 30, 0)};
    StartTask* w = open();
    // Postpone takes effect as soon as it is chosen, without OK. The hours count from the clock's
    // present moment: 22:30 plus one hour is 23:30 today, while three hours give 01:30 tomorrow,
    // so the date must move as well.
    w->chooseOption(StartTask::kPostpone);
    EXPECT_TRUE(w->hoursBox()->isVisible());
    EXPECT_TRUE(w->hoursLabel()->isVisible());
    EXPECT_EQ(w->hoursLabel()->text().toStdString(), "hour(s)");
    EXPECT_EQ(w->hoursBox()->value(), 1);
    EXPECT_EQ(title(), " Task processing postponed 1 hour(s)");
    EXPECT_EQ(qv::Postponement().date, today);
    EXPECT_EQ(qv::Postponement().time, makeTime(23, 30, 0));
    w->hoursBox()->setValue(3);
    EXPECT_EQ(title(), " Task processing postponed 3 hour(s)");
    EXPECT_EQ(qv::Postponement().date, today + 1);
    EXPECT_EQ(qv::Postponement().time, makeTime(1, 30, 0));
    pass(3000);
    EXPECT_EQ(title(), " Task processing postponed 3 hour(s)");  // no countdown any more
    // The title no longer counts, yet the window still closes 60 seconds after it opened.
    pass(3000);
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(qv::GlobalResponse, 2);
    EXPECT_EQ(sent(), std::vector<int>{1331});
    EXPECT_EQ(qv::Postponement().time, makeTime(1, 30, 0));  // it stands

    // Another option takes the postponement back.
    qv::Mem.DoTask = 1;
    w = open();
    w->chooseOption(StartTask::kPostpone);
    w->chooseOption(StartTask::kSkip);
    EXPECT_FALSE(w->hoursBox()->isVisible());
    // A postponement taken back reads as date 1 and time 1, not as zeros.
    EXPECT_EQ(qv::Postponement().date, 1);
    EXPECT_EQ(qv::Postponement().time, 1);
}

TEST_F(StartWindow, AbortClearsAPostponementAndTheTaskStaysDue) {
    addDue({.description = "Abort", .runNextDate = today - 1});
    // This postponement ran out yesterday, so it does not stand in the way of the window, and
    // Abort must still reset it.
    qv::SetPostponement(Moment{today - 1, makeTime(9, 0, 0)});
    open()->abortButton()->click();
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Postponement().date, 1);
    EXPECT_EQ(qv::Postponement().time, 1);
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(sent(), std::vector<int>{1331});
    qvtest::TaskImage due{};
    // Abort leaves the task record alone, so the search finds the same task due again.
    EXPECT_EQ(qv::FindDueTask(qv::kTaskRecordBytes, due.data()), 1);
}

TEST_F(StartWindow, SkipMovesAWeeklyTaskOnAndEndsARunNowOnlyTask) {
    // The expected record after a skip. A weekly task due today moves to the same weekday next
    // week, today + 7, and notes today as its last run. A task with nothing but a run-now stamp
    // has no next date left and becomes inactive. Where a next run already exists, the stamp is
    // cleared, the date today + 9 stays, and no last run is noted.
    struct Case {
        const char* what;
        qvtest::TaskFields task;
        std::int32_t nextDate;
        std::uint8_t active;
        std::int32_t lastRun;  // the skip's day where the schedule moved on
    } cases[] = {
        {"weekly on today's weekday",
         {.description = "Weekly",
          .runNextDate = today,
          .runNextTime = 1,
          .weekdays = {qv::weekday(today) + 1}},
         today + 7,
         1,
         today},
        {"due only by its run-now stamp",
         {.description = "Once", .runNowDate = today, .runNowTime = 100},
         0,
         0,
         0},
        {"run-now with a next run of its own",
         {.description = "Stamp",
          .runNowDate = today,
          .runNowTime = 100,
          .runNextDate = today + 9,
          .runNextTime = 300},
         today + 9,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addDue(c.task);
        StartTask* w = open();
        w->chooseOption(StartTask::kSkip);
        w->okButton()->click();
        EXPECT_TRUE(closed());
        ASSERT_TRUE(qvtest::readTask(kTask));
        EXPECT_EQ(qv::TAS.RUNNEXTDATE, c.nextDate);
        EXPECT_EQ(qv::TAS.ACTIVE, c.active);
        EXPECT_EQ(qv::TAS.RUNNOWDATE, 0);
        EXPECT_EQ(qv::TAS.RUNNOWTIME, 0);
        EXPECT_EQ(qv::TAS.LASTRUNDATE, c.lastRun);
        EXPECT_EQ(qv::Mem.DoTask, 0);
        // Every case adds its task under the same id, so the files are emptied before the next
        // one; otherwise readTask could meet the earlier record.
        qv::OP_CLOSE(qv::kEmpty, 26);
        qv::OP_CLOSE(qv::kEmpty, 35);
        qv::Mem.DoTask = 1;
    }
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

// Unlike Postpone, Skip acts on OK alone. When the countdown runs out with Skip merely chosen,
// there is no run and the record keeps its date, so the task remains due.
TEST_F(StartWindow, SkipChosenWithoutOkSkipsNothing) {
    addDue({.description = "Not skipped", .runNextDate = today - 1, .weekdays = {1}});
    open()->chooseOption(StartTask::kSkip);
    pass(6000);
    EXPECT_TRUE(closed());
    ASSERT_TRUE(qvtest::readTask(kTask));
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, today - 1);
    EXPECT_EQ(qv::TAS.LASTRUNDATE, 0);
    qvtest::TaskImage due{};
    EXPECT_EQ(qv::FindDueTask(qv::kTaskRecordBytes, due.data()), 1);
}

TEST_F(StartWindow, DeactivateTheTaskOrTheWholeTaskManager) {
    addDue({.description = "Off", .runNextDate = today - 1});
    StartTask* w = open();
    w->chooseOption(StartTask::kDeactivateTask);
    w->okButton()->click();
    EXPECT_TRUE(closed());
    ASSERT_TRUE(qvtest::readTask(kTask));
    EXPECT_EQ(qv::TAS.ACTIVE, 0);

    // The first half switched the task off; it must be active again, or the second window would
    // find nothing due and close at once.
    qvtest::editTask(kTask, [] { qv::TAS.ACTIVE = 1; });
    qv::Mem.DoTask = 1;
    w = open();
    w->chooseOption(StartTask::kDeactivateManager);
    w->okButton()->click();
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::KonfigValue(48), 1);
    // It is in the settings file at once, not only in memory: a fresh load finds it.
    std::int32_t v = 0;
    std::string t;
    qv::Konfig(7, 48, v, t);
    qv::Konfig(6, 0, v, t);
    EXPECT_EQ(qv::KonfigValue(48), 1);
    ASSERT_TRUE(qvtest::readTask(kTask));
    // Switching off the manager changes setting 48 and leaves the task's own flag as it was.
    EXPECT_EQ(qv::TAS.ACTIVE, 1);
}

// The clock is never moved here: the window must close without waiting for the countdown. What
// open() returns is ignored, since the window may not last long enough to be used.
TEST_F(StartWindow, ATaskNoLongerDueClosesTheWindowAtOnce) {
    addDue({.description = "Gone", .runNextDate = today + 1});
    open();
    EXPECT_TRUE(closed());
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(qv::GlobalResponse, 2);
    EXPECT_EQ(sent(), std::vector<int>{1331});
    EXPECT_EQ(qv::TmGetId("StartTask"), 0);
}

}  // namespace
