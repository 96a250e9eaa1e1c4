/*
 * Checks the guard that runs before a command and the starter of command windows, using real Qt
 * widgets and real files on disk. Tests register windows, pass a command code to ActionGuard and
 * compare its answer: clear, retry or refused. The event loop has to run between a guard call and
 * a look at which windows remain. The deletion tests first build a current database in folder F4,
 * then check what code 6 leaves on disk and in the forum list. Much of the state is global, so
 * tests set it up and put it back themselves.
 */
#include "frame/commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "frame/program.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

// A registered window of a group, closing when its group is closed.
struct Running {
    // TmCreate gets the address of context, so a Running must stay where it was built while it is
    // registered. An id of 0 means registration failed; EXPECT is used because gtest's fatal
    // assertions cannot be used in a constructor.
    Running(const char* name, const char* group) : window(std::make_unique<QWidget>()) {
        context.setWindow(window.get());
        window->show();
        EXPECT_NE(qv::TmCreate(&context, name, group), 0);
    }
    // Declared before context so that it is destroyed after it: the context holds a plain pointer
    // to this widget.
    std::unique_ptr<QWidget> window;
    qv::WindowContext context;
};

// Handling one event can post others, so a close may need several rounds. With nothing pending,
// processEvents returns at once.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class CommandsTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body.
    void SetUp() override { ASSERT_NE(qv::StartUpInit(), qv::kStartFailed); }
    // The flag is global and would otherwise carry over into the next test, even after a failed
    // assertion.
    void TearDown() override { qv::IndexingInProgress = 0; }

    ProgramFolder program;
    Recorder recorder;
};

TEST_F(CommandsTest, ExitClosesOneGroupPerPassInItsOrder) {
    Running find("MailFind", qv::kFindGroup), import("ImportIt", qv::kImportGroup),
        prefs("UserPanel", qv::kNotToolsGroup);
    // One row per pass: retry answered, then whether MailFind, ImportIt and UserPanel are still
    // registered. Pass 1 gives {true, false, true, true}: only the find group went. The fourth
    // pass finds nothing left to close and stops asking for a retry.
    std::vector<std::vector<bool>> passes;
    for (int pass = 0; pass < 4; ++pass) {
        const std::uint8_t r = qv::ActionGuard(1);
        settle();
        passes.push_back({r == qv::kGuardRetry, qv::TmGetId("MailFind") != 0,
                          qv::TmGetId("ImportIt") != 0, qv::TmGetId("UserPanel") != 0});
    }
    const std::vector<std::vector<bool>> expected = {{true, false, true, true},
                                                     {true, false, false, true},
                                                     {true, false, false, false},
                                                     {false, false, false, false}};
    EXPECT_EQ(passes, expected);
}

TEST_F(CommandsTest, IndexingHoldsOnlyExitAndTheSetUpWizard) {
    Running browse("BrowseMsgNmbr", qv::kNotToolsGroup);
    qv::IndexingInProgress = 1;
    // Code 1 answers retry when windows are open and no indexing runs; here it is clear and the
    // browse window stays.
    EXPECT_EQ(qv::ActionGuard(1), qv::kGuardClear);
    EXPECT_EQ(qv::ActionGuard(14), qv::kGuardClear);
    settle();
    EXPECT_NE(qv::TmGetId("BrowseMsgNmbr"), 0);
    EXPECT_EQ(qv::ActionGuard(12), qv::kGuardRetry);  // define import procedures still closes
    settle();
    EXPECT_EQ(qv::TmGetId("BrowseMsgNmbr"), 0);
}

