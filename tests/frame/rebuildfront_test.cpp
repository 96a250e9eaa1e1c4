// The rebuild front window over the rebuild itself, driven offscreen: a run to its end, a run
// aborted, a run refused while an import or merge runs, and a close that ends only the rebuild.
#include "frame/rebuildfront.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/guiinstall.h"
#include "core/rebuildit.h"
#include "core/rebuildlist.h"
#include "frame/commands.h"
#include "import/importrun.h"
#include "import/taskrun.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;

// Code 13 only asks; the tests raise the busy count with 12 and drop it with 14.
bool busy() {
    return qv::NextTask(13) == 1;
}

// Runs the event loop until no window is registered under the name, and returns false after 5000
// ms, so callers have to check the result.
bool gone(const char* name) {
    return QTest::qWaitFor([name] { return qv::TmGetId(name) == 0; }, 5000);
}

// A window of the import's group, as a running import engine is one.
struct OtherEngine : QWidget {
    // Registering under the import's group lets one widget stand in for an engine, with no import
    // or merge behind it.
    explicit OtherEngine(const char* name) : context(this) {
        qv::TmCreate(&context, name, qv::kImportGroup);
    }
    qv::WindowContext context;
};

class RebuildFront : public ::testing::Test {
protected:
    RebuildFront() {
        // A sound forum database in F1.
        qv::Mem.Dirnamn = "F1";
        for (int f : {3, 4, 5, 6, 7}) {
            qv::OP_CLOSE(qv::kOpen, f);
            qv::OP_CLOSE(qv::kClose, f);
        }
        qvtest::addForumRecord("Alpha", 10, 1);
    }
    // A failed ASSERT leaves a test body early, so windows may still be open here. Each id is
    // looked up afresh because closing the front window can end the rebuild too. The members
    // outlive this body, so the installation still exists while the windows close.
    ~RebuildFront() override {
        for (const char* name : {qv::kRebuildFrontName, qv::kRebuildItName})
            if (const int id = qv::TmGetId(name); id != 0)
                qv::placeCarrier(qv::TmContext(id)->window())->close();
        EXPECT_TRUE(gone(qv::kRebuildFrontName));
        EXPECT_TRUE(gone(qv::kRebuildItName));
    }

    // Null if nothing is registered under the name or the window is of another type.
    qv::RebuildMeny* openWindow() {
        qv::StartRebuildMeny();
        const int id = qv::TmGetId(qv::kRebuildFrontName);
        return id == 0 ? nullptr : qobject_cast<qv::RebuildMeny*>(qv::TmContext(id)->window());
    }
    // Presses `button` and waits for the rebuild to have opened.
    static QWidget* startRun(qv::RebuildMeny* w, const char* button) {
        qvtest::control<QPushButton>(w, button)->click();
        // The id is checked before each pass, so the loop stops while the run is still going. A
        // refused run uses up all 100 passes and gives null.
        for (int i = 0; i < 100 && qv::TmGetId(qv::kRebuildItName) == 0; ++i)
            QApplication::processEvents();
        const int id = qv::TmGetId(qv::kRebuildItName);
        return id == 0 ? nullptr : qv::TmContext(id)->window();
    }
    // isHidden reads the button's own state, so the result does not depend on whether its parent
    // window is on screen.
    static bool shown(QWidget* w, const char* button) {
        return !qvtest::control<QPushButton>(w, button)->isHidden();
    }
    // Events pile up in the recorder, so a test that repeats a run must clear them first.
    bool frameTold() const {
        return std::find(frame.events.begin(), frame.events.end(), 1299) != frame.events.end();
    }

    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
    qvtest::SettingsInstallation inst;
};

