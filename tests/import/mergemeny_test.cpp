// The merge window and its engine window, driven offscreen as the user drives them: a merge from
// the choice of the two databases to the close that tells the frame, the choices refused, and
// the busy-window count that every way of ending gives back once.
#include "import/mergemeny.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "core/guiinstall.h"
#include "import/importinstall.h"
#include "import/mergeit.h"
#include "import/taskrun.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"
#include "support/childframe.h"

namespace {

using qvtest::Staged;

// Drives the merge window by its entries and buttons on an installation whose forum Alpha holds
// imported messages and whose forum Beta starts empty. SemaFore(203) opens the window, choose()
// commits a source and a target, and StartButton hides it while the engine window runs under its
// own name. Both windows are looked up with TmGetId and awaited in the event loop, because they
// come and go after the call that causes it. The outcome is read from the recorded message boxes,
// the frame's events, the record counts of the target directory and busy(), which asks
// NextTask(13).
bool busy() {
    return qv::NextTask(13) == 1;
}

struct MergeInstallation : qvtest::ImportInstallation {
    MergeInstallation() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
        qv::WindowPos2(1, 0, t);
        // The last argument is the directory number: messagesIn(3) later counts what reached Beta.
        alpha = addDatabase("Alpha", 1, 2);
        beta = addDatabase("Beta", 1, 3);
        mailBox = addMailBox("Ann Owner", "ann@example.org", {}, 4);
        // Alpha is filled through a real import run, which ends with this constructor, before a
        // test opens the merge window.
        qvtest::TestRun run;
        EXPECT_TRUE(run.start());
        for (std::uint32_t n : {101u, 102u, 103u})
            qvtest::stageMessage(run,
                                 {"Alpha", n, 0, 1, "General", "Subject " + std::to_string(n),
                                  "70000,123", "Ann Lee", "", "All", "Text"},
                                 1);
        EXPECT_TRUE(run.endReading());
        EXPECT_EQ(run.importAll(), qv::StagedImport::Step::done);
    }
    // A failed ASSERT leaves its test early, so windows may still be open here. They are closed
    // before the base installation, whose destructor runs after this body, goes away.
    ~MergeInstallation() {
        for (const char* name : {qv::kMergeWindowName, qv::kMergeItName})
            if (const int id = qv::TmGetId(name); id != 0) qv::TmContext(id)->window()->close();
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return qv::TmGetId(qv::kMergeWindowName) == 0 && qv::TmGetId(qv::kMergeItName) == 0;
            },
            5000));
        QApplication::processEvents();
        // processEvents() alone can leave deleteLater() objects waiting; this deletes them while
        // the installation still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::uint32_t alpha = 0, beta = 0, mailBox = 0;
};

class MergeWindow : public ::testing::Test {
protected:
    // Returns null when the window does not show within two seconds, so callers assert on the
    // result. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
    // value.
    qv::MergeMeny* openWindow() {
        qv::SemaFore(203);
        EXPECT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kMergeWindowName) != 0; }, 2000));
        const int id = qv::TmGetId(qv::kMergeWindowName);
        return id == 0 ? nullptr : qobject_cast<qv::MergeMeny*>(qv::TmContext(id)->window());
    }
    // Types `name` into `entry` and accepts it, as the user does.
    static void choose(QLineEdit* entry, const std::string& name) {
        // keyClicks() adds to the text already there, so an earlier choice has to go first.
        entry->clear();
        QTest::keyClicks(entry, QString::fromStdString(name));
        QTest::keyClick(entry, Qt::Key_Return);
        QApplication::processEvents();
    }
    // The directory is chosen before file 3 is opened, since the same file number stands for
    // another file in each directory.
    static std::uint32_t messagesIn(std::uint32_t dirNumber) {
        qvtest::ImportInstallation::useDirectory(dirNumber);
        qv::OP_CLOSE(qv::kOpen, 3);
        const auto n = static_cast<std::uint32_t>(qv::MsgNmbr.records());
        qv::OP_CLOSE(qv::kClose, 3);
        return n;
    }

    // Members are destroyed in reverse order: inst closes its windows while the recorder and the
    // frame events are still there to receive what the closing causes.
    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
    MergeInstallation inst;
};

