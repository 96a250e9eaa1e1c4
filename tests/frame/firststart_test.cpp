// The first start of an empty program folder, end to end: the frame offers the first-run
// wizard, the wizard makes the MailBox, and the frame then works with it; and the Preferences,
// reached through the frame's command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/guiinstall.h"
#include "core/mailbox.h"
#include "core/settings.h"
#include "core/startupwizard.h"
#include "core/userpanel.h"
#include "frame/commands.h"
#include "frame/mainmeny.h"
#include "frame/program.h"
#include "runtime/threads.h"
#include "support/picklists.h"

namespace {

namespace fs = std::filesystem;
using qvtest::press;
using qvtest::ProgramFolder;
using qvtest::Recorder;
using qvtest::turnUntil;

template <typename T>
T* window(const char* name) {
    const int id = qv::TmGetId(name);
    return id == 0 ? nullptr : qobject_cast<T*>(qv::TmContext(id)->window());
}

TEST(FirstStart, AnEmptyProgramFolderEndsWithAUsableMailBox) {
    ProgramFolder program;
    Recorder recorder;
    const std::uint8_t result = qv::StartUpInit();
    ASSERT_EQ(result, qv::kFirstStart);
    qv::MainMeny frame(result);
    frame.open();
    ASSERT_TRUE(turnUntil([] { return qv::TmGetId("StartUpWizard") != 0; }));
    auto* wizard = window<qv::StartUpWizard>("StartUpWizard");
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(frame.noDatabase());
    // Preferences can be reached before any database exists.
    EXPECT_TRUE(frame.item(3)->isEnabled());

    press(wizard, "Next1");
    press(wizard, "Next2");
    qvtest::Answer form("UpDateBox", [](QDialog* d) {
        auto* f = static_cast<qv::MailBoxForm*>(d);
        f->ownerName()->setText("Jane Smith");
        f->defaultAddress()->setText("jane@example.org");
        f->okButton()->click();
    });
    press(wizard, "CreateMailBox");
    const std::uint32_t id = wizard->mailBoxId();
    ASSERT_NE(id, 0u);
    press(wizard, "Next3");
    press(wizard, "StartButton");
    ASSERT_TRUE(turnUntil([] { return qv::TmGetId("StartUpWizard") == 0; }));
    // The Import Wizard follows, so that the first mail comes in at once; the frame has
    // closed its database for it and chooses the new one again when it closes.
    ASSERT_TRUE(turnUntil([] { return qv::TmGetId("ImportMeny") != 0; }));
    qv::TmContext(qv::TmGetId("ImportMeny"))->window()->close();
    ASSERT_TRUE(turnUntil([] { return qv::TmGetId("ImportMeny") == 0; }));
    ASSERT_TRUE(turnUntil([] { return qv::Mem.ForumNumber != 0; }));
    ASSERT_TRUE(turnUntil([&frame] { return frame.titleText() == "[Jane Smith]"; }));

    // The MailBox is the frame's database, below the program folder, and the default one.
    EXPECT_EQ(qv::Mem.ForumNumber, id);
    EXPECT_EQ(qv::Mem.ForumType, 2);
    EXPECT_EQ(frame.titleText(), "[Jane Smith]");
    EXPECT_FALSE(frame.noDatabase());
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F1");
    EXPECT_TRUE(fs::is_directory(program.path("F1")));
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(id));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(FirstStart, ThePreferencesCommandOpensTheWindow) {
    ProgramFolder program;
    Recorder recorder;
    const std::uint8_t result = qv::StartUpInit();
    ASSERT_NE(result, qv::kStartFailed);
    qv::MainMeny frame(qv::kStartReady);
    frame.open();
    QApplication::processEvents();
    ASSERT_TRUE(qv::CommandAvailable(3));
    frame.choose(3);
    ASSERT_TRUE(turnUntil([] { return qv::TmGetId("UserPanel") != 0; }));
    auto* panel = window<qv::UserPanel>("UserPanel");
    ASSERT_NE(panel, nullptr);
    // Greyed while the window has the settings, usable again once it has closed.
    EXPECT_FALSE(frame.item(3)->isEnabled());
    press(panel, "CancelButton");
    EXPECT_TRUE(turnUntil([] { return qv::TmGetId("UserPanel") == 0; }));
    EXPECT_TRUE(turnUntil([&frame] { return frame.item(3)->isEnabled(); }));
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