TEST_F(CommandsTest, ActionClosesTheFilesButNeverUnderAnImport) {
    qv::OP_CLOSE(qv::kOpen, 2, 8);
    {
        // The inner block ends this window's life before code 3 is tried again below.
        Running import("ImportIt", qv::kImportGroup);
        EXPECT_EQ(qv::ActionGuard(3), qv::kGuardRefused);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.lastCaption(), "Action Not Allowed");
        EXPECT_GT(qv::fileEntry(2)->useCount, 0);
        EXPECT_TRUE(qv::Forums.isOpen());
        // A scheduled step waits for the import instead, silently.
        EXPECT_EQ(qv::ActionGuard(10), qv::kGuardRetry);
        EXPECT_EQ(recorder.boxes.size(), 1u);
    }
    // The same code that was refused above now passes and closes the files opened at the start.
    EXPECT_EQ(qv::ActionGuard(3), qv::kGuardClear);
    EXPECT_EQ(qv::fileEntry(2)->useCount, 0);
    EXPECT_FALSE(qv::Forums.isOpen());
    EXPECT_FALSE(qv::Control.isOpen());
    for (int code : {2, 9, 16, 200}) EXPECT_EQ(qv::ActionGuard(code), qv::kGuardClear);
}

class DeletionTest : public CommandsTest {
protected:
    // A current database with a word list, messages and a file of the user's in its folder.
    void SetUp() override {
        CommandsTest::SetUp();
        qv::OP_CLOSE(qv::kOpen, 2);
        // The record is built in the shared FOR buffer, so it is cleared before the fields are set
        // and add stores it. DIRNUMBER 4 matches folder F4; 77 is the ID by which the tests select
        // the database.
        qv::Forums.clear();
        qv::FOR.ID = 77;
        qv::FOR.DIRNUMBER = 4;
        qv::FOR.DESCRIPTION = "Old news";
        ASSERT_TRUE(qv::Forums.add());
        fs::create_directory(program.path("F4"));
        ASSERT_TRUE(qv::ActivateForum());
        qv::OP_CLOSE(qv::kClose, 2);
        // Opening and closing files 3 and 28 leaves them on disk as IDX003.TPS and IDX028.DAT,
        // ready to be deleted.
        qv::OP_CLOSE(qv::kOpen, 3, 28);
        qv::OP_CLOSE(qv::kClose, 3, 28);
        ASSERT_TRUE(fs::exists(program.path("F4/IDX003.TPS")));
        ASSERT_TRUE(fs::exists(program.path("F4/IDX028.DAT")));
    }
    // Looks up ID 77 by key through the FOR buffer, overwriting its ID, and closes the file again
    // so that no use of it lingers.
    bool listed() {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = 77;
        const bool found = qv::Forums.get(qv::FOR.ForumKey);
        qv::OP_CLOSE(qv::kClose, 2);
        return found;
    }
};

TEST_F(DeletionTest, RemovesOnlyTheSystemsFiles) {
    std::ofstream(program.path("F4/notes.txt")) << "mine";
    // This name begins with that of a system file, so matching by prefix would wrongly delete it.
    std::ofstream(program.path("F4/IDX003.TPS.bak")) << "mine too";
    EXPECT_EQ(qv::ActionGuard(6), qv::kGuardClear);
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);
    EXPECT_FALSE(fs::exists(program.path("F4/IDX003.TPS")));
    EXPECT_FALSE(fs::exists(program.path("F4/IDX003.TPS.LCK")));
    EXPECT_FALSE(fs::exists(program.path("F4/IDX028.DAT")));
    EXPECT_TRUE(fs::exists(program.path("F4/notes.txt")));
    EXPECT_TRUE(fs::exists(program.path("F4/IDX003.TPS.bak")));
    EXPECT_FALSE(listed());
    EXPECT_TRUE(recorder.boxes.empty());

    // Without anything of the user's, the folder goes too.
    fs::remove(program.path("F4/notes.txt"));
    fs::remove(program.path("F4/IDX003.TPS.bak"));
    // The first deletion reset the number to 0, so the database is made current again for a second
    // run.
    qv::Mem.ForumNumber = 77;
    EXPECT_EQ(qv::ActionGuard(6), qv::kGuardClear);
    EXPECT_FALSE(fs::exists(program.path("F4")));
}