// Counts in each round: the other window's 1, plus 1 for the merge window, makes 2; the end under
// test brings it to 1 and NextTask(14) to 0. A count given back twice would fail the first busy()
// check after the end, one not given back the last.
TEST_F(MergeWindow, EveryEndGivesTheBusyCountBackOnceAndTellsTheFrame) {
    enum class End { abortAtOnce, mergeDone, engineStopped };
    for (const End end : {End::abortAtOnce, End::mergeDone, End::engineStopped}) {
        SCOPED_TRACE(static_cast<int>(end));
        rec.clear();
        frame.events.clear();
        qv::NextTask(12);  // another busy window stays open meanwhile
        qv::MergeMeny* w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(busy());
        if (end != End::abortAtOnce) {
            choose(w->sourceEntry(), "Alpha");
            choose(w->targetEntry(), "Beta");
            // Accepting an entry has to turn the typed name into the database's id, not just keep
            // the text.
            EXPECT_EQ(w->definition().sourceId, inst.alpha);
            EXPECT_EQ(w->definition().targetId, inst.beta);
            qvtest::press(w, "StartButton");
            // The window is hidden, not closed, so a stopped engine can bring it back with its
            // entries.
            EXPECT_FALSE(w->isVisible());
        }
        if (end == End::engineStopped) {
            // The engine window opens some time after the press, so its name is awaited before it
            // is looked up.
            ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kMergeItName) != 0; }, 2000));
            auto* engine =
                qobject_cast<qv::MergeIt*>(qv::TmContext(qv::TmGetId(qv::kMergeItName))->window());
            ASSERT_NE(engine, nullptr);
            engine->abortButton()->click();
            // Stopping the engine returns the user to the same merge window, which must accept
            // choices again.
            ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, 2000));
            EXPECT_TRUE(w->sourceEntry()->isEnabled());
        }
        // After a finished merge the window closes by itself and w may already be gone, so it is
        // not touched in that round. The two other ends leave it open and need the press.
        if (end != End::mergeDone) qvtest::press(w, "AbortButton");
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return qv::TmGetId(qv::kMergeWindowName) == 0 && qv::TmGetId(qv::kMergeItName) == 0;
            },
            20000));
        QApplication::processEvents();
        // The events were cleared at the start of the round, so this 1299 belongs to the present
        // end.
        EXPECT_NE(std::find(frame.events.begin(), frame.events.end(), 1299), frame.events.end());
        EXPECT_TRUE(busy());  // the other window's count stays
        qv::NextTask(14);
        EXPECT_FALSE(busy());
        if (end == End::mergeDone) {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.boxes[0].text, "The merging process has finished!");
            // Messages 101, 102 and 103 of Alpha are now in Beta's directory.
            EXPECT_EQ(messagesIn(3), 3u);
        }
    }
    // No way of ending may leave an import run registered as the current one.
    EXPECT_EQ(qv::ImportRun::current(), nullptr);
}