TEST_F(RebuildFront, ARunToItsEndClosesTheWindowAndTheFrameChoosesAgain) {
    for (const char* button : {"NextIdButton", "RebuildButton"}) {
        SCOPED_TRACE(button);
        // Without this and the removed log, the second button's checks could pass on what the
        // first run left behind.
        frame.events.clear();
        fs::remove(qv::RebuildList::logName());
        // With a second count held, a close that cleared the busy state outright instead of giving
        // back its own share would fail the later check.
        qv::NextTask(12);  // another busy window stays open meanwhile
        qv::RebuildMeny* w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(busy());
        ASSERT_NE(startRun(w, button), nullptr);
        // No events are processed since startRun returned, so these checks see the window in
        // mid-run.
        EXPECT_FALSE(shown(w, "NextIdButton"));
        EXPECT_FALSE(shown(w, "RebuildButton"));
        EXPECT_TRUE(shown(w, "AbortButton"));
        EXPECT_FALSE(qvtest::control<QPushButton>(w, "AbortButton")->isEnabled());
        ASSERT_TRUE(gone(qv::kRebuildItName));
        ASSERT_TRUE(gone(qv::kRebuildFrontName));
        QApplication::processEvents();
        EXPECT_TRUE(frameTold());
        EXPECT_TRUE(fs::exists(qv::RebuildList::logName()));
        EXPECT_TRUE(busy());  // the other window's count stays
        qv::NextTask(14);
        EXPECT_FALSE(busy());
    }
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(RebuildFront, AnAbortedRunLeavesOnlyAbortWhichClosesTheWindow) {
    qv::RebuildMeny* w = openWindow();
    ASSERT_NE(w, nullptr);
    QWidget* rebuild = startRun(w, "RebuildButton");
    ASSERT_NE(rebuild, nullptr);
    // This is the rebuild's own button; the front window's button of the same name is disabled
    // during a run.
    qvtest::control<QPushButton>(rebuild, "AbortButton")->click();
    ASSERT_TRUE(gone(qv::kRebuildItName));
    QApplication::processEvents();
    EXPECT_FALSE(shown(w, "NextIdButton"));
    EXPECT_FALSE(shown(w, "RebuildButton"));
    EXPECT_TRUE(qvtest::control<QPushButton>(w, "AbortButton")->isEnabled());
    // The end of the rebuild alone does not notify the frame; that comes with the closing of the
    // front window.
    EXPECT_FALSE(frameTold());
    qvtest::press(w, "AbortButton");
    ASSERT_TRUE(gone(qv::kRebuildFrontName));
    QApplication::processEvents();
    EXPECT_TRUE(frameTold());
    EXPECT_FALSE(busy());
}

TEST_F(RebuildFront, NoRunStartsWhileAnImportOrMergeRuns) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        // Drops the first way's box, so the count of one below holds for each way.
        rec.clear();
        // A run claimed by the Import Wizard, or a merge engine at work.
        std::unique_ptr<qv::ImportRun> run =
            way == 0 ? qv::ImportRun::claim(qv::RunKind::Import) : nullptr;
        // Both pointers end with the loop pass, so the claim of way 0 is released before way 1
        // puts up its engine.
        std::unique_ptr<OtherEngine> engine =
            way == 1 ? std::make_unique<OtherEngine>("MergeIt") : nullptr;
        qv::RebuildMeny* w = openWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(startRun(w, "RebuildButton"), nullptr);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, qv::kRunBusyText);
        EXPECT_TRUE(shown(w, "RebuildButton"));
        EXPECT_TRUE(qvtest::control<QPushButton>(w, "RebuildButton")->isEnabled());
        qv::placeCarrier(w)->close();
        ASSERT_TRUE(gone(qv::kRebuildFrontName));
    }
}

TEST_F(RebuildFront, ClosingTheWindowEndsItsRebuildButNoOtherWindowOfTheGroup) {
    qv::RebuildMeny* w = openWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(startRun(w, "RebuildButton"), nullptr);
    // Created after the run has started, since an engine already at work could have it refused.
    OtherEngine engine("ImportIt");
    qv::placeCarrier(w)->close();
    ASSERT_TRUE(gone(qv::kRebuildFrontName));
    // Checked without waiting: the rebuild must be gone by the time its front window is.
    EXPECT_EQ(qv::TmGetId(qv::kRebuildItName), 0);
    EXPECT_NE(qv::TmGetId("ImportIt"), 0);
    EXPECT_FALSE(busy());
}

}  // namespace
