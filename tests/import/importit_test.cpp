// The import engine, driven offscreen through its window as the Import Wizard starts it: every
// stage, the counters shown, the messages in the database, the boxes, abort and the end of a
// scheduled run.
#include "import/importit.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "core/look.h"
#include "import/diskspace.h"
#include "import/enginedriver.h"
#include "import/importinstall.h"
#include "import/taskrun.h"
#include "runtime/windows.h"

using qvtest::FakeWizard;
using qvtest::ImportInstallation;
using qvtest::Recorder;
using qvtest::Seen;

namespace {

namespace fs = std::filesystem;

const std::string kLf = "\n";
const std::string kCrLf = "\r\n";

// Three mails of Jane Doe's MailBox: one received with a carbon copy, one she sent, one
// received at her other address.
std::vector<std::vector<std::string>> threeMails() {
    return {
        {"From: Alice Smith <alice@example.com>", "To: Jane Doe <jane@home.example>",
         "Cc: Bob Brown <bob@example.org>, Jane Doe <jane@home.example>", "Subject: Lunch",
         "Date: Mon, 5 Jan 1998 10:05:42 +0100", "", "Shall we meet at noon?"},
        {"From: Jane Doe <jane@home.example>", "To: Bob Brown <bob@example.org>", "Subject: Report",
         "Date: Mon, 5 Jan 1998 11:00:00 +0100", "", "Here it is.", "Regards"},
        {"From: carol@example.net", "To: jane.doe@work.example", "Subject: Minutes",
         "Date: Wed, 7 Jan 1998 08:00:00 +0100", "", "See you."},
    };
}

std::string lines(const std::vector<std::string>& mail, const std::string& eol) {
    std::string s;
    for (const std::string& l : mail) s += l + eol;
    return s;
}

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A source file of each format holding `mails`, laid out as the format's program writes it.
std::string sourceOf(const std::string& format,
                     const std::vector<std::vector<std::string>>& mails) {
    std::string s;
    if (format == "Pegasus") {
        s = "Inbox";
        s.resize(128, '\0');
    }
    std::uint32_t number = 1;
    for (const auto& m : mails) {
        if (format == "Unix Mail" || format == "Agent Mail") {
            s += "From someone@example.com Mon Jan  5 10:05:42 1998\n" + lines(m, kLf);
        } else if (format == "Becky Mail") {
            s += "From someone@example.com Mon Jan  5 10:05:42 1998\r\n" + lines(m, kCrLf);
        } else if (format == "Eudora") {
            s += "From ???@??? Mon Jan 05 10:05:00 1998\r\n" + lines(m, kCrLf);
        } else if (format == "Pegasus") {
            s += lines(m, kLf) + "\x1A";
        } else if (format == "Netscape Mail") {
            s += "From - Mon Jan 05 10:05:00 1998\r\nX-Mozilla-Status: 0001\r\n" + lines(m, kCrLf);
        } else {  // the binary stores
            const std::string text = lines(m, kCrLf);
            s += std::string("\x7F\x00\x7F\x00", 4) + le32(number++) + le32(text.size() + 16) +
                 le32(text.size()) + text;
        }
    }
    return s;
}

class Engine : public ::testing::Test {
protected:
    Engine() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);  // the display options: fonts and colours of the fields
        qv::SpeedVal(2);
        mailBox = install.addMailBox("Jane Doe", "Jane@Home.example", {"jane.doe@work.example"}, 1);
    }

    // A run of `format` over the files `names` of the installation's folder (file-list
    // selection), mail to the MailBox.
    std::unique_ptr<qv::ImportRun> runOf(const std::string& format,
                                         const std::vector<std::string>& names) {
        return qvtest::fileListRun(format, install.dir.path().string(), names, mailBox,
                                   [](qv::ImportRun& r) { r.MailMsg = true; });
    }

    Seen drive(std::unique_ptr<qv::ImportRun> run,
               const std::function<void(qv::ImportIt&)>& during = {}) {
        return qvtest::driveEngine(std::move(run), during);
    }

    static std::size_t mailCount() { return ImportInstallation::mailCount(); }

    bool stagingGone() const {
        for (const auto& e : fs::directory_iterator(install.dir.path() / "TEMP"))
            if (e.path().filename().string().rfind("IDX", 0) == 0) return false;
        return true;
    }

    ImportInstallation install;
    Recorder recorder;
    FakeWizard wizard;
    std::uint32_t mailBox = 0;
};