TEST_F(MergeWindow, AChoiceThatCannotBeMergedStartsNothing) {
    struct Case {
        const char* source;
        const char* target;
        const char* message;  // nullptr: none, only a beep
        bool targetKept;
    };
    // The cases are a forum into a MailBox, a database into itself, and a target without a source.
    // Only the second keeps the target's text.
    const Case cases[] = {
        {"Alpha", "Ann Owner",
         "You cannot merge different kinds of databases - they both will have to be either "
         "Mail, Forum or Newsgroup!",
         false},
        {"Alpha", "Alpha", nullptr, true},
        // A target chosen before its source is of another kind than no source.
        {"", "Beta",
         "You cannot merge different kinds of databases - they both will have to be either "
         "Mail, Forum or Newsgroup!",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " into " + c.target);
        rec.clear();
        qv::MergeMeny* w = openWindow();
        ASSERT_NE(w, nullptr);
        // An empty source means that the entry is never touched, which differs from accepting an
        // empty text.
        if (*c.source != 0) choose(w->sourceEntry(), c.source);
        choose(w->targetEntry(), c.target);
        if (c.message != nullptr) {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.boxes[0].text, c.message);
            EXPECT_EQ(rec.boxes[0].caption, "Illegal selection!");
        } else {
            EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
        }
        // The two sides are opposites: for Alpha into Alpha targetKept is true, so isEmpty() must
        // be false.
        EXPECT_EQ(w->targetEntry()->text().isEmpty(), !c.targetKept);
        qvtest::press(w, "StartButton");
        // The engine window would open with a delay, so the loop runs a little before its absence
        // is checked.
        QTest::qWait(30);
        EXPECT_EQ(qv::TmGetId(qv::kMergeItName), 0);
        EXPECT_TRUE(w->isVisible());
        qvtest::press(w, "AbortButton");
        // The name must be free before the next round, or openWindow() would find the old window
        // still closing.
        ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kMergeWindowName) == 0; }, 2000));
    }
    EXPECT_EQ(messagesIn(3), 0u);
    EXPECT_FALSE(busy());
}

// Alpha gets 600 more messages, 603 with the fixture's three, so that the engine is still in its
// first batch when the abort is clicked.
TEST_F(MergeWindow, AnAbortOnceMessagesGoInAsksFirstAndKeepsOnlyWholeBatches) {
    {
        // The block ends this run before the merge begins.
        qvtest::TestRun run;
        ASSERT_TRUE(run.start());
        for (std::uint32_t n = 200; n < 800; ++n)
            qvtest::stageMessage(run,
                                 {"Alpha", n, 0, 1, "General", "Many", "s" + std::to_string(n),
                                  "Sender", "", "All", "Text"},
                                 1);
        ASSERT_TRUE(run.endReading());
        ASSERT_EQ(run.importAll(), qv::StagedImport::Step::done);
    }
    qv::MergeMeny* w = openWindow();
    ASSERT_NE(w, nullptr);
    choose(w->sourceEntry(), "Alpha");
    choose(w->targetEntry(), "Beta");
    qvtest::press(w, "StartButton");
    qv::MergeIt* engine = nullptr;
    // Waits for the merge stage and a fourth counter other than "0": from then on messages have
    // gone in and an abort has to ask. The engine pointer is fetched anew at each poll, as the
    // window may not exist yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&engine] {
            const int id = qv::TmGetId(qv::kMergeItName);
            engine = id == 0 ? nullptr : qobject_cast<qv::MergeIt*>(qv::TmContext(id)->window());
            return engine != nullptr && engine->stage() == qv::DatabaseMerge::kMerge &&
                   engine->counterFields()[3]->text() != "0";
        },
        20000));
    const std::string question =
        "Stopping at this stage will cause message counts \r\nper section, thread and person to "
        "be incorrect.\r\nIf you do quit, please run the Count Messages process to correct the "
        "numbers! Are you sure you want to quit?";
    // The answer is set before the click because the question is asked and answered inside it; the
    // box is already recorded when click() returns.
    rec.answers = {qv::kButtonNo};
    engine->abortButton()->click();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, question);
    EXPECT_EQ(rec.boxes[0].caption, "Import process interrupted");
    EXPECT_EQ(rec.boxes[0].defaultButton, qv::kButtonNo);
    EXPECT_NE(qv::TmGetId(qv::kMergeItName), 0);  // No goes on
    // The first transaction is committed after more than 400 messages: none has been yet.
    ASSERT_LT(engine->counterFields()[3]->text().toInt(), 400);
    // The check above is a precondition: after a commit, whole batches would rightly stay and the
    // zero counts below would not hold.
    rec.answers = {qv::kButtonYes};
    engine->abortButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kMergeItName) == 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, 2000));
    // The rollback must also end the transaction, or later writes would fall into it.
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_EQ(qv::ImportRun::current(), nullptr);
    // The open transaction was rolled back: no header, body or person of it stays.
    qvtest::ImportInstallation::useDirectory(3);
    qv::OP_CLOSE(qv::kOpen, 3, 4, 5);
    EXPECT_EQ(qv::MsgNmbr.records(), 0);
    EXPECT_EQ(qv::MsgText.records(), 0);
    EXPECT_EQ(qv::Person.records(), 0);
    // The merge window is still open here; the installation's destructor closes it.
    qv::OP_CLOSE(qv::kClose, 3, 4, 5);
}

