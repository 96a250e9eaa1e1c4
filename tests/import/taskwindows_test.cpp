// The task list and form, driven offscreen as the user drives them: tasks added, changed and
// deleted through the list, the run-information rule, the repeats, the task's definitions
// dropped from the definition list, and what a refused "OK" leaves behind.
#include "import/taskwindows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "import/taskrun.h"
#include "runtime/browse.h"
#include "runtime/datetime.h"
#include "runtime/windows.h"
#include "scheduleinstall.h"
#include "support/recorder.h"

using qv::BrowseTasks;
using qv::TaskForm;
using qvtest::control;
using qvtest::Recorder;
using qvtest::tick;
using qvtest::type;

namespace {

using Links = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A copy of the fields the tests compare. TAS is one shared record that the next read overwrites,
// so results have to be copied out of it before anything else uses the file.
struct StoredTask {
    std::uint32_t id;
    std::string description;
    std::int32_t runNowDate, runNowTime, nextDate, nextTime;
    std::vector<int> days, monthDays;
    bool active;
};

// Reads every task from the file, not from the list window, so the tests see what was really
// stored.
std::vector<StoredTask> tasks() {
    return qvtest::records<StoredTask>(26, qv::TAS.file, [] {
        StoredTask t{qv::TAS.ID,
                     qv::TAS.DESCRIPTION.str(),
                     qv::TAS.RUNNOWDATE,
                     qv::TAS.RUNNOWTIME,
                     qv::TAS.RUNNEXTDATE,
                     qv::TAS.RUNNEXTTIME,
                     {},
                     {},
                     qv::TAS.ACTIVE != 0};
        // The record counts its days from 1 and the vector from 0, with Sunday first: Monday is
        // DAYS[2] in the record and days[1] here.
        for (std::size_t i = 1; i <= 7; ++i) t.days.push_back(qv::TAS.DAYS[i]);
        for (std::size_t i = 1; i <= 5; ++i) t.monthDays.push_back(qv::TAS.MONTHDAYS[i]);
        return t;
    });
}

// An installation with the task list open.
struct TaskWindows : ::testing::Test {
    // A failed assertion in SetUp keeps the test body from running, so the tests can use the list
    // without checking it again.
    void SetUp() override {
        list = qvtest::startedWindow<BrowseTasks>(204, qv::kBrowseTasksName);
        ASSERT_NE(list, nullptr);
    }
    // Runs the form of `request` from the list, with `act` on it once it shows; a form that
    // `act` leaves open is cancelled.
    void withForm(int request, const std::function<void(TaskForm*)>& act) {
        // The timer is set before the request because the form runs its own event loop inside that
        // call: the request returns when the form has closed, and `act` gets its turn from within.
        QTimer::singleShot(0, [this, act] {
            // The pointer turns null if `act` gets the form destroyed, so the check after it does
            // not touch a form that is gone.
            QPointer<TaskForm> f = list->form();
            ASSERT_FALSE(f.isNull());
            act(f);
            // Without this, a form that refused its OK would stay open, and the request below
            // would not come back.
            if (f && f->isVisible()) f->reject();
        });
        list->request(request);
    }
    // The list shows the rows it read when it was built. Tasks that a test writes straight to the
    // files appear, and can be chosen by a request, once it has been read again.
    void refresh() { list->view()->engine()->rebuildFromTop(); }