TEST_F(DeletionTest, AFileInUseKeepsTheDatabase) {
    // A second, independent handle keeps the file in use, one the program's own closing of files
    // does not release.
    qv::DataFile other(qv::MsgNmbr.decl());
    other.setName(program.path("F4/IDX003.TPS"));
    ASSERT_TRUE(other.open());
    // The answer is clear even though the deletion fails; the failure shows in the message, the
    // surviving files and the record still listed.
    EXPECT_EQ(qv::ActionGuard(6), qv::kGuardClear);
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);
    ASSERT_FALSE(recorder.boxes.empty());
    EXPECT_EQ(recorder.lastText(),
              "One or more files have not been \r\nremoved in subdirectory " + program.path("F4"));
    EXPECT_TRUE(fs::exists(program.path("F4/IDX028.DAT")));
    EXPECT_TRUE(listed());
}

TEST_F(DeletionTest, NeverWithABlankFolderName) {
    qv::OP_CLOSE(qv::kOpen, 8);  // a file of the program folder
    qv::OP_CLOSE(qv::kClose, 8);
    // Joined to a parent path, an empty name or "." means that folder itself and ".." the one
    // above, so a deletion would reach files outside the database.
    for (const char* name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        qv::Mem.ForumNumber = 77;
        qv::Mem.Dirnamn = name;
        EXPECT_EQ(qv::ActionGuard(6), qv::kGuardClear);
        EXPECT_EQ(qv::Mem.ForumNumber, 0u);
        EXPECT_TRUE(fs::exists(program.path("F4/IDX003.TPS")));
        EXPECT_TRUE(fs::exists(program.path("CFG/IDX008.TPS")));
        EXPECT_TRUE(listed());
    }
}

TEST_F(CommandsTest, ARunningWindowComesToTheFrontInsteadOfStartingAgain) {
    Running about("About", qv::kNotToolsGroup);
    about.window->showMinimized();
    std::vector<int> events;
    about.context.onUserEvent = [&](int e) { events.push_back(e); };
    qv::StartCommand(20);
    settle();
    EXPECT_EQ(events, std::vector<int>{qv::kRestoreEvent});
    EXPECT_FALSE(about.window->isMinimized());
    int abouts = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "About") ++abouts;
    EXPECT_EQ(abouts, 0);  // only the stand-in above runs
    qv::StartCommand(0);
    qv::StartCommand(99);
    EXPECT_FALSE(qv::CommandAvailable(99));
    EXPECT_TRUE(qv::CommandAvailable(2));
}

// Each command opens its window once: a second start finds it running.
TEST_F(CommandsTest, TheTaskMergeAndRebuildCommandsOpenTheirWindowsOnce) {
    for (const auto& [command, name] : {std::pair{28, "BrowseTasks"},
                                        {35, "BrowseBatch"},
                                        {21, "MergeMeny"},
                                        {22, "RebuildMeny"}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(qv::CommandAvailable(command));
        qv::StartCommand(command);
        settle();
        // Kept to show that the second start leaves the same registration in place.
        const int id = qv::TmGetId(name);
        ASSERT_NE(id, 0);
        ASSERT_NE(qv::TmContext(id)->window(), nullptr);
        EXPECT_TRUE(qv::TmContext(id)->window()->isVisible());
        qv::StartCommand(command);
        settle();
        EXPECT_EQ(qv::TmGetId(name), id);
        qv::placeCarrier(qv::TmContext(id)->window())->close();
        // Waits up to 20 rounds for the window to unregister, stopping as soon as it has, so the
        // next command starts without it.
        for (int i = 0; i < 20 && qv::TmGetId(name) != 0; ++i) settle();
        EXPECT_EQ(qv::TmGetId(name), 0);
    }
}

// Command 30 starts the index control window on the current database; without one it says it
// cannot read the database's record and closes.
TEST_F(CommandsTest, TheIndexingCommandOpensTheIndexControlWindow) {
    EXPECT_TRUE(qv::CommandAvailable(30));
    qv::Mem.ForumNumber = 12345;  // no such database
    qv::StartCommand(30);
    settle();
    EXPECT_EQ(qv::GlobalRequest, 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastText(), "Unable to read forum data!|Indexing not possible now.");
    EXPECT_EQ(recorder.lastCaption(), "Disk Error");
    EXPECT_EQ(qv::TmGetId("AutoIndex"), 0);
    // TearDown does not reset this global, so the test does.
    qv::GlobalRequest = 0;
}

}  // namespace