class EngineFormats : public Engine, public ::testing::WithParamInterface<std::string> {};

TEST_P(EngineFormats, RunEveryStageAndTheMailLands) {
    install.writeSource("source", sourceOf(GetParam(), threeMails()));
    const Seen seen = drive(runOf(GetParam(), {"source"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    // Mail readers stage no carbon copies: stage 22 is left out.
    EXPECT_EQ(seen.stages, (std::vector<int>{105, 104, 101, 10, 102, 0, 1, 88, 7}));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "0", "3", "3"}));
    EXPECT_EQ(mailCount(), 3u);
    for (const char* status :
         {"Pre-import message conversion", "Importing messages", "Counting messages per person",
          "Building SaveFile Index!", "The import process has finished!"})
        EXPECT_TRUE(seen.statuses.count(status)) << status;
    EXPECT_TRUE(wizard.closed);
    EXPECT_TRUE(wizard.events.empty());
    EXPECT_TRUE(stagingGone());
}

INSTANTIATE_TEST_SUITE_P(MailFormats, EngineFormats,
                         ::testing::Values("Unix Mail", "Becky Mail", "Agent Mail", "Eudora",
                                           "Pegasus", "Netscape Mail", "Outlook Express Mail",
                                           "IE Mail"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

TEST_F(Engine, TheSameMailboxAgainFindsEveryMailKnown) {
    install.writeSource("box", sourceOf("Unix Mail", threeMails()));
    drive(runOf("Unix Mail", {"box"}));
    wizard.closed = false;
    const Seen seen = drive(runOf("Unix Mail", {"box"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"3", "3", "3", "0"}));
    EXPECT_TRUE(seen.statuses.count("No messages to import!"));
    EXPECT_EQ(mailCount(), 3u);
    EXPECT_TRUE(wizard.closed);
}

TEST_F(Engine, AMissingFileIsToldAndSkippedAndTheOthersAreRead) {
    install.writeSource("box", sourceOf("Unix Mail", threeMails()));
    const Seen seen = drive(runOf("Unix Mail", {"gone", "box"}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "The file " + install.path("gone") + " does not exist and will be skipped!");
    EXPECT_EQ(recorder.boxes[0].caption, " Import Error ");
    EXPECT_EQ(recorder.boxes[0].icon, qv::Icon::Information);
    EXPECT_EQ(mailCount(), 3u);
    EXPECT_EQ(seen.counters[3], "3");
}

TEST_F(Engine, ARunThatFindsNoMailSaysSoAndImportsNothing) {
    install.writeSource("empty", "no mail in here\n");
    drive(runOf("Unix Mail", {"empty"}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "No messages found in selected file(s)!\r\nImport unsuccessful!");
    EXPECT_EQ(recorder.boxes[0].caption, "Warning!");
    EXPECT_EQ(mailCount(), 0u);
    // The end is a normal end, with nothing imported.
    EXPECT_TRUE(wizard.closed);
    EXPECT_TRUE(stagingGone());
}

// Every format of the import-type list has its reader now; a reserved entry is no format.
TEST_F(Engine, ANameThatIsNoFormatIsRefusedBeforeAnythingIsTouched) {
    const std::uint32_t counter = qvtest::storedCounter();
    install.writeSource("table.dbf", "whatever");
    const Seen seen = drive(runOf("Reserv", {"table.dbf"}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "\"Reserv\" is not an import format!\r\nImport will not proceed!");
    EXPECT_EQ(recorder.boxes[0].icon, qv::Icon::Warning);
    EXPECT_EQ(wizard.events, std::vector<int>{qv::kImportStoppedEvent});
    EXPECT_FALSE(wizard.closed);
    EXPECT_EQ(seen.stages, std::vector<int>{105});
    EXPECT_EQ(qvtest::storedCounter(), counter);
    EXPECT_TRUE(stagingGone());
}

TEST_F(Engine, TheDirectoryChoicesFindTheFilesTheirMasksMatch) {
    const fs::path root = install.dir.path() / "mail";
    fs::create_directories(root / "a");
    fs::create_directories(root / "b" / "c");
    auto mails = threeMails();
    std::ofstream((root / "a" / "first.mbx").string(), std::ios::binary)
        << sourceOf("Unix Mail", {mails[0]});
    // Foreign names match without regard to case.
    std::ofstream((root / "b" / "c" / "SECOND.MBX").string(), std::ios::binary)
        << sourceOf("Unix Mail", {mails[1]});
    std::ofstream((root / "b" / "notes.txt").string(), std::ios::binary)
        << sourceOf("Unix Mail", {mails[2]});
    struct Case {
        std::uint8_t method;
        fs::path dir;
        std::size_t mails;  // in the MailBox afterwards
    };
    for (const Case& c : {Case{1, root / "a", 1}, Case{0, root, 2}}) {
        SCOPED_TRACE(int(c.method));
        auto run = runOf("Unix Mail", {});
        run->SelMethod = c.method;
        run->ImportDir = c.dir.string();
        run->ImportMasks = "*.mbx";
        drive(std::move(run));
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
        EXPECT_EQ(mailCount(), c.mails);
    }
}

TEST_F(Engine, AFolderThatCannotBeReadIsToldNotImportedSilently) {
    auto run = runOf("Unix Mail", {});
    run->SelMethod = 1;
    run->ImportDir = install.path("no-such-folder");
    run->ImportMasks = "*.mbx";
    drive(std::move(run));
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_NE(recorder.boxes[0].text.find(install.path("no-such-folder")), std::string::npos);
    EXPECT_EQ(recorder.boxes[1].text,
              "No messages found in selected file(s)!\r\nImport unsuccessful!");
}

// A mailbox large enough to be aborted in the middle of either phase.
std::vector<std::vector<std::string>> manyMails(int n) {
    std::vector<std::vector<std::string>> mails;
    for (int i = 0; i < n; ++i)
        mails.push_back(
            {"From: Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.com>",
             "To: jane@home.example", "Subject: Mail " + std::to_string(i),
             "Message-ID: <" + std::to_string(i) + "@example.com>",
             "Date: Mon, 5 Jan 1998 10:05:42 +0100", "", "Body " + std::to_string(i)});
    return mails;
}

TEST_F(Engine, AbortWhileReadingClosesWithoutQuestionAndKeepsTheCounter) {
    install.writeSource("big", sourceOf("Unix Mail", manyMails(3000)));
    const std::uint32_t counter = qvtest::storedCounter();
    bool clicked = false;
    const Seen seen = drive(runOf("Unix Mail", {"big"}), [&](qv::ImportIt& e) {
        if (!clicked && e.stage() == qv::ImportIt::kRead) {
            clicked = true;
            e.abortButton()->click();
        }
    });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(wizard.events, std::vector<int>{qv::kImportStoppedEvent});
    EXPECT_FALSE(wizard.closed);
    EXPECT_EQ(std::find(seen.stages.begin(), seen.stages.end(), 102), seen.stages.end());
    EXPECT_EQ(mailCount(), 0u);
    // The staged messages' ids go with the run: the counter stays as it was.
    EXPECT_EQ(qvtest::storedCounter(), counter);
    EXPECT_TRUE(stagingGone());
}

TEST_F(Engine, AbortWhileImportingAsksAndKeepsWhatWasCommitted) {
    install.writeSource("big", sourceOf("Unix Mail", manyMails(1500)));
    const std::uint32_t counter = qvtest::storedCounter();
    int clicks = 0;
    std::uint32_t importedAtAbort = 0;
    recorder.answers = {qv::kButtonNo, qv::kButtonYes};
    const Seen seen = drive(runOf("Unix Mail", {"big"}), [&](qv::ImportIt& e) {
        const int imported = e.counterFields()[3]->text().toInt();
        if (e.stage() != 0) return;
        // No at the first question goes on; Yes at the second stops.
        if ((clicks == 0 && imported >= 300) || (clicks == 1 && imported >= 700)) {
            ++clicks;
            e.abortButton()->click();
            importedAtAbort = static_cast<std::uint32_t>(imported);
        }
    });
    ASSERT_EQ(clicks, 2);
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].caption, "Import process interrupted");
    EXPECT_EQ(recorder.boxes[0].icon, qv::Icon::Question);
    EXPECT_EQ(recorder.boxes[0].buttons, qv::kButtonYes | qv::kButtonNo);
    EXPECT_EQ(recorder.boxes[0].defaultButton, qv::kButtonNo);
    EXPECT_EQ(wizard.events, std::vector<int>{qv::kImportStoppedEvent});
    // Everything imported up to the abort is committed (a batch may have followed the box).
    const std::size_t n = mailCount();
    EXPECT_GE(n, importedAtAbort);
    EXPECT_LT(n, 1500u);
    EXPECT_EQ(std::stoul(seen.counters[3]), n);
    // The reading phase had ended: the counter is above every staged id.
    EXPECT_GE(qvtest::storedCounter(), counter + 1500);
    EXPECT_TRUE(stagingGone());
}

TEST_F(Engine, AStagingCommitThatFailsStopsTheRunBeforeAnythingIsImported) {
    install.writeSource("big", sourceOf("Unix Mail", manyMails(450)));
    // Mail stages no message-ids: the only write to TID is the flush after 400 messages.
    qv::setWriteFault([](const qv::DataFile& f) {
        return &f == &qv::TID.file ? qv::Error{90, "disk full"} : qv::Error{};
    });
    drive(runOf("Unix Mail", {"big"}));
    qv::setWriteFault({});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "disk full\r\nMessages will not be imported!");
    EXPECT_EQ(wizard.events, std::vector<int>{qv::kImportStoppedEvent});
    EXPECT_EQ(mailCount(), 0u);
    EXPECT_TRUE(stagingGone());
}

TEST_F(Engine, AWriteThatFailsMidRunShowsTheCommittedMailsAndTheirCountsAgree) {
    install.writeSource("big", sourceOf("Unix Mail", manyMails(700)));
    // A batch is the batch size plus one mail; the first commit follows the batch that takes
    // the count above 400, and the 560th body falls into the transaction after it.
    const std::uint32_t batch = static_cast<std::uint32_t>(std::max(1, qv::SpeedVal(3, 30))) + 1;
    const std::uint32_t committed = (400 / batch + 1) * batch;
    auto bodies = std::make_shared<int>(0);
    qv::setWriteFault([bodies](const qv::DataFile& f) {
        return &f == &qv::MsgText && ++*bodies == 560 ? qv::Error{90, "disk full"} : qv::Error{};
    });
    const Seen seen = drive(runOf("Unix Mail", {"big"}));
    qv::setWriteFault({});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "Record add error!\r\ndisk full\r\nThe last transaction is rolled back.");
    EXPECT_EQ(wizard.events, std::vector<int>{qv::kImportStoppedEvent});
    ASSERT_EQ(seen.counters.size(), 4u);
    EXPECT_EQ(seen.counters[3], std::to_string(committed));
    EXPECT_EQ(mailCount(), committed);
    ImportInstallation::useDirectory(1);
    qv::OP_CLOSE(qv::kOpen, 13, 5);
    EXPECT_EQ(qvtest::countFaults(true), std::vector<std::string>{});
    qv::OP_CLOSE(qv::kClose, 13, 5);
    EXPECT_TRUE(stagingGone());
}

// The task definition that a scheduled run reports to, made the run's current one.
void scheduleDefinition() {
    qv::OP_CLOSE(qv::kOpen, 35);
    qv::TIM.file.clear();
    qv::TIM.TASKID = 7;
    qv::TIM.BATCHID = 9;
    ASSERT_TRUE(qv::TIM.file.add());
    qv::NextTask(19, static_cast<std::int32_t>(qv::TIM.file.recordSize()), qv::TIM.file.record());
    qv::OP_CLOSE(qv::kClose, 35);
}

// The result (and time) that the run reported to it.
std::pair<int, std::int32_t> reportedResult() {
    qv::OP_CLOSE(qv::kOpen, 35);
    qv::TIM.file.clear();
    qv::TIM.TASKID = 7;
    qv::TIM.BATCHID = 9;
    const bool found = qv::TIM.file.get(qv::TIM.TASKKEY);
    const std::pair<int, std::int32_t> result{found ? qv::TIM.RESULTCODE : -1,
                                              found ? qv::TIM.EVENTTIME : -1};
    qv::OP_CLOSE(qv::kClose, 35);
    return result;
}

// The free space that the engine sees on the drive of `folder` while it lives: `freeBytes`.
struct FullDisk {
    FullDisk(const std::string& folder, std::uint64_t freeBytes) {
        qv::setFreeSpaceProbe(
            [folder, freeBytes](const std::string& path) -> std::optional<std::uint64_t> {
                if (path == folder) return freeBytes;
                return std::nullopt;
            });
    }
    ~FullDisk() { qv::setFreeSpaceProbe({}); }
};

TEST_F(Engine, AScheduledRunShowsNothingAndReportsItsResult) {
    install.writeSource("box", sourceOf("Unix Mail", threeMails()));
    scheduleDefinition();
    qv::Mem.DoTask = 2;
    const Seen seen = drive(runOf("Unix Mail", {"box", "gone"}));
    EXPECT_FALSE(seen.shown);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(qv::Mem.DoTask, 2);
    EXPECT_EQ(mailCount(), 3u);
    const auto [result, seconds] = reportedResult();
    EXPECT_EQ(result, 1);
    EXPECT_GE(seconds, 0);
}

// Too little room on the data drive stops a scheduled run in the middle of its mail: what was
// imported stays, and the task learns that the run had errors.
TEST_F(Engine, AScheduledRunStoppedByAFullDataDriveReportsErrors) {
    install.writeSource("big", sourceOf("Unix Mail", manyMails(300)));
    scheduleDefinition();
    FullDisk full(std::string(qv::clip(qv::Mem.FileDir.view())), 4'999'999);
    qv::Mem.DoTask = 2;
    const Seen seen = drive(runOf("Unix Mail", {"big"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(seen.stages.back(), qv::ImportIt::kEnd);
    EXPECT_EQ(qv::Mem.DoTask, 2);
    EXPECT_GT(mailCount(), 0u);
    EXPECT_LT(mailCount(), 300u);
    EXPECT_EQ(reportedResult(), std::make_pair(2, 0));
    EXPECT_TRUE(stagingGone());
}

TEST_F(Engine, AScheduledRunClosedBeforeItsEndFailsTheTask) {
    install.writeSource("big", sourceOf("Unix Mail", manyMails(2000)));
    qv::Mem.DoTask = 2;
    bool closed = false;
    drive(runOf("Unix Mail", {"big"}), [&](qv::ImportIt& e) {
        if (!closed && e.stage() == 0) {
            closed = true;
            qv::TmDestroyGroup("ImportGroup");  // as the frame's exit does
        }
    });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(qv::Mem.DoTask, 6);
    EXPECT_TRUE(stagingGone());
}

TEST_F(Engine, ASecondStartRestoresTheRunningEngine) {
    install.writeSource("box", sourceOf("Unix Mail", threeMails()));
    bool tried = false;
    drive(runOf("Unix Mail", {"box"}), [&](qv::ImportIt&) {
        if (tried) return;
        tried = true;
        // The one run of the process is the engine's: a second one cannot even be claimed.
        EXPECT_EQ(qv::ImportRun::claim(qv::RunKind::Import), nullptr);
        EXPECT_FALSE(qv::StartImportIt(nullptr));
    });
    EXPECT_TRUE(tried);
    EXPECT_EQ(mailCount(), 3u);
}

// The window shares its place with the Import Wizard, which is larger: at that size the
// controls stay where they are at the window's own size, the room left over below them.
TEST_F(Engine, AtTheWizardsLargerSizeTheControlsKeepTheirPlaces) {
    install.writeSource("box", sourceOf("Unix Mail", threeMails()));
    std::vector<QWidget*> controls;
    std::vector<QRect> own;
    bool looked = false;
    drive(runOf("Unix Mail", {"box"}), [&](qv::ImportIt& engine) {
        if (looked || !engine.isVisible()) return;
        looked = true;
        QWidget* carrier = qv::placeCarrier(&engine);
        controls = {engine.headingLine(), engine.statusLine(), engine.progressBar(),
                    engine.abortButton()};
        for (QLineEdit* f : engine.counterFields()) controls.push_back(f);
        qvtest::look(carrier, "import engine");
        for (QWidget* c : controls) own.push_back(c->geometry());
        carrier->resize(carrier->width() * 3 / 2, carrier->height() * 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        qvtest::look(carrier, "import engine, wizard size");
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const QRect now = controls[i]->geometry();
            EXPECT_EQ(now.top(), own[i].top()) << controls[i]->objectName().toStdString();
            EXPECT_EQ(now.height(), own[i].height()) << controls[i]->objectName().toStdString();
        }
        // The counters on the left stay beside their labels.
        for (std::size_t i : {4u, 6u}) EXPECT_EQ(controls[i]->geometry().left(), own[i].left());
        // The bar and the button still stand together, not spread apart.
        const int gap =
            engine.abortButton()->geometry().top() - engine.progressBar()->geometry().bottom();
        EXPECT_LT(gap, engine.abortButton()->height());
    });
    EXPECT_TRUE(looked);
}

}  // namespace