    qvtest::ScheduleInstallation inst;
    Recorder rec;
    qvtest::FrameEvents frame;
    BrowseTasks* list = nullptr;
};

// Whether the click closes the form depends on what was entered: a refused OK leaves it open for
// `withForm` to cancel.
void ok(TaskForm* f) {
    control<QPushButton>(f, "OK")->click();
}

// Hands the data straight to the form instead of playing a mouse drag, and returns whether the
// form took it. Another `kind` stands for data dragged from somewhere else.
bool drop(TaskForm* f, const QByteArray& id, const char* kind = qv::kBatchDragKind) {
    QMimeData data;
    data.setData(kind, id);
    return f->dropped(&data);
}

// The names in the order shown, which the tests compare with the run order.
std::vector<std::string> listed(TaskForm* f) {
    std::vector<std::string> out;
    auto* l = control<QTreeWidget>(f, "Definitions");
    for (int i = 0; i < l->topLevelItemCount(); ++i)
        out.push_back(l->topLevelItem(i)->text(0).toStdString());
    return out;
}

TEST_F(TaskWindows, TheListShowsEachTasksRunsAndCountsAsABusyWindow) {
    const std::uint32_t id = inst.addTask("Nightly", {});
    // The record is read by its id before the change so that the fields not set here keep their
    // values. The file is closed again before the list reads it anew.
    qv::OP_CLOSE(qv::kOpen, 26);
    qv::TAS.ID = id;
    ASSERT_TRUE(qv::TAS.file.get(qv::TAS.IDKEY));
    qv::TAS.ACTIVE = 1;
    qv::TAS.RUNNEXTDATE = qv::makeDate(3, 3, 2025);
    qv::TAS.RUNNEXTTIME = qv::makeTime(8, 30, 0);
    ASSERT_EQ(qv::UppDat(qv::TAS.file, qv::kOpChange, qv::kReport), 1);
    qv::OP_CLOSE(qv::kClose, 26);
    refresh();
    ASSERT_EQ(list->view()->engine()->rows(), 1);
    std::vector<std::string> cells;
    for (const qv::BrowseCell& c : list->view()->engine()->row(0).cells)
        cells.push_back(c.text.toStdString());
    EXPECT_EQ(cells, (std::vector<std::string>{"Nightly", " Yes", "2025-03-03", "08:30", "", ""}));
    // The open list is counted by the same counter that the run uses, so a run can tell that a
    // task window is in use.
    EXPECT_EQ(qv::NextTask(13), 1);
    EXPECT_EQ(list->view()->toolTip().toStdString(), "List of scheduled tasks");

    // The frame chooses its database again when the last of the two lists closes.
    auto* batches = qvtest::startedWindow<qv::BrowseBatch>(205, qv::kBrowseBatchName);
    ASSERT_NE(batches, nullptr);
    qv::placeCarrier(list)->close();
    EXPECT_TRUE(qvtest::windowClosed(qv::kBrowseTasksName));
    // The definition list is still open, so closing the first list sends nothing. The event comes
    // with the second, whichever of the two that is.
    EXPECT_TRUE(frame.events.empty());
    qv::placeCarrier(batches)->close();
    EXPECT_TRUE(qvtest::windowClosed(qv::kBrowseBatchName));
    EXPECT_EQ(frame.events, std::vector<int>{1299});
    EXPECT_EQ(qv::NextTask(13), 0);
}

TEST_F(TaskWindows, ANewTaskWithATitleOnlyIsStoredInactive) {
    EXPECT_EQ(list->windowTitle().toStdString(), " Scheduled Tasks [0]");
    withForm(1, [&](TaskForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), " Add New Task");
        EXPECT_EQ(control<QPushButton>(f, "OK")->toolTip().toStdString(), " Accept new Task");
        // A new task has no next run and no run-now stamp, so it starts out deactivated, and there
        // is no time yet that a weekly repeat could use.
        EXPECT_TRUE(control<QCheckBox>(f, "Deactivate")->isChecked());
        EXPECT_FALSE(control<QGroupBox>(f, "WeeklyGroup")->isEnabled());
        type(control<QLineEdit>(f, "Description"), "Title only");
        ok(f);
    });
    const std::vector<StoredTask> t = tasks();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].description, "Title only");
    EXPECT_FALSE(t[0].active);
    EXPECT_EQ(t[0].nextDate, 0);
    EXPECT_TRUE(qvtest::taskLinks().empty());
    // The number in the title follows the stored tasks: it was 0 before the form and is 1 after
    // it.
    EXPECT_EQ(list->windowTitle().toStdString(), " Scheduled Tasks [1]");
}

