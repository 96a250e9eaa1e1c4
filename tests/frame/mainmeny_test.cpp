#include "frame/mainmeny.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMdiArea>
#include <QToolTip>
#include <filesystem>
#include <vector>

#include "core/settings.h"
#include "frame/program.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

class MainMenyTest : public ::testing::Test {
protected:
    void start() {
        result = qv::StartUpInit();
        ASSERT_NE(result, qv::kStartFailed);
    }
    void set(int item, std::int32_t value) {
        std::string text;
        qv::Konfig(item <= 19 ? 2 : 7, item, value, text);
    }
    void addDatabase(std::uint32_t id, const std::string& name) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = id;
        qv::FOR.DIRNUMBER = id;
        qv::FOR.DESCRIPTION = name;
        qv::FOR.TYPE = 1;
        ASSERT_TRUE(qv::Forums.add());
        qv::OP_CLOSE(qv::kClose, 2);
        fs::create_directory(program.path("F" + std::to_string(id)));
    }
    // Opens the frame and records the events it posts itself, after the loop has run.
    void open(qv::MainMeny& frame) {
        auto own = frame.context().onUserEvent;
        frame.context().onUserEvent = [this, own](int e) {
            events.push_back(e);
            own(e);
        };
        frame.open();
        postedBeforeLoop = events.size();
        QApplication::processEvents();
    }

    ProgramFolder program;
    Recorder recorder;
    std::uint8_t result = 0;
    std::vector<int> events;
    std::size_t postedBeforeLoop = 0;
};

TEST_F(MainMenyTest, FirstStartWithoutDatabaseOffersTheWizardOnce) {
    start();
    ASSERT_EQ(result, qv::kFirstStart);
    qv::MainMeny frame(result);
    open(frame);
    EXPECT_EQ(frame.titleText(), "[No Active Database]");
    EXPECT_EQ(frame.windowTitle().toStdString(),
              " QuelVane Mail, Forum & Newsgroup Message Archiver [No Active Database]");
    EXPECT_TRUE(frame.noDatabase());
    EXPECT_EQ(postedBeforeLoop, 0u);
    EXPECT_EQ(events, std::vector<int>{qv::kFirstRunWizardEvent});
    EXPECT_EQ(frame.startResult(), 0);

    frame.chooseAndShow();
    QApplication::processEvents();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(MainMenyTest, ShowsTheDefaultDatabase) {
    start();
    addDatabase(5, "Family mail");
    qv::MainMeny frame(result);
    open(frame);
    EXPECT_EQ(qv::Mem.ForumNumber, 5u);
    EXPECT_EQ(frame.windowTitle().toStdString(),
              " QuelVane Mail, Forum & Newsgroup Message Archiver [Family mail]");
    EXPECT_FALSE(frame.noDatabase());
    EXPECT_EQ(events, std::vector<int>{qv::kAllUsableEvent});
    EXPECT_EQ(recorder.boxes.size(), 0u);
}

TEST_F(MainMenyTest, StatusBarClockAndPlace) {
    start();
    set(10, 6);
    set(13, 3);
    set(42, 1);
    std::string slot("\x0a\x00\x0c\x00\xc8\x00\x96\x00", 8);  // 10, 12, 200 x 150
    qv::WindowPos(2, 2, slot);
    qv::MainMeny frame(result);
    open(frame);
    const std::string date = qv::formatDate(qv::today(), "@D6-");
    EXPECT_EQ(frame.statusSection(3).toStdString(), date);
    EXPECT_EQ(date.size(), 10u);
    EXPECT_EQ(date[2], '-');
    EXPECT_TRUE(frame.statusSection(4).endsWith("M"));
    EXPECT_FALSE(frame.isMaximized());
    EXPECT_EQ(frame.geometry().size(), qv::dialogUnitsToPixels(QRect(10, 12, 200, 150)).size());
    EXPECT_NE(frame.mdiArea(), nullptr);
}

TEST_F(MainMenyTest, TooltipsCanBeSwitchedOffProgramWide) {
    start();
    set(2, 2);
    qv::MainMeny frame(result);
    open(frame);
    QWidget probe;
    probe.setToolTip("probe");
    probe.show();
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), probe.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&probe, &help);
    EXPECT_FALSE(QToolTip::isVisible());
}

}  // namespace

namespace {

TEST_F(MainMenyTest, NextDefinitionEventReachesTheFrameUnlessTheRunFailed) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    events.clear();
    qv::NextTask(10);
    EXPECT_TRUE(events.empty());  // queued, not delivered on the spot
    QApplication::processEvents();
    EXPECT_EQ(events, std::vector<int>{qv::kNextBatchEvent});
    qv::Mem.DoTask = 6;
    qv::NextTask(10);
    QApplication::processEvents();
    qv::Mem.DoTask = 0;
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
