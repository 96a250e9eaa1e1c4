// The conversion program's windows, driven offscreen: the offer, a run behind "S&tart", and
// the end of the program after it.
#include "convert/convwindow.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "convert/convstartup.h"
#include "core/look.h"
#include "oldinstall.h"
#include "support/recorder.h"

using qvtest::OldInstallation;
using qvtest::Recorder;

namespace {

// With version 360 the old lists are not written, so there is nothing in the 3.5x layout to
// convert. With another version both the database list and the file list are in that layout.
void write35(OldInstallation& inst, std::uint32_t version) {
    inst.writeOwnerSettings();
    inst.writeControl(version);
    if (version != 360) {
        inst.write35List({{1, "CIS:Forum X", 1, 1}});
        inst.write35FileList({{1, "A.TXT"}});
    }
}

TEST(ConvWindows, TheMinorUpgradeRunsBehindStartAndTheProgramEndsAfterClose) {
    Recorder rec;
    OldInstallation inst;
    write35(inst, 355);
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    // The frame lives on the heap and deletes itself on closing. The guarded pointers turn null
    // when that happens, so the test can see the end of the program without touching a deleted
    // object.
    auto* frame = new qv::conv::ConvFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<qv::conv::ConvFrame> alive(frame);
    frame->show();
    qv::conv::FileConvWindow* window = frame->openConversionWindow();
    QPointer<qv::conv::FileConvWindow> windowAlive(window);
    EXPECT_EQ(frame->windowTitle(), " QuelVane Version Upgrade Utility");
    // Exit is disabled while the conversion window is open; the way out is that window's Close
    // button.
    EXPECT_FALSE(frame->exitAction()->isEnabled());
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->startButton()->isDefault());
    EXPECT_TRUE(window->explanation()->toPlainText().startsWith(
        "Your current version is 3.55. Upgrading to version 3.60 some minor changes"));
    // The stage line is empty before the run, so the text found after it was written by the run.
    EXPECT_EQ(window->stageLine()->text(), "");
    qvtest::look(frame, "convert-minor-upgrade");
    // The conversion runs inside the click handler: when this call returns the run is over, and
    // its result can be checked without waiting.
    QTest::mouseClick(window->startButton(), Qt::LeftButton);
    EXPECT_EQ(window->stageLine()->text(), "Conversion finished!");
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->closeButton()->isEnabled());
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // IDX129.TPS must not remain, because a file of that name stops a run with an error, as the
    // last test of these windows shows.
    EXPECT_FALSE(inst.has("CFG/IDX129.TPS"));
    qvtest::look(frame, "convert-finished");
    QTest::mouseClick(window->closeButton(), Qt::LeftButton);
    // The end arrives as a posted event after the click has returned, so the event loop must turn
    // until the frame is gone.
    QTRY_VERIFY(alive.isNull());  // event 1313 ends the frame
    // The conversion window goes together with its frame.
    EXPECT_TRUE(windowAlive.isNull());
}

TEST(ConvWindows, NothingToDoLeavesOnlyClose) {
    Recorder rec;
    OldInstallation inst;
    write35(inst, 360);
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    // This frame is never closed by the test and can therefore live on the stack.
    qv::conv::ConvFrame frame;
    frame.show();
    qv::conv::FileConvWindow* window = frame.openConversionWindow();
    EXPECT_FALSE(window->startButton()->isEnabled());
    // With Start disabled the default passes to Close, so the Enter key still has a button to
    // press.
    EXPECT_TRUE(window->closeButton()->isDefault());
    EXPECT_TRUE(window->explanation()->toPlainText().startsWith(
        "You have already upgraded to version 3.60."));
    EXPECT_TRUE(window->explanation()->toPlainText().contains("run the File|Rebuild process"));
    qvtest::look(&frame, "convert-nothing-to-do");
}

// A run that ends with an error box ends the program the same way.
TEST(ConvWindows, AnErrorEndsTheRunAndTheProgram) {
    Recorder rec;
    OldInstallation inst;
    write35(inst, 355);
    // A copy of the list under the name IDX129.TPS is in the way of the run. It must be made after
    // write35, which writes the list that is copied.
    std::filesystem::copy_file(inst.path("CFG/IDX002.TPS"), inst.path("CFG/IDX129.TPS"));
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    auto* frame = new qv::conv::ConvFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<qv::conv::ConvFrame> alive(frame);
    frame->show();
    qv::conv::FileConvWindow* window = frame->openConversionWindow();
    QTest::mouseClick(window->startButton(), Qt::LeftButton);
    // One box and no more: the run stops at the first error.
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastCaption(), "Setup problem!");
    // Nobody clicks Close here; the error alone brings the frame to its end.
    QTRY_VERIFY(alive.isNull());
}

}  // namespace