TEST_F(TaskWindows, ANewTaskWithItsNextRunRepeatsOnTheWeekdaysOrTheDayOfMonthChosen) {
    withForm(1, [&](TaskForm* f) {
        type(control<QLineEdit>(f, "Description"), "Weekly");
        type(control<QLineEdit>(f, "NextDate"), "2025-03-03");
        type(control<QLineEdit>(f, "NextTime"), "08:30");
        // The repeat can be chosen once a next run is given, and its time is taken from that run:
        // 08:30 appears in WeeklyTime without being typed.
        EXPECT_TRUE(control<QGroupBox>(f, "WeeklyGroup")->isEnabled());
        EXPECT_EQ(control<QLineEdit>(f, "WeeklyTime")->text().toStdString(), "08:30");
        tick(control<QCheckBox>(f, "Monday"), true);
        tick(control<QCheckBox>(f, "Thursday"), true);
        ok(f);
    });
    std::vector<StoredTask> t = tasks();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].active);
    EXPECT_EQ(t[0].nextDate, qv::makeDate(3, 3, 2025));
    EXPECT_EQ(t[0].nextTime, qv::makeTime(8, 30, 0));
    // Monday and Thursday are the second and fifth places of a week that starts on Sunday.
    EXPECT_EQ(t[0].days, (std::vector<int>{0, 1, 0, 0, 1, 0, 0}));

    // A day of the month clears the weekdays.
    withForm(2, [&](TaskForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), " Update Task");
        EXPECT_TRUE(control<QCheckBox>(f, "Monday")->isChecked());
        auto* day = control<QLineEdit>(f, "MonthDay1");
        day->setText("15");
        // Qt sends textEdited for typing but not for setText, so the signal is sent by hand to
        // make the form react as it would to a user.
        emit day->textEdited("15");
        EXPECT_FALSE(control<QCheckBox>(f, "Monday")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(f, "Thursday")->isChecked());
        ok(f);
    });
    t = tasks();
    ASSERT_EQ(t.size(), 1u);
    // The two repeats exclude each other in the stored record too, not just in the boxes: all
    // seven days are 0 once 15 is set.
    EXPECT_EQ(t[0].days, std::vector<int>(7, 0));
    EXPECT_EQ(t[0].monthDays, (std::vector<int>{15, 0, 0, 0, 0}));
    EXPECT_TRUE(t[0].active);
}

TEST_F(TaskWindows, ANextDateWithoutATimeStoresNothing) {
    withForm(1, [&](TaskForm* f) {
        // A date the picture refuses is shown again as it was.
        type(control<QLineEdit>(f, "NextDate"), "2025-13-45");
        // The field was empty before, so empty is what it goes back to. The focus stays on it so
        // that the date can be typed again.
        EXPECT_TRUE(control<QLineEdit>(f, "NextDate")->text().isEmpty());
        EXPECT_EQ(f->focusWidget(), control<QLineEdit>(f, "NextDate"));
        type(control<QLineEdit>(f, "NextDate"), "2025-03-03");
        ok(f);
        // The refused OK keeps the form open and moves the focus to the field that is missing.
        // `withForm` then cancels the form, so nothing is stored on the way out either.
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->focusWidget(), control<QLineEdit>(f, "NextTime"));
    });
    EXPECT_TRUE(tasks().empty());
}

TEST_F(TaskWindows, RunNowMakesATaskWithoutNextRunActiveWithTodaysStamp) {
    withForm(1, [&](TaskForm* f) {
        tick(control<QCheckBox>(f, "RunNow"), true);
        // The stamp counts as run information, so ticking it is enough to take the deactivation
        // off without a next run.
        EXPECT_FALSE(control<QCheckBox>(f, "Deactivate")->isChecked());
        ok(f);
    });
    const std::vector<StoredTask> t = tasks();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].active);
    EXPECT_EQ(t[0].runNowDate, qv::today());
    // The time depends on the moment of the click, so the test asks just that one was set.
    EXPECT_NE(t[0].runNowTime, 0);
}

// Clearing the next run of an active task leaves it inactive, not due at once.
TEST_F(TaskWindows, ClearingTheNextRunOfAnActiveTaskDeactivatesIt) {
    withForm(1, [&](TaskForm* f) {
        type(control<QLineEdit>(f, "NextDate"), "2025-03-03");
        type(control<QLineEdit>(f, "NextTime"), "08:30");
        EXPECT_FALSE(control<QCheckBox>(f, "Deactivate")->isChecked());
        type(control<QLineEdit>(f, "NextDate"), "");
        // Removing the date is enough to tick the box, while the time is still in its field.
        EXPECT_TRUE(control<QCheckBox>(f, "Deactivate")->isChecked());
        type(control<QLineEdit>(f, "NextTime"), "");
        ok(f);
    });
    const std::vector<StoredTask> t = tasks();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FALSE(t[0].active);
}

TEST_F(TaskWindows, ATaskWithoutRunInformationCannotBeMadeActive) {
    withForm(1, [&](TaskForm* f) {
        auto* deactivate = control<QCheckBox>(f, "Deactivate");
        // The box starts ticked, so this click tries to clear it. The form answers with a warning
        // and ticks it again, leaving the task as inactive as it was.
        deactivate->click();
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.lastCaption(), " Warning! ");
        EXPECT_EQ(rec.lastText(), " A Task without run information cannot be active!");
        EXPECT_TRUE(deactivate->isChecked());
    });
    EXPECT_TRUE(tasks().empty());
}

