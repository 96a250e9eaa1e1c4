// A scheduled task run end to end in the program: the monitor finds the task due, the frame
// opens the start window, the run goes through the Import Wizard for each of the task's import
// definitions, the housekeeping that this program cannot run is skipped, the log is written and
// the frame chooses its database again.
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

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

// A Unix mailbox of `count` mails to Ann, each with its subject.
std::string mailbox(const std::string& tag, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        text += "From bob@example.org Mon Jan  " + n +
                " 10:00:00 2024\n"
                "From: Bob Sender <bob@example.org>\n"
                "To: Ann Owner <ann@example.org>\n"
                "Subject: " +
                tag + " " + n +
                "\n"
                "Date: Mon, " +
                n +
                " Jan 2024 10:00:00 +0000\n"
                "\n"
                "Text " +
                n +
                "\n"
                "\n";
    }
    return text;
}

class ScheduledRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        mailBox = addMailBox();
        fs::create_directories(program.path("mail"));
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != frame.get()) w->close();
        QApplication::processEvents();
        frame.reset();
        qv::Mem.DoTask = 0;
    }
    // A MailBox of Ann's as its set-up makes it, in folder F1.
    std::uint32_t addMailBox() {
        fs::create_directories(program.path("F1"));
        qv::Mem.Dirnamn = "F1";
        qv::OP_CLOSE(qv::kOpen, 2, 5, 23, 8);
        EXPECT_EQ(qv::AddPers("ann@example.org", "Ann Owner"), 0);
        const std::uint32_t person = qv::PER.PERSONID;
        qv::FOR.file.clear();
        qv::FOR.ID = qv::NextNr();
        qv::FOR.DESCRIPTION = "Ann Owner";
        qv::FOR.DIRNUMBER = 1;
        qv::FOR.TYPE = 2;
        qv::FOR.MAILADDRESS = "ann@example.org";
        qv::FOR.PERSONID = person;
        EXPECT_EQ(qv::UppDat(qv::Forums, qv::kOpAdd, qv::kReport), 1);
        const std::uint32_t id = qv::FOR.ID;
        qv::OP_CLOSE(qv::kClose, 2, 5, 23, 8);
        std::int32_t v = static_cast<std::int32_t>(id);
        std::string t;
        qv::Konfig(2, 19, v, t);  // the default database
        return id;
    }
    // An import definition of the Unix mailbox `file` in the mail folder, into the MailBox.
    std::uint32_t addDefinition(const std::string& title, const std::string& file) {
        auto run = qv::ImportRun::claim(qv::RunKind::Import);
        run->MailMsg = true;
        run->SelMethod = 2;
        run->ImportDir = program.path("mail");
        run->ImportFileList = file;
        const std::uint32_t id = qv::StoreImportDefinition(*run, title, 26, mailBox, 0);
        EXPECT_NE(id, 0u);
        return id;
    }
    void writeMail(const std::string& file, const std::string& tag, int count) {
        std::ofstream(program.path("mail/" + file), std::ios::binary) << mailbox(tag, count);
    }
    // A weekly task on every day, overdue since yesterday at 08:00, with a count after the
    // imports; its definitions are `definitions`.
    void addTask(const std::vector<std::uint32_t>& definitions) {
        qv::OP_CLOSE(qv::kOpen, 26, 35, 8);
        qv::TAS.file.clear();
        task = qv::NextNr();
        qv::TAS.ID = task;
        qv::TAS.DESCRIPTION = "Mail of the day";
        qv::TAS.RUNNEXTDATE = qv::today() - 1;
        qv::TAS.RUNNEXTTIME = eight;
        for (std::size_t d = 1; d <= 7; ++d) qv::TAS.DAYS[d] = 1;
        qv::TAS.DOCOUNT = 1;
        qv::TAS.ACTIVE = 1;
        EXPECT_EQ(qv::UppDat(qv::TAS.file, qv::kOpAdd, qv::kReport), 1);
        for (std::uint32_t b : definitions) {
            qv::TIM.file.clear();
            qv::TIM.TASKID = task;
            qv::TIM.BATCHID = b;
            EXPECT_EQ(qv::UppDat(qv::TIM.file, qv::kOpAdd, qv::kReport), 1);
        }
        qv::OP_CLOSE(qv::kClose, 26, 35, 8);
    }
    // Opens the frame, lets the monitor look and runs the offered task from the start window.
    void runFromTheMonitor() {
        frame = std::make_unique<qv::MainMeny>(qv::kStartReady);
        frame->open();
        ASSERT_TRUE(QTest::qWaitFor([this] { return frame->titleText() == "[Ann Owner]"; }));
        qv::TaskMonitor();
        EXPECT_EQ(qv::Mem.DoTask, 1);
        ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("StartTask") != 0; }, 5000));
        auto* start =
            qobject_cast<qv::StartTask*>(qv::TmContext(qv::TmGetId("StartTask"))->window());
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->option(), qv::StartTask::kRunNow);
        start->okButton()->click();
        // The run ends when the frame has taken the end event and shows its database again.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return qv::Mem.DoTask == 0 && fs::exists(qv::TaskLogPath()) &&
                       frame->titleText() == "[Ann Owner]";
            },
            60000));
    }
    std::size_t mails() {
        const std::string dir = qv::Mem.Dirnamn.str();
        qv::Mem.Dirnamn = "F1";
        qv::OP_CLOSE(qv::kOpen, 13);
        const auto n = static_cast<std::size_t>(qv::Mail.records());
        qv::OP_CLOSE(qv::kClose, 13);
        qv::Mem.Dirnamn = dir;
        return n;
    }

    ProgramFolder program;
    Recorder recorder;
    std::unique_ptr<qv::MainMeny> frame;
    std::uint32_t mailBox = 0, task = 0;
    const std::int32_t eight = qv::makeTime(8, 0, 0);
};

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
    // The count has no window in this program: skipped, and said so.
    EXPECT_EQ(lines[6], " Ann Owner/Counting Result: Not available");
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, qv::today() + 1);
    EXPECT_EQ(qv::TAS.RUNNEXTTIME, eight);
    EXPECT_EQ(qv::TAS.LASTRUNDATE, qv::today());
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);
    EXPECT_EQ(qv::TAS.ACTIVE, 1);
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
    EXPECT_EQ(lines[3], " No MailBox Result: Errors reported");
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
    frame->choose(10);  // brings it to the front instead of a second one
    QApplication::processEvents();
    EXPECT_EQ(qv::TmGetId("ShowLog"), id);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

}  // namespace
