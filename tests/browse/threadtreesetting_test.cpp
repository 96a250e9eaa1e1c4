// The thread tree's opening choice as the Preferences show and store it and as the forum
// browse reads it: the choice made in Preferences is what the next browse does, and a new
// installation opens the tree with the browse and shows that choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "browse/browsemsgnmbr.h"
#include "core/guiinstall.h"
#include "core/userpanel.h"
#include "dictionary/dictionary.h"
#include "frame/commands.h"
#include "frame/program.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace {

class ThreadTreeSetting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        ASSERT_TRUE(qv::setFrameContext(&frame));
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = 300;
        qv::FOR.DESCRIPTION = "Test Board";
        qv::FOR.DIRNUMBER = 1;
        qv::FOR.TYPE = 1;
        ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        std::filesystem::create_directory(program.path("F1"));
        qv::MakeForumCurrent();
        qv::OP_CLOSE(qv::kClose, 2);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Whether the browse, opened now, opens the thread tree with it; both are closed again.
    static bool treeOpensWithTheBrowse() {
        qv::StartBrowseMsgNmbr();
        settle();
        EXPECT_NE(qv::TmGetId(qv::kBrowseMsgNmbrName), 0);
        const bool tree = qv::TmGetId(qv::kThreadTreeName) != 0;
        qv::closeRunningWindow(qv::kThreadTreeName);
        settle();
        qv::closeRunningWindow(qv::kBrowseMsgNmbrName);
        settle();
        settle();
        EXPECT_EQ(qv::TmGetId(qv::kBrowseMsgNmbrName), 0);
        return tree;
    }

    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    qv::WindowContext frame;
};

TEST_F(ThreadTreeSetting, ThePreferencesChoiceIsWhatTheBrowseDoes) {
    struct Case {
        const char* choose;  // nullptr: the choice of a new installation, left as it is
        const char* shownBefore;
        bool withBrowse;
    };
    const Case cases[] = {
        {nullptr, "TreeWithBrowse", true},
        {"TreeSeparately", "TreeWithBrowse", false},
        {"TreeWithBrowse", "TreeSeparately", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choose != nullptr ? c.choose : "new installation");
        auto* panel = qvtest::startedWindow<qv::UserPanel>(214, "UserPanel");
        ASSERT_NE(panel, nullptr);
        auto* with = qvtest::control<QRadioButton>(panel, "TreeWithBrowse");
        ASSERT_NE(with, nullptr);
        EXPECT_EQ(qv::fromDisplay(with->text()), " Open Thread Tree window with message browse ");
        EXPECT_TRUE(qvtest::control<QRadioButton>(panel, c.shownBefore)->isChecked());
        if (c.choose != nullptr) qvtest::control<QRadioButton>(panel, c.choose)->click();
        EXPECT_EQ(with->isChecked(), c.withBrowse);
        qvtest::press(panel, "OkButton");
        ASSERT_TRUE(qvtest::windowClosed("UserPanel"));
        EXPECT_EQ(treeOpensWithTheBrowse(), c.withBrowse);
    }
}

}  // namespace