TEST_F(TaskWindows, DefinitionsDroppedOnTheFormAreListedOnceInRunOrder) {
    const std::uint32_t first = inst.addDefinition("First");
    const std::uint32_t second = inst.addDefinition("Second");
    auto* batches = qvtest::startedWindow<qv::BrowseBatch>(205, qv::kBrowseBatchName);
    ASSERT_NE(batches, nullptr);
    withForm(1, [&](TaskForm* f) {
        // Reading from the bottom puts the list on its last row, so the definition dragged is
        // Second. The drag carries nothing but the id, written as decimal text.
        batches->view()->engine()->rebuildFromBottom();
        ASSERT_EQ(batches->dragData(), QByteArray::number(second));
        EXPECT_TRUE(drop(f, batches->dragData()));
        // The id is a valid one; the kind of the data is what makes the form refuse it.
        EXPECT_FALSE(drop(f, QByteArray::number(first), "text/plain"));
        EXPECT_EQ(listed(f), std::vector<std::string>{"Second"});
        f->dropDefinition(first);
        // Dropping a definition again is accepted, since it is in the list afterwards, but it adds
        // no second row.
        EXPECT_TRUE(drop(f, QByteArray::number(second)));
        // Second was dropped before First. The rows follow the order in which the definitions run,
        // not the order of the drops, and the stored links below agree with it.
        EXPECT_EQ(listed(f), (std::vector<std::string>{"First", "Second"}));
        control<QPushButton>(f, "SelectDefinition")->click();
        tick(control<QCheckBox>(f, "RunNow"), true);
        ok(f);
    });
    // Select posts its event to the frame, so the queue is worked off before the frame's list is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(frame.events, std::vector<int>{qv::kShowDefinitionsEvent});
    ASSERT_EQ(tasks().size(), 1u);
    const std::uint32_t task = tasks()[0].id;
    EXPECT_EQ(qvtest::taskLinks(), (Links{{task, first}, {task, second}}));
}

// The frame opens the definition list in its area, under the form: Select puts it beside the
// form, where definitions can be dragged from it.
TEST_F(TaskWindows, EveryTabsInstructionShowsWhole) {
    withForm(1, [](TaskForm* f) { qvtest::expectWholeInstructions(f); });
}

TEST_F(TaskWindows, SelectShowsTheDefinitionListBesideTheForm) {
    inst.addDefinition("First");
    QMainWindow window;
    // Stands in for the frame's window. With the area registered, a list started during the test
    // opens inside it and not as a window of its own.
    auto* area = new QMdiArea;
    window.setCentralWidget(area);
    window.resize(1000, 760);
    window.show();
    qv::setChildArea(area);
    // Replaces the recorder's own handler, so the event has to be noted here as well before the
    // list is started.
    frame.context.onUserEvent = [this](int e) {
        frame.events.push_back(e);
        if (e == qv::kShowDefinitionsEvent) qv::SemaFore(205);  // as the frame does
    };
    withForm(1, [&](TaskForm* f) {
        control<QPushButton>(f, "SelectDefinition")->click();
        QWidget* list = nullptr;
        // Looks the list up anew at each try, because it opens later, from the posted event, and
        // has no id until then. The test is true when the list runs and does not overlap the form.
        const auto apart = [&] {
            const int id = qv::TmGetId(qv::kBrowseBatchName);
            list = id == 0 ? nullptr : qv::placeCarrier(qv::TmContext(id)->window());
            // The form is a top-level window with screen coordinates, while the list's geometry is
            // relative to the area. The list is therefore mapped to the screen before the two are
            // compared.
            return list != nullptr &&
                   !f->frameGeometry().intersects(
                       QRect(list->mapToGlobal(QPoint(0, 0)), list->frameGeometry().size()));
        };
        EXPECT_TRUE(QTest::qWaitFor(apart, 2000));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(area->viewport()->rect().contains(list->geometry()));
        EXPECT_TRUE(
            QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).contains(f->frameGeometry()));
    });
    EXPECT_EQ(frame.events, std::vector<int>{qv::kShowDefinitionsEvent});
    // The list lives in an area that is a local of this test. It is closed and the area
    // unregistered before both go, or later windows would be placed in an area that no longer
    // exists.
    qv::closeRunningWindow(qv::kBrowseBatchName);
    qv::setChildArea(nullptr);
}

