// A scheduled task run end to end in the program: the monitor finds the task due, the frame
// opens the start window, the run goes through the Import Wizard for each of the task's import
// definitions, the housekeeping steps run, the log is written and the frame chooses its
// database again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/databases.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "frame/mainmeny.h"
#include "frame/program.h"
#include "import/importdefs.h"
#include "import/importrun.h"
#include "import/starttask.h"
#include "import/taskfixture.h"
#include "import/tasklog.h"
#include "import/taskmonitor.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/threads.h"
#include "scheduledfixture.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ScheduledRun;

TEST_F(ScheduledRun, BothDefinitionsImportAndTheTaskMovesOnToTomorrow) {
    writeMail("home.mbx", "Home", 2);
    writeMail("work.mbx", "Work", 3);
    addTask({addDefinition("Home mail", "home.mbx"), addDefinition("Work mail", "work.mbx")});
    runFromTheMonitor();
    EXPECT_EQ(mails(), 5u);
    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("Mail of the day ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Import procedures:");
    EXPECT_EQ(lines[3].rfind(" Home mail Result: No errors Time: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind(" Work mail Result: No errors Time: ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "Cleanup procedures:");
    // The mailbox's count runs as the task's housekeeping step.
    EXPECT_EQ(lines[6].rfind(" Ann Owner/Counting Result: No errors Time: ", 0), 0u) << lines[6];
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, qv::today() + 1);
    EXPECT_EQ(qv::TAS.RUNNEXTTIME, eight);
    EXPECT_EQ(qv::TAS.LASTRUNDATE, qv::today());
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);
    EXPECT_EQ(qv::TAS.ACTIVE, 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(qv::NextTask(13), 0);
}

// The duplicate merge and the purge of the mailbox run unattended after the import; the count
// is left out when the purge runs.
TEST_F(ScheduledRun, TheMergeAndThePurgeRunAfterTheImport) {
    writeMail("home.mbx", "Home", 2);
    addTask({addDefinition("Home mail", "home.mbx")});
    qvtest::editTask(task, [] {
        qv::TAS.DODUPELIM = 1;
        qv::TAS.DOPURGE = 1;
    });
    runFromTheMonitor();
    EXPECT_EQ(mails(), 2u);
    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "Cleanup procedures:");
    EXPECT_EQ(lines[5].rfind(" Ann Owner/Merging Duplicates Result: No errors Time: ", 0), 0u)
        << lines[5];
    EXPECT_EQ(lines[6].rfind(" Ann Owner/Purging Messages Result: No errors Time: ", 0), 0u)
        << lines[6];
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(qv::NextTask(13), 0);
}

TEST_F(ScheduledRun, AFailingDefinitionDoesNotStopTheOther) {
    writeMail("work.mbx", "Work", 3);
    // The first definition's file has gone from its folder.
    addTask({addDefinition("Gone mail", "gone.mbx"), addDefinition("Work mail", "work.mbx")});
    runFromTheMonitor();
    EXPECT_EQ(mails(), 3u);
    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], " Gone mail Result: Errors reported");
    EXPECT_EQ(lines[4].rfind(" Work mail Result: No errors Time: ", 0), 0u) << lines[4];
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RESULTCODE, 2);
    EXPECT_EQ(qv::TAS.ACTIVE, 1);
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, qv::today() + 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

}  // namespace

namespace {

TEST_F(ScheduledRun, ADefinitionThatCannotStartEndsTheRunAsFailed) {
    writeMail("work.mbx", "Work", 3);
    // The first definition's MailBox has been deleted: the wizard cannot start it.
    auto run = qv::ImportRun::claim(qv::RunKind::Import);
    run->MailMsg = true;
    run->SelMethod = 2;
    run->ImportDir = program.path("mail");
    run->ImportFileList = "work.mbx";
    const std::uint32_t orphan = qv::StoreImportDefinition(*run, "No MailBox", 26, 424242, 0);
    run.reset();
    addTask({orphan, addDefinition("Work mail", "work.mbx")});
    runFromTheMonitor();
    EXPECT_EQ(mails(), 0u);
    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_EQ(lines.size(), 6u);
    // Unattended, the reason no box showed stands in the log.
    EXPECT_EQ(lines[3],
              " No MailBox Result: Errors reported Specified mailbox does no longer exist!");
    EXPECT_EQ(lines[4], " Work mail Result: Batch not run");
    EXPECT_EQ(lines[5], "Cleanup procedures:");
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.ACTIVE, 0);  // it runs no more until the user switches it on
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

}  // namespace

namespace {

TEST_F(ScheduledRun, ShowTaskLogOpensTheLogWindowOnce) {
    frame = std::make_unique<qv::MainMeny>(qv::kStartReady);
    frame->open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return frame->titleText() == "[Ann Owner]"; }));
    ASSERT_TRUE(frame->item(10)->isEnabled());
    frame->choose(10);
    ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("ShowLog") != 0; }));
    const int id = qv::TmGetId("ShowLog");
    EXPECT_EQ(qv::TmContext(id)->window()->windowTitle().toStdString(), " Task Log");
    EXPECT_TRUE(fs::exists(qv::TaskLogPath()));  // made, empty
    frame->choose(10);                           // brings it to the front instead of a second one
    QApplication::processEvents();
    EXPECT_EQ(qv::TmGetId("ShowLog"), id);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

}  // namespace