using Frame = qvtest::ChildFrame;

// The labels of `window` that show less than their text, and its fields that reach past its edge.
std::vector<std::string> cutOff(QWidget* window) {
    // Widths are only right once the pending layout is done, so it is forced before measuring.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // a text just set
    std::vector<std::string> cut;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisible() && l->width() < l->sizeHint().width())
            cut.push_back(l->text().toStdString());
    // A field is measured by its place in the window, not by its text, which may rightly be longer
    // than the field. It is reported by object name, a label by its text.
    for (QLineEdit* f : window->findChildren<QLineEdit*>())
        if (f->isVisible() &&
            !window->rect().contains(QRect(f->mapTo(window, QPoint()), f->size())))
            cut.push_back(f->objectName().toStdString());
    return cut;
}

// The engine's window shares its stored place with the merge window, a smaller one: the place
// cuts none of its labels and fields, and a long database name shows from its start.
TEST_F(MergeWindow, TheInstructionsShowWholeWithoutAScrollBar) {
    qv::MergeMeny* w = openWindow();
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    auto* text = w->findChild<QPlainTextEdit*>("Instructions");
    ASSERT_NE(text, nullptr);
    // A scroll bar maximum of 0 means that there is nothing to scroll to, so the whole text is in
    // view.
    EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
    qvtest::press(w, "AbortButton");
}

TEST_F(MergeWindow, TheEngineShowsItsLabelsAndFieldsWhole) {
    // This local frame hides the fixture's member of the same name and is destroyed at the end of
    // the test body, before inst.
    Frame frame;
    const std::string longName =
        "Alpha forum of the users group, its archive of every year since the first meeting";
    inst.addDatabase(longName, 1, 5);
    qv::MergeMeny* w = openWindow();
    ASSERT_NE(w, nullptr);
    // The merge window's own place, as it stores it when it closes.
    const std::int16_t units[4] = {10, 10, 200, 120};
    std::string place(reinterpret_cast<const char*>(units), sizeof units);
    // Stored before StartButton is pressed, so that the engine window finds it when it opens.
    qv::WindowPos2(2, 3, place);
    choose(w->sourceEntry(), longName);
    choose(w->targetEntry(), "Beta");
    qvtest::press(w, "StartButton");
    std::set<std::string> cut;
    std::string firstSource;
    int firstCursor = -1;
    bool seen = false;
    // The predicate returns false as long as the engine window exists, so each poll measures it
    // again through all its stages. Once the window is gone it returns seen, which makes the wait
    // fail if the window never appeared.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int id = qv::TmGetId(qv::kMergeItName);
            auto* engine =
                id == 0 ? nullptr : qobject_cast<qv::MergeIt*>(qv::TmContext(id)->window());
            if (engine == nullptr) return seen;
            // Text and cursor are taken at first sight only; a cursor at 0 shows a long name from
            // its start.
            if (!seen) {
                firstSource = engine->sourceField()->text().toStdString();
                firstCursor = engine->sourceField()->cursorPosition();
            }
            seen = true;
            for (const std::string& c : cutOff(engine)) cut.insert(c);
            return false;
        },
        20000));
    // Comparing with an empty set makes a failure list what was cut.
    EXPECT_EQ(cut, std::set<std::string>{});
    EXPECT_EQ(firstSource, longName);
    EXPECT_EQ(firstCursor, 0);
    // Waits for the merge window to close before the local frame is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kMergeWindowName) == 0; }, 20000));
}

}  // namespace