TEST_F(TaskWindows, AChangeRemovesAndAddsTheTasksDefinitions) {
    const std::uint32_t a = inst.addDefinition("A"), b = inst.addDefinition("B"),
                        c = inst.addDefinition("C");
    const std::uint32_t task = inst.addTask("Three", {a, b});
    refresh();
    withForm(2, [&](TaskForm* f) {
        EXPECT_EQ(listed(f), (std::vector<std::string>{"A", "B"}));
        auto* l = control<QTreeWidget>(f, "Definitions");
        // Row 0 is taken both times: once A is removed, B moves up into its place.
        for (int i = 0; i < 2; ++i) {
            l->setCurrentItem(l->topLevelItem(0));
            control<QPushButton>(f, "RemoveDefinition")->click();
        }
        f->dropDefinition(c);
        ok(f);
    });
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // The links are brought in line with the form at OK: both old ones are gone and C is the one
    // left.
    EXPECT_EQ(qvtest::taskLinks(), (Links{{task, c}}));
}

TEST_F(TaskWindows, DeletingATaskDeletesItsLinksAndKeepsItsDefinitions) {
    const std::uint32_t a = inst.addDefinition("A");
    inst.addTask("Gone", {a});
    const std::uint32_t kept = inst.addTask("Kept", {a});
    refresh();
    withForm(3, [&](TaskForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), " Delete Task");
        EXPECT_EQ(control<QPushButton>(f, "OK")->toolTip().toStdString(),
                  " Confirm deletion of Task");
        // On a delete the form merely shows the task, so nothing typed can find its way into the
        // record.
        EXPECT_FALSE(control<QLineEdit>(f, "Description")->isEnabled());
        ok(f);
    });
    ASSERT_EQ(tasks().size(), 1u);
    EXPECT_EQ(tasks()[0].id, kept);
    EXPECT_EQ(qvtest::taskLinks(), (Links{{kept, a}}));
    // The definition is shared by both tasks. Its file list is still there, so the delete went no
    // further than the link.
    EXPECT_EQ(qvtest::fileList(a), std::vector<std::string>{"inbox.mbx"});
    EXPECT_EQ(list->windowTitle().toStdString(), " Scheduled Tasks [1]");
}

// Refused for another user's change, a delete leaves the task with all its links.
TEST_F(TaskWindows, ARefusedDeleteLeavesTheTaskAndItsLinks) {
    const std::uint32_t a = inst.addDefinition("A");
    const std::uint32_t task = inst.addTask("Mine", {a});
    refresh();
    withForm(3, [&](TaskForm* f) {
        // The record is changed behind the open form. The form still holds what it read before,
        // and the OK has to notice the difference and refuse.
        qvtest::changedByAnotherUser(
            26, qv::TAS.file, qv::TAS.IDKEY, [task] { qv::TAS.ID = task; },
            [] { qv::TAS.DESCRIPTION = "Theirs"; });
        ok(f);
        EXPECT_EQ(rec.lastText(),
                  "The record has just been changed by another user!\r\nTry again!");
        // After the refusal the form stays open with the task still in place, and `withForm`
        // cancels it.
        EXPECT_TRUE(f->isVisible());
    });
    ASSERT_EQ(tasks().size(), 1u);
    EXPECT_EQ(qvtest::taskLinks(), (Links{{task, a}}));
}

// A link that cannot be deleted keeps the task and every link: none is left without its task.
TEST_F(TaskWindows, ADeleteFailingAtALinkDeletesNothing) {
    const std::uint32_t a = inst.addDefinition("A"), b = inst.addDefinition("B");
    const std::uint32_t task = inst.addTask("Mine", {a, b});
    refresh();
    withForm(3, [&](TaskForm* f) {
        // The fault is on the file of the links and lasts until this lambda ends, so the form is
        // cancelled and the files are read below without it.
        qvtest::FailingWrite fault(qv::TIM.file, 2);
        ok(f);
        EXPECT_FALSE(rec.boxes.empty());
        EXPECT_TRUE(f->isVisible());
    });
    ASSERT_EQ(tasks().size(), 1u);
    // Both links have to be there, not just the one whose write failed: a delete that stops
    // halfway has to put back what it had already removed.
    EXPECT_EQ(qvtest::taskLinks(), (Links{{task, a}, {task, b}}));
}

TEST_F(TaskWindows, DeactivateAllTasksIsWrittenToTheSettingsFile) {
    withForm(1, [&](TaskForm* f) {
        tick(control<QCheckBox>(f, "DeactivateAll"), true);
        ok(f);
    });
    // What the file holds, not what memory holds.
    qvtest::setItem(48, 0, {}, true);
    std::int32_t v = 0;
    std::string t;
    qv::Konfig(6, 0, v, t);
    EXPECT_EQ(qv::KonfigValue(48), 1);
}

}  // namespace
