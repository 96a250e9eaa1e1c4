// Test support for scheduled runs in the program: an installation with Ann's MailBox as the
// default database, import definitions of Unix mailboxes in its mail folder, a task that is
// due, and the run started from the monitor through the start window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
#include "import/tasklog.h"
#include "import/taskmonitor.h"
#include "runtime/datetime.h"
#include "runtime/threads.h"

namespace qvtest {

// A Unix mailbox of `count` mails to Ann, each with its subject.
inline std::string mailbox(const std::string& tag, int count) {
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
        std::filesystem::create_directories(program.path("mail"));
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
        std::filesystem::create_directories(program.path("F1"));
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
    // A frame already open from an earlier run stays.
    void runFromTheMonitor() {
        if (!frame) {
            frame = std::make_unique<qv::MainMeny>(qv::kStartReady);
            frame->open();
        }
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
                return qv::Mem.DoTask == 0 && std::filesystem::exists(qv::TaskLogPath()) &&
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

}  // namespace qvtest
